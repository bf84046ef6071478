// CHD sector reads per second, sequential and random, for every hunk codec.
// Usage: chd_bench [SECONDS_PER_RUN]. Builds its images from the shared test disc with the
// project's writer, beside the standard tool's images of the same disc; prints CSV.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cdimage/cdimage.h"
#include "cdimage/chd_codec.h"
#include "chd_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sectors per second over runs of at least `seconds`.
double Measure(CDImage* image, bool random, double seconds) {
  int count = CDImageGetSectorCount(image);
  uint8_t sector[2352];
  // The fixed seed gives images with the same sector count the same series of random sectors, so
  // their rates compare like with like.
  uint32_t rng = 12345;
  long reads = 0;
  auto start = Clock::now();
  double elapsed = 0;
  int lba = 0;
  while (elapsed < seconds) {
    // The clock is read once per 256 reads, which keeps its cost out of the rate; a run therefore
    // overshoots the requested time by up to one batch.
    for (int i = 0; i < 256; i++) {
      if (random) {
        rng = rng * 1664525u + 1013904223u;
        // The low bits of a generator that wraps at 2^32 repeat after short cycles, so the lowest
        // 8 are dropped; the 24 left reach 16,777,215, far beyond the sectors of a CD.
        lba = int((rng >> 8) % uint32_t(count));
      } else {
        // The step comes before the read, so a run starts at sector 1 and takes sector 0 after the
        // last one: with 1000 sectors, 999 is followed by 0.
        lba = (lba + 1) % count;
      }
      if (CDImageReadRawSector(image, lba, sector)) {
        std::fprintf(stderr, "read of %d failed\n", lba);
        std::exit(1);
      }
    }
    reads += 256;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  // Dividing by the time measured, not the time asked for, keeps the overshoot of the last batch
  // from raising the rate.
  return double(reads) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  std::string cd = std::string(QARN_TESTDATA_DIR) + "/cd/";
  CDImage* source = CDImageOpen((cd + "disc.cue").c_str());
  if (!source) {
    std::fprintf(stderr, "chd_bench: the test disc is missing (%s)\n", cd.c_str());
    return 1;
  }
  std::vector<uint8_t> frames;
  ChdWriteOptions options;
  // An empty string means success. The call also fills options.meta, which every image written
  // below shares.
  if (!ChdFramesFromImage(source, &frames, &options.meta).empty()) return 1;
  CDImageClose(source);
  struct Row {
    const char* name;
    uint32_t codec;
  };
  const Row rows[] = {{"none", CHD_CODEC_NONE}, {"zlib", CHD_CODEC_ZLIB},   {"lzma", CHD_CODEC_LZMA},
                      {"zstd", CHD_CODEC_ZSTD}, {"flac", CHD_CODEC_FLAC},   {"cdzl", CHD_CODEC_CD_ZLIB},
                      {"cdlz", CHD_CODEC_CD_LZMA}, {"cdzs", CHD_CODEC_CD_ZSTD}, {"cdfl", CHD_CODEC_CD_FLAC}};
  std::vector<std::pair<std::string, std::string>> images;
  for (const Row& r : rows) {
    // Only the codec changes between images; frames and metadata stay the same.
    options.codec = r.codec;
    std::string path = std::string("/tmp/qarn-chd-bench-") + r.name + ".chd";
    std::string error = ChdWrite(path, options, frames);
    if (!error.empty()) {
      std::fprintf(stderr, "chd_bench: %s\n", error.c_str());
      return 1;
    }
    images.push_back({r.name, path});
  }
  for (const char* name : {"disc.chd", "disc-cdzl.chd", "disc-cdlz.chd", "disc-cdfl.chd", "disc-none.chd"}) {
    images.push_back({std::string("standard:") + name, cd + name});
  }
  std::printf("codec,sequential_sectors_per_s,random_sectors_per_s\n");
  for (const auto& [name, path] : images) {
    CDImage* image = CDImageOpen(path.c_str());
    if (!image) {
      std::fprintf(stderr, "chd_bench: cannot open %s\n", path.c_str());
      return 1;
    }
    double seq = Measure(image, false, seconds);
    double rnd = Measure(image, true, seconds);
    std::printf("%s,%.0f,%.0f\n", name.c_str(), seq, rnd);
    // Shows each row as soon as it is measured, even when the output goes to a pipe.
    std::fflush(stdout);
    CDImageClose(image);
  }
  // Rebuilds the paths used for writing, so the standard tool's images stay in place.
  for (const Row& r : rows) std::remove((std::string("/tmp/qarn-chd-bench-") + r.name + ".chd").c_str());
  return 0;
}
