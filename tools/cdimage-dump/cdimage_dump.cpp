// cdimage-dump IMAGE
// One line per track of a disc image (number, type, LBA of INDEX 01, frames, pregap, SHA-1 of the
// track's raw frames from INDEX 01 on), then the TOC digest. Frames are hashed as the CD drive
// hands them on: CHD audio, stored byte-swapped, is swapped back first.
#include <cstdio>
#include <utility>

#include "cdimage/cdimage.h"
#include "cdimage/sha1.h"

static const char* const kModeNames[5] = {"AUDIO", "MODE1/2048", "MODE1/2352", "MODE2/2336", "MODE2/2352"};

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cdimage-dump IMAGE (.cue, .ccd, .bin, .img or .chd)\n");
    return 2;
  }
  CDImage* image = CDImageOpen(argv[1]);
  if (!image) {
    std::fprintf(stderr, "cdimage-dump: cannot open or parse %s\n", argv[1]);
    return 1;
  }
  int status = 0;
  for (int i = 0; i < CDImageGetTrackCount(image) && !status; i++) {
    const CDImageTrack* t = CDImageGetTrack(image, i);
    Sha1Context ctx;
    Sha1Init(&ctx);
    for (int k = 0; k < t->length; k++) {
      uint8_t sector[2352];
      int lba = t->index01Lba + k;
      if (CDImageReadRawSector(image, lba, sector)) {
        std::fprintf(stderr, "cdimage-dump: cannot read sector %d\n", lba);
        status = 1;
        break;
      }
      if (image->kind == CDIMAGE_KIND_CHD && t->mode == 0) {
        for (int b = 0; b < 2352; b += 2) std::swap(sector[b], sector[b + 1]);
      }
      Sha1Update(&ctx, sector, sizeof(sector));
    }
    uint8_t digest[20];
    Sha1Final(&ctx, digest);
    char hex[41];
    Sha1ToHex(digest, hex);
    const char* type = t->mode >= 0 && t->mode < 5 ? kModeNames[t->mode] : "?";
    if (!status) {
      std::printf("track %02d %-10s lba %d frames %d pregap %d sha1 %s\n", t->number, type, t->index01Lba,
                  t->length, t->pregapLength, hex);
    }
  }
  char toc[41];
  if (!status && CDImageGetTOCSha1(image, toc) == 0) std::printf("toc sha1 %s\n", toc);
  CDImageClose(image);
  return status;
}
