// Grammar compiler: lattice shapes of the basic constructs, failures, and random grammars against
// ebnf_lang.py, which reads the grammar syntax on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/fixtures/process.h"
#include "wtk_ebnf.h"

namespace {

using Seqs = std::set<std::vector<std::string>>;

// Gives "" for a node without a word. The name is copied by its stored length, so it need not end
// in a zero byte.
std::string NodeWord(const wtk_lnode* n) {
  auto* w = static_cast<const wtk_lat_word*>(n->info);
  return w ? std::string(w->name->data, static_cast<size_t>(w->name->len)) : "";
}

// The word sequences of up to six words from the first node (the entry) to a node without arcs.
Seqs Accepted(const wtk_lat* lat) {
  Seqs out;
  std::vector<std::string> words;
  // Depth-first walk over the arcs. All calls share the one words vector: a node pushes its word
  // on entry and pops it on exit, so that sibling arcs start from the same prefix.
  std::function<void(const wtk_lnode*, int)> walk = [&](const wtk_lnode* n, int steps) {
    const bool word = n->info != nullptr;
    if (word) words.push_back(NodeWord(n));
    // Two limits, because loops come in two kinds: the word count ends loops that add words, and
    // the step count ends loops through wordless nodes, which would never lengthen the sequence.
    if (words.size() <= 6 && steps < 64) {
      if (!n->foll) out.insert(words);
      for (const wtk_larc* a = n->foll; a; a = a->farc) walk(a->end, steps + 1);
    }
    if (word) words.pop_back();
  };
  walk(&lat->lnodes[0], 0);
  return out;
}

// The set is ordered, so equal sets give equal strings, and a failed comparison prints readable
// text: {a c, b c} becomes "[a c ][b c ]", the empty sequence "[]".
std::string Show(const Seqs& s) {
  std::string out;
  for (const auto& v : s) {
    out += "[";
    for (const auto& w : v) out += w + " ";
    out += "]";
  }
  return out;
}

struct Ebnf : testing::Test {
  void SetUp() override {
    // The error record is passed to the compiler, so it is created first and deleted last.
    info = wtk_errinfo_new();
    e = wtk_ebnf_new(info, nullptr, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
  }
  void TearDown() override {
    wtk_ebnf_delete(e);
    wtk_errinfo_delete(info);
  }
  int Feed(const std::string& g) {
    // Clears the previous error, so that the code and text checked after a feed belong to that
    // feed; tests send many grammars through one compiler.
    wtk_errno_reset(info->err);
    return wtk_ebnf_feed(e, g.data(), static_cast<int>(g.size()));
  }
  std::string Err() const { return std::string(info->err->buf->data, static_cast<size_t>(info->err->buf->pos)); }
  wtk_errinfo* info = nullptr;
  wtk_ebnf* e = nullptr;
};

TEST_F(Ebnf, SequenceIsAChainOfZeroArcs) {
  ASSERT_EQ(Feed("( a b )"), 0);
  const wtk_lat* lat = e->lat;
  // Four nodes: the two words between a wordless entry and a wordless exit.
  ASSERT_EQ(lat->nn, 4);
  ASSERT_EQ(lat->na, 3);
  const wtk_lnode* n = &lat->lnodes[0];
  std::vector<std::string> path;
  while (n) {
    path.push_back(n->info ? NodeWord(n) : "!NULL");
    // Leaves at the exit node, before its missing arc is followed.
    if (!n->foll) break;
    EXPECT_EQ(n->foll->farc, nullptr);
    EXPECT_FLOAT_EQ(n->foll->lmlike, 0.0f);
    n = n->foll->end;
  }
  EXPECT_EQ(path, (std::vector<std::string>{"!NULL", "a", "b", "!NULL"}));
  EXPECT_EQ(lat->lmscale, 0.0f);
  EXPECT_EQ(lat->wdpenalty, 0.0f);
  EXPECT_EQ(lat->prscale, 0.0f);
}

TEST_F(Ebnf, AlternativesShareTheBranchScore) {
  ASSERT_EQ(Feed("( a | b )"), 0);
  const wtk_lnode* enter = &e->lat->lnodes[0];
  EXPECT_EQ(enter->info, nullptr);
  int arcs = 0;
  // Two alternatives get half the probability each: ln(1/2) = -0.693147.
  for (const wtk_larc* a = enter->foll; a; a = a->farc, ++arcs) EXPECT_NEAR(a->lmlike, -0.693147, 1e-6);
  EXPECT_EQ(arcs, 2);
}

TEST_F(Ebnf, ConstructsAcceptTheirSequences) {
  struct Case {
    const char* grammar;
    Seqs seqs;
  } cases[] = {
      {"$x = a | b ; ( $x c )", {{"a", "c"}, {"b", "c"}}},
      {"( [ a ] b )", {{"b"}, {"a", "b"}}},
      {"( { a } )", {{}, {"a"}, {"a", "a"}, {"a", "a", "a"}, {"a", "a", "a", "a"}, {"a", "a", "a", "a", "a"},
                     {"a", "a", "a", "a", "a", "a"}}},
      {"( < a > b )", {{"a", "b"}, {"a", "a", "b"}, {"a", "a", "a", "b"}, {"a", "a", "a", "a", "b"},
                       {"a", "a", "a", "a", "a", "b"}}},
      {"( a % out b )", {{"a", "b"}}},
      {"( a %% b )", {{"a", "b"}}},
      {"$x = $y c ; $y = a ; ( $x | \\( )", {{"a", "c"}, {"("}}},  // a later definition, an escaped delimiter
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Feed(c.grammar), 0) << c.grammar << " " << Err();
    // Repetitions have no longest sequence, so the expected sets stop at six words as Accepted
    // does: < a > b is listed with at most five a's before the b.
    EXPECT_EQ(Show(Accepted(e->lat)), Show(c.seqs)) << c.grammar;
  }
}

TEST_F(Ebnf, BadGrammarsFailWithoutALattice) {
  const char* cases[] = {
      "( $y )",                  // no definition
      "( a b",                   // a word runs into the end
      "( a ) b",                 // text after the main expression
      "a b",                     // no parentheses
      "( a / b )",               // "/" is no token
      "( << a >> )",             // << starts no item
      "( )",                     // empty sequence
      "$x = a ( $x )",           // definition without ";"
      "$x = a $x | b ; ( $x )",  // refers to itself
      "$x = $y ; $y = c $x ; ( a $x )",
  };
  for (const char* g : cases) {
    EXPECT_EQ(Feed(g), -1) << g;
    EXPECT_EQ(e->lat, nullptr) << g;
    EXPECT_EQ(info->err->no, WTK_EBNF_ERR) << g;
    EXPECT_EQ(Err(), "build network failed.") << g;
  }
  // The parentheses balance, so the depth alone makes this grammar fail.
  std::string deep(WTK_EBNF_MAX_NEST + 5, '(');
  EXPECT_EQ(Feed(deep + " a " + std::string(WTK_EBNF_MAX_NEST + 5, ')')), -1);
  // Still usable after failures.
  ASSERT_EQ(Feed("( a )"), 0);
  EXPECT_EQ(Show(Accepted(e->lat)), Show({{"a"}}));
}

// Builds the name from pointer and length. One static word stands for each known name, with its
// fields left unset: the test needs only a non-null answer.
void* LookUp(void* data, const char* name, int len) {
  auto* known = static_cast<std::set<std::string>*>(data);
  static wtk_lat_word word;
  return known->count(std::string(name, static_cast<size_t>(len))) ? &word : nullptr;
}

TEST(EbnfWords, UnknownWordIsReportedByName) {
  // The grammar's syntax is right, so the unknown word alone fails it, with an error code other
  // than the one for bad syntax.
  std::set<std::string> known{"a"};
  wtk_errinfo* info = wtk_errinfo_new();
  wtk_ebnf* e = wtk_ebnf_new(info, nullptr, LookUp, &known);
  const std::string g = "( a | zebra )";
  EXPECT_EQ(wtk_ebnf_feed(e, g.data(), static_cast<int>(g.size())), -1);
  EXPECT_EQ(e->lat, nullptr);
  EXPECT_EQ(info->err->no, WTK_EBNF_WORD_ERR);
  EXPECT_EQ(std::string(info->err->buf->data, static_cast<size_t>(info->err->buf->pos)), "zebra not exist.");
  wtk_ebnf_delete(e);
  wtk_errinfo_delete(info);
}

// The script prints a "G " line with the grammar, one "S" line for each sequence and an "E" line
// that closes the grammar and starts the comparison.
TEST_F(Ebnf, RandomGrammarsMatchTheEnumerator) {
  std::string out;
  vbx_fixtures::RunOptions options;
  options.output = &out;
  ASSERT_EQ(vbx_fixtures::RunPython(std::string(VBX_SOURCE_DIR) + "/sonalo/native/rec/tests/ebnf_lang.py",
                                    {"random", "44", "300"}, options),
            0);
  std::istringstream in(out);
  std::string line, grammar;
  Seqs expected;
  int grammars = 0;
  while (std::getline(in, line)) {
    if (line.rfind("G ", 0) == 0) {
      grammar = line.substr(2);
      expected.clear();
    } else if (line.rfind("S", 0) == 0) {
      // A bare "S" yields no words, which enters the empty sequence into the set.
      std::istringstream words(line.substr(1));
      std::vector<std::string> seq;
      for (std::string w; words >> w;) seq.push_back(w);
      expected.insert(seq);
    } else if (line == "E") {
      ++grammars;
      ASSERT_EQ(Feed(grammar), 0) << grammar << " " << Err();
      ASSERT_EQ(Show(Accepted(e->lat)), Show(expected)) << grammar;
    }
  }
  // Without this count the test would pass on output that holds no complete grammar.
  EXPECT_EQ(grammars, 300);
}

}  // namespace
