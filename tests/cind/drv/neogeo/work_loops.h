// What the tests and the benchmark that run the loops of work_loops.s share: the program put into a
// running machine, and our cartridge with a program that has banks.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "cind/cind.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cind/host_settings.h"
#include "cpu/m68000/m68k.h"
#include "cpu/m68000/sek.h"

// A program assembled for 0x1F0000 into the RAM the 68000 sees there (the CD system's program RAM,
// a cartridge's work RAM), words in host order, started at `entry` with the registers given and d7
// cleared.
inline void PutProgram(const std::vector<uint8_t>& code, uint32_t entry,
                       const std::vector<std::pair<int, uint32_t>>& regs) {
  constexpr uint32_t kAt = 0x1F0000;
  uint8_t* at = (nNeoSystemKind & NEO_SYS_CD) ? Neo68KROM[0] + kAt : Neo68KRAM + (kAt - 0x100000) % nNeo68KRAMSize;
  for (size_t i = 0; i + 1 < code.size(); i += 2) {
    at[i] = code[i + 1];
    at[i + 1] = code[i];
  }
  SekOpen(0);
  for (const auto& [reg, value] : regs) m68k_set_reg(m68k_register_t(reg), value);
  m68k_set_reg(M68K_REG_D7, 0);
  m68k_set_reg(M68K_REG_PC, kAt + entry);
  SekClose();
}

// Our cartridge (demo/cart, built into <build>/demo/roms) on its row "nam1975" with its program ROM
// six times over: a program of 3 MB, the fixed megabyte and two banks. It is a romdata set of the
// row's own entries, which a session finds in the archive by their CRCs; installed while it lives,
// so it must outlive the machine it starts.
class BankedCartridge {
 public:
  static constexpr int kProgramCopies = 6;

  BankedCartridge() {
    CindLibInit();
    const int row = CindDrvGetIndex("nam1975");
    if (row >= 0) {
      nCindDrvActive = uint32_t(row);
      CindRomDesc ri = {};
      for (uint32_t i = 0; i < 0x80 && CindDrvGetRomInfo(&ri, i) == 0 && ri.type != 0; i++) {
        CindDrvGetRomName(&ri.name, i, 0);
        const int copies = (ri.type & 7) == 1 ? kProgramCopies : 1;
        for (int k = 0; k < copies; k++) list.push_back(ri);
      }
    }
    CindLibExit();
    header.nDescCount = int32_t(list.size()) - 1;
    pDataRomDesc = list.data();
    pRDI = &header;
  }
  ~BankedCartridge() {
    pDataRomDesc = nullptr;
    pRDI = saved;
  }
  BankedCartridge(const BankedCartridge&) = delete;
  BankedCartridge& operator=(const BankedCartridge&) = delete;

 private:
  std::vector<CindRomDesc> list;
  RomDataHeader header = {};
  RomDataHeader* saved = pRDI;
};
