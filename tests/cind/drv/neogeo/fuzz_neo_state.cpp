// Loads mutated state images into the running demo game: images come from files and from the other
// player, so no image may make the machine read or write outside its memory, overflow (UBSan stops
// the run), make its frames cost the host far more than ordinary ones (libFuzzer's per-input time
// limit), write more lines a frame than the log's budget and its summary (which also bounds the
// error lines a libretro host shows), or change which areas the machine reports.
//
// An input names a base image (each frame of the BIOS loading the disc at normal speed, with the
// drive reading and uploads open, and the game running), a second base, the loading speed, up to
// kMaxPatches patches (an area of the scan, a field in it (1, 2 or 4 bytes) and its value) and up
// to kMaxOps ops of a 68000 program. The program goes into program RAM at the image's PC (its own
// place when the PC is elsewhere): register writes to the CD controller, video and sound blocks and
// drive commands, reads and writes of a value that changes each time round, in a loop, as an image's
// code may run them. The image loads and two frames play,
// the second drawn; then the second base loads. An image the machine refuses leaves it as it was;
// one it takes leaves it writing images of the same size; and the second base, which must load,
// saves back exactly as it loaded (a layout that drifted, or state the image left behind, shows
// there). The mutator gives one to six fields boundary values, and writes programs from a table of
// the machine's registers and from the loops that once held the host or filled the log (keys chosen
// anew each time: play positions, drive commands, DMA kinds, sector DMA starts and counts, unassigned
// reads, "Super Speed" held).
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cdimage/cd_drive.h"
#include "cind/cind.h"
#include "cind/cind_state.h"
#include "cind/drv/neogeo/neo_cd.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cpu/m68000/m68k.h"
#include "neocd_session.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

// Lines handed to the log, counted for the finding of a frame that writes too many.
uint64_t g_lines = 0;
int Count(int, const char*, ...) {
  g_lines++;
  return 0;
}

struct Area {
  std::string name;
  size_t at, length;  // in the state image
};

// Input: base, second base, flags, then patches, then the program's ops at the end. Flags: bit 0
// Super Speed loading, bit 1 the program runs with interrupts masked, bits 3-7 the ops.
constexpr size_t kHeader = 3, kPatch = 10, kMaxPatches = 6, kOp = 10, kMaxOps = 31;
constexpr uint8_t kMasked = 2;
struct Patch {
  uint16_t area;
  uint32_t offset;  // 24 bits
  uint8_t width;    // 1, 2 or 4
  uint32_t value;
};

// A write of `size` bytes (repeated `repeat` times more), or a drive command: nibble 0 the command
// (the value's low nibble), 1-8 the address's nibbles from the top, 9 the checksum. A read reads
// `size` bytes (1 or 2) at the address; a counted write writes the value plus a count that steps
// each time round.
struct Op {
  bool drive;
  bool read;
  bool counted;
  bool loop;  // the loop starts here (at the first op when none says so)
  uint8_t size;
  uint8_t repeat;  // 0-63
  uint32_t address, value;
};

struct Input {
  uint8_t header[kHeader] = {};
  std::vector<Patch> patches;
  std::vector<Op> ops;
};

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24; }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

Input Parse(const uint8_t* data, size_t size) {
  Input in;
  if (size < kHeader) return in;
  std::memcpy(in.header, data, kHeader);
  const size_t ops = std::min<size_t>({size_t(in.header[2] >> 3), kMaxOps, (size - kHeader) / kOp});
  const size_t opsAt = size - ops * kOp;
  for (size_t i = kHeader; i + kPatch <= opsAt && in.patches.size() < kMaxPatches; i += kPatch) {
    const uint8_t* p = data + i;
    in.patches.push_back({uint16_t(p[0] | p[1] << 8), uint32_t(p[2] | p[3] << 8 | p[4] << 16),
                          uint8_t(1u << (p[5] % 3)), Get32(p + 6)});
  }
  for (size_t i = opsAt; i + kOp <= size; i += kOp) {
    const uint8_t* p = data + i;
    in.ops.push_back({bool(p[0] & 1), bool(p[0] & 2), bool(p[0] & 4), bool(p[0] & 0x80),
                      uint8_t(1u << ((p[1] & 3) % 3)), uint8_t(p[1] >> 2), Get32(p + 2), Get32(p + 6)});
  }
  return in;
}

