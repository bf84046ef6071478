// Helpers of the archive tests: a temporary folder, file bytes, and small archive writers.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace archive_test {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

inline uint32_t Crc(const Bytes& b) { return static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size()))); }

inline Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

inline Bytes TextBytes(size_t n) {
  static const char kWords[] = "the quick brown fox jumps over the lazy dog ";
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(kWords[(i * 7 + i / 45) % (sizeof kWords - 1)]);
  return b;
}

// x86-like code: many CALL (E8) opcodes with near targets, which the BCJ filter rewrites.
inline Bytes CodeBytes(size_t n) {
  Bytes b = RandomBytes(n, 99);
  for (size_t i = 0; i + 5 < n; i += 11) {
    b[i] = 0xE8;
    b[i + 3] = 0;
    b[i + 4] = 0;
  }
  return b;
}

inline void WriteFile(const fs::path& p, const Bytes& b) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline Bytes ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A folder under the system's temporary folder, removed with everything in it.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qarn-archive-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path operator/(const std::string& name) const { return path / name; }
};

inline int RunTool(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void Put64(Bytes& b, uint64_t v) {
  Put32(b, static_cast<uint32_t>(v));
  Put32(b, static_cast<uint32_t>(v >> 32));
}
inline void Append(Bytes& b, const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); }
inline void Append(Bytes& b, const std::string& x) { b.insert(b.end(), x.begin(), x.end()); }

// One member of a hand-made zip. data holds the bytes as stored (already compressed).
struct ZipMember {
  std::string name;
  uint16_t method = 0;
  Bytes data;
  uint32_t crc = 0;
  uint32_t usize = 0;
  uint16_t flags = 0;
  bool zero_local = false;   // local header with zero CRC and sizes (as with a data descriptor)
  Bytes central_extra;       // extra field of the central header
};

inline ZipMember Stored(const std::string& name, const Bytes& b) {
  ZipMember m;
  m.name = name;
  m.data = b;
  m.crc = Crc(b);
  m.usize = static_cast<uint32_t>(b.size());
  return m;
}

// A member compressed as method says (0 stored, 8 deflated, 93 Zstandard).
inline Bytes Deflate(const Bytes& in) {
  z_stream s = {};
  deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&s, static_cast<uLong>(in.size())));
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

inline Bytes Zstd(const Bytes& in) {
  Bytes out(ZSTD_compressBound(in.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3));
  return out;
}

inline ZipMember Packed(const std::string& name, uint16_t method, const Bytes& plain) {
  ZipMember m = Stored(name, plain);
  m.method = method;
  if (method == 8) m.data = Deflate(plain);
  if (method == 93) m.data = Zstd(plain);
  return m;
}

// A classic zip (no zip64 records) with an optional prefix and archive comment.
inline Bytes MakeZip(const std::vector<ZipMember>& members, const Bytes& prefix = {}, const std::string& comment = "",
                     int64_t count_override = -1) {
  Bytes z = prefix;
  Bytes cd;
  for (const ZipMember& m : members) {
    uint32_t offset = static_cast<uint32_t>(z.size() - prefix.size());
    Put32(z, 0x04034B50);
    Put16(z, 20);
    Put16(z, m.flags);
    Put16(z, m.method);
    Put32(z, 0);
    Put32(z, m.zero_local ? 0 : m.crc);
    Put32(z, m.zero_local ? 0 : static_cast<uint32_t>(m.data.size()));
    Put32(z, m.zero_local ? 0 : m.usize);
    Put16(z, static_cast<uint32_t>(m.name.size()));
    Put16(z, 0);
    Append(z, m.name);
    Append(z, m.data);
    if (m.flags & 8) {
      Put32(z, 0x08074B50);
      Put32(z, m.crc);
      Put32(z, static_cast<uint32_t>(m.data.size()));
      Put32(z, m.usize);
    }
    Put32(cd, 0x02014B50);
    Put16(cd, 20);
    Put16(cd, 20);
    Put16(cd, m.flags);
    Put16(cd, m.method);
    Put32(cd, 0);
    Put32(cd, m.crc);
    Put32(cd, static_cast<uint32_t>(m.data.size()));
    Put32(cd, m.usize);
    Put16(cd, static_cast<uint32_t>(m.name.size()));
    Put16(cd, static_cast<uint32_t>(m.central_extra.size()));
    Put16(cd, 0);
    Put16(cd, 0);
    Put16(cd, 0);
    Put32(cd, 0);
    Put32(cd, offset);
    Append(cd, m.name);
    Append(cd, m.central_extra);
  }
  uint32_t cd_offset = static_cast<uint32_t>(z.size() - prefix.size());
  Append(z, cd);
  uint32_t count = count_override >= 0 ? static_cast<uint32_t>(count_override) : static_cast<uint32_t>(members.size());
  Put32(z, 0x06054B50);
  Put16(z, 0);
  Put16(z, 0);
  Put16(z, count);
  Put16(z, count);
  Put32(z, static_cast<uint32_t>(cd.size()));
  Put32(z, cd_offset);
  Put16(z, static_cast<uint32_t>(comment.size()));
  Append(z, comment);
  return z;
}

