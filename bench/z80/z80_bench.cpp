// Emulated T-states per host second of the Z80 behind the Zet interface, on a CP/M exerciser image
// (page maps for every access, console output discarded). Prints one CSV line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cind/cind_memory.h"
#include "cpu/z80_intf.h"

namespace {

uint8_t g_ram[0x10000];
uint8_t g_trap_page[256];
bool g_done = false;
bool g_error = false;

// OUT (0),A at 0 ends the program; OUT (1),A at 5 is the console call, whose text is only scanned.
void TrapOut(uint16_t port, uint8_t) {
  if ((port & 0xFF) == 0) {
    g_done = true;
    ZetRunEnd();
    return;
  }
  if ((ActiveZ80GetBC() & 0xFF) == 9) {
    std::string text;
    for (uint16_t a = static_cast<uint16_t>(ActiveZ80GetDE()); g_ram[a] != '$' && text.size() < 256; a++)
      text += static_cast<char>(g_ram[a]);
    if (text.find("ERROR") != std::string::npos) g_error = true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string image = std::string(QARN_TESTDATA_DIR) + "/z80-exercisers/zexdoc.cim";
  long long max_tstates = 0;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--max-tstates") && i + 1 < argc) max_tstates = atoll(argv[++i]);
    else image = argv[i];
  }
  FILE* f = fopen(image.c_str(), "rb");
  if (!f) {
    fprintf(stderr, "cannot open %s\n", image.c_str());
    return 2;
  }
  size_t n = fread(g_ram + 0x100, 1, 0x10000 - 0x100, f);
  fclose(f);
  if (!n) return 2;
  g_ram[6] = 0x00;
  g_ram[7] = 0xF0;
  const uint8_t kTraps[] = {0xD3, 0x00, 0, 0, 0, 0xD3, 0x01, 0xC9};
  memcpy(g_trap_page, kTraps, sizeof(kTraps));

  CindInitMemoryManager();
  if (ZetInit(0)) return 2;
  ZetOpen(0);
  ZetMapMemory(g_ram, 0x0000, 0xFFFF, MAP_RAM);
  ZetMapArea(0x0000, 0x00FF, 2, g_trap_page, g_trap_page);
  ZetSetOutHandler(TrapOut);
  ZetReset();
  ActiveZ80SetPC(0x100);

  long long tstates = 0;
  auto start = std::chrono::steady_clock::now();
  while (!g_done && (max_tstates <= 0 || tstates < max_tstates)) {
    ZetNewFrame();
    tstates += ZetRun(10000000);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ZetClose();
  ZetExit();
  CindExitMemoryManager();

  const char* name = strrchr(image.c_str(), '/');
  printf("image,tstates,finished,errors,seconds,tstates_per_second\n");
  printf("%s,%lld,%d,%d,%.3f,%.0f\n", name ? name + 1 : image.c_str(), tstates, g_done ? 1 : 0, g_error ? 1 : 0,
         seconds, tstates / seconds);
  return g_error ? 1 : 0;
}