// The bytes of an input, the program dropped first where maxSize has no room for all of it.
size_t Write(Input in, uint8_t* data, size_t maxSize) {
  in.patches.resize(std::min(in.patches.size(), (maxSize - kHeader) / kPatch));
  in.ops.resize(std::min(in.ops.size(), (maxSize - kHeader - in.patches.size() * kPatch) / kOp));
  in.header[2] = uint8_t((in.header[2] & 7) | in.ops.size() << 3);
  std::memcpy(data, in.header, kHeader);
  uint8_t* p = data + kHeader;
  for (const Patch& x : in.patches) {
    p[0] = uint8_t(x.area);
    p[1] = uint8_t(x.area >> 8);
    p[2] = uint8_t(x.offset);
    p[3] = uint8_t(x.offset >> 8);
    p[4] = uint8_t(x.offset >> 16);
    p[5] = x.width == 4 ? 2 : x.width == 2 ? 1 : 0;
    Put32(p + 6, x.value);
    p += kPatch;
  }
  for (const Op& o : in.ops) {
    p[0] = uint8_t(o.drive | (o.read ? 2 : 0) | (o.counted ? 4 : 0) | (o.loop ? 0x80 : 0));
    p[1] = uint8_t((o.size == 4 ? 2 : o.size == 2 ? 1 : 0) | (o.repeat & 63) << 2);
    Put32(p + 2, o.address);
    Put32(p + 6, o.value);
    p += kOp;
  }
  return size_t(p - data);
}

// ---- The program -------------------------------------------------------------------------------

// 68000 code, big-endian, for the few instructions the ops need.
struct Code {
  uint32_t base;
  std::vector<uint8_t> bytes;

  uint32_t Here() const { return base + uint32_t(bytes.size()); }
  void Word(uint32_t w) {
    bytes.push_back(uint8_t(w >> 8));
    bytes.push_back(uint8_t(w));
  }
  void Long(uint32_t l) {
    Word(l >> 16);
    Word(l & 0xFFFF);
  }
  // An opcode and its operand: a long, or a word.
  void Emit(uint16_t opcode, uint32_t operand, bool isLong = true) {
    Word(opcode);
    if (isLong) Long(operand);
    else Word(operand & 0xFFFF);
  }
  void MoveImmediate(uint8_t size, uint32_t value, uint32_t address) {  // move.b/w/l #value,(address).l
    Emit(size == 1 ? 0x13FC : size == 2 ? 0x33FC : 0x23FC, size == 1 ? value & 0xFF : value, size == 4);
    Long(address);
  }
  void MoveD7(uint16_t n) { Emit(0x3E3C, n, false); }           // move.w #n,d7
  void LeaA0(uint32_t address) { Emit(0x41F9, address); }       // lea (address).l,a0
  void MoveA0Plus(uint32_t address) { Emit(0x13D8, address); }  // move.b (a0)+,(address).l
  void Clear(uint32_t address) { Emit(0x4239, address); }       // clr.b (address).l
  void Test(uint8_t size, uint32_t address) { Emit(size == 1 ? 0x4A39 : 0x4A79, address); }  // tst.b/w (address).l
  void Step() { Word(0x5243); }                                  // addq.w #1,d3
  // move.w d3,d1; addi.l #value,d1; move.b/w/l d1,(address).l
  void MoveCounted(uint8_t size, uint32_t value, uint32_t address) {
    Word(0x3203);
    Emit(0x0681, value);
    Emit(size == 1 ? 0x13C1 : size == 2 ? 0x33C1 : 0x23C1, address);
  }
  // dbra d7 and bra.w: the displacement counts from the extension word.
  void Dbra(uint32_t target) { Emit(0x51CF, target - Here() - 2, false); }
  void Bra(uint32_t target) { Emit(0x6000, target - Here() - 2, false); }
};

// The drive link, as the BIOS drives it: a nibble into LINK_OUT, then the clock low and high with
// "packet complete" set; the tenth rising edge hands the packet to the drive.
constexpr uint32_t kLinkOut = 0xFF0163, kLinkClock = 0xFF0165, kCDTicks = 0xFF0181;

void DriveCommand(Code& code, const Op& op) {
  uint8_t c[10];
  c[0] = op.value & 0x0F;
  for (int i = 1; i <= 8; i++) c[i] = (op.address >> (32 - 4 * i)) & 0x0F;
  c[9] = NeoCDCommsChecksum(c);
  const uint32_t packet = code.Here() + 2;
  code.Word(0x6000 | sizeof c);  // bra.s over the packet
  code.bytes.insert(code.bytes.end(), c, c + sizeof c);
  code.MoveImmediate(1, 1, kCDTicks);  // the link starts a packet (and the CD ticks run)
  code.LeaA0(packet);
  code.MoveD7(sizeof c - 1);
  const uint32_t nibble = code.Here();
  code.MoveA0Plus(kLinkOut);
  code.Clear(kLinkClock);
  code.MoveImmediate(1, 3, kLinkClock);
  code.Dbra(nibble);
}

