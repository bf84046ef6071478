// Sek bus: the open 68000's three page maps, its ten handler sets and the entry points through
// which every access of the interpreter, the machine and the cheat engine goes.
#include <cstring>

#include "cpu/m68000/sek.h"

// Working masks of the open CPU (set by SekOpen).
static uint32_t nSekAddressMaskActive = 0xFFFFFF;
// Address bits that must be clear before a long is moved in one host access: 1 asks for an even
// address, 3 for a multiple of four.
static uint32_t nSekOffsetMaskActive = 1;

// SekOpen passes the stored masks of the CPU it opens, so the access paths below read two plain
// variables instead of indexing per-CPU arrays.
void SekBusSelect(uint32_t address_mask, uint32_t offset_mask) {
  nSekAddressMaskActive = address_mask;
  nSekOffsetMaskActive = offset_mask;
}

// ---- Default handlers -------------------------------------------------------------------------------

static uint8_t DefReadByte(uint32_t) { return 0; }
static void DefWriteByte(uint32_t, uint8_t) {}

// One family per set number: each looks the set's current functions up at every call, so a set
// with only byte handlers sees words and longs split into bytes, high first.
template <int I> static uint16_t DefReadWord(uint32_t a) {
  // The lookup goes through pSekExt, the open CPU, and not through the block this default was
  // installed in, so pSekExt must be set before a handler runs.
  return (uint16_t)(pSekExt->ReadByte[I](a) << 8 | pSekExt->ReadByte[I](a + 1));
}
template <int I> static void DefWriteWord(uint32_t a, uint16_t v) {
  pSekExt->WriteByte[I](a, (uint8_t)(v >> 8));
  pSekExt->WriteByte[I](a + 1, (uint8_t)v);
}
// Built on the word handlers: a set given only a word handler serves longs with it, and one given
// only a byte handler ends in four byte calls.
template <int I> static uint32_t DefReadLong(uint32_t a) {
  return (uint32_t)pSekExt->ReadWord[I](a) << 16 | pSekExt->ReadWord[I](a + 2);
}
template <int I> static void DefWriteLong(uint32_t a, uint32_t v) {
  pSekExt->WriteWord[I](a, (uint16_t)(v >> 16));
  pSekExt->WriteWord[I](a + 2, (uint16_t)v);
}

// The set number has to be a template argument because a handler receives nothing but the address
// and could not tell which set it was called for.
template <int I> static void InstallSet(SekExtBlock* b) {
  b->ReadByte[I] = DefReadByte;
  b->WriteByte[I] = DefWriteByte;
  b->ReadWord[I] = DefReadWord<I>;
  b->WriteWord[I] = DefWriteWord<I>;
  b->ReadLong[I] = DefReadLong<I>;
  b->WriteLong[I] = DefWriteLong<I>;
}

// A fresh block is zeroed, so its map entries select set 0 and its handler pointers are null. This
// must run before the first access. A larger SEK_MAXHANDLER needs further calls here.
void SekBusInstallDefaults(SekExtBlock* b) {
  InstallSet<0>(b); InstallSet<1>(b); InstallSet<2>(b); InstallSet<3>(b); InstallSet<4>(b);
  InstallSet<5>(b); InstallSet<6>(b); InstallSet<7>(b); InstallSet<8>(b); InstallSet<9>(b);
}

// ---- Page access ------------------------------------------------------------------------------------

static inline uint8_t PageByte(uintptr_t page, uint32_t a) { return ((const uint8_t*)page)[(a & SEK_PAGEM) ^ 1]; }
// Page memory holds 16-bit words in little-endian host order. The word 0x1234 at offset 0 is
// stored as 34 12, so the byte accessors flip bit 0 of the offset: address 0 finds 0x12 at index
// 1.
static inline uint16_t PageWord(uintptr_t page, uint32_t a) {
  uint16_t v;
  std::memcpy(&v, (const uint8_t*)page + (a & (SEK_PAGEM & ~1u)), 2);
  return v;
}
// The two words lie in big-endian order but each is host-ordered, so 0x12345678 loads as
// 0x56781234 and swapping the halves restores it.
static inline uint32_t PageLong(uintptr_t page, uint32_t a) {
  uint32_t v;
  std::memcpy(&v, (const uint8_t*)page + (a & SEK_PAGEM), 4);
  return v << 16 | v >> 16;
}
static inline void PageSetByte(uintptr_t page, uint32_t a, uint8_t v) { ((uint8_t*)page)[(a & SEK_PAGEM) ^ 1] = v; }
static inline void PageSetWord(uintptr_t page, uint32_t a, uint16_t v) {
  std::memcpy((uint8_t*)page + (a & (SEK_PAGEM & ~1u)), &v, 2);
}
// The swap is its own inverse, so a long stored here reads back unchanged through PageLong and
// word by word through PageWord.
static inline void PageSetLong(uintptr_t page, uint32_t a, uint32_t v) {
  v = v << 16 | v >> 16;
  std::memcpy((uint8_t*)page + (a & SEK_PAGEM), &v, 4);
}
// A long fits one host access when aligned for the model and inside one page.
static inline bool LongFast(uint32_t a) { return (a & nSekOffsetMaskActive) == 0 && (a & SEK_PAGEM) <= SEK_PAGEM - 3; }

