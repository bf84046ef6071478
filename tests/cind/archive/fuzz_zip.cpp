// Feeds arbitrary bytes to the zip reader through in-memory file functions: open, walk, member
// information, and every member read to its end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cind/zip_reader.h"

namespace {

struct Memory {
  const uint8_t* data;
  uint64_t size;
  uint64_t pos;
};

// The stream handle is the opaque pointer itself, so the later callbacks find the same Memory and
// its position through stream.
void* Open(void* opaque, const void*, int) { return opaque; }
uint32_t Read(void*, void* stream, void* buf, uint32_t size) {
  Memory* m = static_cast<Memory*>(stream);
  // Seek may leave pos beyond the end, so the remaining count becomes 0 there instead of wrapping
  // to a huge value.
  uint64_t n = m->pos >= m->size ? 0 : m->size - m->pos;
  if (n > size) n = size;
  if (n == 0) return 0;
  std::memcpy(buf, m->data + m->pos, n);
  m->pos += n;
  return static_cast<uint32_t>(n);
}
uint32_t Write(void*, void*, const void*, uint32_t) { return 0; }
uint64_t Tell(void*, void* stream) { return static_cast<Memory*>(stream)->pos; }
long Seek(void*, void* stream, uint64_t offset, int origin) {
  Memory* m = static_cast<Memory*>(stream);
  // Origins 0, 1 and 2 count from the start, the current position and the end. The offset is
  // unsigned, so a seek cannot go below its base, and a sum past UINT64_MAX is refused.
  uint64_t base = origin == 0 ? 0 : origin == 1 ? m->pos : m->size;
  if (origin > 2 || offset > UINT64_MAX - base) return -1;
  m->pos = base + offset;
  return 0;
}
int Close(void*, void*) { return 0; }
int Error(void*, void*) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Memory m = {data, size, 0};
  zlib_filefunc64_def f = {Open, Read, Write, Tell, Seek, Close, Error, &m};
  unzFile z = unzOpen2_64("fuzz.zip", &f);
  if (!z) return 0;
  std::vector<uint8_t> out(1 << 16);
  // Zip lengths are 16-bit, so names, comments and extra fields can be longer than these buffers
  // and put the reader's size limits to use.
  char name[300], comment[64];
  uint8_t extra[64];
  unzGetGlobalComment(z, comment, sizeof comment);
  // At most 64 members are walked. One whose information or open fails is skipped, and the walk
  // goes on.
  for (int i = 0; i < 64; i++) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(z, &info, name, sizeof name, extra, sizeof extra, comment, sizeof comment) == UNZ_OK &&
        unzOpenCurrentFile(z) == UNZ_OK) {
      unzGetLocalExtrafield(z, extra, sizeof extra);
      // Bounded: at most 1 MiB of output per member.
      for (int k = 0; k < 16 && unzReadCurrentFile(z, out.data(), static_cast<uint32_t>(out.size())) > 0; k++) {
      }
      unzCloseCurrentFile(z);
    }
    if (unzGoToNextFile(z) != UNZ_OK) break;
  }
  unzLocateFile(z, "a.bin", 2);
  unzClose(z);
  return 0;
}
