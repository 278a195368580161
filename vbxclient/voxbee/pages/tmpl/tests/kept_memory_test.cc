#include "vbxclient/voxbee/pages/tmpl/kept_memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vbxclient/voxbee/pages/tmpl/html_template.h"

namespace {

// Runs f on a thread of its own, which starts with nothing kept.
template <class F>
void OnFreshThread(F f) {
  std::thread(f).join();
}

constexpr size_t kCell = sizeof(tmpl::columns::value_type);

TEST(TmplKeptMemoryTest, ColumnBlocksComeBackByClass) {
  struct Case {
    size_t given;  // cells of the block given back
    size_t asked;  // cells asked for next
    bool same;     // the given block serves the ask
  } cases[] = {
      {4, 4, true}, {4, 3, true}, {8, 5, true}, {16, 16, true}, {16, 9, true}, {4, 5, false}, {8, 4, false},
  };
  for (const Case& c : cases) {
    OnFreshThread([&c] {
      void* p = tmpl::take_column_block(c.given * kCell);
      tmpl::give_column_block(p, c.given * kCell);
      void* q = tmpl::take_column_block(c.asked * kCell);
      EXPECT_EQ(p == q, c.same) << c.given << " cells given, " << c.asked << " asked";
      tmpl::give_column_block(q, c.asked * kCell);
    });
  }
}

TEST(TmplKeptMemoryTest, KeptBlocksAreBounded) {
  OnFreshThread([] {
    // Far more blocks than a thread keeps: the last ones given go back to the heap, and every
    // block taken afterwards is whole and writable.
    const size_t size = 16 * kCell;
    std::vector<void*> blocks;
    for (int i = 0; i < 4096; ++i) blocks.push_back(tmpl::take_column_block(size));
    for (void* p : blocks) tmpl::give_column_block(p, size);
    blocks.clear();
    for (int i = 0; i < 4096; ++i) {
      void* p = tmpl::take_column_block(size);
      std::memset(p, 0x5A, size);
      blocks.push_back(p);
    }
    for (void* p : blocks) tmpl::give_column_block(p, size);
  });
}

TEST(TmplKeptMemoryTest, CellTextsReuseKeptBuffersWithRoom) {
  struct Case {
    size_t kept;  // length of the text a destroyed row held
    size_t next;  // length of the next cell's text
    bool reused;  // the kept buffer serves it
  } cases[] = {
      {40, 30, true},    {40, 40, true}, {20, 17, true}, {200, 150, true}, {20, 40, false},  // no room
      {300, 200, false},                                                                     // beyond the kept lengths
  };
  for (const Case& c : cases) {
    OnFreshThread([&c] {
      const char* kept = nullptr;
      {
        tmpl::row r;
        r["a"] = std::string(c.kept, 'k');
        kept = r.cells.begin()->second.text.data();
      }
      tmpl::row r;
      r["b"] = std::string(c.next, 'n');
      const std::string& text = r.cells.begin()->second.text;
      EXPECT_EQ(text, std::string(c.next, 'n'));
      EXPECT_EQ(text.data() == kept, c.reused) << c.kept << " kept, " << c.next << " next";
    });
  }
}

TEST(TmplKeptMemoryTest, ScratchStringServesTheNextWriter) {
  OnFreshThread([] {
    std::string page(100000, 'p');
    const char* buffer = page.data();
    tmpl::keep_scratch(page);
    EXPECT_TRUE(page.empty());
    std::string next;
    tmpl::take_scratch(next);
    EXPECT_EQ(next.data(), buffer);
    EXPECT_GE(next.capacity(), size_t{100000});

    // A smaller buffer does not replace a larger one, nor one of more than a MiB a page.
    std::string larger(200000, 'l');
    const char* kept = larger.data();
    tmpl::keep_scratch(larger);
    std::string smaller(1000, 's');
    tmpl::keep_scratch(smaller);
    std::string huge(size_t{2} << 20, 'h');
    tmpl::keep_scratch(huge);
    EXPECT_TRUE(smaller.empty());
    EXPECT_TRUE(huge.empty());
    std::string again;
    tmpl::take_scratch(again);
    EXPECT_EQ(again.data(), kept);
  });
}

// Rows that outlive the thread's keep (destroyed among the thread's last objects) give their
// memory straight back to the heap; the leak checker of a sanitizer build sees nothing left.
TEST(TmplKeptMemoryTest, RowsDestroyedAtTheThreadsEndGoBackToTheHeap) {
  OnFreshThread([] {
    static thread_local tmpl::loop late;
    for (int i = 0; i < 100; ++i) {
      tmpl::row r;
      r["text"] = std::string(100, 'x');
      late.push_back(std::move(r));
    }
    tmpl::loop early = late;
  });
}

}  // namespace