Code Assemble(const std::vector<Op>& ops, uint32_t base) {
  Code code{base, {}};
  uint32_t loop = base;
  bool looped = false;
  for (const Op& op : ops) {
    if (op.loop && !looped) {
      loop = code.Here();
      looped = true;
    }
    if (op.drive) {
      DriveCommand(code, op);
      continue;
    }
    if (op.read) {
      code.Test(op.size == 1 ? 1 : 2, op.address & ~uint32_t(op.size == 1 ? 0 : 1));
      continue;
    }
    if (op.counted) {
      code.Step();
      code.MoveCounted(op.size, op.value, op.address);
      continue;
    }
    if (op.repeat) code.MoveD7(op.repeat);
    const uint32_t write = code.Here();
    code.MoveImmediate(op.size, op.value, op.address);
    if (op.repeat) code.Dbra(write);
  }
  code.Bra(loop);
  return code;
}

// Where a program goes when the image's PC is not in program RAM (the BIOS runs from ROM while it
// loads the disc) or the program would not fit there.
constexpr uint32_t kProgramAt = 0x1F0000, kProgramRAM = 0x200000, kVectors = 0x400;

// The registers a program writes, with values that switch their modes (else a random one). A span
// is a window of addresses a word apart.
struct Register {
  uint32_t address, span;
  uint8_t size;
  std::vector<uint32_t> values;
};
const std::vector<uint32_t> kAddresses = {0x000400, 0x100000, 0x1F0000, 0x1FFFFE, 0x200000, 0x3C0002,
                                          0x400000, 0x800000, 0xE00000, 0xFF0000, 0xFFFFFE};
const std::vector<uint32_t> kDMAModes = {0xFFCD, 0xFFDD, 0xE2DD, 0xF2DD, 0xFE3D, 0xFE6D,
                                         0xFEF5, 0xCFFD, 0xFF89, 0xFFC5, 0xFC2D, 0x0000};
const Register kRegisters[] = {
    // CD controller: interrupts, DMA, decoder, transfer window, uploads, Z80, drive link, banks.
    {0xFF0002, 0, 2, {0, 0x50, 0x500, 0x550, 0xFFFF}},
    {0xFF0004, 0, 2, {0, 0x30}},
    {0xFF000F, 0, 1, {0x08, 0x10, 0x20, 0x38}},
    {0xFF0061, 0, 1, {0x40, 0x00}},
    {0xFF0064, 0, 4, kAddresses},
    {0xFF0068, 0, 4, kAddresses},
    {0xFF006C, 0, 2, {0, 0xFFFF, 0x5287}},
    {0xFF0070, 0, 4, {1, 0x800, 0x10000, 0x40000, 0x100000, 0x7FFFFFFF}},
    {0xFF007E, 0, 2, kDMAModes},
    {0xFF0101, 0, 1, {0, 1, 3, 6, 7, 10, 11, 15}},
    {0xFF0103, 0, 1, {0, 0x80, 0xFF}},
    {0xFF0105, 0, 1, {0, 1, 4, 5}},
    {0xFF0111, 0, 1, {0, 1}},
    {0xFF0115, 0, 1, {0, 1}},
    {0xFF0119, 0, 1, {0, 1}},
    {0xFF0121, 0, 1, {0}},  // sprite upload begin
    {0xFF0127, 0, 1, {0}},  // Z80 halt
    {0xFF0129, 0, 1, {0}},  // fix upload begin
    {0xFF0141, 0, 1, {0}},  // sprite upload end
    {0xFF0147, 0, 1, {0}},  // Z80 run
    {0xFF0149, 0, 1, {0}},  // fix upload end
    {kLinkOut, 0, 1, {0, 1, 2, 3}},
    {kLinkClock, 0, 1, {0, 1, 3}},
    {0xFF016D, 0, 1, {0, 0xFF}},
    {0xFF016F, 0, 1, {0, 1}},
    {kCDTicks, 0, 1, {0, 1}},
    {0xFF0183, 0, 1, {0, 1}},  // YM2610 reset and Z80 hold; released
    {0xFF01A1, 0, 1, {0, 1, 2, 3}},
    {0xFF01A3, 0, 1, {0, 1}},
    {0xE00000, 0x100000, 2, {}},  // transfer window
    {0xE00001, 0x100000, 1, {}},
    // Video: VRAM pointer, data, modulo, mode and timer, interrupt acknowledge; palette.
    {0x3C0000, 0, 2, {0, 0x7000, 0x8000, 0x8200, 0x8400, 0xFFFF}},
    {0x3C0002, 0, 2, {}},
    {0x3C0004, 0, 2, {0, 1, 0x20, 0x7FFF, 0xFFFF}},
    {0x3C0006, 0, 2, {0, 0x10, 0x30, 0x90, 0xF0}},
    {0x3C0008, 0, 2, {0, 0x7FFF}},
    {0x3C000A, 0, 2, {0, 1, 0x180, 0xFFFF}},
    {0x3C000C, 0, 2, {7}},
    {0x400000, 0x2000, 2, {}},
    // Sound command, system latches (palette bank, darkening, vector and text switches), ports,
    // watchdog and memory card.
    {0x320000, 0, 1, {0x01, 0x02, 0x03, 0x10, 0xFF}},
    {0x3A0001, 0x20, 1, {0}},
    {0x380001, 0, 1, {0, 1}},
    {0x380021, 0, 1, {0, 1, 0xFF}},
    {0x380041, 0, 1, {0, 0xFF}},
    {0x300001, 0, 1, {0}},
    {0x800001, 0x4000, 1, {}},
};
constexpr size_t kRegisterCount = sizeof kRegisters / sizeof kRegisters[0];

