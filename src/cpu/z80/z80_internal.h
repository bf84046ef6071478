// Shared by the Z80 core's files: register views, access helpers that report to the contention
// recorder, cycle charging and the prefix tables.
#pragma once

#include <array>
#include <cstdint>

#include "cpu/z80/z80.h"

#define Z80_LIKELY(x) __builtin_expect(!!(x), 1)
#define Z80_UNLIKELY(x) __builtin_expect(!!(x), 0)

enum : uint8_t { FLAG_C = 0x01, FLAG_N = 0x02, FLAG_P = 0x04, FLAG_X = 0x08, FLAG_H = 0x10, FLAG_Y = 0x20, FLAG_Z = 0x40, FLAG_S = 0x80 };

// Access-record flags of the contention recorder.
enum : uint16_t { ACC_READ = 0x01, ACC_WRITE = 0x02, ACC_PORT = 0x04, ACC_MEMORY = 0x08, ACC_PROCESSED = 0x10 };

typedef void (*Z80OpHandler)();
extern const std::array<Z80OpHandler, 256> Z80OpsCB;
extern const std::array<Z80OpHandler, 256> Z80OpsXYCB;
extern const std::array<Z80OpHandler, 256> Z80OpsED;
extern const std::array<Z80OpHandler, 256> Z80OpsDD;
extern const std::array<Z80OpHandler, 256> Z80OpsFD;

void Z80ExecPrefixCB();
void Z80ExecPrefixDD();
void Z80ExecPrefixED();
void Z80ExecPrefixFD();
void Z80CondJr();
void Z80CondRet();
void Z80CondCall();
uint8_t Z80InPort(uint16_t port);

// Contention model (z80_contention.cpp). Z80ContentionOn and Z80ChargeSlow are the only things the
// fast path looks at.
extern bool Z80ContentionOn;
extern bool Z80ChargeSlow;
extern int Z80ContentionLineLength;
void Z80ContentionRecord(uint16_t address, uint8_t value, uint16_t flags, const char* label);
uint8_t Z80ContentionApply();
uint8_t Z80ContentionPortRead(uint16_t port);
void Z80ContentionDropLast();
int Z80ContentionDelayAt(int tstate);
void Z80ContentionBegin();
void Z80ContentionEnd();
void Z80ContentionPredict(int cycles);
void Z80ContentionBranchTaken();
void Z80ContentionResetState();
void Z80ContentionScan();
void Z80ChargeCyclesSlow(int cycles);

// Byte views of the register pairs (little-endian host).
inline uint8_t& RegLo(uint32_t& pair) { return reinterpret_cast<uint8_t*>(&pair)[0]; }
inline uint8_t& RegHi(uint32_t& pair) { return reinterpret_cast<uint8_t*>(&pair)[1]; }
inline uint8_t& RegA() { return RegHi(Z80.af); }
inline uint8_t& RegF() { return RegLo(Z80.af); }
inline uint8_t& RegB() { return RegHi(Z80.bc); }
inline uint8_t& RegC() { return RegLo(Z80.bc); }
inline uint8_t& RegD() { return RegHi(Z80.de); }
inline uint8_t& RegE() { return RegLo(Z80.de); }
inline uint8_t& RegH() { return RegHi(Z80.hl); }
inline uint8_t& RegL() { return RegLo(Z80.hl); }

// The frame T-state counter wraps freely when no frame length is set.
inline int32_t Z80WrapAdd(int32_t counter, int cycles) { return int32_t(uint32_t(counter) + uint32_t(cycles)); }

// Every cycle count goes through here; table charges become predictions in contention mode.
inline void Z80ChargeCycles(int cycles) {
  if (Z80_UNLIKELY(Z80ChargeSlow)) {
    Z80ChargeCyclesSlow(cycles);
    return;
  }
  Z80.cycles_remaining -= cycles;
  m_tstate_counter = Z80WrapAdd(m_tstate_counter, cycles);
}

inline void Record(uint16_t address, uint8_t value, uint16_t flags, const char* label) {
  if (Z80_UNLIKELY(Z80ContentionOn)) Z80ContentionRecord(address, value, flags, label);
}

