// Guarded allocator: every block of a driver run is tracked, followed by 512 zero bytes that are
// checked for stray writes when it is freed or resized.
#include "cind/cind_memory.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "cind/cind_log.h"

namespace {

// Hands out zeroed heap blocks and records the start and requested size of each in one fixed
// table, which resize, free and span queries search by address. Allocation takes the first empty
// slot, resize and free check the guard bytes before they touch the heap, and shutdown frees
// whatever is still listed. The table is shared by all callers without a lock, so calls must come
// from one thread at a time. The rest is C string helpers, some of which return static buffers
// that a later call overwrites.
constexpr int kSlots = 2048;
constexpr int kGuard = 512;

// A null block marks the slot as empty. The size is the one the caller asked for, without the
// guard, so block + size is the first guard byte.
struct Slot {
  uint8_t* block;
  int32_t size;
};
Slot slots[kSlots];

// Matches only the exact start of a block. Null is turned away first because it would otherwise
// match the first empty slot.
int FindSlot(const void* block) {
  if (!block) return -1;
  for (int i = 0; i < kSlots; i++) {
    if (slots[i].block == block) return i;
  }
  return -1;
}

// Logs one line for each nonzero guard byte, with its hex offset past the end of the block, then
// one closing line. It only reports: the caller goes on to free or resize the block.
void GuardCheck(int slot, const char* label) {
  const uint8_t* guard = slots[slot].block + slots[slot].size;
  bool stray = false;
  for (int k = 0; k < kGuard; k++) {
    if (guard[k]) {
      cprintf(0, "cind_memory(%s): OOB detected in allocated index %d @ %x!!\n", label, slot, k);
      stray = true;
    }
  }
  if (stray) cprintf(0, "->OOB memory issue detected in allocated index %d, please let Zyvo team know!\n", slot);
}

// A size the table can hold: not negative, and with its guard bytes still an int.
bool SizeFits(int size) { return size >= 0 && size <= INT_MAX - kGuard; }

}  // namespace

// Forgets the table without freeing anything, so blocks still listed must be released with
// CindExitMemoryManager first.
void CindInitMemoryManager() { std::memset(slots, 0, sizeof(slots)); }

uint8_t* _CindMalloc(int size, const char* /*file*/, int /*line*/) {
  int slot;
  for (slot = 0; slot < kSlots && slots[slot].block; slot++) {
  }
  if (slot == kSlots) {
    cprintf(0, "CindMalloc called too many times!\n");
    return nullptr;
  }
  // calloc clears the block and its guard together, and the guard check relies on that zero start.
  uint8_t* block = SizeFits(size) ? static_cast<uint8_t*>(std::calloc(1, size_t(size) + kGuard)) : nullptr;
  if (!block) {
    cprintf(0, "CindMalloc failed to allocate %d bytes of memory!\n", size);
    return nullptr;
  }
  slots[slot] = {block, size};
  return block;
}

// Works only on blocks already in the table, so null gives null and not a new block. When the size
// does not fit or the heap refuses, the old block stays valid and listed.
uint8_t* CindRealloc(void* block, int size) {
  int slot = FindSlot(block);
  if (slot < 0) return nullptr;
  GuardCheck(slot, "CindRealloc()");
  if (!SizeFits(size)) return nullptr;
  uint8_t* grown = static_cast<uint8_t*>(std::realloc(slots[slot].block, size_t(size) + kGuard));
  if (!grown) return nullptr;
  // Growing from 100 to 300 bytes clears bytes 100 to 299, which held the old guard. The new guard
  // is then cleared behind them, also after shrinking, where it lies over former data.
  if (size > slots[slot].size) std::memset(grown + slots[slot].size, 0, size_t(size - slots[slot].size));
  std::memset(grown + size, 0, kGuard);
  slots[slot] = {grown, size};
  return grown;
}

void _CindFree(void* block) {
  int slot = FindSlot(block);
  if (slot < 0) return;
  GuardCheck(slot, "CindFree()");
  std::free(slots[slot].block);
  slots[slot] = {nullptr, 0};
}

