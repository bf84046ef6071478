// ROM loader.
#include "cind/load.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "cind/cind_driver.h"
#include "cind/cind_memory.h"
#include "cind/host_settings.h"
#include "cind/cind_services.h"

namespace {

// Groups may read up to a group (and a swapped pair) past the delivered bytes; the spare room
// keeps those reads inside the buffer, where they see zeros.
constexpr int kBufferSlack = 0x200;

// The patch function is a weak symbol, whose address is null when the build lacks it.
bool IpsEnabled() { return bDoIpsPatch && IpsApplyPatches; }

// Reads count source bytes in groups and starts each group gap bytes further on in dest: group 2
// with gap 4 puts source bytes 2 and 3 at dest 4 and 5. The nibble modes are tested first and take
// precedence.
void LayOut(uint8_t* dest, const uint8_t* src, int count, int gap, int flags) {
  const uint8_t e = (flags & LD_INVERT) ? 0xFF : 0x00;
  // XOR of the index with 1 exchanges the bytes of each pair, so the source is read as 1, 0, 3, 2.
  const int swap = (flags & LD_BYTESWAP) ? 1 : 0;
  int group = flags & LD_GROUP_MASK;
  if (group == 0) group = 1;
  if (flags & LD_NIBBLES) {
    for (int k = 0; k < count; k++) {
      uint8_t v = src[k ^ swap] ^ e;
      // The low nibble comes first: 0xA5 becomes 0x05, 0x0A. dest needs twice count bytes, and gap
      // is not used.
      dest[2 * k] = v & 0x0F;
      dest[2 * k + 1] = v >> 4;
    }
    return;
  }
  if (flags & (LD_SRC_LONIB_DST_HINIB | LD_SRC_LONIB_DST_LONIB)) {
    bool high = (flags & LD_SRC_LONIB_DST_HINIB) != 0;
    for (int s = 0, d = 0; s < count; s += group, d += gap) {
      uint8_t v = (src[s ^ swap] ^ e) & 0x0F;
      // The other half of the dest byte is kept, so two loads can fill one byte between them.
      dest[d] = high ? static_cast<uint8_t>((dest[d] & 0x0F) | (v << 4)) : static_cast<uint8_t>((dest[d] & 0xF0) | v);
    }
    return;
  }
  const bool reverse = (flags & LD_REVERSE) && group >= 2;
  for (int s = 0, d = 0; s < count; s += group, d += gap) {
    for (int k = 0; k < group; k++) {
      uint8_t v = src[(reverse ? s + group - 1 - k : s + k) ^ swap] ^ e;
      if (flags & LD_XOR)
        dest[d + k] ^= v;
      else
        dest[d + k] = v;
    }
  }
}

}  // namespace

// Returns 0 on success and 1 on failure; an entry of type 0 is skipped as a success.
int CindLoadRomExt(uint8_t* dest, int i, int gap, int flags) {
  if (!CindExtLoadRom) return 1;
  CindRomDesc ri = {};
  CindDrvGetRomInfo(&ri, static_cast<uint32_t>(i));
  if (ri.type == 0) return 0;
  char empty[] = "";
  char* name = empty;
  CindDrvGetRomName(&name, static_cast<uint32_t>(i), 0);
  int length = static_cast<int>(ri.length);
  if (length <= 0) return 1;
  const bool ips = IpsEnabled();

  // Contiguous bytes need no staging buffer and go straight to dest; the group and reverse bits
  // have no effect on this path.
  if ((gap == 0 || gap == 1) &&
      !(flags & (LD_NIBBLES | LD_XOR | LD_SRC_LONIB_DST_HINIB | LD_SRC_LONIB_DST_LONIB))) {
    int r = CindExtLoadRom(dest, nullptr, i);
    // Patches may grow a ROM into the rest of its region (the machine sizes regions by the
    // declared expansions): they get what remains of the driver block that holds dest, else the
    // ROM's own bytes.
    if (ips) {
      const int64_t span = CindMemSpan(dest);
      const uint32_t room = span > length ? uint32_t(std::min<int64_t>(span, UINT32_MAX)) : uint32_t(length);
      IpsApplyPatches(nullptr, name, ri.crc, true, 0);
      IpsApplyPatches(dest, name, ri.crc, false, room);
    }
    if (r != 0) return 1;
    if (flags & LD_INVERT)
      for (int k = 0; k < length; k++) dest[k] ^= 0xFF;
    if (flags & LD_BYTESWAP) CindByteswap(dest, length);
    return 0;
  }

  int64_t buffer_length = length;
  if (ips) {
    // With entry 0 set, entry 1 is added to the ROM length; otherwise a measuring call comes first
    // and entry 1 counts as a total size.
    if (nIpsMemExpLen[0]) {
      buffer_length += nIpsMemExpLen[1];
    } else {
      IpsApplyPatches(nullptr, name, ri.crc, true, 0);
      if (nIpsMemExpLen[1] > buffer_length) buffer_length = nIpsMemExpLen[1];
    }
  }
  // Keeps the size plus the slack within the int that CindMalloc is given.
  if (buffer_length <= 0 || buffer_length > INT_MAX - kBufferSlack) return 1;
  uint8_t* buffer = CindMalloc(static_cast<int>(buffer_length) + kBufferSlack);
  if (!buffer) return 1;
  std::memset(buffer, 0, static_cast<size_t>(buffer_length) + kBufferSlack);
  int count = 0;
  int r = CindExtLoadRom(buffer, &count, i);
  if (ips) IpsApplyPatches(buffer, name, ri.crc, false, uint32_t(buffer_length));
  if (r != 0) {
    CindFree(buffer);
    return 1;
  }
  if (count < 0) count = 0;
  // Patches can write beyond the delivered bytes, so the whole buffer is laid out then.
  if (count > buffer_length || ips) count = static_cast<int>(buffer_length);
  LayOut(dest, buffer, count, gap, flags);
  CindFree(buffer);
  return 0;
}

int CindLoadRom(uint8_t* dest, int i, int gap) { return CindLoadRomExt(dest, i, gap, 0); }

int CindXorRom(uint8_t* dest, int i, int gap) { return CindLoadRomExt(dest, i, gap, LD_XOR); }

// Spreads bits, highest first, two to a dest byte: with shift 0, 0x80 sets 0x01 and 0x40 sets 0x10
// in dest[0]. Bits are only ORed in, so dest needs 4 * count bytes, cleared before the first
// plane, and shift must be 0..3.
int CindLoadBitField(uint8_t* dest, uint8_t* src, int shift, int count) {
  if (count <= 0 || count > INT_MAX / 8) return 0;
  for (int b = 0; b < 8 * count; b++) {
    int bit = (src[b / 8] >> (7 - b % 8)) & 1;
    dest[b / 2] |= static_cast<uint8_t>(bit << (shift + ((b & 1) ? 4 : 0)));
  }
  return 0;
}
