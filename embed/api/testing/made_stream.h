// A stream of a file made as it is read: it has `length` bytes when opened and gives `given`
// of them (fewer: a file that shrank while read), without holding any.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "embed/api/resource.h"

namespace embed::testing {

class MadeStream : public StreamReader {
 public:
  MadeStream(size_t length, size_t given) : length_(int64_t(length)), given_(int64_t(std::min(given, length))) {}
  size_t Read(void* ptr, size_t size, size_t n) override {
    const size_t items = size ? std::min(n, size_t(std::max<int64_t>(given_ - pos_, 0)) / size) : 0;
    if (ptr) std::memset(ptr, 'x', items * size);
    pos_ += int64_t(items * size);
    return items;
  }
  int Seek(int64_t offset, int whence) override {
    const int64_t to = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? pos_ : length_) + offset;
    if (to < 0 || to > length_) return -1;
    pos_ = to;
    return 0;
  }
  int64_t Tell() override { return pos_; }
  int Eof() override { return pos_ >= given_; }

 private:
  int64_t length_, given_, pos_ = 0;
};

}  // namespace embed::testing