// The guard does not count as part of the block: 30 bytes into a 100-byte block gives 70, and its
// end gives -1.
int64_t CindMemSpan(const void* p) {
  const uint8_t* q = static_cast<const uint8_t*>(p);
  if (!q) return -1;
  for (const Slot& s : slots) {
    if (s.block && q >= s.block && q < s.block + s.size) return int64_t(s.block + s.size - q);
  }
  return -1;
}

void CindSwapMemBlock(uint8_t* a, uint8_t* b, int len) {
  uint8_t* temp = _CindMalloc(len, __FILE__, __LINE__);
  // A negative len or a full table ends here, with both buffers unchanged.
  if (!temp) return;
  std::memcpy(temp, a, size_t(len));
  std::memcpy(a, b, size_t(len));
  std::memcpy(b, temp, size_t(len));
  _CindFree(temp);
}

// Frees without checking the guards. Empty slots are harmless, as free accepts null.
void CindExitMemoryManager() {
  for (Slot& s : slots) {
    std::free(s.block);
    s = {nullptr, 0};
  }
}

// Rounds up: 0 and 1 give 1, 5 gives 8, and 8 stays 8.
uint32_t CindRoundPowerOf2(uint32_t x) {
  uint32_t p = 1;
  while (p < x) p <<= 1;
  return p;
}

// Text helpers.

static char szShared[256];
// Holds the token of the latest QuoteRead call, so a caller must copy it before reading the next
// one.
static char szToken[128];

static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
static char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The result starts at the last separator and includes it: "roms/a.zip" gives "/a.zip". Without a
// separator the whole path comes back.
char* ExtractFilename(char* path) {
  char* last = nullptr;
  for (char* p = path; *p; p++) {
    if (*p == '/' || *p == ':' || *p == '\\') last = p;
  }
  return last ? last : path;
}

char* LabelCheck(char* text, char* label) {
  if (!text || !label) return nullptr;
  while (IsSpace(*text)) text++;
  size_t n = std::strlen(label);
  return std::strncmp(text, label, n) == 0 ? text + n : nullptr;
}

// For `"a b" c` the token is `a b` and rest points at the space before `c`. An unclosed quote runs
// to the end of the text.
int QuoteRead(char** token, char** rest, char* text) {
  while (IsSpace(*text)) text++;
  char* start;
  char* end;
  char* after;
  if (*text == '"') {
    start = text + 1;
    end = start;
    while (*end && *end != '"') end++;
    after = *end ? end + 1 : end;
  } else {
    start = text;
    end = start;
    while (*end && !IsSpace(*end)) end++;
    after = end;
  }
  size_t n = size_t(end - start);
  // A long token is cut to 127 characters, but rest still points past all of it.
  if (n > sizeof(szToken) - 1) n = sizeof(szToken) - 1;
  std::memcpy(szToken, start, n);
  szToken[n] = 0;
  if (token) *token = szToken;
  if (rest) *rest = after;
  return 0;
}

// FileExt and StrLower share this buffer, so each result lasts until the next call of either. Text
// is cut to 255 characters.
static char* LowerInto(const char* s) {
  size_t i = 0;
  for (; s[i] && i < sizeof(szShared) - 1; i++) szShared[i] = AsciiLower(s[i]);
  szShared[i] = 0;
  return szShared;
}

char* FileExt(char* name) {
  char* dot = std::strrchr(name, '.');
  // The extension keeps its dot. A name without one is returned as it is, not lowered.
  return dot ? LowerInto(dot) : name;
}

char* StrLower(char* s) { return LowerInto(s); }

bool IsFileExt(char* name, char* ext) {
  const char* dot = std::strrchr(name, '.');
  const char* have = dot ? dot : name;
  for (; *have && AsciiLower(*have) == AsciiLower(*ext); have++, ext++) {
  }
  // Equal only if both strings ended together, so ".zi" does not match ".zip". The ext argument
  // needs its dot.
  return AsciiLower(*have) == AsciiLower(*ext);
}

char* StrReplace(char* s, char from, char to) {
  for (char* p = s; *p; p++) {
    if (*p == from) *p = to;
  }
  return s;
}
