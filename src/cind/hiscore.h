// High-score saver: keeps a game's high-score table from one driver run to the next, from the
// ranges that "hiscore.dat" lists for the game, in a per-game ".hi" file.
#pragma once

#include <cstdint>

#include "qarn/export.h"

struct RFILE;

struct HiscoreMemRange {
  uint32_t Loaded;      // saved bytes came from the .hi file
  uint32_t Cpu;         // CPU registry index
  uint32_t Address;
  uint32_t Length;
  uint32_t StartValue;  // first byte once the game has set its table up
  uint32_t EndValue;    // last byte once the game has set its table up
  uint32_t Ready;
  uint32_t State;       // 0 waiting, 1 written and awaiting confirmation, 2 confirmed
  uint32_t NoConfirm;
  uint8_t* Data;
};

enum { HISCORE_MAX_RANGES = 64 };

// HiscoreReset flag bits.
enum { HISCORE_RESET_KEEP_MEMORY = 1, HISCORE_RESET_NOCONFIRM = 2 };

// Driven by the driver API: at driver start, every frame, at driver exit and in run-ahead scans.
QARN_API void HiscoreInit();
QARN_API void HiscoreExit();
QARN_API void HiscoreApply();
QARN_API int HiscoreScan(int action, int* minVersion);

void HiscoreReset(int flags);
void HiscoreSearch(RFILE* file, const char* name);
void HiscoreSearch_internal(RFILE* file, const char* name);
int HiscoreOkToApply(int range);
int HiscoreOkToApplyAll();
int HiscoreOkToWrite();