// A byte through its own read page (used by the split paths).
static inline uint8_t ReadByteAt(uint32_t a) {
  // Callers pass a + 1 to a + 3 unmasked. With the full 24-bit mask, 0xFFFFFF + 1 wraps to address
  // 0 here instead of indexing past the map.
  a &= nSekAddressMaskActive;
  uintptr_t p = pSekExt->ReadMap[a >> SEK_PAGE_SHIFT];
  // A map entry is either a handler set number, below SEK_MAXHANDLER, or the host address of a
  // page. This one comparison tells them apart.
  if (p < SEK_MAXHANDLER) return pSekExt->ReadByte[p](a);
  return PageByte(p, a);
}
static inline void WriteByteAt(uint32_t a, uint8_t v) {
  a &= nSekAddressMaskActive;
  uintptr_t p = pSekExt->WriteMap[a >> SEK_PAGE_SHIFT];
  if (p < SEK_MAXHANDLER) pSekExt->WriteByte[p](a, v);
  else PageSetByte(p, a, v);
}
static uint32_t ReadLongBytes(uint32_t a) {
  return (uint32_t)ReadByteAt(a) << 24 | (uint32_t)ReadByteAt(a + 1) << 16 | (uint32_t)ReadByteAt(a + 2) << 8 |
         ReadByteAt(a + 3);
}

// ---- Entry points -----------------------------------------------------------------------------------

uint32_t M68KReadByte(uint32_t a) { return ReadByteAt(a); }

uint32_t M68KReadWord(uint32_t a) {
  a &= nSekAddressMaskActive;
  uintptr_t p = pSekExt->ReadMap[a >> SEK_PAGE_SHIFT];
  // The page of the first byte decides: its handler gets the whole word, even when the address is
  // odd or the second byte belongs to the next page.
  if (p < SEK_MAXHANDLER) return pSekExt->ReadWord[p](a);
  if (!(a & 1)) return PageWord(p, a);
  // Only the second byte can fall on another page, so only it needs a map lookup of its own.
  return (uint32_t)PageByte(p, a) << 8 | ReadByteAt(a + 1);
}

uint32_t M68KReadLong(uint32_t a) {
  a &= nSekAddressMaskActive;
  uintptr_t p = pSekExt->ReadMap[a >> SEK_PAGE_SHIFT];
  if (p < SEK_MAXHANDLER) return pSekExt->ReadLong[p](a);
  if (LongFast(a)) return PageLong(p, a);
  // A long starting two bytes before a page end takes two bytes from each page, and one of those
  // pages may be served by a handler.
  return ReadLongBytes(a);
}

uint32_t M68KFetchByte(uint32_t a) {
  a &= nSekAddressMaskActive;
  uintptr_t p = pSekExt->FetchMap[a >> SEK_PAGE_SHIFT];
  // Handler sets have no fetch functions: a fetch from a handler page calls the ordinary read
  // function of that set.
  if (p < SEK_MAXHANDLER) return pSekExt->ReadByte[p](a);
  return PageByte(p, a);
}

uint32_t M68KFetchWord(uint32_t a) {
  a &= nSekAddressMaskActive;
  uintptr_t p = pSekExt->FetchMap[a >> SEK_PAGE_SHIFT];
  if (p < SEK_MAXHANDLER) return pSekExt->ReadWord[p](a);
  if (!(a & 1)) return PageWord(p, a);
  // Odd: both bytes through the read map.
  return (uint32_t)ReadByteAt(a) << 8 | ReadByteAt(a + 1);
}

uint32_t M68KFetchLong(uint32_t a) {
  a &= nSekAddressMaskActive;
  uintptr_t p = pSekExt->FetchMap[a >> SEK_PAGE_SHIFT];
  if (p < SEK_MAXHANDLER) return pSekExt->ReadLong[p](a);
  if (LongFast(a)) return PageLong(p, a);
  // The fallback reads through the read map, not the fetch map. With an offset mask of 3 this
  // already applies to a long at address 2.
  return ReadLongBytes(a);
}

