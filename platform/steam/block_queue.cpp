#include "platform/steam/block_queue.h"

#include <cstring>
#include <iterator>
#include <utility>

size_t BlockQueue::Room() const {
  if (_blocks.empty()) return 0;
  size_t room = _blocks[_last].size - _tail;
  for (size_t i = _last + 1; i < _blocks.size(); i++) room += _blocks[i].size;
  return room;
}

size_t BlockQueue::CostWith(size_t more) const {
  size_t room = Room();
  size_t blocks = _block_cost, capacity = _blocks.capacity(), count = _blocks.size(), first = _first;
  size_t last = _blocks.empty() ? 0 : _blocks.back().size;
  // As Grow does it.
  while (room < more) {
    const size_t grown = ListGrown(capacity, count, first);
    if (count == capacity) {
      count -= first;
      first = 0;
    }
    capacity = grown;
    last = NextBlock(last, more - room);
    blocks += page_store::Cost(last);
    room += last;
    count++;
  }
  return blocks + ListCost(capacity);
}

void BlockQueue::Grow(size_t more) {
  size_t room = Room();
  while (room < more) {
    const size_t grown = ListGrown(_blocks.capacity(), _blocks.size(), _first);
    if (_blocks.size() == _blocks.capacity()) {
      // The freed entries at the front go, and the list doubles when the live ones fill half of it.
      if (grown == _blocks.capacity()) {
        _blocks.erase(_blocks.begin(), _blocks.begin() + static_cast<std::ptrdiff_t>(_first));
      } else {
        List list;
        list.reserve(grown);
        std::move(_blocks.begin() + static_cast<std::ptrdiff_t>(_first), _blocks.end(), std::back_inserter(list));
        _blocks.swap(list);
      }
      _last -= _first;
      _first = 0;
    }
    const size_t size = NextBlock(_blocks.empty() ? 0 : _blocks.back().size, more - room);
    _blocks.push_back(Block{static_cast<uint8_t*>(page_store::Take(size)), size});
    _block_cost += page_store::Cost(size);
    room += size;
  }
}

void BlockQueue::Append(const uint8_t* data, size_t length) {
  Grow(length);
  _size += length;
  while (length > 0) {
    if (_tail == _blocks[_last].size) {
      _last++;
      _tail = 0;
    }
    const size_t part = std::min(length, _blocks[_last].size - _tail);
    std::memcpy(_blocks[_last].data + _tail, data, part);
    _tail += part;
    data += part;
    length -= part;
  }
}

void BlockQueue::Free(Block& block) {
  _block_cost -= page_store::Cost(block.size);
  page_store::Give(block.data, block.size);
  block.data = nullptr;
  block.size = 0;
}

void BlockQueue::Pop(size_t length) {
  _size -= length;
  if (_size == 0) {
    Clear();
    return;
  }
  while (length > 0) {
    const size_t part = std::min(length, End(_first) - _head);
    _head += part;
    length -= part;
    if (_head == _blocks[_first].size && _first < _last) {
      Free(_blocks[_first++]);
      _head = 0;
    }
  }
}

void BlockQueue::Clear() {
  for (size_t i = _first; i < _blocks.size(); i++) page_store::Give(_blocks[i].data, _blocks[i].size);
  std::exchange(_blocks, {});
  _first = _last = _head = _tail = _size = _block_cost = 0;
}

BlockQueue::Cursor BlockQueue::Front() const { return Cursor{_first, _head, 0}; }

void BlockQueue::Skip(Cursor& at, size_t length) const {
  at.offset += length;
  while (true) {
    const size_t part = std::min(length, End(at.block) - at.at);
    at.at += part;
    length -= part;
    if (at.at < _blocks[at.block].size || at.block >= _last) break;
    at.block++;
    at.at = 0;
  }
}

void BlockQueue::MoveDown(Cursor& to, Cursor& from, size_t length) {
  if (to.offset == from.offset) {
    Skip(to, length);
    from = to;
    return;
  }
  while (length > 0) {
    const size_t part = std::min({length, End(to.block) - to.at, End(from.block) - from.at});
    std::memmove(_blocks[to.block].data + to.at, _blocks[from.block].data + from.at, part);
    Skip(to, part);
    Skip(from, part);
    length -= part;
  }
}

void BlockQueue::Truncate(const Cursor& end) {
  _size = end.offset;
  if (_size == 0) {
    Clear();
    return;
  }
  Cursor kept = end;
  // A cursor at the start of a block ends the one before it.
  if (kept.at == 0 && kept.block > _first) kept = Cursor{kept.block - 1, _blocks[kept.block - 1].size, kept.offset};
  while (_blocks.size() > kept.block + 1) {
    Free(_blocks.back());
    _blocks.pop_back();
  }
  _last = kept.block;
  _tail = kept.at;
}
