// CHD disc images: CD track metadata laid out as a disc, and sector reads in every format.
#pragma once

#include <cstdint>

#include "qarn/export.h"

struct RFILE;
struct chd_file;

enum { CHD_MAX_TRACKS = 99 };

// Metadata tags of CD track entries and of a hard disk.
enum : uint32_t {
  CHD_CDROM_TRACK_METADATA2_TAG = 0x43485432,  // "CHT2"
  CHD_CDROM_TRACK_METADATA_TAG = 0x43485452,   // "CHTR"
  CHD_GDROM_TRACK_METADATA_TAG = 0x43484744,   // "CHGD"
  CHD_HARD_DISK_METADATA_TAG = 0x47444444,     // "GDDD"
};

enum { CHD_CONTAINER_CD = 1, CHD_CONTAINER_GDROM = 2, CHD_CONTAINER_HDD = 3 };

struct ChdTrack {
  int32_t type;
  int32_t hasSubcode;
  int32_t dataBytes;
  int32_t subcodeBytes;
  int32_t frames;
  int32_t pregap;
  int32_t pregapStored;
  int32_t pregapUnstored;
  int32_t postgap;
  int32_t pad;
  int32_t padFrames;
  int32_t control;
  int32_t logicalStart;
  int32_t logicalIndex01;
  int32_t physicalStart;
  int32_t physicalIndex01;
  int32_t framesBefore;
  int32_t physicalOffset;
  int32_t index01Lba;
  int32_t dataFrames;
};

enum { CHD_CACHED_HUNKS = 4 };

struct ChdImage {
  chd_file* chd;
  RFILE* stream;
  int32_t containerType;
  int32_t trackCount;
  int32_t totalFrames;
  uint8_t isGdrom;
  uint8_t* hunkBuffer;  // CHD_CACHED_HUNKS hunks
  uint32_t hunkBytes;
  uint32_t framesPerHunk;
  uint32_t hunkCount;
  int32_t version;
  uint8_t sha1[20];
  int32_t cachedHunk;  // the hunk read last, or -1 after a failed read
  // A drive that plays two positions in turn finds both hunks here, not decompressed again.
  int32_t slotHunk[CHD_CACHED_HUNKS];   // the hunk each buffer holds, or -1
  uint32_t slotUsed[CHD_CACHED_HUNKS];  // when each was used last
  uint32_t uses;
  uint8_t* reportedHunks;  // one bit per hunk: a damaged hunk is logged once
  ChdTrack tracks[CHD_MAX_TRACKS + 1];
};

QARN_API ChdImage* ChdOpenFile(const char* path);
// Hunks decompressed by all images, for the tests that bound them.
QARN_API uint64_t nChdHunksRead;
QARN_API void ChdClose(ChdImage* image);
QARN_API int ChdGetContainerType(ChdImage* image);
QARN_API int ChdGetNumTracks(ChdImage* image);
QARN_API int ChdGetTotalFrames(ChdImage* image);
QARN_API int ChdGetVersion(ChdImage* image);
QARN_API int ChdGetHunkBytes(ChdImage* image);
QARN_API int ChdGetFramesPerHunk(ChdImage* image);
QARN_API const ChdTrack* ChdGetTrack(ChdImage* image, int n);
QARN_API int ChdGetSha1(ChdImage* image, uint8_t* out);
QARN_API const char* ChdContainerName(int type);
QARN_API const char* ChdTrackTypeName(int type);
// format: 0-7 as the track types, 8 the frame's data as stored.
QARN_API int ChdReadSector(ChdImage* image, int lba, int format, uint8_t* buffer);
QARN_API int ChdReadRaw(ChdImage* image, int frame, int offset, int length, uint8_t* buffer);
QARN_API int ChdCountAudioTracks(const char* path);
QARN_API uint32_t ChdFindCDMetadata(chd_file* chd, int index, char* buffer);

// Internal steps, named for the tests.
int ChdParseTrackMetadata(ChdImage* image);
int ChdReadFrame(ChdImage* image, int frame, int offset, int length, uint8_t* buffer);
uint32_t ChdBcdMsf(int64_t lba);