void M68KWriteByte(uint32_t a, uint8_t v) { WriteByteAt(a, v); }

void M68KWriteWord(uint32_t a, uint16_t v) {
  a &= nSekAddressMaskActive;
  uintptr_t p = pSekExt->WriteMap[a >> SEK_PAGE_SHIFT];
  if (p < SEK_MAXHANDLER) {
    pSekExt->WriteWord[p](a, v);
  } else if (!(a & 1)) {
    PageSetWord(p, a, v);
  } else {
    // The high byte goes to the odd address on the page already found; the low byte looks up its
    // own page, which may be the next one.
    PageSetByte(p, a, (uint8_t)(v >> 8));
    WriteByteAt(a + 1, (uint8_t)v);
  }
}

void M68KWriteLong(uint32_t a, uint32_t v) {
  a &= nSekAddressMaskActive;
  uintptr_t p = pSekExt->WriteMap[a >> SEK_PAGE_SHIFT];
  if (p < SEK_MAXHANDLER) {
    pSekExt->WriteLong[p](a, v);
  } else if (LongFast(a)) {
    PageSetLong(p, a, v);
  } else {
    PageSetByte(p, a, (uint8_t)(v >> 24));
    WriteByteAt(a + 1, (uint8_t)(v >> 16));
    WriteByteAt(a + 2, (uint8_t)(v >> 8));
    WriteByteAt(a + 3, (uint8_t)v);
  }
}

// The other names of the same entry points.
uint32_t SekReadByte(uint32_t a) { return M68KReadByte(a); }
uint32_t SekReadWord(uint32_t a) { return M68KReadWord(a); }
uint32_t SekReadLong(uint32_t a) { return M68KReadLong(a); }
uint32_t SekFetchByte(uint32_t a) { return M68KFetchByte(a); }
uint32_t SekFetchWord(uint32_t a) { return M68KFetchWord(a); }
uint32_t SekFetchLong(uint32_t a) { return M68KFetchLong(a); }
void SekWriteByte(uint32_t a, uint8_t v) { M68KWriteByte(a, v); }
void SekWriteWord(uint32_t a, uint16_t v) { M68KWriteWord(a, v); }
void SekWriteLong(uint32_t a, uint32_t v) { M68KWriteLong(a, v); }
uint8_t SekCheatRead(uint32_t a) { return (uint8_t)M68KReadByte(a); }
uint8_t A68KRead8(uint32_t a) { return (uint8_t)M68KReadByte(a); }
uint16_t A68KRead16(uint32_t a) { return (uint16_t)M68KReadWord(a); }
uint32_t A68KRead32(uint32_t a) { return M68KReadLong(a); }
uint8_t A68KFetch8(uint32_t a) { return (uint8_t)M68KFetchByte(a); }
uint16_t A68KFetch16(uint32_t a) { return (uint16_t)M68KFetchWord(a); }
uint32_t A68KFetch32(uint32_t a) { return M68KFetchLong(a); }
void A68KWrite8(uint32_t a, uint8_t v) { M68KWriteByte(a, v); }
void A68KWrite16(uint32_t a, uint16_t v) { M68KWriteWord(a, v); }
void A68KWrite32(uint32_t a, uint32_t v) { M68KWriteLong(a, v); }

// ROM writes: through maps under which ROM is visible.
void SekWriteByteROM(uint32_t a, uint8_t v) {
  a &= nSekAddressMaskActive;
  // Bytes go by the fetch map, while the word and long forms below go by the read map. The write
  // map is not consulted, so a page mapped without MAP_WRITE is still changed.
  uintptr_t p = pSekExt->FetchMap[a >> SEK_PAGE_SHIFT];
  if (p < SEK_MAXHANDLER) pSekExt->WriteByte[p](a, v);
  else PageSetByte(p, a, v);
}

void SekWriteWordROM(uint32_t a, uint16_t v) {
  a &= nSekAddressMaskActive;
  uintptr_t p = pSekExt->ReadMap[a >> SEK_PAGE_SHIFT];
  // PageSetWord drops bit 0, so on a memory page a word for an odd address lands on the even
  // address below it.
  if (p < SEK_MAXHANDLER) pSekExt->WriteWord[p](a, v);
  else PageSetWord(p, a, v);
}

