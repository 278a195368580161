#include "vbxclient/voxbee/pages/tmpl/kept_memory.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "vbxclient/voxbee/pages/tmpl/html_template.h"

#if defined(__SANITIZE_ADDRESS__)
#define VBX_TMPL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VBX_TMPL_ASAN 1
#endif
#endif
#if defined(VBX_TMPL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace tmpl {
namespace {

// A string kept by each thread from one processing to the next (its size the room a writer
// starts with), so that a page is written without growing a string from nothing. Once it is
// destroyed (templates destroyed late in the thread's end), nothing more is kept.
constinit thread_local bool t_scratch_closed = false;
struct scratch_string {
  ~scratch_string() { t_scratch_closed = true; }
  std::string text;
};
thread_local scratch_string t_scratch;

// Strings larger than this are given back after use.
constexpr size_t kMaxKeptScratch = size_t{1} << 20;

// Column blocks of 4, 8 and 16 cells' room, by class; larger arrays are the heap's own.
constexpr size_t kBlockCells[] = {4, 8, 16};
constexpr size_t kCellBytes = sizeof(columns::value_type);
// The most each thread keeps.
constexpr size_t kMaxKeptBlockBytes = size_t{512} << 10;

int block_class(size_t bytes) {
  for (int c = 0; c < 3; ++c) {
    if (bytes <= kBlockCells[c] * kCellBytes) return c;
  }
  return -1;
}

// Cell texts kept from destroyed rows, by capacity class: [16, 32), [32, 64), [64, 128),
// [128, 256) bytes.
constexpr int kTextClasses = 4;
constexpr size_t kMaxKeptTexts = 2048;
constexpr size_t kMaxKeptTextBytes = size_t{256} << 10;

int text_class(size_t capacity) {
  if (capacity < 16) return -1;
  const int c = std::bit_width(capacity) - 5;
  return c < kTextClasses ? c : -1;
}

// Texts in raw slots, grown as needed.
struct text_stack {
  std::string* slots;
  size_t size;
  size_t capacity;
};

// What a thread keeps: column blocks (each list linked through the blocks' first bytes) and
// cell texts. Trivially destroyed, so that rows destroyed late in the thread's end still find it.
struct kept_memory {
  void* head[3];
  size_t block_bytes;
  text_stack texts[kTextClasses];
  size_t text_count;
  size_t text_bytes;
  bool armed;   // the reaper is set up
  bool closed;  // the thread is ending: memory goes back to the heap
};
constinit thread_local kept_memory t_kept{};

// Frees what the thread kept when it ends.
struct kept_reaper {
  void arm() {}
  ~kept_reaper() {
    t_kept.closed = true;
    for (void*& head : t_kept.head) {
      while (head != nullptr) {
        void* p = head;
        std::memcpy(&head, p, sizeof head);
        ::operator delete(p);
      }
    }
    t_kept.block_bytes = 0;
    for (text_stack& t : t_kept.texts) {
      for (size_t i = 0; i < t.size; ++i) t.slots[i].~basic_string();
      ::operator delete(t.slots);
      t = text_stack{};
    }
    t_kept.text_count = 0;
    t_kept.text_bytes = 0;
  }
};
thread_local kept_reaper t_reaper;

// False when the thread is ending.
bool arm_reaper() {
  if (t_kept.closed) return false;
  if (!t_kept.armed) {
    t_kept.armed = true;
    t_reaper.arm();
  }
  return true;
}

// Keeps the text's buffer when there is room; the text is left empty then.
void keep_text(std::string& text) noexcept {
  const int c = text_class(text.capacity());
  if (c < 0 || t_kept.text_count == kMaxKeptTexts || t_kept.text_bytes + text.capacity() > kMaxKeptTextBytes) {
    return;
  }
  text_stack& t = t_kept.texts[c];
  if (t.size == t.capacity) {
    if (!arm_reaper()) return;
    const size_t capacity = std::max<size_t>(t.capacity * 2, 64);
    auto* slots = static_cast<std::string*>(::operator new(capacity * sizeof(std::string), std::nothrow));
    if (slots == nullptr) return;
    for (size_t i = 0; i < t.size; ++i) {
      new (&slots[i]) std::string(std::move(t.slots[i]));
      t.slots[i].~basic_string();
    }
    ::operator delete(t.slots);
    t.slots = slots;
    t.capacity = capacity;
  }
  t_kept.text_bytes += text.capacity();
  ++t_kept.text_count;
  new (&t.slots[t.size++]) std::string(std::move(text));
}

}  // namespace

void take_scratch(std::string& buf) noexcept {
  if (!t_scratch_closed) buf.swap(t_scratch.text);
}

void keep_scratch(std::string& text) noexcept {
  if (t_scratch_closed || text.capacity() <= t_scratch.text.capacity() || text.capacity() > kMaxKeptScratch) {
    text.clear();
    return;
  }
  t_scratch.text.swap(text);
  text.clear();
}

void take_text(std::string& text, size_t n) {
  int c = text_class(n);
  if (c < 0) return;
  for (int k = c; k < kTextClasses && k <= c + 1; ++k) {
    text_stack& t = t_kept.texts[k];
    if (t.size == 0 || t.slots[t.size - 1].capacity() < n) continue;
    std::string& top = t.slots[--t.size];
    t_kept.text_bytes -= top.capacity();
    --t_kept.text_count;
    text = std::move(top);
    top.~basic_string();
    return;
  }
}

void columns::keep_texts() noexcept {
  for (value_type& item : items_) {
    // A text in its own small buffer has nothing to keep.
    if (item.second.text.capacity() >= 16) keep_text(item.second.text);
  }
}

void* take_column_block(size_t bytes) {
  const int c = block_class(bytes);
  if (c < 0) return ::operator new(bytes);
  const size_t size = kBlockCells[c] * kCellBytes;
  void* p = t_kept.head[c];
  if (p == nullptr) return ::operator new(size);
#if defined(VBX_TMPL_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(p, size);
#endif
  std::memcpy(&t_kept.head[c], p, sizeof(void*));
  t_kept.block_bytes -= size;
  return p;
}

void give_column_block(void* p, size_t bytes) noexcept {
  const int c = block_class(bytes);
  const size_t size = c < 0 ? 0 : kBlockCells[c] * kCellBytes;
  if (c < 0 || t_kept.block_bytes + size > kMaxKeptBlockBytes || !arm_reaper()) return ::operator delete(p);
  std::memcpy(p, &t_kept.head[c], sizeof(void*));
  t_kept.head[c] = p;
  t_kept.block_bytes += size;
#if defined(VBX_TMPL_ASAN)
  // The link stays readable: the leak checker follows no pointer kept in poisoned bytes.
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(p) + sizeof(void*), size - sizeof(void*));
#endif
}

}  // namespace tmpl
