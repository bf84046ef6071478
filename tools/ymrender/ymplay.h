// Plays a text script of timed YM2610 register writes through the YM2610 wrapper, with a
// stand-in Z80 that runs from event to event, and collects the mixed output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct YmEvent {
  enum Kind { Write, Read, End } kind;
  int64_t cycle;  // Z80 cycle from the start
  int bank;       // Write: 0 or 1
  int reg;        // Write: register
  int value;      // Write: value
  int port;       // Read: 0..3
};

struct YmScript {
  int clock = 8000000;
  int rate = 44100;
  int fps = 6000;  // frames per second x 100
  bool interpolation = true;
  bool autoAck = false;
  double routeVolume[3] = {1.0, 1.0, 0.20};
  int routeBits[3] = {1, 2, 3};
  std::vector<uint8_t> romA, romB;
  std::vector<YmEvent> events;
};

struct YmRead {
  int64_t cycle;
  int port;
  int value;
};

struct YmIrq {
  int64_t cycle;
  int state;
};

struct YmRenderResult {
  std::vector<int16_t> samples;  // interleaved stereo, left first
  std::vector<YmRead> reads;
  std::vector<YmIrq> irqs;
};

constexpr int YM_Z80_CLOCK = 4000000;

// Parses a script; files named in it are read relative to baseDir. Returns false with a message.
bool YmParseScript(const std::string& text, const std::string& baseDir, YmScript& script, std::string& error);
// Renders whole frames until the end event (or one frame past the last event).
bool YmRenderScript(const YmScript& script, YmRenderResult& result, std::string& error);
bool YmWriteWav(const std::string& path, const std::vector<int16_t>& samples, int rate);

extern const char* const kYmScriptHelp;