void SekWriteLongROM(uint32_t a, uint32_t v) {
  a &= nSekAddressMaskActive;
  uintptr_t p = pSekExt->ReadMap[a >> SEK_PAGE_SHIFT];
  if (p < SEK_MAXHANDLER) {
    pSekExt->WriteLong[p](a, v);
  } else if ((a & SEK_PAGEM) <= SEK_PAGEM - 3) {
    PageSetLong(p, a & ~1u, v);
  } else {
    // Would run past the page: byte by byte, each through its own read page.
    for (uint32_t i = 0; i < 4; i++) {
      uint32_t b = (a + i) & nSekAddressMaskActive;
      uintptr_t q = pSekExt->ReadMap[b >> SEK_PAGE_SHIFT];
      if (q < SEK_MAXHANDLER) pSekExt->WriteByte[q](b, (uint8_t)(v >> (24 - 8 * i)));
      else PageSetByte(q, b, (uint8_t)(v >> (24 - 8 * i)));
    }
  }
}

// ---- Mapping ----------------------------------------------------------------------------------------

uint64_t nSekPagesMapped;

// The end address is inclusive, so 0xFFFFFF is the highest one accepted; a larger value would
// index past the maps.
static bool SekRangeValid(uint32_t start, uint32_t end) { return pSekExt && start <= end && end <= 0xFFFFFF; }

static void SekMapEntries(uintptr_t base_of_start, bool is_handler, uint32_t start, uint32_t end, int type) {
  for (uint32_t page = start & ~(uint32_t)SEK_PAGEM; page <= end; page += SEK_PAGE_SIZE) {
    // Memory entries hold the host address of the page start. If start lies 0x10 bytes into its
    // page, the entry is memory - 0x10, and address start still reaches memory[0]. Handler entries
    // repeat the same number.
    uintptr_t entry = is_handler ? base_of_start : base_of_start + (uintptr_t)((int64_t)page - (int64_t)start);
    uint32_t i = page >> SEK_PAGE_SHIFT;
    if (type & MAP_READ) pSekExt->ReadMap[i] = entry;
    if (type & MAP_WRITE) pSekExt->WriteMap[i] = entry;
    if (type & MAP_FETCH) pSekExt->FetchMap[i] = entry;
  }
  // Counts pages once per call, however many of the three maps were changed; a partly covered
  // first or last page counts as a whole one.
  nSekPagesMapped += ((end >> SEK_PAGE_SHIFT) - (start >> SEK_PAGE_SHIFT)) + 1;
}

int SekMapMemory(uint8_t* memory, uint32_t start, uint32_t end, int type) {
  // A null pointer stored in a map would read as handler set 0, so it is refused here.
  if (!SekRangeValid(start, end) || !memory) return 1;
  SekMapEntries((uintptr_t)memory, false, start, end, type);
  return 0;
}

int SekMapHandler(uint64_t handler, uint32_t start, uint32_t end, int type) {
  if (!SekRangeValid(start, end) || handler >= SEK_MAXHANDLER) return 1;
  SekMapEntries((uintptr_t)handler, true, start, end, type);
  return 0;
}

// The setters act on the CPU that pSekExt points to and return 1 when the index is out of range or
// there is no block. The function pointer is stored unchecked.
#define SEK_SETTER(name, field, type)                       \
  int name(int i, type fn) {                                \
    if (i < 0 || i >= SEK_MAXHANDLER || !pSekExt) return 1; \
    pSekExt->field[i] = fn;                                 \
    return 0;                                               \
  }
SEK_SETTER(SekSetReadByteHandler, ReadByte, pSekReadByteHandler)
SEK_SETTER(SekSetWriteByteHandler, WriteByte, pSekWriteByteHandler)
SEK_SETTER(SekSetReadWordHandler, ReadWord, pSekReadWordHandler)
SEK_SETTER(SekSetWriteWordHandler, WriteWord, pSekWriteWordHandler)
SEK_SETTER(SekSetReadLongHandler, ReadLong, pSekReadLongHandler)
SEK_SETTER(SekSetWriteLongHandler, WriteLong, pSekWriteLongHandler)
#undef SEK_SETTER

void SekSetAddressMask(uint32_t mask) {
  // The maps cover 16 MiB: wider masks would index past them.
  mask &= 0xFFFFFF;
  // The stored copy lets the mask survive a close and reopen. With no CPU open only the working
  // mask changes, and the next SekOpen replaces it.
  if (nSekActive >= 0 && nSekActive < SEK_MAX) nSekAddressMask[nSekActive] = mask;
  nSekAddressMaskActive = mask;
}
