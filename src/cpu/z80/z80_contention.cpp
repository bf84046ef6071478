// ZX-Spectrum-style memory contention: every access of an instruction is recorded, a per-opcode
// script says which machine cycle each access belongs to, and the engine charges each cycle with
// the display's delay at its exact T-state. Also the tape trap's callback.
#include <cstring>

#include "cind/cind_log.h"
#include "cind/cind_state.h"
#include "cpu/z80/z80_internal.h"

// While set, table charges only add to a prediction, and the recorded accesses drive the real
// charges through the scripts.
bool Z80ContentionOn = false;
// Set when contention or a per-charge callback needs the slow path, so the inline charge function
// has a single flag to test.
bool Z80ChargeSlow = false;
int Z80ContentionLineLength = 0;
int32_t m_tstate_counter = 0;
int32_t m_selected_bank = 0;

// Stands in for a null sync argument, so the callers need no null check.
static void NoSync(int) {}
void (*Z80ContentionSyncCB)(int tstate) = NoSync;

namespace {

// The table exceeds the longest frame, 70908 T-states. Six records fit the longest scripts, which
// use records 0 to 5, and a plain prefix also occupies a slot. The longest script text has eight
// steps.
enum { TABLE_SIZE = 80000, MAX_RECORDS = 6, MAX_STEPS = 9, SCRIPT_COUNT = 37 };
enum StepKind { STEP_MEMORY, STEP_PORT, STEP_IR, STEP_BC, STEP_NONE };
// Selection values that are not scripts: an undefined ED opcode, and a DD/FD prefix that only
// costs its own fetch (before an opcode without a displacement, or one it does not change).
enum { SEL_ED_UNDEFINED = 39, SEL_XY_NO_DISPLACEMENT = 37, SEL_XY_UNCHANGED = 38 };

// The ula string gives the delay for each of eight successive T-states, banks lists contended
// banks as digits, and first is the T-state where the delay pattern starts. A model of 0 turns
// contention off.
struct Settings {
  int model;
  const char* ula;
  const char* banks;
  int first;
  int line;
  int frame;
};

struct Step {
  int record;  // -1 for ir, bc and N steps
  int tstates;
  StepKind kind;
  // The delay is looked up again for each repetition, so 1x5 can be delayed five times where a
  // single 5 is delayed once.
  int repeat;
  // Such a step waits until the branch or repeat is known to be taken.
  bool conditional;
};

struct Script {
  int number;
  const char* text;
  Step steps[MAX_STEPS];
  int count;
  int unconditional;
  int conditional;
  int total;
};

struct AccessRecord {
  uint16_t address;
  uint8_t value;
  uint16_t flags;
  // Only the pointer is kept, until Z80ContentionEnd prints it, so callers must pass text that
  // outlives the instruction.
  const char* label;
};

// The row index is the script number. A step is record:T-states, with xN for repeats, IO for a
// port cycle and a bracket opening the conditional tail. The second column serves model 2, null
// meaning the same text. It folds internal cycles into the preceding access: 0:4,1:4,ir:1 becomes
// 0:4,1:5, still 9 T-states but with one lookup fewer.
const char* const kScriptText[SCRIPT_COUNT][2] = {
    {"0:4", nullptr},
    {"0:4,1:4", nullptr},
    {"0:4,1:4,ir:1", "0:4,1:5"},
    {"0:4,ir:1x2", "0:6"},
    {"0:4,ir:1x7", "0:11"},
    {"0:4,1:4,ir:1x7", "0:4,1:11"},
    {"0:4,1:3", nullptr},
    {"0:4,1:3", nullptr},
    {"0:4,1:3", nullptr},
    {"0:4,1:4,2:3,2:1x5,3:3", "0:4,1:4,2:8,3:3"},
    {"0:4,1:4,2:3,2:1", "0:4,1:4,2:4"},
    {"0:4,1:4,2:3,3:3,3:1x2,4:3,4:1", "0:4,1:4,2:3,3:5,4:4"},
    {"0:4,1:3,2:3", nullptr},
    {"0:4,1:3,2:3", nullptr},
    {"0:4,1:4,2:3,3:3,3:1x2,4:3", "0:4,1:4,2:3,3:5,4:3"},
    {"0:4,1:3,2:3,3:3", nullptr},
    {"0:4,1:3,2:3,3:3,4:3", nullptr},
    {"0:4,1:4,2:3,3:3,4:3,5:3", nullptr},
    {"0:4,1:3,1:1,2:3", "0:4,1:4,2:3"},
    {"0:4,1:4,2:3,2:1,3:3", "0:4,1:4,2:4,3:3"},
    {"0:4,1:4,2:3,2:1x5,3:3,3:1,4:3", "0:4,1:4,2:8,3:4,4:3"},
    {"0:4,1:4,2:3,3:3,3:1x2,4:3,4:1,5:3", "0:4,1:4,2:3,3:5,4:4,5:3"},
    {"0:4,1:3,2:3", nullptr},
    {"0:4,1:4,2:3,3:3", nullptr},
    {"0:4,ir:1,[1:3,2:3]", "0:5,[1:3,2:3"},
    {"0:4,ir:1,1:3,2:3", nullptr},
    {"0:4,1:3,2:3,[2:1,3:3,4:3]", "0:4,1:3,2:3,[N:1,3:3,4:3]"},
    {"0:4,1:3,[1:1x5]", "0:4,1:3,[N:5]"},
    {"0:4,ir:1,1:3,[1:1x5]", "0:5,1:3,[N:5]"},
    {"0:4,1:4,2:3,2:1x4,3:3", "0:4,1:4,2:7,3:3"},
    {"0:4,1:3,2:IO", nullptr},
    {"0:4,1:4,2:IO", nullptr},
    {"0:4,1:3,2:3,2:1,3:3,4:3,4:1x2", "0:4,1:3,2:4,3:3,4:5"},
    {"0:4,1:4,2:3,3:3,3:1x2,[3:1x5]", "0:4,1:4,2:3,3:5,[N:5]"},
    {"0:4,1:4,2:3,2:1x5,[2:1x5]", "0:4,1:4,2:8,[N:5]"},
    {"0:4,1:4,ir:1,2:IO,3:3,[3:1x5]", "0:4,1:5,2:IO,3:3,[N:5]"},
    {"0:4,1:4,ir:1,2:3,3:IO,[bc:1x5]", "0:4,1:5,2:3,3:IO,[N:5]"},
};

// Script numbers by opcode, following the machine cycles of each instruction.
constexpr int UnprefixedScript(int op) {
  int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
  // Loads with one (HL) operand need a second memory cycle; 0x76 sits in the same block but is
  // HALT, with just its fetch. For example 0x7E has z = 6 and takes script 7.
  if (x == 1) return (y == 6 || z == 6) && op != 0x76 ? 7 : 0;
  if (x == 2) return z == 6 ? 8 : 0;
  if (x == 0) {
    switch (z) {
      // y = 2 is DJNZ, which has an extra ir cycle; the higher values are the relative jumps.
      case 0: return y == 0 || y == 1 ? 0 : (y == 2 ? 28 : 27);
      case 1: return y & 1 ? 4 : 12;
      case 2: return op == 0x22 || op == 0x2A ? 16 : (op == 0x32 || op == 0x3A ? 15 : 7);
      case 3: return 3;
      case 4:
      case 5: return y == 6 ? 18 : 0;
      case 6: return y == 6 ? 13 : 6;
      default: return 0;
    }
  }
  switch (z) {
    case 0: return 24;
    case 1: return op == 0xD9 || op == 0xE9 ? 0 : (op == 0xF9 ? 3 : 22);
    case 2: return 12;
    case 3: return op == 0xC3 ? 12 : (op == 0xD3 || op == 0xDB ? 30 : (op == 0xE3 ? 32 : 0));
    case 4: return 26;
    case 5: return y & 1 ? (op == 0xCD ? 26 : 0) : 25;
    case 6: return 8;
    default: return 25;
  }
}

constexpr int CbScript(int op) {
  if ((op & 7) != 6) return 1;
  // BIT only reads (HL), while the other groups also write it back, so 0x46 takes script 10 and
  // 0x06 takes script 19.
  return (op & 0xC0) == 0x40 ? 10 : 19;
}

constexpr int EdScript(int op) {
  int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
  if (x == 1) {
    switch (z) {
      case 0:
      case 1: return 31;
      case 2: return 5;
      case 3: return 17;
      case 4: return 1;
      case 5: return 23;
      case 6: return 1;
      default: return y < 4 ? 2 : (y < 6 ? 29 : SEL_ED_UNDEFINED);
    }
  }
  // Single and repeating block instructions share a script: 0xA0 and 0xB0 both give 33. The
  // repeat's extra 5 T-states are its conditional tail.
  if (x == 2 && z <= 3 && y >= 4) {
    constexpr int block[4] = {33, 34, 35, 36};
    return block[z];
  }
  return SEL_ED_UNDEFINED;
}

constexpr int XyScript(int op) {
  int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
  if (op == 0x34 || op == 0x35) return 20;
  if (op == 0x36) return 14;
  if ((x == 1 && (y == 6 || z == 6) && op != 0x76) || (x == 2 && z == 6)) return 9;
  // ChooseScript treats both outcomes alike: it charges the prefix and then picks the script of
  // the opcode behind it.
  bool index_form = (x == 0 && ((z == 1 && (y == 4 || (y & 1))) || op == 0x22 || op == 0x2A || op == 0x23 ||
                                op == 0x2B || ((z >= 4 && z <= 6) && (y == 4 || y == 5)))) ||
                    (x == 1 && (y == 4 || y == 5 || z == 4 || z == 5) && op != 0x64 && op != 0x6D) ||
                    (x == 2 && (z == 4 || z == 5)) || op == 0xE1 || op == 0xE3 || op == 0xE5 || op == 0xE9 ||
                    op == 0xF9;
  return index_form ? SEL_XY_NO_DISPLACEMENT : SEL_XY_UNCHANGED;
}

constexpr int XyCbScript(int op) { return (op & 0xC0) == 0x40 ? 11 : 21; }

Settings s_settings = {0, "00000000", "", 0, 0, 0};
int32_t s_table[TABLE_SIZE];
Script s_scripts[SCRIPT_COUNT];

AccessRecord s_records[MAX_RECORDS];
int s_record_count = 0;
bool s_capturing = false;
int s_start_tstate = 0;
uint16_t s_ir = 0;
uint16_t s_bc = 0;
// Cycles announced by the opcode handlers against cycles charged by the script, delays excluded
// from both. They must agree when the instruction ends.
int s_predicted = 0;
int s_eaten = 0;
bool s_branch_taken = false;
int s_script = -1;  // index into s_scripts
int s_next_step = 0;
int s_base = 0;  // records dropped by plain prefix fetches
uint8_t s_port_value = 0xFF;

// The real charge: budget, T-state counter, per-charge callback and the frame wrap.
void ChargeReal(int cycles) {
  Z80.cycles_remaining -= cycles;
  m_tstate_counter = Z80WrapAdd(m_tstate_counter, cycles);
  if (Z80InsnCB) Z80InsnCB(cycles);
  // The display is finished up to the frame end before the counter wraps, then told with -1 that a
  // new frame starts. The overshoot is kept: 69886 + 4 in a 69888 frame leaves 2.
  if (s_settings.frame > 0 && m_tstate_counter >= s_settings.frame) {
    Z80ContentionSyncCB(s_settings.frame);
    Z80ContentionSyncCB(-1);
    m_tstate_counter -= s_settings.frame;
  }
}

bool Contended(uint16_t address) {
  if (address >= 0x4000 && address < 0x8000) return true;
  // Bank 0 is treated as uncontended, and a bank above 9 cannot be written as one digit of the
  // banks string.
  if (address < 0xC000 || m_selected_bank <= 0 || m_selected_bank > 9) return false;
  return strchr(s_settings.banks, '0' + m_selected_bank) != nullptr;
}

int Delay() {
  return m_tstate_counter >= 0 && m_tstate_counter < TABLE_SIZE ? s_table[m_tstate_counter] : 0;
}

void Contend(uint16_t address) {
  if (Contended(address)) {
    // Charging the delay moves the counter, so the next lookup happens at the later T-state.
    int d = Delay();
    if (d) ChargeReal(d);
  }
}

void BuildTable() {
  std::memset(s_table, 0, sizeof(s_table));
  // Avoids dividing by a zero line length below.
  if (s_settings.line <= 0) return;
  for (int t = s_settings.first; t <= s_settings.frame && t < TABLE_SIZE; t++) {
    int d = t - s_settings.first;
    int line = d / s_settings.line, p = d % s_settings.line;
    if (line <= 191 && p <= 127) s_table[t] = s_settings.ula[p & 7] - '0';
  }
}

void ParseScript(Script& s, int number, const char* text) {
  s = {};
  s.number = number;
  s.text = text;
  bool conditional = false;
  const char* c = text;
  // Parsing stops at the first bad character, leaving the steps already stored but the total at 0.
  auto fail = [&](char ch) { cprintf(0, "Unexpected char '%c' (In script '%s')\n", ch, text); };
  while (*c && s.count < MAX_STEPS) {
    while (*c == ' ' || *c == ',') c++;
    if (*c == '[') {
      // Stays set for the rest of the text, so conditional steps can only form the tail of a
      // script.
      conditional = true;
      c++;
    }
    if (!*c) break;
    Step st = {-1, 0, STEP_NONE, 1, conditional};
    if (*c >= '0' && *c <= '9') {
      st.record = *c++ - '0';
      st.kind = STEP_MEMORY;
    } else if (!strncmp(c, "ir", 2)) {
      st.kind = STEP_IR;
      c += 2;
    } else if (!strncmp(c, "bc", 2)) {
      st.kind = STEP_BC;
      c += 2;
    } else if (*c == 'N') {
      st.kind = STEP_NONE;
      c++;
    } else {
      fail(*c);
      return;
    }
    if (*c != ':') {
      fail(*c ? *c : '?');
      return;
    }
    c++;
    if (!strncmp(c, "IO", 2)) {
      st.kind = STEP_PORT;
      st.tstates = 4;
      c += 2;
    } else if (*c >= '0' && *c <= '9') {
      st.tstates = *c++ - '0';
      // Allows two-digit counts such as the 11 in 1:11; a repeat count has one digit.
      if (*c >= '0' && *c <= '9') st.tstates = st.tstates * 10 + (*c++ - '0');
      if (*c == 'x') {
        c++;
        if (*c < '0' || *c > '9') {
          fail(*c ? *c : '?');
          return;
        }
        st.repeat = *c++ - '0';
      }
    } else {
      fail(*c ? *c : '?');
      return;
    }
    while (*c == ' ') c++;
    if (*c == ']') {
      c++;
    }
    s.steps[s.count++] = st;
    int t = st.tstates * st.repeat;
    if (st.conditional) s.conditional += t;
    else s.unconditional += t;
    if (*c && *c != ',') {
      fail(*c);
      return;
    }
  }
  s.total = s.unconditional + s.conditional;
}

void ParseScripts() {
  for (int i = 0; i < SCRIPT_COUNT; i++) {
    const char* text = s_settings.model == 2 && kScriptText[i][1] ? kScriptText[i][1] : kScriptText[i][0];
    ParseScript(s_scripts[i], i, text);
  }
}

void ValidateSettings() {
  if (!*s_settings.ula) s_settings.ula = "00000000";
  if (strlen(s_settings.ula) != 8)
    cprintf(0, "ULA delay sequence length must be 8 numeric digits in length (%s)\n", s_settings.ula);
  for (int i = 0; i < 8 && s_settings.ula[i]; i++)
    if (s_settings.ula[i] < '0' || s_settings.ula[i] > '9') cprintf(0, "Bad character in ULA delay sequence");
  for (const char* b = s_settings.banks; *b; b++)
    if (*b < '0' || *b > '9') cprintf(0, "Bad character in contended banks string");
}

void ClearInstruction() {
  s_record_count = 0;
  s_capturing = false;
  s_predicted = s_eaten = 0;
  s_branch_taken = false;
  s_script = -1;
  s_next_step = 0;
  s_base = 0;
}

// A DD/FD prefix that only costs its fetch: contend its address, charge 4, drop its record.
void PlainPrefix() {
  AccessRecord& r = s_records[s_base];
  Contend(r.address);
  ChargeReal(4);
  // Counted like a script step, because the predicted cycles include the prefix too.
  s_eaten += 4;
  r.flags |= ACC_PROCESSED;
  // Scripts number their records from the opcode, so moving the base lets a prefixed instruction
  // use the unprefixed script unchanged.
  s_base++;
}

// Chooses the script once the records that decide it are there; false while waiting.
bool ChooseScript() {
  // Loops because a plain prefix leaves the script unset. For DD 21, the first pass charges the
  // prefix and the second picks script 12 for 0x21.
  while (s_script < 0) {
    if (s_record_count <= s_base) return false;
    uint8_t op = s_records[s_base].value;
    if (op == 0xCB || op == 0xED || op == 0xDD || op == 0xFD) {
      if (s_record_count <= s_base + 1) return false;
      uint8_t next = s_records[s_base + 1].value;
      if (op == 0xCB) {
        s_script = CbScript(next);
      } else if (op == 0xED) {
        int sel = EdScript(next);
        s_script = sel == SEL_ED_UNDEFINED ? 1 : sel;
      } else if (next == 0xCB) {
        // The displacement comes before the opcode in this form, so the deciding byte is the
        // fourth record.
        if (s_record_count <= s_base + 3) return false;
        s_script = XyCbScript(s_records[s_base + 3].value);
      } else {
        int sel = XyScript(next);
        if (next == 0xDD || next == 0xFD || next == 0xED) sel = SEL_XY_UNCHANGED;
        if (sel == SEL_XY_NO_DISPLACEMENT || sel == SEL_XY_UNCHANGED) PlainPrefix();
        else s_script = sel;
      }
    } else {
      s_script = UnprefixedScript(op);
      if (op == 0x18 || op == 0xCD) s_branch_taken = true;  // JR e and CALL nn always take theirs
    }
  }
  return true;
}

uint8_t PortCycle(const AccessRecord& r) {
  bool write = r.flags & ACC_WRITE;
  uint8_t value = 0xFF;
  // Model 2 has no port contention: a flat 4 T-states pass before the handler runs.
  if (s_settings.model == 2) {
    ChargeReal(4);
    if (write) Z80IOWriteHandler(r.address, r.value);
    else value = Z80IOReadHandler(r.address);
    return value;
  }
  bool high_contended = Contended(r.address);
  Contend(r.address);
  ChargeReal(1);
  // The write lands after the first T-state, so the handler sees the counter at that point, with
  // any initial delay included.
  if (write) Z80IOWriteHandler(r.address, r.value);
  // The remaining three T-states; a read lands before the last one.
  if (!(r.address & 1)) {
    // An even port is delayed whatever its high byte. An odd port is delayed only if the address
    // lies in contended memory, and then before each of its four T-states.
    int d = Delay();
    if (d) ChargeReal(d);
    ChargeReal(2);
  } else if (high_contended) {
    for (int i = 0; i < 2; i++) {
      Contend(r.address);
      ChargeReal(1);
    }
    Contend(r.address);
  } else {
    ChargeReal(2);
  }
  if (!write) value = Z80IOReadHandler(r.address);
  ChargeReal(1);
  return value;
}

// Called again after each new record. It resumes at s_next_step and goes as far as the records
// allow, so charges follow the accesses in script order.
void RunEngine() {
  if (!ChooseScript()) return;
  const Script& s = s_scripts[s_script];
  while (s_next_step < s.count) {
    const Step& st = s.steps[s_next_step];
    if (st.conditional && !s_branch_taken) return;
    if (st.kind == STEP_MEMORY || st.kind == STEP_PORT) {
      int idx = s_base + st.record;
      // The access has not happened yet; the step is retried when its record arrives.
      if (idx >= s_record_count) return;
      AccessRecord& r = s_records[idx];
      r.flags |= ACC_PROCESSED;
      if (st.kind == STEP_PORT) {
        uint8_t v = PortCycle(r);
        if (!(r.flags & ACC_WRITE)) s_port_value = v;
      } else {
        for (int i = 0; i < st.repeat; i++) {
          Contend(r.address);
          ChargeReal(st.tstates);
        }
      }
    } else {
      for (int i = 0; i < st.repeat; i++) {
        if (st.kind == STEP_IR) Contend(s_ir);
        else if (st.kind == STEP_BC) Contend(s_bc);
        ChargeReal(st.tstates);
      }
    }
    // Uses the nominal length without delays, to stay comparable with the prediction.
    s_eaten += st.tstates * st.repeat;
    s_next_step++;
  }
}

}  // namespace

