// chdwrite [--codec NAME] [--version N] [--hunk-frames N] IMAGE OUTPUT.chd
// Makes a CHD of a disc image that the disc-image layer opens (.cue, .bin, .img).
#include <cstdio>
#include <cstring>
#include <string>

#include "cdimage/cdimage.h"
#include "cdimage/chd_codec.h"
#include "chd_writer.h"

// Turns the option pairs into ChdWriteOptions, has ChdFramesFromImage copy the opened image into
// frames and metadata, and passes both to ChdWrite. Errors travel as strings, empty for success,
// so nothing is written once the frame step has failed. The exit status is 2 for bad usage, 1 for
// a failure, 0 when done.
static int Usage() {
  std::fprintf(stderr,
               "usage: chdwrite [--codec none|zlib|lzma|zstd|flac|cdzl|cdlz|cdzs|cdfl] [--version 3|4|5] "
               "[--hunk-frames N] IMAGE OUTPUT.chd\n");
  return 2;
}

int main(int argc, char** argv) {
  ChdWriteOptions options;
  options.codec = CHD_CODEC_CD_ZLIB;
  int hunkFrames = 8;
  int i = 1;
  // Options come in pairs, so i steps by two and stops at the first argument without "--", which
  // must then be the image.
  for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
    std::string opt = argv[i], value = argv[i + 1];
    if (opt == "--codec") {
      if (value == "none") options.codec = 0;
      else if (value.size() == 4) options.codec = ChdTag(value[0], value[1], value[2], value[3]);
      else return Usage();
    } else if (opt == "--version") {
      options.version = std::atoi(value.c_str());
    } else if (opt == "--hunk-frames") {
      hunkFrames = std::atoi(value.c_str());
      if (hunkFrames < 1 || hunkFrames > 400) return Usage();
    } else {
      return Usage();
    }
  }
  if (argc - i != 2) return Usage();
  options.hunkBytes = uint32_t(hunkFrames) * CHD_CD_FRAME;
  CDImage* image = CDImageOpen(argv[i]);
  if (!image) {
    std::fprintf(stderr, "chdwrite: cannot open %s\n", argv[i]);
    return 1;
  }
  std::vector<uint8_t> frames;
  std::string error = ChdFramesFromImage(image, &frames, &options.meta);
  // The frames and metadata are held in vectors by now.
  CDImageClose(image);
  if (error.empty()) error = ChdWrite(argv[i + 1], options, frames);
  if (!error.empty()) {
    std::fprintf(stderr, "chdwrite: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
