// Block heap, element pool and free-list pool.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "snl_mem.h"
#include "wtk_alloc.h"
#include "wtk_str.h"

namespace {

// Checks the heap's accounting through three states: one partly used block, a request too big for
// a block, and a reset. The byte totals count block headers as well as payload, which is why
// one_block adds sizeof(wtk_heap_block) to 4096.
TEST(Heap, BlockAndLargeRequests) {
  wtk_heap* heap = wtk_heap_new(4096);
  const size_t one_block = 4096 + sizeof(wtk_heap_block);
  EXPECT_EQ(wtk_heap_bytes(heap), one_block);
  // 4095 of the 4096 bytes still fit the first block, so the total stays at one block and the
  // large list stays empty.
  char* a = static_cast<char*>(wtk_heap_malloc(heap, 4095));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(heap->large, nullptr);
  EXPECT_EQ(wtk_heap_bytes(heap), one_block);
  // 5000 bytes exceed the block size, so the request goes to the large list with its exact size.
  // At most one byte is left in the first block, too little for the list record.
  char* b = static_cast<char*>(wtk_heap_malloc(heap, 5000));
  ASSERT_NE(b, nullptr);
  ASSERT_NE(heap->large, nullptr);
  EXPECT_EQ(heap->large->size, 5000u);
  memset(b, 1, 5000);
  // The large record itself came from a second block.
  EXPECT_EQ(wtk_heap_bytes(heap), 5000 + 2 * one_block);
  // A reset drops the large request and the second block but keeps the first and rewinds it, so
  // the next request gets the address a had. Pointers handed out earlier must not be used after
  // this.
  wtk_heap_reset(heap);
  EXPECT_EQ(wtk_heap_bytes(heap), one_block);
  EXPECT_EQ(wtk_heap_malloc(heap, 10), static_cast<void*>(a));
  wtk_heap_delete(heap);
}

// The distance between two one-byte requests shows the rounding: alignment 8 puts q 8 bytes after
// p, and 0 behaves like 1, packing them side by side.
TEST(Heap, AlignmentSpacing) {
  struct Case {
    size_t align;
    ptrdiff_t step;
  } cases[] = {{4, 4}, {1, 1}, {8, 8}, {0, 1}};
  for (const Case& c : cases) {
    wtk_heap* heap = wtk_heap_new2(4096, c.align);
    char* p = static_cast<char*>(wtk_heap_malloc(heap, 1));
    char* q = static_cast<char*>(wtk_heap_malloc(heap, 1));
    EXPECT_EQ(q - p, c.step) << c.align;
    wtk_heap_delete(heap);
  }
  // The default serves records with pointers and doubles.
  wtk_heap* heap = wtk_heap_new(4096);
  // This single byte moves the heap's position off a pointer boundary. Without it the next address
  // could be aligned by luck.
  wtk_heap_malloc(heap, 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wtk_heap_malloc(heap, 8)) % alignof(void*), 0u);
  wtk_heap_delete(heap);
}

TEST(Heap, Duplicates) {
  wtk_heap* heap = wtk_heap_new(256);
  wtk_string* s = wtk_heap_dup_string(heap, "abc", 3);
  ASSERT_EQ(s->len, 3);
  // Header and bytes share one allocation, with the text directly behind the struct.
  EXPECT_EQ(s->data, reinterpret_cast<char*>(s + 1));
  EXPECT_EQ(std::string(s->data, 3), "abc");
  // Length 0 gives null rather than an empty string, so callers have to handle null. The next line
  // shows that a shorter length cuts the text and terminates it.
  EXPECT_EQ(wtk_heap_dup_str(heap, "x", 0), nullptr);
  EXPECT_STREQ(wtk_heap_dup_str(heap, "xyz", 2), "xy");
  EXPECT_STREQ(wtk_heap_dup_cstr(heap, "hello"), "hello");
  wtk_heap_delete(heap);
}

// Block sizes double from 100 to 200 and 400; 800 would be next, but the maximum of 512 holds from
// there on.
TEST(BitHeap, BlocksGrowAndClamp) {
  wtk_bit_heap* pool = wtk_bit_heap_new(16, 100, 512, 1.0f);
  std::vector<int> sizes;
  std::vector<void*> elems;
  // The loop count is the sum of the five expected blocks, so the last request takes the last
  // element and no sixth block appears.
  for (int i = 0; i < 100 + 200 + 400 + 512 + 512; ++i) {
    int before = pool->total;
    void* e = wtk_bit_heap_malloc(pool);
    ASSERT_NE(e, nullptr);
    elems.push_back(e);
    if (pool->total != before) sizes.push_back(pool->total - before);
  }
  EXPECT_EQ(sizes, (std::vector<int>{100, 200, 400, 512, 512}));
  EXPECT_EQ(std::set<void*>(elems.begin(), elems.end()).size(), elems.size());
  EXPECT_TRUE(wtk_bit_heap_is_valid(pool));
  size_t expect = sizeof(wtk_bit_heap);
  // A block costs its elements, one bit per element rounded up to whole bytes, and a header. For n
  // = 100 that is 1600 + 13 bytes plus the header.
  for (int n : sizes) expect += n * 16 + (n + 7) / 8 + sizeof(wtk_bit_block);
  EXPECT_EQ(wtk_bit_heap_bytes(pool), expect);
  wtk_bit_heap_delete(pool);
}

