// Memory contention: the scripts match every instruction's cycles, delays land on the right
// T-states, and the interrupt window and frame wrap behave.
#include "z80_machine.h"

namespace {

struct Contention : Z80Machine {
  void TearDown() override {
    Z80InitContention(0, nullptr);
    Z80Machine::TearDown();
  }
  static void Prepare(std::initializer_list<int> code, uint8_t f) {
    log.clear();
    ZetReset();
    Load(0x8000, code);
    Z80.pc = 0x8000;
    Z80.sp = 0xF000;
    Z80.hl = 0x4000;
    Z80.de = 0x5000;
    Z80.bc = 0x0002;
    Z80.ix = Z80.iy = 0x4100;
    Z80.af = 0x1200 | f;
  }
};

// Every opcode of every table, with flags clear and set (so that conditional forms go both ways):
// outside the display's fetch window the scripts must charge exactly the table counts.
TEST_F(Contention, ScriptsChargeEveryInstructionsTableCount) {
  struct Form {
    const char* name;
    std::vector<int> prefix;
  } forms[] = {{"", {}}, {"CB", {0xCB}}, {"ED", {0xED}}, {"DD", {0xDD}}, {"FD", {0xFD}},
               {"DD CB", {0xDD, 0xCB, 0x05}}, {"FD CB", {0xFD, 0xCB, 0xFB}}};
  int checked = 0;
  for (const Form& form : forms) {
    for (int op = 0; op < 256; op++) {
      if (form.prefix.empty() && (op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD)) continue;
      if (form.prefix.size() == 1 && form.prefix[0] != 0xCB && (op == 0xDD || op == 0xFD || op == 0xCB)) continue;
      for (uint8_t f : {0x00, 0xFF}) {
        std::vector<int> code = form.prefix;
        code.push_back(op);
        for (int k = 0; k < 3; k++) code.push_back(0x10 + k);
        auto load = [&] {
          std::fill(std::begin(ram), std::end(ram), 0);
          ZetReset();
          for (size_t i = 0; i < code.size(); i++) ram[0x8000 + i] = static_cast<uint8_t>(code[i]);
          Prepare({}, f);
        };
        Z80InitContention(0, nullptr);
        load();
        int plain = Z80Execute(1);
        Z80InitContention(48, nullptr);
        load();
        int contended = Z80Execute(1);
        SCOPED_TRACE(std::string(form.name) + " " + std::to_string(op) + " F=" + std::to_string(f));
        EXPECT_EQ(contended, plain);
        EXPECT_TRUE(log.empty()) << log.front().second;
        checked++;
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GT(checked, 3000);
}

TEST_F(Contention, DelayTableFollowsTheDisplayLines) {
  log.clear();
  for (int mode : {128, 1282, 48}) Z80InitContention(mode, nullptr);
  EXPECT_TRUE(log.empty());  // the settings and every script parse cleanly
  const std::pair<int, int> cases[] = {{14334, 0}, {14335, 6}, {14336, 5}, {14341, 0}, {14342, 0},
                                       {14343, 6}, {14462, 0}, {14463, 0}, {14335 + 224, 6}};
  for (auto [t, d] : cases) EXPECT_EQ(Z80ContentionDelayAt(t), d) << t;
}

TEST_F(Contention, AccessesAreDelayedOnlyInContendedMemory) {
  struct Case {
    const char* name;
    int mode;
    int bank;
    uint16_t address;
    int cycles;
  } cases[] = {{"0x4000 in 48K mode", 48, 0, 0x4000, 13 + 6},
               {"0x8000 never", 48, 0, 0x8000, 13},
               {"0xC000 with bank 1 in 128K mode", 128, 1, 0xC000, 13 + 6},
               {"0xC000 with bank 2 in 128K mode", 128, 2, 0xC000, 13},
               {"0xC000 in 48K mode", 48, 1, 0xC000, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Z80InitContention(c.mode, nullptr);
    Prepare({0x3A, c.address & 0xFF, c.address >> 8}, 0);  // LD A,(nn): the read is at T-state 10
    Z80Contention_set_bank(c.bank);
    int first = c.mode == 48 ? 14335 : 14361;
    m_tstate_counter = first - 10;
    EXPECT_EQ(Z80Execute(1), c.cycles);
    EXPECT_TRUE(log.empty()) << log.front().second;
  }
}

TEST_F(Contention, EvenPortWithContendedHighByteDelaysBothCycles) {
  Z80InitContention(48, nullptr);
  Prepare({0xD3, 0xFE}, 0);  // OUT (0xFE),A with A = 0x40: port 0x40FE
  Z80.af = 0x4000;
  m_tstate_counter = 14342 - 7;  // the port cycle starts where the pattern's 0 gives way to a 6
  EXPECT_EQ(Z80Execute(1), 11 + 6);
  ASSERT_EQ(port_writes.size(), 1u);
  EXPECT_EQ(port_writes[0], std::make_pair(0x40FE, 0x40));
}

std::vector<int> g_sync;
void Sync(int t) { g_sync.push_back(t); }

TEST_F(Contention, InterruptWindowAndFrameWrap) {
  Z80InitContention(48, Sync);
  Prepare({0x00, 0x00}, 0);
  Z80.im = 1;
  Z80.iff1 = Z80.iff2 = 1;
  Z80SetIrqLine(0, 1);
  m_tstate_counter = 40;
  Z80Execute(1);
  EXPECT_EQ(Z80.pc, 0x8001u);  // too late in the frame for the IRQ
  Z80SetIrqLine(0, 0);
  g_sync.clear();
  m_tstate_counter = 69888 - 2;
  Z80Execute(1);
  EXPECT_EQ(g_sync, (std::vector<int>{69888, -1}));
  EXPECT_EQ(m_tstate_counter, 2);
}

int TapeSaysReturn() { return 1; }

TEST_F(Contention, TapeTrapDecidesRetNzAtItsAddress) {
  Load(0x056B, {0xC0});
  Load(0x8000, {0x34, 0x12});
  for (bool trap : {false, true}) {
    ZetReset();
    Z80.pc = 0x056B;
    Z80.sp = 0x8000;
    RegF() = FLAG_Z;
    z80_set_spectrum_tape_callback(trap ? TapeSaysReturn : nullptr);
    Z80Execute(1);
    EXPECT_EQ(Z80.pc, trap ? 0x1234u : 0x056Cu);
  }
  z80_set_spectrum_tape_callback(nullptr);
}

}  // namespace