uint32_t ValueOf(std::mt19937& random, const Register& r) {
  if (r.values.empty() || random() % 4 == 0) return uint32_t(random());
  return r.values[random() % r.values.size()];
}

Op WriteOp(std::mt19937& random, const Register& r) {
  Op op{};
  op.size = r.size;
  op.address = r.address + (r.span ? 2 * uint32_t(random() % (r.span / 2)) : 0);
  op.value = ValueOf(random, r);
  return op;
}

// The table's register at an address, else the span holding it, else null.
const Register* RegisterAt(uint32_t address) {
  const Register* end = kRegisters + kRegisterCount;
  const Register* r = std::find_if(kRegisters, end, [&](const Register& x) { return x.address == address; });
  if (r == end) r = std::find_if(kRegisters, end, [&](const Register& x) { return address - x.address < x.span; });
  return r == end ? nullptr : r;
}
Op WriteOp(std::mt19937& random, uint32_t address) { return WriteOp(random, *RegisterAt(address)); }
Op WriteOf(uint32_t address, uint32_t value) {
  Op op{};
  op.size = RegisterAt(address)->size;
  op.address = address;
  op.value = value;
  return op;
}

Op DriveOp(std::mt19937& random, const std::vector<uint32_t>& tracks) {
  static const uint8_t kCommands[] = {3, 3, 3, 1, 2, 4, 6, 7};  // play or read, most of all
  Op op{};
  op.drive = true;
  op.value = kCommands[random() % sizeof kCommands];
  // Nibbles 2-7: minutes, seconds and frames in BCD, a track's start or a few frames past it.
  uint32_t msf = tracks[random() % tracks.size()];
  if (random() % 2) msf = (msf & ~0xFFu) | ((random() % 7) << 4) | (random() % 10);
  op.address = msf << 4;
  if (op.value == 2) op.address = (op.address & ~0xF00000u) | uint32_t(random() % 8) << 20;  // nibble 3: what
  return op;
}

Op ReadOf(uint32_t address, uint8_t size) {
  Op op{};
  op.read = true;
  op.size = size;
  op.address = address;
  return op;
}
Op CountedOf(uint32_t address, uint32_t value) {
  Op op = WriteOf(address, value);
  op.counted = true;
  return op;
}

// I/O addresses where nothing answers a read, on the CD system and on a cartridge.
const uint32_t kUnassigned[] = {0x360000, 0x360001, 0x3E0000, 0x3FFFFE};

