// Script player for the YM2610 wrapper.
#include "ymplay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cind/cind.h"
#include "cind/snd/cind_sound.h"
#include "cind/snd/cind_timer.h"
#include "cind/snd/cind_ym2610.h"
#include "cind/snd/ym2610.h"

// Turns script text into a time-ordered list of events, then plays that list by posing as the CPU
// the sound timers are attached to. YmParseScript fills the settings, ROM images and events;
// YmRenderScript sets up the sound library's globals, attaches PlayerCpu and mixes frame by frame.
// Script events take effect inside CpuRun, which the timer code reaches through PlayerCpu. The
// callbacks share their state through the global g, so only one render can run at a time.
const char* const kYmScriptHelp =
    "Script format: one statement per line; '#' starts a comment; numbers are decimal or 0x-hex.\n"
    "Settings (before the first event):\n"
    "  clock HZ                 chip clock (default 8000000)\n"
    "  rate HZ                  output sample rate (default 44100)\n"
    "  fps N                    frames per second x 100 (default 6000)\n"
    "  interpolation on|off     resampling renderer or direct renderer (default on)\n"
    "  route N VOLUME BITS      mix route N (0 FM left, 1 FM right, 2 SSG); bits 1 left, 2 right\n"
    "                           (default 0: 1.0 1, 1: 1.0 2, 2: 0.20 3)\n"
    "  autoack on|off           on an IRQ, reset the timer flags at once as a sound driver would\n"
    "  rom a|b FILE             load an ADPCM-A or ADPCM-B ROM image\n"
    "  romsize a|b BYTES        make the ROM image at least BYTES long (zero-filled)\n"
    "  rombytes a|b OFFSET HH HH ...   put hex bytes into a ROM image\n"
    "Events, in time order; TIME is a Z80 cycle at 4 MHz (N or cN) or an output sample (sN):\n"
    "  TIME ym2610 BANK REG VALUE   write VALUE to register REG of bank 0 (ports 0/1) or 1 (ports 2/3)\n"
    "  TIME read PORT               read port 0..3; printed as 'read PORT VALUE at cycle N'\n"
    "  TIME end                     stop after the frame that holds TIME\n"
    "IRQ edges are printed as 'irq STATE at cycle N'.\n";

// ---- Parsing ----

static bool ParseInt(const std::string& s, int64_t& v) {
  // Base 0 also takes a leading zero as octal, so 010 reads as 8. The whole word has to be a
  // number: 12x is refused.
  if (s.empty()) return false;
  char* end = nullptr;
  v = strtoll(s.c_str(), &end, 0);
  return end && *end == 0;
}

// A sample time is converted with the rate known so far and rounded down: at 44100, s441 becomes
// 441 * 4000000 / 44100 = cycle 40000. A rate statement further down would not move events already
// parsed.
static bool ParseTime(const std::string& s, int rate, int64_t& cycle) {
  int64_t v;
  if (!s.empty() && (s[0] == 's' || s[0] == 'S')) {
    if (!ParseInt(s.substr(1), v) || v < 0 || rate <= 0) return false;
    cycle = v * YM_Z80_CLOCK / rate;
    return true;
  }
  if (!s.empty() && (s[0] == 'c' || s[0] == 'C')) return ParseInt(s.substr(1), cycle) && cycle >= 0;
  return ParseInt(s, cycle) && cycle >= 0;
}

static std::vector<uint8_t>* RomOf(YmScript& script, const std::string& which) {
  if (which == "a") return &script.romA;
  if (which == "b") return &script.romB;
  return nullptr;
}

