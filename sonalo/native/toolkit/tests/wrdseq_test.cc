// Word-sequence alignment: costs and operations in reading order.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "wtk_wrdseq.h"

namespace {

// Each layer points into the one before: ptrs into strings, strings into the characters of texts.
// That is why three separate loops fill them; a vector still growing could move its elements and
// leave the pointers dangling. Copying a Words would leave the copy pointing at the original.
struct Words {
  explicit Words(const std::string& text) {
    std::istringstream in(text);
    for (std::string w; in >> w;) texts.push_back(w);
    for (std::string& t : texts) strings.push_back({t.data(), static_cast<int>(t.size())});
    for (wtk_string& s : strings) ptrs.push_back(&s);
  }
  std::vector<std::string> texts;
  std::vector<wtk_string> strings;
  std::vector<wtk_string*> ptrs;
  int n() const { return static_cast<int>(ptrs.size()); }
};

TEST(WrdSeq, Alignments) {
  // The cost index equals the operation number: 1 inserts, 2 deletes, 3 substitutes, 4 transposes,
  // and 5 ends the list.
  const float trans[5] = {0, 10, 10, 10000, 1};
  const float sub[5] = {0, 10, 10, 5, -1};
  struct Case {
    std::string ref, rec;
    const float* cost;
    float want;
    std::vector<int> ops;
  } cases[] = {
      {"a b c", "a b c", nullptr, 0, {0, 0, 0, 5}},
      {"a b c", "a x c", nullptr, 20, {0, 1, 2, 0, 5}},
      {"a b c", "", nullptr, 30, {2, 2, 2, 5}},
      {"", "a b", nullptr, 20, {1, 1, 5}},
      {"w1 w2 w3 w4", "w1 w2 w4 w3", trans, 1, {0, 0, 4, 5}},
      {"w1 w2 w3", "w2 w1 w3", trans, 20, {1, 0, 2, 0, 5}},  // positions 1 and 2 never transpose
      {"a b c", "a x c", sub, 5, {0, 3, 0, 5}},
  };
  for (const Case& c : cases) {
    Words a(c.ref), b(c.rec);
    // The longest path uses one operation per word plus the end mark.
    std::vector<int> ops(a.n() + b.n() + 1, -7);
    EXPECT_FLOAT_EQ(wtk_wrdseq_align(a.ptrs.data(), a.n(), b.ptrs.data(), b.n(), c.cost, ops.data()), c.want) << c.ref << "/" << c.rec;
    ops.resize(c.ops.size());
    EXPECT_EQ(ops, c.ops) << c.ref << "/" << c.rec;
  }
}

TEST(WrdSeq, ExtraInsertionCosts) {
  Words a("a c"), b("a x c");
  const float x[3] = {0, 7, 0};
  std::vector<int> ops(6);
  // 17 is 10 for inserting x plus its own extra cost of 7, taken from the same position in the
  // array.
  EXPECT_FLOAT_EQ(wtk_wrdseq_align2(a.ptrs.data(), 2, b.ptrs.data(), 3, x, nullptr, ops.data()), 17);
  EXPECT_EQ(std::vector<int>(ops.begin(), ops.begin() + 4), (std::vector<int>{0, 1, 0, 5}));
  // One side empty: no extra costs.
  EXPECT_FLOAT_EQ(wtk_wrdseq_align2(a.ptrs.data(), 0, b.ptrs.data(), 3, x, nullptr, nullptr), 30);
}

}  // namespace
