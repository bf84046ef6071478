// FixedList: N slots filled from index 0, at most N - 1 elements, append only, without allocation.
#pragma once

#include "rbk/log.h"

template <class T, int N>
class FixedList {
 public:
  void push_back(const T& element) {
    RBK_ASSERT(_size != (N - 1));
    _elements[_size++] = element;
  }
  T& at(int i) {
    RBK_ASSERT(i >= 0 && i < _size);
    return _elements[i];
  }
  int size() const { return _size; }

 private:
  T _elements[N] = {};
  int _size = 0;
};
