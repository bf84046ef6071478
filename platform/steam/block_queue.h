// Bytes that wait in a row for a stream, held in blocks of the page store: appending never moves what
// waits, taking from the front gives whole blocks back, and a freed block is taken again whole by the
// next one of its size, whatever else the service holds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/steam/page_store.h"

class BlockQueue {
 public:
  // A new block is twice the last (or what is appended, when more), within these, at the size of a
  // block of the store.
  static constexpr size_t kFirstBlock = 256;
  static constexpr size_t kLastBlock = 64u << 10;

  BlockQueue() = default;
  BlockQueue(const BlockQueue&) = delete;
  BlockQueue& operator=(const BlockQueue&) = delete;
  ~BlockQueue() { Clear(); }

  // A place among the bytes, counted from the front.
  struct Cursor {
    size_t block;
    size_t at;      // in that block
    size_t offset;  // from the front
  };

  size_t Size() const { return _size; }
  // What the blocks and their list cost the store, now and once Grow(more) has run.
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
      run(block.data + at.at, part);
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
    uint8_t* data;
    size_t size;
  };
  using List = std::vector<Block, page_store::Allocator<Block>>;
  static size_t ListCost(size_t capacity) { return page_store::Cost(capacity * sizeof(Block)); }
  static size_t NextBlock(size_t last, size_t more) {
    return page_store::Cost(std::clamp(std::max(2 * last, more), kFirstBlock, kLastBlock));
  }
  // The list's capacity once one more block is added to size entries, first of them freed: freed
  // entries are dropped only when they are at least as many as the live ones, so that each entry
  // moves once on average; otherwise the list doubles (to the whole of its block in the store).
  static size_t ListGrown(size_t capacity, size_t size, size_t first) {
    if (size < capacity || (first > 0 && first >= size - first)) return capacity;
    return page_store::Fill<Block>(std::max<size_t>(4, 2 * capacity));
  }
  // Where the bytes of a block end: its size, or the tail of the block being filled.
  size_t End(size_t block) const { return block == _last ? _tail : _blocks[block].size; }
  // Free bytes at the end: what the block being filled has left, and blocks taken ahead of it.
  size_t Room() const;
  void Free(Block& block);

  List _blocks;  // from _first on; those before it are freed
  size_t _first = 0;
  size_t _last = 0;  // the block being filled
  size_t _head = 0;  // where the bytes start in the first block
  size_t _tail = 0;  // where they end in the last one
  size_t _size = 0;
  size_t _block_cost = 0;
};
