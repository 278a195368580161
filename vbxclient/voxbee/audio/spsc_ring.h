// A single-producer single-consumer ring of 16-bit samples; the capacity is a power of two. The
// producer writes what fits and drops the rest; the consumer reads in at most two regions.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

class SpscRing {
 public:
  struct Region {
    const int16_t* data;
    size_t size;
  };

  explicit SpscRing(size_t capacity)
      : capacity_((capacity & (capacity - 1)) == 0 ? capacity : 0),
        data_(capacity_ ? new (std::nothrow) int16_t[capacity_] : nullptr) {}

  bool valid() const { return data_ != nullptr; }
  size_t capacity() const { return capacity_; }

  // Producer: copies min(count, free space) samples; returns how many.
  size_t Write(const int16_t* samples, size_t count) {
    const size_t w = write_.load(std::memory_order_relaxed);
    const size_t r = read_.load(std::memory_order_acquire);
    const size_t n = count < capacity_ - (w - r) ? count : capacity_ - (w - r);
    const size_t at = w & (capacity_ - 1);
    const size_t first = n < capacity_ - at ? n : capacity_ - at;
    std::memcpy(data_.get() + at, samples, first * sizeof(int16_t));
    std::memcpy(data_.get(), samples + first, (n - first) * sizeof(int16_t));
    write_.store(w + n, std::memory_order_release);
    return n;
  }

  // Consumer.
  size_t Readable() const {
    return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
  }
  std::array<Region, 2> ReadRegions(size_t count) const {
    const size_t at = read_.load(std::memory_order_relaxed) & (capacity_ - 1);
    const size_t first = count < capacity_ - at ? count : capacity_ - at;
    return {Region{data_.get() + at, first}, Region{data_.get(), count - first}};
  }
  void AdvanceRead(size_t count) { read_.store(read_.load(std::memory_order_relaxed) + count, std::memory_order_release); }

 private:
  size_t capacity_;
  std::unique_ptr<int16_t[]> data_;
  std::atomic<size_t> write_{0};
  std::atomic<size_t> read_{0};
};