void Z80ChargeCyclesSlow(int cycles) {
  if (Z80ContentionOn) s_predicted += cycles;
  else ChargeReal(cycles);
}

// Charges at once even in contention mode, so these cycles stay out of the comparison made by
// Z80ContentionEnd.
void Z80ChargeDirect(int cycles) { ChargeReal(cycles); }
void Z80ContentionPredict(int cycles) { s_predicted += cycles; }

void Z80ContentionRecord(uint16_t address, uint8_t value, uint16_t flags, const char* label) {
  if (!Z80ContentionOn) return;
  if (!s_capturing) {
    int window = Z80ContentionLineLength == 228 ? 36 : 32;
    // Accesses outside an instruction are dropped either way; they are only logged once the
    // counter is past this window.
    if (m_tstate_counter >= window)
      cprintf(0, "not capturing?  tstate  %d  PC:  %x  addr/val/flags:  %x  %x  %x  (%s)\n", m_tstate_counter, Z80.pc,
              address, value, flags, label);
    return;
  }
  if (s_record_count >= MAX_RECORDS) {
    cprintf(0, "RWINFO overflow. No room for addr=0x%04X val=0x%02X flags=0x%X (%s) tstate=%d\n", address, value, flags,
            label, m_tstate_counter);
    return;
  }
  s_records[s_record_count++] = {address, value, flags, label};
  // Writes to display memory, directly or through bank 5 at 0xC000, and to even ports can change
  // the picture. The display is synced before the write and before its cycles are charged, so
  // earlier T-states are drawn with the old contents.
  if ((flags & ACC_WRITE) &&
      (((flags & ACC_MEMORY) && ((address >= 0x4000 && address < 0x5B00) ||
                                 (m_selected_bank == 5 && address >= 0xC000 && address < 0xDB00))) ||
       ((flags & ACC_PORT) && !(address & 1))))
    Z80ContentionSyncCB(m_tstate_counter);
  RunEngine();
}

