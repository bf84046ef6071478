// Bytes that wait in a row for a stream, held in heap blocks: appending never moves what waits,
// taking from the front frees whole blocks, and no block is large enough for the allocator to map
// it on its own, so blocks given back are taken again without new pages.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What a heap block of this many bytes costs the allocator of this platform, its own use and
// rounding included (0 for none). The heap of this platform (glibc's, 64-bit): blocks from its
// arena carry an 8-byte header and come in 16-byte steps of 32 bytes at the least; a block it maps
// on its own (from 128 KiB at first, larger once such blocks are given back) takes whole pages
// after a 16-byte header, which is the most either way.
constexpr size_t HeapCost(size_t bytes) {
  constexpr size_t kMappedFrom = 128u << 10;
  constexpr size_t kPage = 4096;
  if (bytes == 0) return 0;
  if (bytes >= kMappedFrom) return (bytes + 16 + kPage - 1) / kPage * kPage;
  return std::max<size_t>(32, (bytes + 8 + 15) / 16 * 16);
}

class BlockQueue {
 public:
  // A new block is twice the last (or what is appended, when more), within these.
  static constexpr size_t kFirstBlock = 256;
  static constexpr size_t kLastBlock = 64u << 10;

  // A place among the bytes, counted from the front.
  struct Cursor {
    size_t block;
    size_t at;      // in that block
    size_t offset;  // from the front
  };

  size_t Size() const { return _size; }
  // What the blocks and their list cost the heap, now and once Grow(more) has run.
  size_t Cost() const { return _block_cost + ListCost(_blocks.capacity()); }
  size_t CostWith(size_t more) const;
  // Takes the blocks that more bytes need at the end.
  void Grow(size_t more);
  void Append(const uint8_t* data, size_t length);
  // The front bytes go; blocks nothing is left in are freed, and all of them once nothing is left.
  void Pop(size_t length);
  // Everything is freed.
  void Clear();

  Cursor Front() const;
  // Calls run(data, length) for each piece of the next length bytes from the cursor, moving it on.
  template <typename Run>
  void Visit(Cursor& at, size_t length, Run&& run) const {
    while (length > 0) {
      const Block& block = _blocks[at.block];
      const size_t part = std::min(length, End(at.block) - at.at);
      run(block.data.get() + at.at, part);
      Skip(at, part);
      length -= part;
    }
  }
  void Skip(Cursor& at, size_t length) const;
  // Copies length bytes from `from` to `to`, which is not after it, moving both on.
  void MoveDown(Cursor& to, Cursor& from, size_t length);
  // Everything from the cursor on goes; blocks after its own are freed.
  void Truncate(const Cursor& end);

 private:
  struct Block {
    std::unique_ptr<uint8_t[]> data;
    size_t size;
  };
  static size_t ListCost(size_t capacity) { return HeapCost(capacity * sizeof(Block)); }
  static size_t NextBlock(size_t last, size_t more) { return std::clamp(std::max(2 * last, more), kFirstBlock, kLastBlock); }
  // The list's capacity once one more block is added to size entries, first of them freed: freed
  // entries are dropped only when they are at least as many as the live ones, so that each entry
  // moves once on average; otherwise the list doubles.
  static size_t ListGrown(size_t capacity, size_t size, size_t first) {
    if (size < capacity || (first > 0 && first >= size - first)) return capacity;
    return std::max<size_t>(4, 2 * capacity);
  }
  // Where the bytes of a block end: its size, or the tail of the block being filled.
  size_t End(size_t block) const { return block == _last ? _tail : _blocks[block].size; }
  // Free bytes at the end: what the block being filled has left, and blocks taken ahead of it.
  size_t Room() const;
  void Free(Block& block);

  std::vector<Block> _blocks;  // from _first on; those before it are freed
  size_t _first = 0;
  size_t _last = 0;  // the block being filled
  size_t _head = 0;  // where the bytes start in the first block
  size_t _tail = 0;  // where they end in the last one
  size_t _size = 0;
  size_t _block_cost = 0;
};