// The loops that held the host or filled the log: written again and again, each start, upload or
// command redoes its whole work, or names a key of its own. Some want "Super Speed" held.
std::vector<Op> LoopOf(std::mt19937& random, const std::vector<uint32_t>& tracks, bool* superSpeed) {
  auto loopFrom = [](std::vector<Op> ops, size_t at) {
    ops[at].loop = true;
    return ops;
  };
  auto dma = [&](std::vector<Op> before) {
    const size_t at = before.size();
    for (uint32_t a : {0xFF0064, 0xFF0068, 0xFF0070, 0xFF007E}) before.push_back(WriteOp(random, a));
    before.push_back(WriteOf(0xFF0061, 0x40));
    return loopFrom(before, at);
  };
  // A sector DMA from the decoder's buffer, armed: data out on (W1), start (W4, W5), triggered (W6).
  auto sectorDMA = [&](bool newStart) {
    std::vector<Op> ops = {WriteOf(0xFF0101, 1), WriteOf(0xFF0103, 2), WriteOf(0xFF0101, 4)};
    ops.push_back(newStart ? CountedOf(0xFF0103, 0) : WriteOf(0xFF0103, 4));
    ops.push_back(WriteOf(0xFF0103, newStart ? 0x0A : 0));
    ops.push_back(WriteOf(0xFF0103, 0));
    ops.push_back(WriteOf(0xFF0064, 0x100000));
    Op count = WriteOf(0xFF0070, 0x800 + random() % 0x800);
    count.counted = !newStart;
    ops.push_back(count);
    ops.push_back(WriteOf(0xFF007E, kDMAModes[8 + random() % 3]));
    ops.push_back(WriteOf(0xFF0061, 0x40));
    return ops;
  };
  auto unassigned = [&] {
    std::vector<Op> ops;
    for (size_t n = 1 + random() % 4; ops.size() < n;) {
      ops.push_back(ReadOf(kUnassigned[random() % std::size(kUnassigned)], uint8_t(1 + random() % 2)));
    }
    return ops;
  };
  auto unknownKinds = [&] { return std::vector<Op>{CountedOf(0xFF007E, 0x1230), WriteOf(0xFF0061, 0x40)}; };
  auto heldAtSuperSpeed = [&](std::vector<Op> loop) {
    Op read = DriveOp(random, tracks);
    read.value = 3;
    read.address = uint32_t(tracks.front()) << 4;  // the data track
    loop.insert(loop.begin(), read);
    *superSpeed = true;
    return loopFrom(loop, 1);
  };
  switch (random() % 13) {
    case 0: return {WriteOf(0xFF0149, 0)};
    case 1:
      return loopFrom({WriteOf(0xFF0105, 5), WriteOf(0xFF0129, 0), WriteOp(random, 0xE00001), WriteOf(0xFF0149, 0)},
                      1);
    case 2: {
      std::vector<Op> ops = {WriteOf(0xFF0105, 0), WriteOf(0xFF0121, 0)};
      for (uint32_t bank = 0; bank < 4; bank++) {
        ops.push_back(WriteOf(0xFF01A1, bank));
        ops.push_back(WriteOp(random, 0xE00000));
      }
      ops.push_back(WriteOf(0xFF0141, 0));
      return loopFrom(ops, 1);
    }
    case 3: return {WriteOf(0xFF0183, 0), WriteOf(0xFF0183, 1)};
    case 4: return dma({});
    case 5: {
      Op a = DriveOp(random, tracks), b = DriveOp(random, tracks);
      a.value = b.value = 3;  // play, from one position to the other
      return {a, b};
    }
    case 6: {
      // Plays at up to twice as many positions as the log writes lines a window, and then some.
      std::vector<Op> ops;
      for (size_t n = 3 + random() % (2 * kCindLogWindowLines + 4); ops.size() < n;) {
        Op play = DriveOp(random, tracks);
        play.value = 3;
        ops.push_back(play);
      }
      return ops;
    }
    case 7: {
      // Drive commands that none knows, in turn, among the others.
      std::vector<Op> ops;
      for (uint32_t c = 8; c < 16; c++) {
        Op op = DriveOp(random, tracks);
        op.value = random() % 4 ? c : op.value;
        ops.push_back(op);
      }
      return ops;
    }
    case 8: return unknownKinds();
    case 9: return sectorDMA(random() % 2);
    case 10: return unassigned();
    case 11: return heldAtSuperSpeed(random() % 2 ? unknownKinds() : unassigned());
    default: {
      Op read = DriveOp(random, tracks);
      read.value = 3;
      return dma({read});
    }
  }
}

Op AnyOp(std::mt19937& random, const std::vector<uint32_t>& tracks) {
  if (random() % 6 == 0) return DriveOp(random, tracks);
  if (random() % 12 == 0) return ReadOf(kUnassigned[random() % std::size(kUnassigned)], uint8_t(1 + random() % 2));
  Op op = WriteOp(random, kRegisters[random() % kRegisterCount]);
  if (random() % 4 == 0) op.repeat = uint8_t(random() % 64);
  return op;
}

