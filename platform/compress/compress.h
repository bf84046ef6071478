// Whole-buffer XPRESS Huffman compression, the form in which one player's initial state crosses to
// the other. The bytes are framed in blocks as xpress-framing.md describes; that framing is the
// format on the wire, whatever implementation produces it.
//
// Contract each OS port supplies:
// - PlatformCreateCompressor / PlatformCreateDecompressor: null when the codec cannot be had.
// - PlatformCompress: with an output too small (a capacity of 0 included) it returns false and sets
//   *out_size to a capacity that is always enough; otherwise true and the bytes written.
// - PlatformDecompress: decodes the whole input into exactly out_size bytes; false, with the output
//   undefined, on any framing or data error. It must stay safe on hostile input.
#pragma once

#include <cstddef>

struct PlatformCompressor;
struct PlatformDecompressor;

PlatformCompressor* PlatformCreateCompressor();
bool PlatformCompress(PlatformCompressor* compressor, const void* in, size_t in_size, void* out, size_t out_capacity,
                      size_t* out_size);
void PlatformCloseCompressor(PlatformCompressor* compressor);

PlatformDecompressor* PlatformCreateDecompressor();
bool PlatformDecompress(PlatformDecompressor* decompressor, const void* in, size_t in_size, void* out, size_t out_size);
void PlatformCloseDecompressor(PlatformDecompressor* decompressor);
