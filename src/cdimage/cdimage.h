// The disc-image layer: .cue, .ccd, .bin, .img and .chd images as one track list with sector reads.
#pragma once

#include <cstdint>

#include "qarn/export.h"

struct RFILE;
struct ChdImage;

enum {
  CDIMAGE_MAX_TRACKS = 99,
  CDIMAGE_MAX_FILES = 99,
  // Enough for the fullest sheet: the .cue file and 99 track files make 100.
  CDIMAGE_MAX_SOURCES = 101,
  CDIMAGE_PATH = 260,
  CDIMAGE_RAW_SECTOR = 2352,
};

enum { CDIMAGE_KIND_CUE = 2, CDIMAGE_KIND_CCD = 4, CDIMAGE_KIND_CHD = 8 };

struct CDImageFile {
  char path[CDIMAGE_PATH];
  RFILE* stream;
  int64_t size;  // bytes; for sheets, sectors once parsed
};

struct CDImageTrack {
  int32_t number;
  int32_t mode;  // 0 audio, 1 MODE1/2048, 2 MODE1/2352, 3 MODE2/2336, 4 MODE2/2352
  int32_t control;
  // Disc address of INDEX 01, in sectors. startLba is this less pregapLength, and dataLba is the
  // address that ReadRaw maps to the file sector in CDImage's index01.
  int32_t index01Lba;
  int32_t startLba;
  int32_t dataLba;
  int32_t pregapLength;
  // Counted from index01Lba to the next track's startLba, or to the end of the disc, so a track's
  // own pregap is left out.
  int32_t length;
  int32_t fileSectorSize;
  // For images read from files, an offset in the rebuilt 2,352-byte sector, not in the stored one:
  // MODE1/2048 has 16 here.
  int32_t userOffset;
  int32_t userSize;
  // Points into the owning CDImage, so it must not outlive it.
  const char* file;
};

struct CDImage {
  char path[CDIMAGE_PATH];
  int32_t kind;
  int32_t trackCount;
  int32_t audioTrackCount;
  int32_t sectorCount;
  int32_t trackFileCount;
  int32_t sourceFileCount;
  char sourceFiles[CDIMAGE_MAX_SOURCES][CDIMAGE_PATH];
  CDImageFile trackFiles[CDIMAGE_MAX_FILES];
  CDImageTrack tracks[CDIMAGE_MAX_TRACKS];
  // This array and the four after it run parallel to tracks. index01 and index00 are sectors
  // within the track's file, not on the disc; a cue sheet without INDEX 00 leaves -1 there.
  int32_t trackFileIndex[CDIMAGE_MAX_TRACKS];
  int32_t index01[CDIMAGE_MAX_TRACKS];
  int32_t index00[CDIMAGE_MAX_TRACKS];
  int32_t pregap[CDIMAGE_MAX_TRACKS];
  int32_t chdTrackType[CDIMAGE_MAX_TRACKS];
  ChdImage* chd;
};

QARN_API CDImage* CDImageOpen(const char* path);
QARN_API void CDImageClose(CDImage* image);
QARN_API int CDImageGetTrackCount(const CDImage* image);
QARN_API int CDImageGetAudioTrackCount(const CDImage* image);
QARN_API int CDImageGetSectorCount(const CDImage* image);
QARN_API int CDImageGetSourceFileCount(const CDImage* image);
QARN_API const char* CDImageGetSourceFile(const CDImage* image, int n);
QARN_API const CDImageTrack* CDImageGetTrack(const CDImage* image, int n);
QARN_API const char* CDImageGetPath(const CDImage* image);
// The read functions return 0 on success and nonzero on failure.
QARN_API int CDImageReadRawSector(CDImage* image, int lba, uint8_t* buffer);
QARN_API int CDImageReadDataSector(CDImage* image, int lba, uint8_t* buffer);
QARN_API int CDImageReadUserSector(CDImage* image, int lba, uint8_t* buffer, int* size);
QARN_API int CDImageGetChdSha1(const CDImage* image, uint8_t* out);
QARN_API int CDImageGetTOCSha1(const CDImage* image, char* out);
QARN_API int cdimgCountChdAudioTracks(char* path);

// Internal step, named for the tests: minutes:seconds:frames into sectors. 0 on success.
int ParseMsf(const char* text, int* out);
