// FixedRing: a ring of N slots holding at most N - 1 elements, oldest first, without allocation.
#pragma once

#include <utility>

#include "rbk/log.h"

template <class T, int N>
class FixedRing {
 public:
  void push(const T& element) {
    RBK_ASSERT(_size != (N - 1));
    _elements[_head] = element;
    Advance();
  }
  void push(T&& element) {
    RBK_ASSERT(_size != (N - 1));
    _elements[_head] = std::move(element);
    Advance();
  }
  // Callers test the size first.
  T& front() { return _elements[_tail]; }
  void pop() {
    _elements[_tail] = T();
    _tail = (_tail + 1) % N;
    _size--;
  }
  T& item(int i) {
    RBK_ASSERT(i < _size);
    return _elements[(_tail + i) % N];
  }
  int size() const { return _size; }
  bool empty() const { return _size == 0; }
  bool full() const { return _size == N - 1; }

 private:
  void Advance() {
    _head = (_head + 1) % N;
    _size++;
  }

  T _elements[N] = {};
  int _head = 0;
  int _tail = 0;
  int _size = 0;
};
