// Byte buffers, arrays, queues, rings, hash tables, sorting and the error record.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/util/tests/comma_locale.h"
#include "wtk_container.h"
#include "wtk_errno.h"
#include "wtk_source.h"
#include "wtk_util.h"

namespace {

TEST(Strbuf, Growth) {
  wtk_strbuf* b = wtk_strbuf_new(10, 1);
  for (int i = 0; i < 10; ++i) wtk_strbuf_push_c(b, 'x');
  // Ten bytes fill the buffer exactly without growing it. The eleventh doubles it from 10 to 20,
  // which is growth rate 1.
  EXPECT_EQ(b->length, 10);
  wtk_strbuf_push_c(b, 'y');
  EXPECT_EQ(b->length, 20);
  wtk_strbuf_delete(b);
  b = wtk_strbuf_new(10, 1);
  std::string hundred(100, 'z');
  wtk_strbuf_push(b, hundred.data(), 100);
  // Doubling to 20 would not hold 100 bytes, so the buffer grows to the size needed.
  EXPECT_EQ(b->length, 100);
  wtk_strbuf_push_front(b, "ab", 2);
  EXPECT_EQ(std::string(b->data, 3), "abz");
  wtk_strbuf_reset(b);
  // After the reset, writing starts at the front again, so nothing of the earlier text shows in
  // the result.
  wtk_strbuf_push_f(b, "%d-%s", 7, "q");
  EXPECT_EQ(std::string(b->data, b->pos), "7-q");
  // The memory count goes by capacity, not by the number of bytes in use.
  EXPECT_EQ(wtk_strbuf_bytes(b), static_cast<size_t>(b->length) + sizeof(wtk_strbuf));
  wtk_strbuf_delete(b);
}

// Texts and files the toolkit writes keep a decimal point under a locale with a decimal comma.
TEST(Strbuf, NumbersInTheCLocale) {
  vbx_fixtures::TempDir temp("sonalo_numbers");
  // The result is kept and asserted further down. An assertion that returned here would leave the
  // process in the comma locale for the tests that follow.
  const bool comma = UseCommaLocale(temp.path());
  wtk_strbuf* b = wtk_strbuf_new(16, 1);
  wtk_strbuf_push_f(b, "%.3f %f", 2.5, -0.25);
  const std::string pushed(b->data, static_cast<size_t>(b->pos));
  wtk_strbuf_delete(b);
  float values[] = {1.5f, -2.25f};
  FILE* f = tmpfile();
  // If no temporary file could be made, -1 stands in and fails the check below once the locale is
  // restored.
  const int written = f ? wtk_file_write_float(f, values, 2, 0, 0) : -1;
  std::string file(64, '\0');
  if (f) {
    // A stream that was written has to be repositioned before it is read.
    rewind(f);
    file.resize(fread(file.data(), 1, file.size(), f));
    fclose(f);
  }
  char now[64];
  const int now_len = wtk_time_str2(now, sizeof now);
  // Everything that formats numbers is done by now, so the checks themselves run in the normal
  // locale.
  RestoreCLocale();
  ASSERT_TRUE(comma) << "localedef could not make a decimal-comma locale";
  EXPECT_EQ(pushed, "2.500 -0.250000");
  EXPECT_EQ(written, 0);
  EXPECT_EQ(file, " 1.500000e+00 -2.250000e+00");
  ASSERT_GT(now_len, 4);
  // The text depends on the clock, so the test can check just that it has some length and holds no
  // comma.
  EXPECT_EQ(std::string(now, static_cast<size_t>(now_len)).find(','), std::string::npos) << now;
}

TEST(Array, GrowsInPlaceOrMoves) {
  wtk_heap* heap = wtk_heap_new(4096);
  wtk_array* a = wtk_array_new(heap, 2, sizeof(int));
  void* slots = a->slot;
  // Nothing was allocated after a's slots, so they can be extended where they are: 2 + 3 gives 5
  // and the address stays.
  wtk_array_push_n(a, 3);
  EXPECT_EQ(a->slot_alloc, 5);
  EXPECT_EQ(a->slot, slots);
  wtk_array* b = wtk_array_new(heap, 2, sizeof(int));
  // This byte lies right behind b's slots and blocks growth in place, so the next growth has to
  // move them.
  wtk_heap_malloc(heap, 1);
  static_cast<int*>(wtk_array_push(b))[0] = 42;
  wtk_array_push_n(b, 3);
  EXPECT_EQ(b->slot_alloc, 6);
  // The value written before the move was copied along. Pointers to slots taken before a push may
  // be stale after it.
  EXPECT_EQ(static_cast<int*>(b->slot)[0], 42);
  EXPECT_EQ(b->nslot, 4);
  wtk_heap_delete(heap);
}

// The links are embedded in Node, and wtk_data_of gets from a link back to its node. The cases are
// those where list code tends to slip: an empty queue, a single element, both ends, and
// neighbours.
TEST(Queue, EdgeCases) {
  struct Node {
    int v;
    wtk_queue_node q;
  } n[4] = {{1, {}}, {2, {}}, {3, {}}, {4, {}}};
  wtk_queue q;
  wtk_queue_init(&q);
  EXPECT_EQ(wtk_queue_pop(&q), nullptr);
  wtk_queue_push(&q, &n[0].q);
  // Removing the sole element has to clear both ends, or last would still point at a node that
  // left the queue.
  wtk_queue_remove(&q, &n[0].q);
  EXPECT_EQ(q.first, nullptr);
  EXPECT_EQ(q.last, nullptr);
  EXPECT_EQ(q.length, 0);
  auto values = [&q] {
    std::vector<int> v;
    for (wtk_queue_node* x = q.first; x; x = x->next) v.push_back(wtk_data_of(x, Node, q)->v);
    return v;
  };
  // Calls every pair equal. Inserting 1, 2, 3, 4 keeps that order, so equal elements go behind
  // those already there.
  auto never = [](wtk_queue_node*, wtk_queue_node*) { return 0; };
  for (auto& x : n) wtk_queue_insert_sorted(&q, &x.q, never);
  EXPECT_EQ(values(), (std::vector<int>{1, 2, 3, 4}));
  // Swaps the two ends, so first and last have to change as well: 1 2 3 4 becomes 4 2 3 1.
  wtk_queue_swap(&q, &n[0].q, &n[3].q);
  EXPECT_EQ(values(), (std::vector<int>{4, 2, 3, 1}));
  // The two are neighbours and are passed in reverse order, the later one first. Their links point
  // at each other, which a plain exchange of links would get wrong.
  wtk_queue_swap(&q, &n[2].q, &n[1].q);
  EXPECT_EQ(values(), (std::vector<int>{4, 3, 2, 1}));
  // Positions count from 0: in 4 3 2 1, position 2 holds 2, and position 4 is past the end.
  EXPECT_EQ(wtk_data_of(wtk_queue_peek(&q, 2), Node, q)->v, 2);
  EXPECT_EQ(wtk_queue_peek(&q, 4), nullptr);
  EXPECT_EQ(wtk_queue_check(&q), 0);
  // A broken count is reported, and the process goes on.
  q.length = 7;
  testing::internal::CaptureStdout();
  EXPECT_EQ(wtk_queue_check(&q), -1);
  // The output is the counted number of elements followed by the stored one.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "4=7\n");
}

TEST(Robin, Fill) {
  wtk_robin* r = wtk_robin_new(5);
  int a = 1, b = 2;
  wtk_robin_push(r, &a);
  wtk_robin_push(r, &b);
  void* out[5];
  // Two entries have to fill five places. With 0 the oldest is repeated in front, and the return
  // value points at the first genuine entry, out + 3.
  void** first = wtk_robin_fill(r, out, 0);
  EXPECT_EQ(std::vector<void*>(out, out + 5), (std::vector<void*>{&a, &a, &a, &a, &b}));
  EXPECT_EQ(first, out + 3);
  // With 1 the newest is repeated behind instead, so the genuine entries start at out.
  first = wtk_robin_fill(r, out, 1);
  EXPECT_EQ(std::vector<void*>(out, out + 5), (std::vector<void*>{&a, &b, &b, &b, &b}));
  EXPECT_EQ(first, out);
  // Filling removed nothing: the oldest entry is still there to pop.
  EXPECT_EQ(wtk_robin_pop(r), &a);
  wtk_robin_delete(r);
}

TEST(StrHash, FindAndFindFast) {
  wtk_str_hash* h = wtk_str_hash_new(1);  // one slot: every key lands there
  int v = 5;
  wtk_str_hash_add(h, "key", 3, &v);
  // find_fast does not compare keys: it returns what the slot holds first, here the value of
  // another key. It suits only callers who know the key is present and alone in its slot.
  EXPECT_EQ(wtk_str_hash_find_fast(h, "other", 5), &v);
  EXPECT_EQ(wtk_str_hash_find(h, "other", 5), nullptr);
  EXPECT_EQ(wtk_str_hash_find(h, "key", 3), &v);
  int w = 6;
  wtk_str_hash_add2(h, "other", 5, &w);
  // The newer entry is now first in the slot's chain.
  EXPECT_EQ(wtk_str_hash_find_fast(h, "other", 5), &w);
  EXPECT_EQ(wtk_str_hash_elems(h), 2);
  EXPECT_NE(wtk_str_hash_remove(h, "key", 3), nullptr);
  EXPECT_EQ(wtk_str_hash_find(h, "key", 3), nullptr);
  EXPECT_EQ(wtk_str_hash_bytes(h), wtk_heap_bytes(h->heap) + sizeof(void*) + sizeof(wtk_str_hash));
  wtk_str_hash_delete(h);
  // The hash multiplies by 33 and adds the next byte: 97 * 33 + 98 = 3299, which is slot 299 of
  // 1000.
  EXPECT_EQ(wtk_str_hash_index("ab", 2, 1000), static_cast<unsigned>(('a' * 33 + 'b') % 1000));
}

// The sign of the result gives the order. FindInt below works the same way but takes the key
// first.
float CmpInt(void*, void* a, void* b) { return static_cast<float>(*static_cast<int*>(a) - *static_cast<int*>(b)); }
int FindInt(void* key, void* e) { return *static_cast<int*>(key) - *static_cast<int*>(e); }

TEST(Sort, QsortAndBinarySearch) {
  std::vector<int> v = {5, 3, 9, 1, 3, 7, 0, 8, 2};
  wtk_qsort(v.data(), static_cast<int>(v.size()), sizeof(int), CmpInt, nullptr);
  EXPECT_EQ(v, (std::vector<int>{0, 1, 2, 3, 3, 5, 7, 8, 9}));
  for (int key : {0, 1, 2, 3, 5, 7, 8, 9}) {
    // The search takes the addresses of the first and the last element, both included, hence
    // back() and not end(). 3 occurs twice, and the value check accepts either one.
    int* got = static_cast<int*>(wtk_binary_search(&v.front(), &v.back(), sizeof(int), FindInt, &key));
    ASSERT_NE(got, nullptr) << key;
    EXPECT_EQ(*got, key);
  }
  // Misses below the range, in the gaps at 4 and 6, and above it.
  for (int key : {-1, 4, 6, 10}) EXPECT_EQ(wtk_binary_search(&v.front(), &v.back(), sizeof(int), FindInt, &key), nullptr);
}

// A null text asks for the standard message of the code. Unknown codes such as 12345 share a
// general message, 0 gives an empty one, and a text passed in replaces the standard one.
TEST(Errno, StandardMessages) {
  struct Case {
    int code;
    const char* text;
    std::string msg;
  } cases[] = {{20002, nullptr, "execute disorder!"}, {12345, nullptr, "eval internal error!"},
               {0, nullptr, ""},                       {20002, "own text", "own text"},
               {50004, nullptr, "res cfg in invalid!"}};
  wtk_errno* e = wtk_errno_new();
  for (const Case& c : cases) {
    wtk_errno_set(e, c.code, c.text, c.text ? static_cast<int>(strlen(c.text)) : 0);
    EXPECT_EQ(e->no, c.code);
    EXPECT_EQ(std::string(e->buf->data, e->buf->pos), c.msg) << c.code;
  }
  // The pieces are joined in order, and the closing nullptr ends the list, so it must not be left
  // out.
  wtk_errno_set_string(e, 30001, "a", "bc", "d", nullptr);
  EXPECT_EQ(std::string(e->buf->data, e->buf->pos), "abcd");
  testing::internal::CaptureStdout();
  wtk_errno_print(e);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "30001:\tabcd\n");
  wtk_errno_delete(e);
  wtk_errinfo* info = wtk_errinfo_new();
  wtk_errno_set(info->err, 20002, nullptr, 0);
  wtk_errno_set(info->tip, 1, "tip", 3);
  // One reset clears both records, the error and the tip.
  wtk_errinfo_reset(info);
  EXPECT_EQ(info->err->no, 0);
  EXPECT_EQ(info->tip->buf->pos, 0);
  wtk_errinfo_delete(info);
}

}  // namespace