// ---- The rig -----------------------------------------------------------------------------------

struct Rig {
  neocd::Session session;
  std::vector<std::vector<uint8_t>> bases;
  std::vector<Area> areas;
  size_t ram = 0, cpu = 0;  // where program RAM and the 68000's context lie in an image
  std::vector<uint32_t> tracks;  // each track's start, BCD minutes, seconds and frames
  size_t current = 0;  // the base the machine holds between inputs
  std::vector<uint8_t> saved;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(neocd::kMaxWidth) * neocd::kHeight * 4);
  std::vector<int16_t> sound;

  static inline size_t position = 4;
  static inline std::vector<Area>* found = nullptr;
  static int Layout(CindStateArea* a) {
    found->push_back({a->name ? a->name : "", position, a->length});
    position += a->length;
    return 0;
  }

  void Frame(int f) {
    session.SetInputs(f > 20 ? 8 : 0, f > 30 ? 4 : 0);
    const uint64_t lines = g_lines;
    session.Frame(426, f % 4 == 0 ? pixels.data() : nullptr, sound.data());
    // Whatever keys the program chooses, a frame writes at most the log's budget and its summary.
    if (g_lines - lines > kCindLogWindowLines + 1) {
      std::fprintf(stderr, "fuzz_neo_state: %llu lines in a frame\n", static_cast<unsigned long long>(g_lines - lines));
      std::abort();
    }
  }

  size_t AreaAt(const char* name) const {
    for (const Area& a : areas) {
      if (a.name == name) return a.at;
    }
    std::fprintf(stderr, "fuzz_neo_state: no area \"%s\"\n", name);
    std::abort();
  }

  Rig() {
    cprintf = Count;
    std::string error;
    if (session.Start(QARN_DEMO_DIR "/system", QARN_DEMO_DIR "/dnmrdemo.chd", error) != neocd::StartError::None) {
      std::fprintf(stderr, "fuzz_neo_state: %s\n", error.c_str());
      std::abort();
    }
    sound.assign(size_t(session.SoundFrames()) * 2, 0);
    // The answers share one buffer: the first and last track (BCD) are read before the starts.
    const uint8_t* toc = CDEmuReadTOC(0x1000);
    const int firstTrack = toc ? toc[0] : 1, lastTrack = toc ? toc[1] : 0;
    for (int t = firstTrack; t <= lastTrack; t = (t & 0x0F) == 9 ? t + 7 : t + 1) {
      const uint8_t* msf = CDEmuReadTOC(t);
      tracks.push_back(uint32_t(msf[0]) << 16 | uint32_t(msf[1]) << 8 | msf[2]);
    }
    if (tracks.empty()) std::abort();
    // At normal speed the BIOS loads the disc over several frames: every one of them is a base
    // (drive reading, sector DMA, a fix upload open), and so is the game running.
    NeoCDBios |= 0x40;
    int f = 0;
    for (; f < 60 && bases.size() < 12; f++) {
      Frame(f);
      if (session.ProgramCounter() >= 0xC00000) bases.push_back(session.SaveState());
    }
    NeoCDBios &= ~0x40;
    for (int end = f + 90; f < end; f++) Frame(f);
    bases.push_back(session.SaveState());
    std::fprintf(stderr, "fuzz_neo_state: %zu base images, %zu tracks\n", bases.size(), tracks.size());

    areas.push_back({"nCurrentFrame", 0, 4});
    found = &areas;
    CindAcb = Layout;
    CindAreaScan(ACB_READ | ACB_FULLSCAN | ACB_NET_OPT, nullptr);
    ram = AreaAt("68K program RAM");
    cpu = AreaAt("MC68000 #0");
    current = bases.size() - 1;
    if (!session.LoadState(bases[current])) std::abort();
  }

  // Where a patch lands in an image, its width cut to its area.
  size_t At(const Patch& p, uint8_t* width) const {
    const Area& a = areas[p.area % areas.size()];
    *width = uint8_t(std::min<size_t>(p.width, a.length));
    return a.at + std::min<size_t>(p.offset % a.length, a.length - *width);
  }
};

Rig* g_rig = nullptr;

uint32_t Read(const uint8_t* p, uint8_t width) {
  uint32_t v = 0;
  std::memcpy(&v, p, width);
  return v;
}

