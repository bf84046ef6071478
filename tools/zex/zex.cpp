// Runs a CP/M exerciser image through the Zet interface: the image is loaded at 0x0100, the two
// console calls of CALL 5 are served, and a jump to 0 ends the program. Prints what the program
// prints, then the T-states it used. Exit status 1 when it reports an error or does not finish.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cind/cind_memory.h"
#include "cpu/z80_intf.h"

namespace {

uint8_t g_ram[0x10000];
bool g_done = false;
std::string g_output;

void Print(char c) {
  putchar(c);
  g_output += c;
  if (c == '\n') fflush(stdout);
}

// The CP/M services are two port traps: OUT (1),A at address 5 serves the console call before its
// RET, OUT (0),A at address 0 ends the program.
void TrapOut(uint16_t port, uint8_t) {
  if ((port & 0xFF) == 0) {
    g_done = true;
    ZetRunEnd();
    return;
  }
  int c = ActiveZ80GetBC() & 0xFF;
  if (c == 2) {
    Print(static_cast<char>(ActiveZ80GetDE() & 0xFF));
  } else if (c == 9) {
    for (uint16_t a = static_cast<uint16_t>(ActiveZ80GetDE()); g_ram[a] != '$'; a++) Print(static_cast<char>(g_ram[a]));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: zex IMAGE [--max-tstates N]\n");
    return 2;
  }
  long long max_tstates = 0;
  for (int i = 2; i < argc; i++)
    if (!strcmp(argv[i], "--max-tstates") && i + 1 < argc) max_tstates = atoll(argv[++i]);

  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  size_t n = fread(g_ram + 0x100, 1, 0x10000 - 0x100, f);
  fclose(f);
  if (n == 0) {
    fprintf(stderr, "empty image %s\n", argv[1]);
    return 2;
  }
  g_ram[6] = 0x00;  // the stack starts below 0xF000
  g_ram[7] = 0xF0;
  // The CPU fetches page 0 from the trap code, while data reads of 6-7 still see the stack top.
  static uint8_t trap_page[256];
  const uint8_t kTraps[] = {0xD3, 0x00, 0, 0, 0, 0xD3, 0x01, 0xC9};
  memcpy(trap_page, kTraps, sizeof(kTraps));

  CindInitMemoryManager();
  if (ZetInit(0)) return 2;
  ZetOpen(0);
  ZetMapMemory(g_ram, 0x0000, 0xFFFF, MAP_RAM);
  ZetMapArea(0x0000, 0x00FF, 2, trap_page, trap_page);
  ZetSetOutHandler(TrapOut);
  ZetReset();
  ActiveZ80SetPC(0x100);
  ActiveZ80SetSP(0xF000);

  long long tstates = 0;
  while (!g_done && (max_tstates <= 0 || tstates < max_tstates)) {
    ZetNewFrame();
    tstates += ZetRun(10000000);
  }
  ZetClose();
  ZetExit();
  CindExitMemoryManager();

  printf("\nT-states: %lld%s\n", tstates, g_done ? "" : " (stopped before the end)");
  bool error = g_output.find("ERROR") != std::string::npos;
  if (error) return 1;
  if (!g_done && max_tstates <= 0) return 1;
  return 0;
}