static bool ReadFile(const std::string& path, std::vector<uint8_t>& data) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// Stops at the first bad line and leaves in script what the lines before it set. Settings
// overwrite and events append, so the caller should pass a fresh script.
bool YmParseScript(const std::string& text, const std::string& baseDir, YmScript& script, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  constexpr int64_t kMaxRom = 64 << 20;
  while (std::getline(in, line)) {
    lineNo++;
    // The comment is cut before the line is split, so a file name cannot contain '#'.
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream ls(line);
    std::vector<std::string> t;
    for (std::string w; ls >> w;) t.push_back(w);
    if (t.empty()) continue;
    int64_t a = 0, b = 0, c = 0;
    const std::string& k = t[0];
    if (k == "clock" || k == "rate" || k == "fps") {
      if (t.size() != 2 || !ParseInt(t[1], a) || a <= 0 || a > 100000000) return fail("bad " + k);
      (k == "clock" ? script.clock : k == "rate" ? script.rate : script.fps) = (int)a;
    } else if (k == "interpolation" || k == "autoack") {
      if (t.size() != 2 || (t[1] != "on" && t[1] != "off")) return fail(k + " takes on or off");
      (k == "interpolation" ? script.interpolation : script.autoAck) = t[1] == "on";
    } else if (k == "route") {
      if (t.size() != 4 || !ParseInt(t[1], a) || a < 0 || a > 2 || !ParseInt(t[3], b)) return fail("bad route");
      script.routeVolume[a] = atof(t[2].c_str());
      script.routeBits[a] = (int)b;
    } else if (k == "rom") {
      std::vector<uint8_t>* rom = t.size() == 3 ? RomOf(script, t[1]) : nullptr;
      if (!rom) return fail("rom takes a|b FILE");
      // Words read with >> are never empty, so t[2][0] exists.
      const std::string path = (t[2][0] == '/' || baseDir.empty()) ? t[2] : baseDir + "/" + t[2];
      // The file replaces the whole image, so romsize and rombytes for the same ROM have to follow
      // the rom statement to have an effect.
      if (!ReadFile(path, *rom)) return fail("cannot read " + path);
    } else if (k == "romsize") {
      std::vector<uint8_t>* rom = t.size() == 3 ? RomOf(script, t[1]) : nullptr;
      if (!rom || !ParseInt(t[2], a) || a < 0 || a > kMaxRom) return fail("bad romsize");
      // Only grows the image: romsize 512 leaves a 1024-byte ROM as it is.
      if ((int64_t)rom->size() < a) rom->resize(a);
    } else if (k == "rombytes") {
      std::vector<uint8_t>* rom = t.size() >= 3 ? RomOf(script, t[1]) : nullptr;
      if (!rom || !ParseInt(t[2], a) || a < 0 || a + (int64_t)t.size() > kMaxRom) return fail("bad rombytes");
      // Three words precede the bytes. "rombytes a 0x10 AA BB" has five words, so two bytes go to
      // 0x10 and 0x11 and the image needs at least 0x12 bytes.
      if ((int64_t)rom->size() < a + (int64_t)t.size() - 3) rom->resize(a + t.size() - 3);
      for (size_t i = 3; i < t.size(); i++) {
        // The prefix is added here, so the script writes plain hex: 10 means 16, and 0x10 is
        // refused.
        if (!ParseInt("0x" + t[i], b) || b < 0 || b > 255) return fail("bad byte " + t[i]);
        (*rom)[a + i - 3] = (uint8_t)b;
      }
    } else {
      YmEvent e{};
      if (!ParseTime(k, script.rate, e.cycle)) return fail("unknown statement " + k);
      // Equal times are allowed and play in script order. CpuRun looks only at the next event, so
      // it relies on this order.
      if (!script.events.empty() && e.cycle < script.events.back().cycle) return fail("events out of time order");
      if (t.size() == 5 && t[1] == "ym2610") {
        if (!ParseInt(t[2], a) || a < 0 || a > 1 || !ParseInt(t[3], b) || b < 0 || b > 255 || !ParseInt(t[4], c) || c < 0 ||
            c > 255)
          return fail("write takes BANK(0|1) REG VALUE");
        e.kind = YmEvent::Write;
        e.bank = (int)a;
        e.reg = (int)b;
        e.value = (int)c;
      } else if (t.size() == 3 && t[1] == "read") {
        if (!ParseInt(t[2], a) || a < 0 || a > 3) return fail("read takes PORT 0..3");
        e.kind = YmEvent::Read;
        e.port = (int)a;
      } else if (t.size() == 2 && t[1] == "end") {
        e.kind = YmEvent::End;
      } else {
        return fail("bad event");
      }
      script.events.push_back(e);
    }
  }
  return true;
}

