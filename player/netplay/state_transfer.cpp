/*
 * Packs a raw state for sending and rebuilds it on the other side. Packing tries the platform
 * compressor and falls back to a plain copy whenever that gains nothing, with the codec number
 * telling the two apart. Decoding follows the codec in the offer, then holds the result against
 * the offer's length and hash, whichever way it was rebuilt.
 */
#include "netplay/state_transfer.h"

#include <memory>
#include <stdexcept>

#include "platform/compress/compress.h"

namespace {

// Lets unique_ptr close the handle on each return and throw; unique_ptr skips the call when
// creation gave null.
struct CompressorCloser {
  void operator()(PlatformCompressor* c) const { PlatformCloseCompressor(c); }
};
struct DecompressorCloser {
  void operator()(PlatformDecompressor* d) const { PlatformCloseDecompressor(d); }
};

}  // namespace

// The codec is 0 from the start, so each step that fails simply drops through to the copy at the
// end, and codec and buffer still agree.
void NetplayCompressInitialState(const std::vector<uint8_t>& raw, std::vector<uint8_t>* out, uint32_t* codec) {
  *codec = 0;
  std::unique_ptr<PlatformCompressor, CompressorCloser> compressor(PlatformCreateCompressor());
  if (compressor) {
    size_t needed = 0;
    // With no output buffer this call only asks for the size; its result is ignored because needed
    // decides.
    PlatformCompress(compressor.get(), raw.data(), raw.size(), nullptr, 0, &needed);
    // Caps the allocation at 1 MiB above the raw size.
    if (needed != 0 && needed <= raw.size() + 1048576) {
      std::vector<uint8_t> packed(needed);
      size_t produced = 0;
      if (PlatformCompress(compressor.get(), raw.data(), raw.size(), packed.data(), packed.size(), &produced)) {
        packed.resize(produced);
        // Only a real gain counts: 1000 raw bytes packed into 1000 are sent as the plain copy.
        if (produced < raw.size()) {
          *codec = 1;
          *out = std::move(packed);
          return;
        }
      }
    }
  }
  *out = raw;
}

void NetplayDecodeInitialState(std::vector<uint8_t>* out, const std::vector<uint8_t>& transfer,
                               const StateOffer& offer) {
  // Must come before the codec branches, since raw_size sets how much memory is allocated below.
  if (offer.raw_size < 1 || offer.raw_size > kNetplayMaxStateBytes) throw std::runtime_error("Tamanho do estado inválido.");
  if (offer.codec == 1) {
    std::unique_ptr<PlatformDecompressor, DecompressorCloser> decompressor(PlatformCreateDecompressor());
    if (!decompressor) throw std::runtime_error("Falha ao preparar descompressão.");
    std::vector<uint8_t> raw(offer.raw_size, 0);
    // The framing fixes every block's length, so success means exactly raw_size bytes.
    if (!PlatformDecompress(decompressor.get(), transfer.data(), transfer.size(), raw.data(), raw.size()))
      throw std::runtime_error("Dados comprimidos inválidos.");
    *out = std::move(raw);
  } else if (offer.codec == 0) {
    *out = transfer;
  } else {
    throw std::runtime_error("Formato de estado desconhecido.");
  }
  // For codec 0 this is the only length check: 999 bytes against a raw_size of 1000 throw here. By
  // now the output already holds the refused bytes, so a caller must not use it after an
  // exception.
  if (out->size() != offer.raw_size || HashFnv1a64(*out) != offer.hash)
    throw std::runtime_error("Verificação do estado inicial falhou.");
}