uint8_t Z80ContentionApply() {
  RunEngine();
  return s_port_value;
}

uint8_t Z80ContentionPortRead(uint16_t port) {
  if (!s_capturing) {
    Z80ContentionRecord(port, 0xFF, ACC_READ | ACC_PORT, "in port");  // logs outside the window
    return 0;
  }
  // Returned if the script does not reach its port step during this call.
  s_port_value = 0xFF;
  Z80ContentionRecord(port, 0xFF, ACC_READ | ACC_PORT, "in port");
  return s_port_value;
}

// The fetch of a prefix that a cut run of prefixes gives back.
void Z80ContentionDropLast() {
  // The last prefix of a run is still waiting for the byte after it, so it has not been charged
  // and its record can simply be removed.
  if (s_capturing && s_record_count > 0) s_record_count--;
}

void Z80ContentionBegin() {
  ClearInstruction();
  s_capturing = true;
  s_start_tstate = m_tstate_counter;
  s_ir = static_cast<uint16_t>(Z80.i << 8);
  s_bc = static_cast<uint16_t>(Z80.bc);
}

// Silent when predicted and charged cycles match and each record was used. Otherwise it logs the
// script and the accesses, which is the check to watch after changing a script or a cycle table.
void Z80ContentionEnd() {
  s_capturing = false;
  int unprocessed = -1;
  for (int i = 0; i < s_record_count; i++) {
    if (!(s_records[i].flags & ACC_PROCESSED)) {
      unprocessed = i;
      break;
    }
  }
  if (s_predicted == s_eaten && unprocessed < 0) return;
  if (s_predicted != s_eaten)
    cprintf(0, "Wrong amount of uncontended cycles eaten (predicted=%d eaten=%d)\n", s_predicted, s_eaten);
  if (unprocessed >= 0) cprintf(0, "RWINFO %d not processed for contention\n", unprocessed);
  if (s_script >= 0) cprintf(0, "Contended Memory Script CM%02d breakdown=%s\n", s_script, s_scripts[s_script].text);
  else cprintf(0, "Contended Memory Script Unknown\n");
  cprintf(0, "Last Opcode History:\n");
  for (int i = 0; i < s_record_count; i++) {
    const AccessRecord& r = s_records[i];
    cprintf(0, " [%d] addr=0x%04X val=0x%02X (%s, %s, Processed=%s dbg=%s)\n", i, r.address, r.value,
            (r.flags & ACC_READ) ? "Read" : "Write", (r.flags & ACC_PORT) ? "IO" : "Addr",
            (r.flags & ACC_PROCESSED) ? "Y" : "N", r.label);
  }
}