// ---- Playing ----

namespace {

// What the callbacks need between calls, since they get no context pointer. script and result are
// borrowed from the caller of YmRenderScript; next indexes the first event not yet played.
struct Player {
  const YmScript* script;
  YmRenderResult* result;
  size_t next;
  int64_t frameStart;
  int cycles;  // done in this frame
  bool endRun;
  bool ackPending;
  // Last value written to register 0x27 of bank 0, so that an acknowledge can repeat its other
  // bits.
  uint8_t mode;
};
Player g;

int64_t Now() { return g.frameStart + g.cycles; }

// The register number goes to the bank's even port and the value to the odd one after it, so bank
// 1 uses ports 2 and 3.
void ChipWrite(int bank, int reg, int value) {
  YM2610Write(0, bank * 2, (uint8_t)reg);
  YM2610Write(0, bank * 2 + 1, (uint8_t)value);
  if (bank == 0 && reg == 0x27) g.mode = (uint8_t)value;
}

void Irq(int, int state) {
  g.result->irqs.push_back({Now(), state});
  // Only notes the acknowledge. CpuRun writes it on its next turn, so the chip is not written from
  // inside its own callback.
  if (state && g.script->autoAck) g.ackPending = true;
}

void Execute(const YmEvent& e) {
  switch (e.kind) {
    case YmEvent::Write: ChipWrite(e.bank, e.reg, e.value); break;
    case YmEvent::Read: {
      const int v = YM2610Read(0, e.port);
      g.result->reads.push_back({Now(), e.port, v});
      break;
    }
    // Nothing to do at play time: YmRenderScript has already taken the stop time from the first
    // end event.
    case YmEvent::End: break;
  }
}

int CpuTotalCycles() { return g.cycles; }
void CpuRunEnd() { g.endRun = true; }
void CpuNewFrame() { g.cycles = 0; }

// Runs from event to event; an event that arms a timer ends the run like an instruction would.
int CpuRun(int n) {
  if (n <= 0) return 0;
  g.endRun = false;
  const int start = g.cycles, target = g.cycles + n;
  // Acknowledges and due events take no cycles, so several can happen at the same Now(). The
  // acknowledge goes first. If the run ends early, what is left waits in g for the next call.
  while (g.cycles < target && !g.endRun) {
    if (g.ackPending) {
      g.ackPending = false;
      // Sets the two timer flag reset bits and keeps the rest of the mode: 0x05 is written as
      // 0x35.
      ChipWrite(0, 0x27, (g.mode & 0xCF) | 0x30);
      continue;
    }
    const auto& ev = g.script->events;
    if (g.next < ev.size() && ev[g.next].cycle <= Now()) {
      Execute(ev[g.next++]);
      continue;
    }
    // Nothing is due now, so time jumps to the next event or the end of the run. With frameStart
    // 66666 and an event at 70000, cycles becomes 3334.
    int64_t stop = g.frameStart + target;
    if (g.next < ev.size()) stop = std::min(stop, ev[g.next].cycle);
    g.cycles = (int)(stop - g.frameStart);
  }
  // Less than n when CpuRunEnd cut the run short.
  return g.cycles - start;
}

cpu_core_config PlayerCpu = [] {
  cpu_core_config c{};
  snprintf(c.cpu_name, sizeof(c.cpu_name), "ymrender-z80");
  c.totalcycles = CpuTotalCycles;
  c.run = CpuRun;
  c.runend = CpuRunEnd;
  c.newframe = CpuNewFrame;
  return c;
}();

}  // namespace