// A value a field would take at a boundary, or one that switches a mode: what another base holds.
uint32_t Boundary(std::mt19937& random, const Rig& rig, size_t at, uint8_t width) {
  const uint32_t held = Read(rig.bases[random() % rig.bases.size()].data() + at, width);
  const uint32_t top = width == 4 ? 0x80000000u : 1u << (8 * width - 1);
  const uint32_t choices[] = {0,        1,        0xFFFFFFFFu, top,        top - 1,   0x7F,     0x80,
                              0xFF,     0x7FFF,   0x8000,      0xFFFF,     0x10000,   0x10,     0x3F,
                              held + 1, held - 1, held | 1,    held ^ 1,   held ^ top, held << 1, held,
                              uint32_t(random())};
  return choices[random() % (sizeof choices / sizeof choices[0])];
}

// The fields of one chip, channel or CPU lie side by side in the scan: a field often joins a
// neighbour of another, so that values that only go wrong together meet.
uint16_t AreaNear(std::mt19937& random, const Rig& rig, const Patch* other) {
  const int count = int(rig.areas.size());
  if (!other || random() % 2) return uint16_t(random() % count);
  return uint16_t(std::clamp(int(other->area % count) + int(random() % 97) - 48, 0, count - 1));
}

void MutatePatches(std::mt19937& random, const Rig& rig, Input& in) {
  const int action = int(random() % 4);
  uint8_t width;
  if (action == 0 || in.patches.empty()) {
    in.patches.assign(1 + random() % kMaxPatches, Patch{});  // fresh fields
    for (size_t i = 0; i < in.patches.size(); i++) {
      Patch& p = in.patches[i];
      p.area = AreaNear(random, rig, i ? &in.patches[0] : nullptr);
      const Area& a = rig.areas[p.area];
      const uint32_t pick = random() % 8;
      p.width = a.length < 4 ? uint8_t(a.length == 2 ? 2 : 1) : pick < 6 ? 4 : pick == 6 ? 2 : 1;
      p.offset = uint32_t(random() % a.length) & ~uint32_t(p.width - 1);
      p.value = Boundary(random, rig, rig.At(p, &width), width);
    }
  } else if (action == 1) {
    // Another boundary value for one field.
    Patch& p = in.patches[random() % in.patches.size()];
    p.value = Boundary(random, rig, rig.At(p, &width), width);
  } else if (action == 2 && in.patches.size() < kMaxPatches) {
    // One more field: in another's area, near it, or anywhere.
    Patch p = in.patches[random() % in.patches.size()];
    if (random() % 3) p.area = AreaNear(random, rig, &p);
    p.offset = uint32_t(random()) & 0xFFFFFF;
    p.value = Boundary(random, rig, rig.At(p, &width), width);
    in.patches.push_back(p);
  } else {
    in.header[random() % kHeader] = uint8_t(random());
  }
}

void MutateProgram(std::mt19937& random, const Rig& rig, Input& in) {
  std::vector<Op>& ops = in.ops;
  const int action = int(random() % 6);
  if (action == 0 || ops.empty()) {
    if (random() % 2) {
      bool superSpeed = false;
      ops = LoopOf(random, rig.tracks, &superSpeed);
      if (superSpeed) in.header[2] |= 1;
    } else {
      ops.clear();
      for (size_t n = 1 + random() % 6; ops.size() < n;) ops.push_back(AnyOp(random, rig.tracks));
    }
    in.header[2] = uint8_t((in.header[2] & ~kMasked) | (random() % 2 ? kMasked : 0));
    return;
  }
  Op& op = ops[random() % ops.size()];
  if (action == 1) {
    // Another value for one op: one of its register's, or another command or position.
    const Register* r = RegisterAt(op.address);
    if (op.drive) op = DriveOp(random, rig.tracks);
    else if (op.read) op.address = kUnassigned[random() % std::size(kUnassigned)];
    else op.value = r ? ValueOf(random, *r) : uint32_t(random());
  } else if (action == 2) {
    op = AnyOp(random, rig.tracks);
  } else if (action == 3 && ops.size() < kMaxOps) {
    ops.insert(ops.begin() + random() % (ops.size() + 1), AnyOp(random, rig.tracks));
  } else if (action == 4 && ops.size() > 1) {
    ops.erase(ops.begin() + random() % ops.size());
  } else {
    // Where the loop starts, how often an op repeats, whether interrupts come between.
    const int what = int(random() % 3);
    if (what == 0) op.loop = !op.loop;
    if (what == 1) op.repeat = uint8_t(random() % 64);
    if (what == 1 && !op.drive && !op.read && random() % 4 == 0) op.counted = !op.counted;
    if (what == 2) in.header[2] ^= kMasked;
  }
}

