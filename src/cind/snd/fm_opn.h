// OPN four-operator FM core shared by the YM2203, YM2608, YM2610(B) and YM2612.
#pragma once

#include <cstdint>

#include "qarn/export.h"

// Chip type codes and the features they select.
enum : uint8_t {
  OPN_TYPE_YM2203 = 1,
  OPN_TYPE_YM2608 = 23,
  OPN_TYPE_YM2610 = 55,
  OPN_TYPE_YM2612 = 14,
  OPN_TYPE_LFOPAN = 0x02,  // LFO register, AM enable, pan/AMS/PMS
  OPN_TYPE_6CH = 0x04,     // key-on bit 2 selects channels 4-6
};

constexpr uint32_t OPN_ENV_QUIET = 832;  // attenuation at which an operator is silent
constexpr int OPN_LEVEL_TABLE_SIZE = 13 * 512;

struct OPNSlot {
  const int32_t* DT;  // detune row
  uint8_t dt_val;
  uint8_t KSR;
  uint32_t ar, d1r, d2r, rr;
  uint8_t ksr;
  uint32_t mul;
  uint32_t phasecount;
  uint32_t Incr;
  uint8_t state;  // 0 off, 1 release, 2 sustain, 3 decay, 4 attack
  uint32_t tl;
  int32_t volume;
  uint32_t sl;
  uint32_t vol_out;
  uint8_t eg_sh_ar, eg_sel_ar;
  uint8_t eg_sh_d1r, eg_sel_d1r;
  uint8_t eg_sh_d2r, eg_sel_d2r;
  uint8_t eg_sh_rr, eg_sel_rr;
  uint8_t ssg;
  uint8_t ssgn;
  uint32_t key;
  uint32_t ammask;
};

// Operators in register order: storage 0..3 are operators 1, 3, 2, 4 (M1, M2, C1, C2).
struct OPNChannel {
  OPNSlot SLOT[4];
  uint8_t ALGO;
  uint8_t FB;
  int32_t feedback[2];
  int32_t mem_value;
  int32_t pms;
  uint8_t ams;
  uint32_t phasestep;
  uint8_t kcode;
  uint32_t block_fnum;
};

typedef void (*OPNTimerHandler)(int n, int c, int count, double period);
typedef void (*OPNIrqHandler)(int chip, int state);

struct OPNState {
  uint8_t index;
  int clock;
  int rate;
  double freqbase;
  double TimerBase;
  double BusyExpire;
  uint8_t address;
  uint8_t irq;
  uint8_t irqmask;
  uint8_t status;
  uint32_t mode;
  uint8_t prescaler;
  uint8_t fn_h;
  int32_t TA;
  int32_t TAC;
  uint8_t TB;
  int32_t TBC;
  int32_t dt_tab[8][32];
  OPNTimerHandler timer_handler;
  OPNIrqHandler IRQ_Handler;
  int timer_base;  // added to index in every timer-handler call
  // The clock and rate the chip was made with; a loaded image cannot change them.
  int init_clock;
  int init_rate;
};

struct OPNThreeSlot {
  uint32_t fc[3];
  uint8_t fn_h;
  uint8_t kcode[3];
  uint32_t block_fnum[3];
};

struct OPNCore {
  uint8_t type;
  OPNState ST;
  OPNThreeSlot SL3;
  OPNChannel* P_CH;
  uint32_t pan[12];
  uint32_t eg_cnt;
  uint32_t eg_timer;
  uint32_t eg_timer_add;
  uint32_t eg_timer_overflow;
  uint32_t fn_table[4096];
  uint32_t fn_max;
  uint32_t lfo_cnt;
  uint32_t lfo_inc;
  uint32_t lfo_freq[8];
};

QARN_API int FM_IS_POSTLOADING;

// Process-wide tables and per-sample scratch: one chip renders at a time.
extern int32_t OPNLevelTable[OPN_LEVEL_TABLE_SIZE];
extern uint32_t OPNSineTable[1024];
extern int32_t OPNLfoPmTable[128 * 8 * 32];
extern int32_t OPNChannelOut[6];
extern uint32_t OPNLfoAM;
extern int32_t OPNLfoPM;

void OPNBuildTables();
// The set-up every OPN-family chip makes of its core when it is created.
// Timer c (0 = A, 1 = B) of the chip ran over; timer A also keys the CSM channel. Returns the IRQ
// line. updateRequest renders up to now before the change (not while a state is being loaded).
int OPNTimerOver(OPNCore* opn, int c, void (*updateRequest)());
// The part of a chip reset every OPN-family chip shares: timers, status, envelopes, and every channel
// register cleared (pan registers on both banks of six-channel chips).
void OPNResetCore(OPNCore* opn, OPNChannel* ch, int channels);
void OPNInitCore(OPNCore* opn, OPNChannel* channels, int index, uint8_t type, int timerBase, int clock, int rate,
                 OPNTimerHandler timerHandler, OPNIrqHandler irqHandler);
void OPNApplyPrescaler(OPNCore* opn, int fm, int timer, int ssg);
QARN_API void OPNPrescaler_w(OPNCore* opn, int address, int preDivider);
void OPNWriteControl(OPNCore* opn, int r, int v);
void OPNWriteChannelReg(OPNCore* opn, int r, int v);
void OPNRefreshChannel(OPNCore* opn, OPNChannel* ch);
void OPNRefreshChannel3Slot(OPNCore* opn, OPNChannel* ch);
void OPNAdvanceEnvelopes(OPNCore* opn, OPNChannel* ch);
void OPNCalcChannel(OPNCore* opn, OPNChannel* ch, int chnum);
void OPNSetConnections(OPNChannel* ch, int chnum);
void OPNCSMKeyOn(uint8_t type, OPNChannel* ch);
void OPNAdvanceLfo(OPNCore* opn);
void OPNResetChannels(OPNCore* opn, OPNChannel* ch, int count);

// Status bits and the IRQ line.
void OPNStatusSet(OPNState* st, uint8_t bits);
void OPNStatusReset(OPNState* st, uint8_t bits);
void OPNSetIrqMask(OPNState* st, uint8_t mask);
// Timer overflow of the core's part: status flag and re-arm. Timer A's CSM is left to the chip.
void OPNTimerAOver(OPNCore* opn);
void OPNTimerBOver(OPNCore* opn);
// True while the busy time of the last data write has not passed; clears it once it has.
bool OPNBusy(OPNState* st);

void OPNRegisterState(const char* module, int instance, OPNState* st);
void OPNRegisterChannels(const char* module, int instance, OPNChannel* ch, int count);
// Brings loaded fields that index tables back into range.
void OPNSanitizeChannels(OPNChannel* ch, int count);
// Brings loaded timer values and frequency latches back into range.
void OPNSanitizeState(OPNCore* opn);
// Takes back the clock and rate the chip was made with, over whatever an image loaded.
void OPNRestoreClock(OPNState* st);
