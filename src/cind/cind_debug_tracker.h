// Module-initialised bytes: each module sets its byte while it is initialised, so that
// DebugTrackerExit can name the modules a driver left running. Listed in report order.
#pragma once

#include <cstdint>

#include "qarn/export.h"

// X(variable, text)
#define CIND_DEBUG_TRACKER_BYTES(X)                                             \
  X(Debug_CindTransferInitted, "CindTransfer Not Exited\n")                     \
  X(Debug_CindGunInitted, "CindGun Not Exited\n")                               \
  X(Debug_CindLedInitted, "CindLed Not Exited\n")                               \
  X(Debug_CindShiftInitted, "CindShit Not Exited\n")                            \
  X(Debug_HiscoreInitted, "Hiscore Not Exited\n")                               \
  X(Debug_GenericTilesInitted, "GenericTiles Not Exited\n")                     \
  X(DebugDev_8255PPIInitted, "Device 8255PPI Not Exited\n")                     \
  X(DebugDev_8257DMAInitted, "Device 8257DMA Not Exited\n")                     \
  X(DebugDev_EEPROMInitted, "Device EEPROM Not Exited\n")                       \
  X(DebugDev_PandoraInitted, "Device Pandora Not Exited\n")                     \
  X(DebugDev_SeibuSndInitted, "Device SeibuSnd Not Exited\n")                   \
  X(DebugDev_SknsSprInitted, "Device SknsSpr Not Exited\n")                     \
  X(DebugDev_SlapsticInitted, "Device Slapstic Not Exited\n")                   \
  X(DebugDev_T5182Initted, "Device T5182 Not Exited\n")                         \
  X(DebugDev_TimeKprInitted, "Device TimeKpr Not Exited\n")                     \
  X(DebugDev_Tms34061Initted, "Device TMS34061 Not Exited\n")                   \
  X(DebugDev_V3021Initted, "Device V3021 Not Exited\n")                         \
  X(DebugDev_VDCInitted, "Device VDC Not Exited\n")                             \
  X(DebugSnd_AY8910Initted, "Sound Module AY8910 Not Exited\n")                 \
  X(DebugSnd_Y8950Initted, "Sound Module Y8950 Not Exited\n")                   \
  X(DebugSnd_YM2151Initted, "Sound Module YM2151 Not Exited\n")                 \
  X(DebugSnd_YM2203Initted, "Sound Module YM2203 Not Exited\n")                 \
  X(DebugSnd_YM2413Initted, "Sound Module YM2413 Not Exited\n")                 \
  X(DebugSnd_YM2608Initted, "Sound Module YM2608 Not Exited\n")                 \
  X(DebugSnd_YM2610Initted, "Sound Module YM2610 Not Exited\n")                 \
  X(DebugSnd_YM2612Initted, "Sound Module YM2612 Not Exited\n")                 \
  X(DebugSnd_YM3526Initted, "Sound Module YM3526 Not Exited\n")                 \
  X(DebugSnd_YM3812Initted, "Sound Module YM3812 Not Exited\n")                 \
  X(DebugSnd_YMF278BInitted, "Sound Module YMF278B Not Exited\n")               \
  X(DebugSnd_YMF262Initted, "Sound Module YMF262 Not Exited\n")                 \
  X(DebugSnd_YMF271Initted, "Sound Module YMF271 Not Exited\n")                 \
  X(DebugSnd_C6280Initted, "Sound Module C6280 Not Exited\n")                   \
  X(DebugSnd_DACInitted, "Sound Module DAC Not Exited\n")                       \
  X(DebugSnd_ES5506Initted, "Sound Module ES5506 Not Exited\n")                 \
  X(DebugSnd_ES8712Initted, "Sound Module ES8712 Not Exited\n")                 \
  X(DebugSnd_FilterRCInitted, "Sound Module Filter RC Not Exited\n")            \
  X(DebugSnd_ICS2115Initted, "Sound Module ICS2115 Not Exited\n")               \
  X(DebugSnd_IremGA20Initted, "Sound Module IremGA20 Not Exited\n")             \
  X(DebugSnd_K005289Initted, "Sound Module K005289 Not Exited\n")               \
  X(DebugSnd_K007232Initted, "Sound Module K007232 Not Exited\n")               \
  X(DebugSnd_K051649Initted, "Sound Module K051649 Not Exited\n")               \
  X(DebugSnd_K053260Initted, "Sound Module K053260 Not Exited\n")               \
  X(DebugSnd_K054539Initted, "Sound Module K054539 Not Exited\n")               \
  X(DebugSnd_MSM5205Initted, "Sound Module MSM5205 Not Exited\n")               \
  X(DebugSnd_MSM5232Initted, "Sound Module MSM5232 Not Exited\n")               \
  X(DebugSnd_MSM6295Initted, "Sound Module MSM6295 Not Exited\n")               \
  X(DebugSnd_NamcoSndInitted, "Sound Module NamcoSnd Not Exited\n")             \
  X(DebugSnd_NESAPUSndInitted, "Sound Module NESAPUSnd Not Exited\n")           \
  X(DebugSnd_SAA1099Initted, "Sound Module SAA1099 Not Exited\n")               \
  X(DebugSnd_SamplesInitted, "Sound Module Samples Not Exited\n")               \
  X(DebugSnd_SegaPCMInitted, "Sound Module SegaPCM Not Exited\n")               \
  X(DebugSnd_SN76496Initted, "Sound Module SN76496 Not Exited\n")               \
  X(DebugSnd_UPD7759Initted, "Sound Module UPD7759 Not Exited\n")               \
  X(DebugSnd_VLM5030Initted, "Sound Module VLM5030 Not Exited\n")               \
  X(DebugSnd_X1010Initted, "Sound Module X1010 Not Exited\n")                   \
  X(DebugSnd_YMZ280BInitted, "Sound Module YMZ280B Not Exited\n")               \
  X(DebugCPU_ARM7Initted, "CPU ARM7 Not Exited\n")                              \
  X(DebugCPU_ARM9Initted, "CPU ARM9 Not Exited\n")                              \
  X(DebugCPU_ARMInitted, "CPU ARM Not Exited\n")                                \
  X(DebugCPU_H6280Initted, "CPU H6280 Not Exited\n")                            \
  X(DebugCPU_HD6309Initted, "CPU HD6309 Not Exited\n")                          \
  X(DebugCPU_KonamiInitted, "CPU Konami Not Exited\n")                          \
  X(DebugCPU_M6502Initted, "CPU M6502 Not Exited\n")                            \
  X(DebugCPU_M6800Initted, "CPU M6800 Not Exited\n")                            \
  X(DebugCPU_M6805Initted, "CPU M6805 Not Exited\n")                            \
  X(DebugCPU_M6809Initted, "CPU M6809 Not Exited\n")                            \
  X(DebugCPU_S2650Initted, "CPU S2650 Not Exited\n")                            \
  X(DebugCPU_SekInitted, "CPU Sek Not Exited\n")                                \
  X(DebugCPU_VezInitted, "CPU Vez Not Exited\n")                                \
  X(DebugCPU_ZetInitted, "CPU Zet Not Exited\n")                                \
  X(DebugCPU_PIC16C5XInitted, "CPU PIC16C5X Not Exited\n")                      \
  X(DebugCPU_I8039Initted, "CPU I8039 Not Exited\n")                            \
  X(DebugCPU_SH2Initted, "CPU SH2 Not Exited\n")

// One row of the list does three jobs. With `X(DebugCPU_SH2Initted, "CPU SH2 Not Exited\n")`, this
// macro yields the declaration of that byte, cind_services.cpp expands the same row into its
// definition with the value 0, and DebugTrackerExit expands it into an `if` that logs the text
// when the byte is nonzero. A new module therefore needs just a new row, and its place in the list
// sets its place in the report. The text reaches cprintf as the format string itself, so it must
// hold no percent sign and must bring its own newline.
#define CIND_DECLARE_TRACKER_BYTE(var, text) QARN_API uint8_t var;
// The text argument is dropped here, since a declaration needs the name alone. The semicolon comes
// from the macro body, which is why the expansion has none after it. The helper macro is undefined
// straight afterwards, so that an including file gets the list and the bytes but no leftover
// helper name. Removing a row also removes the declaration and the definition, so code that still
// sets that byte stops compiling. The report tests for nonzero and does not count, so a byte
// cannot tell how many instances of a module are still running.
CIND_DEBUG_TRACKER_BYTES(CIND_DECLARE_TRACKER_BYTE)
#undef CIND_DECLARE_TRACKER_BYTE

// Exists but is not part of the report.
QARN_API uint8_t DebugSnd_RF5C68Initted;