inline uint8_t ReadMem(uint16_t address) {
  uint8_t v = Z80ProgramReadHandler(address);
  Record(address, v, ACC_READ | ACC_MEMORY, "rm");
  return v;
}

inline void WriteMem(uint16_t address, uint8_t value) {
  Record(address, value, ACC_WRITE | ACC_MEMORY, "wm");
  Z80ProgramWriteHandler(address, value);
}

inline uint8_t FetchArg(const char* label = "arg") {
  uint16_t address = static_cast<uint16_t>(Z80.pc);
  Z80.pc = (Z80.pc + 1) & 0xFFFF;
  uint8_t v = Z80CPUOpArgReadHandler(address);
  Record(address, v, ACC_READ | ACC_MEMORY, label);
  return v;
}

inline uint16_t FetchArg16() {
  uint8_t lo = FetchArg("arg16 byte1");
  uint8_t hi = FetchArg("arg16 byte2");
  return static_cast<uint16_t>(lo | (hi << 8));
}

// An opcode fetch: the first byte or the byte after a prefix.
inline uint8_t FetchOp() {
  uint16_t address = static_cast<uint16_t>(Z80.pc);
  Z80.pc = (Z80.pc + 1) & 0xFFFF;
  uint8_t op = Z80CPUOpReadHandler(address);
  Z80LastOp = op;
  Record(address, op, ACC_READ | ACC_MEMORY, "rop");
  return op;
}

inline void Push16(uint16_t value) {
  Z80.sp = (Z80.sp - 1) & 0xFFFF;
  WriteMem(static_cast<uint16_t>(Z80.sp), static_cast<uint8_t>(value >> 8));
  Z80.sp = (Z80.sp - 1) & 0xFFFF;
  WriteMem(static_cast<uint16_t>(Z80.sp), static_cast<uint8_t>(value));
}

inline uint16_t Pop16() {
  uint8_t lo = ReadMem(static_cast<uint16_t>(Z80.sp));
  uint8_t hi = ReadMem(static_cast<uint16_t>((Z80.sp + 1) & 0xFFFF));
  Z80.sp = (Z80.sp + 2) & 0xFFFF;
  return static_cast<uint16_t>(lo | (hi << 8));
}

inline void WritePort(uint16_t port, uint8_t value) {
  if (Z80_UNLIKELY(Z80ContentionOn)) {
    // The engine performs the write at its cycle.
    Z80ContentionRecord(port, value, ACC_WRITE | ACC_PORT, "out port");
    return;
  }
  Z80IOWriteHandler(port, value);
}

// Rotates and shifts of the CB group; sets F and returns the result.
template <int OP>
inline uint8_t Z80Shift(uint8_t v) {
  uint8_t r, c;
  switch (OP & 7) {
    case 0: r = static_cast<uint8_t>((v << 1) | (v >> 7)); c = v >> 7; break;
    case 1: r = static_cast<uint8_t>((v >> 1) | (v << 7)); c = v & 1; break;
    case 2: r = static_cast<uint8_t>((v << 1) | (RegF() & FLAG_C)); c = v >> 7; break;
    case 3: r = static_cast<uint8_t>((v >> 1) | ((RegF() & FLAG_C) << 7)); c = v & 1; break;
    case 4: r = static_cast<uint8_t>(v << 1); c = v >> 7; break;
    case 5: r = static_cast<uint8_t>((v >> 1) | (v & 0x80)); c = v & 1; break;
    case 6: r = static_cast<uint8_t>((v << 1) | 1); c = v >> 7; break;
    default: r = static_cast<uint8_t>(v >> 1); c = v & 1; break;
  }
  RegF() = static_cast<uint8_t>(FlagsSZP[r] | c);
  return r;
}

// BIT b: bits 5 and 3 come from x (the register, or W for memory forms).
inline void Z80Bit(int bit, uint8_t v, uint8_t x) {
  uint8_t t = v & static_cast<uint8_t>(1u << bit);
  RegF() = static_cast<uint8_t>((RegF() & FLAG_C) | FLAG_H | (FlagsSZBit[t] & 0xC7) | (x & 0x28));
}