// The variable-length numbers of 7z headers.
inline void PutNumber(Bytes& b, uint64_t v) {
  int n = 0;
  while (n < 8 && v >= (1ull << (7 * (n + 1)))) n++;
  if (n == 8) {
    b.push_back(0xFF);
  } else {
    b.push_back(static_cast<uint8_t>(((0xFF00u >> n) & 0xFF) | (v >> (8 * n))));
  }
  for (int i = 0; i < n; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct SzMember {
  std::u16string name;
  Bytes data;
};

// A 7z with one Copy-coded folder holding every member, its packed data placed hole bytes after
// the signature header. Returns the header part; the caller writes the packed data at 32 + hole.
struct Sz7File {
  Bytes signature;  // 32 bytes at offset 0
  Bytes packed;     // at 32 + hole
  Bytes header;     // right after packed
};

inline Sz7File Make7zCopy(const std::vector<SzMember>& members, uint64_t hole) {
  Sz7File f;
  for (const SzMember& m : members) Append(f.packed, m.data);
  Bytes& h = f.header;
  h.push_back(0x01);  // header
  h.push_back(0x04);  // main streams
  h.push_back(0x06);  // pack info
  PutNumber(h, hole);
  PutNumber(h, 1);
  h.push_back(0x09);
  PutNumber(h, f.packed.size());
  h.push_back(0x00);
  h.push_back(0x07);  // unpack info
  h.push_back(0x0B);
  PutNumber(h, 1);
  h.push_back(0x00);
  PutNumber(h, 1);    // one coder
  h.push_back(0x01);  // id size 1, simple
  h.push_back(0x00);  // Copy
  h.push_back(0x0C);
  PutNumber(h, f.packed.size());
  h.push_back(0x00);
  h.push_back(0x08);  // substreams
  h.push_back(0x0D);
  PutNumber(h, members.size());
  h.push_back(0x09);
  for (size_t i = 0; i + 1 < members.size(); i++) PutNumber(h, members[i].data.size());
  h.push_back(0x0A);
  h.push_back(0x01);
  for (const SzMember& m : members) Put32(h, Crc(m.data));
  h.push_back(0x00);
  h.push_back(0x00);  // end of streams info
  h.push_back(0x05);  // files
  PutNumber(h, members.size());
  Bytes names;
  names.push_back(0);
  for (const SzMember& m : members) {
    for (char16_t c : m.name) Put16(names, c);
    Put16(names, 0);
  }
  h.push_back(0x11);
  PutNumber(h, names.size());
  Append(h, names);
  h.push_back(0x00);
  h.push_back(0x00);
  Bytes& s = f.signature;
  Append(s, Bytes{'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4});
  Bytes start;
  Put64(start, hole + f.packed.size());
  Put64(start, f.header.size());
  Put32(start, Crc(f.header));
  Put32(s, Crc(start));
  Append(s, start);
  return f;
}

inline void Write7z(const fs::path& p, const Sz7File& f, uint64_t hole) {
  std::ofstream o(p, std::ios::binary | std::ios::trunc);
  o.write(reinterpret_cast<const char*>(f.signature.data()), 32);
  o.seekp(static_cast<std::streamoff>(32 + hole));
  o.write(reinterpret_cast<const char*>(f.packed.data()), static_cast<std::streamsize>(f.packed.size()));
  o.write(reinterpret_cast<const char*>(f.header.data()), static_cast<std::streamsize>(f.header.size()));
}

}  // namespace archive_test
