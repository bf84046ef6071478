// neocd-work-bench: what 60 frames cost when the 68000 runs code from a state image that makes the
// register handlers work again and again (the loops of work_loops.s), against 60 frames of the
// untouched image: on the demo disc's game, and (the bank and slot selects) on our cartridge with a
// 3 MB program.
//
// usage: neocd-work-bench [--system DIR] [--boot N] [--frames N] [--runs N] [--only ENTRY] [IMAGE]
// Prints CSV: loop,frames,best_s,ratio_to_untouched (the best of --runs; each machine's loops
// against its own untouched image). --only runs the untouched image and the loop at one entry (hex,
// as work_loops.s places it), so that a profiler sees that loop alone.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "demo_bench.h"
#include "neocd_session.h"
#include "work_loops.h"

namespace {

struct Loop {
  const char* name;
  int entry;  // -1: the image as it is
};

int nOnly = -1;  // --only: the one loop to run besides the untouched image

// --frames frames of each loop from the image of the machine as it runs now.
void TimeLoops(neocd::Session& session, const DemoBenchOptions& options, const std::vector<uint8_t>& code,
               const std::vector<Loop>& loops) {
  std::vector<int16_t> sound(size_t(session.SoundFrames()) * 2);
  std::vector<uint8_t> pixels(size_t(neocd::kMaxWidth) * neocd::kHeight * 4);
  std::vector<uint8_t> image;
  session.SaveState(image);
  double untouched = 0;
  for (const Loop& loop : loops) {
    if (nOnly >= 0 && loop.entry >= 0 && loop.entry != nOnly) continue;
    const std::vector<double> s = TimeRuns(options.runs, [&] {
      session.LoadState(image);
      if (loop.entry >= 0) {
        PutProgram(code, uint32_t(loop.entry),
                   {{M68K_REG_D0, 0}, {M68K_REG_D2, 0x1234}, {M68K_REG_D3, 0}, {M68K_REG_A3, 0}});
      }
      for (int i = 0; i < options.frames; i++) session.Frame(320, pixels.data(), sound.data());
    });
    if (loop.entry < 0) untouched = s.front();
    std::printf("%s,%d,%.3f,%.1f\n", loop.name, options.frames, s.front(), untouched > 0 ? s.front() / untouched : 0.0);
    std::fflush(stdout);
  }
}

void Boot(neocd::Session& session, int frames) {
  std::vector<int16_t> sound(size_t(session.SoundFrames()) * 2);
  std::vector<uint8_t> pixels(size_t(neocd::kMaxWidth) * neocd::kHeight * 4);
  for (int i = 0; i < frames; i++) {
    session.SetInputs(i > 20 ? 8 : 0, i > 30 ? 4 : 0);
    session.Frame(320, pixels.data(), sound.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  DemoBenchOptions options;
  options.boot = 60;
  options.frames = 60;
  options.runs = 1;
  const char* usage = "neocd-work-bench [--system DIR] [--boot N] [--frames N] [--runs N] [--only ENTRY] [IMAGE]";
  // --only is this benchmark's own; the options every demo benchmark takes follow.
  std::vector<char*> args;
  for (int i = 0; i < argc; i++) {
    if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      nOnly = int(std::strtol(argv[++i], nullptr, 16));
    } else {
      args.push_back(argv[i]);
    }
  }
  if (!ReadDemoBenchOptions(int(args.size()), args.data(), usage, true, options)) return 1;
  std::ifstream f(QARN_WORK_PROGRAM, std::ios::binary);
  const std::vector<uint8_t> code((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (code.empty()) {
    std::fprintf(stderr, "neocd-work-bench: cannot read %s\n", QARN_WORK_PROGRAM);
    return 1;
  }

  neocd::Session session;
  std::string error;
  if (session.Start(options.system, options.image, error) != neocd::StartError::None) {
    std::fprintf(stderr, "neocd-work-bench: %s\n", error.c_str());
    return 1;
  }
  Boot(session, options.boot);
  std::printf("loop,frames,best_s,ratio_to_untouched\n");
  TimeLoops(session, options, code,
            {
                {"untouched image", -1},
                {"fix upload end register", 0x000},
                {"fix upload of one byte through the window", 0x100},
                {"sprite upload of one word into each bank", 0x200},
                {"YM2610 reset register", 0x300},
                {"lane DMA 0xE2DD restarted", 0x400},
                {"drive playing two audio positions in turn", 0x500},
                {"data read (Super Speed) then nothing", 0xB00},
                {"data read (Super Speed) then lane DMAs", 0x600},
                {"DMA of no known kind restarted", 0x700},
                {"sector DMA restarted", 0x800},
                {"drive command 8 again and again", 0x900},
                {"drive reading two data positions in turn", 0xA00},
                {"drive playing 4 audio positions in turn", 0xF00},
                {"drive playing 16 audio positions in turn", 0x1000},
                {"data read then plays at 3 places then pause resume stop information", 0x1100},
                {"drive commands 8-15 in turn", 0x1200},
                {"DMAs of 16 unknown kinds in turn", 0x1300},
                {"sector DMA past the sector with a new start each time", 0x1400},
                {"sector DMA past the sector with a new count each time", 0x1500},
                {"unassigned I/O reads", 0x1600},
                {"Super Speed held then DMAs of 16 unknown kinds", 0x1700},
                {"Super Speed held then unassigned I/O reads", 0x1800},
                {"Super Speed held then sprite uploads of a word a bank 0x1000 apart", 0x2000},
                {"per-line sprite bands with writes that leave the sprites as they are", 0x1900},
                {"the same with Super Speed held", 0x1A00},
                {"per-line sprite bands with Super Speed held and each write moving a sprite", 0x1B00},
                {"sprite upload ends of 200 tiles", 0x1C00},
                {"the same with Super Speed held", 0x1D00},
                {"fix upload ends of 200 tiles", 0x1E00},
                {"the same with Super Speed held", 0x1F00},
                {"per-line sprite bands with Super Speed held and the palette bank switched between them", 0x2200},
                {"the same at the normal speed", 0x2300},
                {"per-line sprite bands with a random tile map word and a sprite and a fix upload each loop", 0x2400},
                {"the same with Super Speed held", 0x2500},
                {"per-line sprite bands with Super Speed held and every sprite sticky", 0x2600},
                {"per-line sprite bands with Super Speed held and every chain head of height 0", 0x2700},
                {"raster bands of the widescreen game with Super Speed held and its position writes", 0x2800},
            });
  session.Stop();

  const std::string roms = QARN_DEMO_ROMS;
  if (roms.empty()) return 0;
  BankedCartridge banked;
  if (session.StartCartridge(roms, "nam1975", error) != neocd::StartError::None) {
    std::fprintf(stderr, "neocd-work-bench: %s\n", error.c_str());
    return 1;
  }
  Boot(session, 30);
  TimeLoops(session, options, code,
            {
                {"cartridge (3 MB program): untouched image", -1},
                {"cartridge: two program banks in turn", 0xD00},
                {"cartridge: slot select again and again", 0xE00},
                {"cartridge: unassigned I/O reads", 0x1600},
            });
  session.Stop();
  return 0;
}
