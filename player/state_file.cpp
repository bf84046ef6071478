#include "player/state_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/durable/durable.h"
#include "platform/file/file_stream.h"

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

// A failed load or save names the file and the cause beside the program's own text; no library's
// text reaches the user.
std::runtime_error Failure(const char* text, const std::string& path, const char* cause) {
  return std::runtime_error(std::string(text) + " (" + path + ": " + cause + ")");
}

// The manual state when its load could not read it whole, and why: in this run it is never saved
// over, even once it can be read, unless nothing stands there any more.
struct Unread {
  std::string path, cause;
} unread;

// A load that could not read the file whole: remembered for the manual state, and raised.
std::runtime_error Unreadable(const char* text, const std::string& path, const std::string& name, const char* cause) {
  if (name == kManualStateFile) unread = {path, cause};
  return Failure(text, path, cause);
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
  // Whatever stands at the manual state's name is chosen, so that its load names what it is.
  return rfwhat(RuntimePath(kManualStateFile).c_str()) != RFILE_AT_NONE ? kManualStateFile : kProtectedStateFile;
}

StateBuffer StateFileRead(uint64_t fingerprint, uint64_t expected_size, const std::string& name) {
  const std::string path = RuntimePath(name);
  // Only a plain file this process may read is opened; anything else is named and left as it is.
  const int what = rfwhat(path.c_str());
  if (what == RFILE_AT_NONE) return {};
  if (what == RFILE_AT_UNREADABLE) throw Unreadable(kIncompatible, path, name, rfwhat_name(what));
  if (what != RFILE_AT_FILE) throw Failure(kIncompatible, path, rfwhat_name(what));
  File file(rfopen(path.c_str(), "rb"));
  if (!file) throw Unreadable(kIncompatible, path, name, rfread_cause(errno ? errno : EIO));
  uint8_t header[kHeaderSize];
  if (rfread(header, 1, kHeaderSize, file.get()) != static_cast<int64_t>(kHeaderSize)) {
    if (const int error = rfread_error(file.get())) throw Unreadable(kIncompatible, path, name, rfread_cause(error));
    throw Failure(kIncompatible, path, "it is shorter than a state file's header");
  }
  const uint64_t length = LoadU64(header + 16);
  if (std::memcmp(header, kMagic, 8) != 0) throw Failure(kIncompatible, path, "it is no state file");
  if (LoadU64(header + 8) != fingerprint) {
    throw Failure(kIncompatible, path, "it was saved with another disc, core library or BIOS");
  }
  if (length != expected_size) throw Failure(kIncompatible, path, "its state is not of the running core's size");
  if (length > kStateFileMaxPayload) throw Failure(kIncompatible, path, "its state is over 32 MiB");
  const int64_t size = rfsize(file.get());
  if (size < 0) throw Failure(kIncompatible, path, "its size could not be read");
  if (static_cast<uint64_t>(size) != length + kHeaderSize) {
    throw Failure(kIncompatible, path, "its size is not the one its header gives");
  }
  StateBuffer payload(static_cast<size_t>(length));
  if (rfread(payload.data(), 1, payload.size(), file.get()) != static_cast<int64_t>(payload.size())) {
    if (const int error = rfread_error(file.get())) throw Unreadable(kDamaged, path, name, rfread_cause(error));
    throw Failure(kDamaged, path, "its state could not be read whole");
  }
  if (Fnv1a64(payload.data(), payload.size()) != LoadU64(header + 24)) {
    throw Failure(kDamaged, path, "its state does not match its digest");
  }
  return payload;
}

void StateFileWrite(uint64_t fingerprint, const StateBuffer& state) {
  const std::string path = RuntimePath(kManualStateFile);
  // A file this process may not read is the user's, whatever it holds: it is never saved over, nor
  // one the start could not read whole.
  const int what = rfwhat(path.c_str());
  if (what == RFILE_AT_UNREADABLE) throw Failure(kSaveFailed, path, rfwhat_name(RFILE_AT_UNREADABLE));
  if (unread.path == path && what != RFILE_AT_NONE) {
    throw Failure(kSaveFailed, path, ("it could not be read at the start: " + unread.cause).c_str());
  }
  std::vector<uint8_t> bytes(kHeaderSize + state.size());
  std::memcpy(bytes.data(), kMagic, 8);
  StoreU64(bytes.data() + 8, fingerprint);
  StoreU64(bytes.data() + 16, state.size());
  StoreU64(bytes.data() + 24, Fnv1a64(state.data(), state.size()));
  if (!state.empty()) std::memcpy(bytes.data() + kHeaderSize, state.data(), state.size());
  // On the disk before it takes the old file's place, so a crash leaves the old or the new state.
  if (!PlatformReplaceFileDurably(path, bytes.data(), bytes.size())) {
    throw Failure(kSaveFailed, path, rfcause(rfreplace_error(), path.c_str()));
  }
  unread = {};  // what stands there now is this run's own
  if (rfreplace_error() == RFILE_MODE_NOT_KEPT) {
    std::printf("MANUAL_STATE: saved %s, but %s\n", path.c_str(), rfcause(RFILE_MODE_NOT_KEPT, path.c_str()));
  }
}