// Bytes of an image put back after the load.
struct Undo {
  size_t at;
  std::vector<uint8_t> bytes;
};

void Poke(std::vector<uint8_t>& image, size_t at, const void* bytes, size_t length, std::vector<Undo>& undo) {
  undo.push_back({at, std::vector<uint8_t>(image.begin() + long(at), image.begin() + long(at + length))});
  std::memcpy(image.data() + at, bytes, length);
}

// The program into program RAM (words in host order) at the image's PC, and the 68000 at its
// start: the prefetched word its first, not stopped or idle, interrupts masked if the input says.
void PutProgram(const Rig& rig, const Input& in, std::vector<uint8_t>& image, std::vector<Undo>& undo) {
  uint32_t word;
  auto field = [&](size_t offset) -> uint32_t {
    std::memcpy(&word, image.data() + rig.cpu + offset, 4);
    return word;
  };
  auto set = [&](size_t offset, uint32_t value) { Poke(image, rig.cpu + offset, &value, 4, undo); };
  const uint32_t pc = field(offsetof(m68ki_cpu_state, pc)) & 0xFFFFFF;
  Code code = Assemble(in.ops, pc);
  if (pc % 2 || pc < kVectors || pc + code.bytes.size() > kProgramRAM) code = Assemble(in.ops, kProgramAt);
  std::vector<uint8_t> swapped(code.bytes.size());
  for (size_t i = 0; i < swapped.size(); i++) swapped[i ^ 1] = code.bytes[i];
  Poke(image, rig.ram + code.base, swapped.data(), swapped.size(), undo);
  set(offsetof(m68ki_cpu_state, pc), code.base);
  set(offsetof(m68ki_cpu_state, prefetch_addr), code.base);
  set(offsetof(m68ki_cpu_state, prefetch_word), uint32_t(code.bytes[0] << 8 | code.bytes[1]));
  set(offsetof(m68ki_cpu_state, halt_state), field(offsetof(m68ki_cpu_state, halt_state)) & ~1u);
  set(offsetof(m68ki_cpu_state, idle_until_irq), 0);
  if (in.header[2] & kMasked) set(offsetof(m68ki_cpu_state, irq_mask), 0x700);
}

}  // namespace

// The machine boots, and the base images are taken, before the first input's time limit starts.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_rig = new Rig;
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  std::mt19937 random(seed);
  if (maxSize < kHeader + kPatch * kMaxPatches) return LLVMFuzzerMutate(data, size, maxSize);
  // Now and then libFuzzer's own byte mutations, which also reach the header.
  if (random() % 8 == 0 && size > 0) return LLVMFuzzerMutate(data, size, maxSize);
  Input in = Parse(data, size);
  if (random() % 2) MutatePatches(random, *g_rig, in);
  else MutateProgram(random, *g_rig, in);
  return Write(in, data, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  Rig& rig = *g_rig;
  const Input in = Parse(data, size);
  const size_t first = in.header[0] % rig.bases.size(), second = in.header[1] % rig.bases.size();
  std::vector<uint8_t>& image = rig.bases[first];
  const size_t size0 = image.size();
  // Patched in place and put back after the load: copying the 9 MB image would cost more than
  // the frames.
  std::vector<Undo> undo;
  for (const Patch& p : in.patches) {
    uint8_t width;
    const size_t at = rig.At(p, &width);
    Poke(image, at, &p.value, width, undo);
  }
  if (!in.ops.empty()) PutProgram(rig, in, image, undo);
  const bool loaded = rig.session.LoadState(image);
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
    std::memcpy(image.data() + it->at, it->bytes.data(), it->bytes.size());
  }
  if (loaded) {
    if (rig.session.StateSize() != size0) std::abort();  // the layout drifted
    if (in.header[2] & 1) NeoCDBios &= ~0x40;
    else NeoCDBios |= 0x40;
    rig.Frame(1);
    rig.Frame(4);  // drawn
  } else {
    // Refused: the machine holds the base it held.
    rig.session.SaveState(rig.saved);
    if (rig.saved != rig.bases[rig.current]) std::abort();
  }
  // The second base loads, and the machine then holds exactly that image.
  if (!rig.session.LoadState(rig.bases[second])) std::abort();
  rig.session.SaveState(rig.saved);
  if (rig.saved != rig.bases[second]) std::abort();
  rig.current = second;
  return 0;
}
