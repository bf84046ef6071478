// The CD drive behind the Neo Geo CD controller: the mounted disc, its table of contents in the
// form the drive protocol reports, CD-audio play into the frame's sound and raw sector reads.
#pragma once

#include <cstdint>

#include "qarn/export.h"

struct CDImage;

enum CDEmuStatusValue : int32_t { idle = 0, reading, playing, paused, seeking };

enum {
  CDEMU_TOC_SIZE = 1263,           // 3-byte head, 260-byte path, 100 ten-byte entries
  CDEMU_TOC_ENTRIES = 263,         // offset of the entry of track 1
  CDEMU_AUDIO_SECTORS = 4,         // sectors the audio buffer holds
  CDEMU_SECTOR_FRAMES = 588,       // stereo sample frames in one raw sector
};

QARN_API CDEmuStatusValue CDEmuStatus;
QARN_API bool bCDEmuOkay;
QARN_API char CDEmuImage[260];
QARN_API char CDEmuImageTOCSHA1[41];
QARN_API char dprintf_buf[512];

QARN_API int CDEmuInit();
QARN_API int CDEmuExit();
QARN_API int CDEmuStop();
QARN_API int CDEmuPlay(uint8_t minutes, uint8_t seconds, uint8_t frames);
QARN_API int32_t CDEmuLoadSector(int32_t position, char* buffer);
QARN_API int CDEmuReadDataSector(int32_t lba, uint8_t* buffer);
QARN_API uint8_t* CDEmuReadTOC(int32_t what);
QARN_API uint8_t* CDEmuReadQChannel();
// Mixes playing CD audio into frames stereo sample frames. A null buffer advances play exactly as
// a mix would without writing anything, so that the disc position never depends on whether the
// host takes sound.
QARN_API int CDEmuGetSoundBuffer(int16_t* buffer, int32_t frames);
QARN_API int CDEmuSetVolume(double percent);
QARN_API int32_t CDEmuGetCurrentLBA();
QARN_API char* GetIsoPath();
QARN_API int cdimgGetCurrentLBA();
QARN_API int CDEmuScan(int32_t action, int32_t* minimumVersion);

void CDEmuRelease();
void CDEmuLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Module state, visible to the core's own code and tests.
extern CDImage* cdimgImage;
extern uint8_t* cdimgTOC;
extern int32_t cdimgTrack;
extern int32_t cdimgLBA;
extern int32_t cdimgAudioFilePos;
extern int16_t* cdimgOutputbuffer;
extern int32_t cdimgOutputbufferSize;
extern int32_t cdimgOutputPosition;
extern int32_t cdimgSamples;
extern double cdimgVolume;
extern uint8_t cdimgTOCAnswer[4];
extern uint8_t cdimgQChannel[8];
// Raw sectors the drive has read from the image (audio and data), for the limits that bound a
// frame's reads and the tests of them; no state.
extern uint64_t nCDEmuSectorsRead;