TEST(BitHeap, FreeReleasesBlocksAndReusesLowest) {
  wtk_bit_heap* pool = wtk_bit_heap_new(8, 10, 10, 0);
  std::vector<void*> first;
  for (int i = 0; i < 10; ++i) first.push_back(wtk_bit_heap_malloc(pool));
  // Lower index freed: it comes back next.
  EXPECT_EQ(wtk_bit_heap_free(pool, first[7]), 0);
  // Element 7 was freed before 3, yet 3 is handed out first: the choice follows the index in the
  // block, not the order of the frees.
  EXPECT_EQ(wtk_bit_heap_free(pool, first[3]), 0);
  EXPECT_EQ(wtk_bit_heap_malloc(pool), first[3]);
  EXPECT_EQ(wtk_bit_heap_malloc(pool), first[7]);
  EXPECT_EQ(pool->total, 10);
  void* second = wtk_bit_heap_malloc(pool);  // a second block
  EXPECT_EQ(pool->total, 20);
  int outside = 0;
  // An address that lies in no block is refused with -1 instead of changing a bit map.
  EXPECT_EQ(wtk_bit_heap_free(pool, &outside), -1);
  // Freeing every element of a block releases it.
  for (void* e : first) EXPECT_EQ(wtk_bit_heap_free(pool, e), 0);
  EXPECT_EQ(pool->total, 10);
  // The last element takes the last block with it. The pool is then empty but still valid.
  EXPECT_EQ(wtk_bit_heap_free(pool, second), 0);
  EXPECT_EQ(pool->total, 0);
  EXPECT_EQ(pool->blocks, nullptr);
  EXPECT_TRUE(wtk_bit_heap_is_valid(pool));
  wtk_bit_heap_delete(pool);
}

// Three elements use three bits of a map byte, leaving five spare. If those counted as free
// elements, nine requests would not need three blocks and the total would stay below 9.
TEST(BitHeap, OddCountNeverHandsOutPaddingBits) {
  wtk_bit_heap* pool = wtk_bit_heap_new(4, 3, 3, 0);
  std::set<void*> seen;
  for (int i = 0; i < 9; ++i) seen.insert(wtk_bit_heap_malloc(pool));
  EXPECT_EQ(seen.size(), 9u);
  EXPECT_EQ(pool->total, 9);
  wtk_bit_heap_delete(pool);
}

TEST(BitHeap, ElementsKeepTheAlignmentOfTheirRecords) {
  struct Row {
    size_t size;
    int count;
  };
  // Counts whose bit maps end on odd byte offsets.
  for (const Row& r : {Row{8, 3}, Row{16, 10}, Row{24, 170}, Row{40, 17}}) {
    wtk_bit_heap* pool = wtk_bit_heap_new(r.size, r.count, r.count, 0);
    // One request more than a block holds, so the first element of a second block is checked too.
    for (int i = 0; i < r.count + 1; ++i) {
      void* e = wtk_bit_heap_malloc(pool);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % alignof(double), 0u) << r.size << " " << r.count << " " << i;
    }
    wtk_bit_heap_delete(pool);
  }
}

// The link sits inside the object, behind id, so the hoard has to be told its offset to get from
// one to the other.
struct Obj {
  int id;
  wtk_hoard_link link;
};
// The two callbacks count here. The counters are global, so a test using them has to zero them
// first.
int g_deleted = 0;
int g_created = 0;
void* NewObj(void*) {
  Obj* o = new Obj();
  o->id = ++g_created;
  return o;
}
int DeleteObj(void* e) {
  ++g_deleted;
  delete static_cast<Obj*>(e);
  return 0;
}

TEST(Hoard, KeepsAtMostMaxFree) {
  g_deleted = g_created = 0;
  wtk_hoard h;
  wtk_hoard_init(&h, offsetof(Obj, link), 2, NewObj, DeleteObj, nullptr);
  void* a = wtk_hoard_pop(&h);
  void* b = wtk_hoard_pop(&h);
  void* c = wtk_hoard_pop(&h);
  EXPECT_EQ(h.nuse, 3);
  wtk_hoard_push(&h, a);
  wtk_hoard_push(&h, b);
  EXPECT_EQ(g_deleted, 0);
  // The free list already holds its maximum of two, so c is deleted instead of kept.
  wtk_hoard_push(&h, c);  // two already free
  EXPECT_EQ(g_deleted, 1);
  EXPECT_EQ(h.nfree, 2);
  EXPECT_EQ(wtk_hoard_pop(&h), b);  // last pushed comes first
  EXPECT_EQ(g_created, 3);
  // This pop takes a, the last free object; the next one finds the list empty and calls NewObj,
  // which raises the count to 4.
  wtk_hoard_pop(&h);
  wtk_hoard_pop(&h);
  EXPECT_EQ(g_created, 4);
  // Three objects are in use here. Reuse takes them all back, keeps two and deletes one, and the
  // clean below deletes those two, so deletions end equal to creations.
  wtk_hoard_reuse(&h);
  EXPECT_EQ(h.nuse, 0);
  EXPECT_EQ(h.nfree, 2);
  EXPECT_EQ(g_deleted, 2);
  wtk_hoard_clean(&h);
  EXPECT_EQ(g_deleted, 4);
}

TEST(Alloc, RefusedAllocationReturnsNull) {
  // With 1, one more allocation succeeds and the one after it is refused.
  snl_mem_fail_thread_alloc(1);
  void* ok = wtk_malloc(8);
  void* refused = wtk_malloc(8);
  EXPECT_NE(ok, nullptr);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(snl_mem_fail_thread_alloc(-1), -1);
  wtk_free(ok);
  // A heap whose block is refused is not made.
  snl_mem_fail_thread_alloc(1);
  EXPECT_EQ(wtk_heap_new(64), nullptr);
  // Sets the value back to -1, so that tests running later on this thread are not refused memory.
  snl_mem_fail_thread_alloc(-1);
}

}  // namespace