// Releases the conditional tail, so it must be called between Begin and End. A taken DJNZ grows
// from 4 + 1 + 3 = 8 to 13 T-states.
void Z80ContentionBranchTaken() {
  s_branch_taken = true;
  RunEngine();
}

void Z80ContentionResetState() {
  ClearInstruction();
  m_tstate_counter = 0;
  m_selected_bank = 0;
}

// Only values that outlast an instruction are saved; Z80ContentionBegin sets up the rest, and the
// delay table depends on the mode.
void Z80ContentionScan() {
  ScanVar(&m_tstate_counter, 4, "m_tstate_counter");
  ScanVar(&m_selected_bank, 4, "m_selected_bank");
}

void Z80InitContention(int mode, void (*sync)(int)) {
  // Frames are whole lines: 312 of 224 T-states make 69888, and 311 of 228 make 70908.
  static const Settings kModes[] = {
      {0, "00000000", "", 0, 0, 0},
      {1, "65432100", "", 14335, 224, 69888},
      {1, "65432100", "1357", 14361, 228, 70908},
      {2, "10765432", "4567", 14361, 228, 70908},
  };
  Z80ContentionSyncCB = sync ? sync : NoSync;
  std::memset(s_scripts, 0, sizeof(s_scripts));
  ClearInstruction();
  switch (mode) {
    case 0: s_settings = kModes[0]; break;
    case 48: s_settings = kModes[1]; break;
    case 128: s_settings = kModes[2]; break;
    case 1282: s_settings = kModes[3]; break;
    // An unknown mode keeps the previous settings.
    default: break;
  }
  Z80ContentionOn = s_settings.model != 0;
  Z80ContentionLineLength = s_settings.line;
  if (Z80ContentionOn) BuildTable();
  // Must follow the choice of settings, since the model selects the script column.
  ParseScripts();
  ValidateSettings();
  // The callback is sampled here, so one installed beforehand is taken into account.
  Z80ChargeSlow = Z80ContentionOn || Z80InsnCB;
  Z80ContentionResetState();
}

void Z80Contention_set_bank(int bank) { m_selected_bank = bank; }
int z80TstateCounter() { return m_tstate_counter; }
// Looks at the T-state alone; whether the address is contended is left to the caller.
int Z80ContentionDelayAt(int tstate) { return tstate >= 0 && tstate < TABLE_SIZE ? s_table[tstate] : 0; }

void z80_set_spectrum_tape_callback(int (*callback)()) {
  Z80.tape_trap_cb = callback;
  Z80.tape_trap_on = callback ? 1 : 0;
}
