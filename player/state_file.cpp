#include "player/state_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/durable/durable.h"
#include "platform/file/file_stream.h"

namespace fs = std::filesystem;

const char* const kManualStateFile = "estado-manual.qarnstate";
const char* const kProtectedStateFile = "estado-inicial-protegido.qarnstate";

namespace {

constexpr char kMagic[8] = {'Q', 'A', 'R', 'N', 'S', 'T', '0', '2'};
constexpr size_t kHeaderSize = 32;
const char kIncompatible[] = "Estado manual incompatível; iniciando normalmente.";
const char kDamaged[] = "Estado manual danificado; iniciando normalmente.";
const char kSaveFailed[] = "Não foi possível salvar o estado manual.";

uint64_t LoadU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void StoreU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Whether a file exists; a lookup that fails for another reason than a missing file or folder is an
// error of its own.
bool Exists(const fs::path& path) {
  std::error_code ec;
  bool exists = fs::exists(path, ec);
  if (ec) throw fs::filesystem_error("exists", path, ec);
  return exists;
}

struct FileCloser {
  void operator()(RFILE* f) const { rfclose(f); }
};
using File = std::unique_ptr<RFILE, FileCloser>;

}  // namespace

void FingerprintAddFile(uint64_t& hash, const std::string& path, uint64_t limit) {
  File file(rfopen(path.c_str(), "rb"));
  if (!file) throw std::runtime_error("Arquivo de compatibilidade ausente");
  std::vector<uint8_t> chunk(65536);
  while (limit > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(limit, chunk.size()));
    const int64_t got = rfread(chunk.data(), 1, want, file.get());
    // A file that cannot be read to its end must not give a fingerprint of a part of it.
    if (rferror(file.get())) throw std::runtime_error("Erro ao ler arquivo de compatibilidade");
    if (got <= 0) break;
    hash = Fnv1a64(hash, chunk.data(), static_cast<size_t>(got));
    limit -= static_cast<uint64_t>(got);
  }
}

std::string StateFileChoose() {
  return Exists(fs::path(RuntimePath(kManualStateFile))) ? kManualStateFile : kProtectedStateFile;
}

StateBuffer StateFileRead(uint64_t fingerprint, uint64_t expected_size, const std::string& name) {
  const fs::path path(RuntimePath(name));
  if (!Exists(path)) return {};
  File file(rfopen(path.c_str(), "rb"));
  uint8_t header[kHeaderSize];
  if (!file || rfread(header, 1, kHeaderSize, file.get()) != static_cast<int64_t>(kHeaderSize)) {
    throw std::runtime_error(kIncompatible);
  }
  const uint64_t length = LoadU64(header + 16);
  if (std::memcmp(header, kMagic, 8) != 0 || LoadU64(header + 8) != fingerprint || length != expected_size ||
      length > kStateFileMaxPayload) {
    throw std::runtime_error(kIncompatible);
  }
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) throw fs::filesystem_error("file_size", path, ec);
  if (size != length + kHeaderSize) throw std::runtime_error(kIncompatible);
  StateBuffer payload(static_cast<size_t>(length));
  if (rfread(payload.data(), 1, payload.size(), file.get()) != static_cast<int64_t>(payload.size()) ||
      Fnv1a64(payload.data(), payload.size()) != LoadU64(header + 24)) {
    throw std::runtime_error(kDamaged);
  }
  return payload;
}

void StateFileWrite(uint64_t fingerprint, const StateBuffer& state) {
  std::vector<uint8_t> bytes(kHeaderSize + state.size());
  std::memcpy(bytes.data(), kMagic, 8);
  StoreU64(bytes.data() + 8, fingerprint);
  StoreU64(bytes.data() + 16, state.size());
  StoreU64(bytes.data() + 24, Fnv1a64(state.data(), state.size()));
  if (!state.empty()) std::memcpy(bytes.data() + kHeaderSize, state.data(), state.size());
  // On the disk before it takes the old file's place, so a crash leaves the old or the new state.
  if (!PlatformReplaceFileDurably(RuntimePath(kManualStateFile), bytes.data(), bytes.size())) {
    throw std::runtime_error(kSaveFailed);
  }
}