bool YmRenderScript(const YmScript& script, YmRenderResult& result, std::string& error) {
  // A script need not come from the parser, and fps is a divisor below.
  if (script.rate <= 0 || script.fps <= 0 || script.clock <= 0) {
    error = "bad clock, rate or fps";
    return false;
  }
  result = YmRenderResult{};
  g = Player{&script, &result, 0, 0, 0, false, false, 0};

  nCindSoundRate = script.rate;
  nCindFPS = script.fps;
  // Stereo samples per frame, rounded down: 44100 * 100 / 6000 = 735. The product is made in 64
  // bits because a large rate would overflow an int.
  nCindSoundLen = (int)((int64_t)script.rate * 100 / script.fps);
  nFMInterpolation = script.interpolation ? 3 : 0;
  std::vector<int16_t> frame(2 * nCindSoundLen);
  pCindSoundOut = frame.data();
  CindSoundInit();
  CindStateExit();
  CindTimerPreInit();

  // The script is const and the init call takes writable pointers, so it gets copies, which
  // outlive CindYM2610Exit. An empty image is passed as null.
  std::vector<uint8_t> romA = script.romA, romB = script.romB;
  int sizeA = (int)romA.size(), sizeB = (int)romB.size();
  if (CindYM2610Init(script.clock, romA.empty() ? nullptr : romA.data(), &sizeA, romB.empty() ? nullptr : romB.data(), &sizeB,
                     Irq, 0) != 0) {
    error = "the YM2610 could not be set up";
    return false;
  }
  for (int r = 0; r < 3; r++) CindYM2610SetRoute(r, script.routeVolume[r], script.routeBits[r]);
  CindTimerAttach(&PlayerCpu, YM_Z80_CLOCK);
  CindYM2610Reset();

  const int frameCycles = (int)((int64_t)YM_Z80_CLOCK * 100 / script.fps);
  // Without an end event, one frame's length is added after the last event so that its sound is
  // heard. The first end event overrides this.
  int64_t end = script.events.empty() ? frameCycles : script.events.back().cycle + frameCycles;
  for (const YmEvent& e : script.events) {
    if (e.kind == YmEvent::End) {
      end = e.cycle;
      break;
    }
  }
  const int64_t kMaxFrames = 60 * 60 * 60;  // an hour
  // Whole frames only: at 66666 cycles a frame, an end at 100000 renders two frames and stops at
  // 133332. The frame limit bounds scripts with a far-off end time.
  for (int64_t f = 0; g.frameStart < end && f < kMaxFrames; f++) {
    // cycles restarts here, and frameStart moves on only after mixing, so Now() stays right for
    // reads and IRQs in between.
    CpuNewFrame();
    CindTimerEndFrame(frameCycles);
    CindYM2610Update(pCindSoundOut, nCindSoundLen);
    result.samples.insert(result.samples.end(), frame.begin(), frame.end());
    g.frameStart += frameCycles;
  }
  // The buffer dies with this function, so the library's global must not keep pointing at it.
  pCindSoundOut = nullptr;
  CindYM2610Exit();
  CindStateExit();
  return true;
}

// Written byte by byte, low byte first, as WAV requires whatever the host's byte order.
static void Put16(std::ofstream& f, uint16_t v) {
  const char b[2] = {(char)(v & 0xFF), (char)(v >> 8)};
  f.write(b, 2);
}
static void Put32(std::ofstream& f, uint32_t v) {
  Put16(f, (uint16_t)(v & 0xFFFF));
  Put16(f, (uint16_t)(v >> 16));
}

bool YmWriteWav(const std::string& path, const std::vector<int16_t>& samples, int rate) {
  std::ofstream f(path, std::ios::binary);
  if (!f) return false;
  const uint32_t bytes = (uint32_t)(samples.size() * 2);
  f.write("RIFF", 4);
  // The RIFF size leaves out its own 8 bytes: 44 header bytes less 8 is 36, plus the data.
  Put32(f, 36 + bytes);
  f.write("WAVEfmt ", 8);
  Put32(f, 16);
  Put16(f, 1);  // PCM
  Put16(f, 2);  // stereo
  Put32(f, (uint32_t)rate);
  // Bytes per second: two channels of two bytes each make 4 per stereo sample, the block size
  // written next.
  Put32(f, (uint32_t)rate * 4);
  Put16(f, 4);
  Put16(f, 16);
  f.write("data", 4);
  Put32(f, bytes);
  for (int16_t s : samples) Put16(f, (uint16_t)s);
  return (bool)f;
}
