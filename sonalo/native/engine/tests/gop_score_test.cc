// Competitor-scheme phone scores: span Viterbi against the token-passing decoder, competitor GOP
// with context models and validity, map-table scores by typeThres.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sonalo/native/engine/tests/vectors_fixture.h"
#include "sonalo/native/rec/tests/rec_fixture.h"
#include "wtk_gop_score.h"

namespace {

using rec_test::Frames;

using native_test::Str;
using native_test::Vectors;

const native_resources::MmfSpec& Spec() {
  static const auto spec = rec_test::ModelSpec({{"sil"}, {"aa"}, {"b"}, {"sil-b+sil", 2}, {"fil"}});
  return spec;
}

TEST(GopSpan, MatchesTheDecoderOnOneModel) {
  rec_test::Recogniser r(Spec(), {{"w", "aa"}});
  wtk_lat* net = r.Expand(rec_test::ChainSlf({"w"}));
  ASSERT_NE(net, nullptr);
  rec_test::Decoder d(r);
  wtk_hmm* aa = r.Hmm("aa");
  for (const Frames& frames : {rec_test::MeanFrames(Spec(), {"aa"}, 1), rec_test::MeanFrames(Spec(), {"aa"}, 3),
                               rec_test::MeanFrames(Spec(), {"b", "aa"}, 2)}) {
    ASSERT_NE(d.Decode(net, frames), nullptr);
    Vectors v(frames);
    EXPECT_NEAR(wtk_gop_span_score(r.set, aa, v.v.data(), 0, static_cast<int>(frames.size())), rec_test::EndLike(net),
                1e-3);
  }
  // Fewer frames than emitting states: nothing reaches the exit.
  Vectors two(rec_test::MeanFrames(Spec(), {"aa"}, 1));
  EXPECT_EQ(wtk_gop_span_score(r.set, aa, two.v.data(), 0, 2), WTK_LOG_ZERO);
  EXPECT_EQ(wtk_gop_span_score(r.set, aa, two.v.data(), 1, 1), WTK_LOG_ZERO);
}

struct GopCompetitor : testing::Test {
  rec_test::Recogniser r{Spec()};
  wtk_gop_replace* table = wtk_gop_replace_new();
  void SetUp() override {
    native_test::StrSource s("aa b sil\nb aa fil\nfil sil\nsp\nx nomodel\n");
    ASSERT_EQ(wtk_gop_replace_load(table, &s.src), 0);
  }
  void TearDown() override { wtk_gop_replace_delete(table); }
  wtk_gop_replace_line* Line(const char* p) { return wtk_gop_replace_find(table, p, static_cast<int>(strlen(p))); }
  double Span(const char* model, Vectors& v, int b, int e) {
    return wtk_gop_span_score(r.set, r.Hmm(model), v.v.data(), b, e);
  }
};

TEST_F(GopCompetitor, LogAddedCompetitorsPerFrame) {
  Vectors v(rec_test::MeanFrames(Spec(), {"b"}, 2));  // "aa" aligned where "b" was said
  wtk_string sil = Str("sil");
  const int D = 6;
  const double x = Span("aa", v, 0, D);
  // "b" between two silences is scored with its context model.
  const double sb = Span("sil-b+sil", v, 0, D), ssil = Span("sil", v, 0, D);
  ASSERT_NE(sb, Span("b", v, 0, D));
  const double hi = std::max(sb, ssil) / D, lo = std::min(sb, ssil) / D;
  const double expected = x / D - (hi + std::log1p(std::exp(lo - hi)));
  wtk_gop_value g = wtk_gop_competitor_gop(r.set, v.v.data(), 0, D, x, &sil, &sil, Line("aa"), 0);
  EXPECT_NEAR(g.gop, std::max(expected, -10.0), 1e-6);
  EXPECT_EQ(g.scored, 2);
  EXPECT_EQ(g.valid, 1);
  // Far below its competitors the GOP stops at -10.
  EXPECT_EQ(wtk_gop_competitor_gop(r.set, v.v.data(), 0, D, -1e7, &sil, &sil, Line("aa"), 0).gop, -10.0);
}

TEST_F(GopCompetitor, ValidityRules) {
  wtk_string sil = Str("sil");
  // On silence frames the best competitor of "fil" is "sil": invalid in a sentence result.
  Vectors quiet(rec_test::MeanFrames(Spec(), {"sil"}, 2));
  const double own = Span("fil", quiet, 0, 6);
  EXPECT_EQ(wtk_gop_competitor_gop(r.set, quiet.v.data(), 0, 6, own, &sil, &sil, Line("fil"), 0).valid, 0);
  // The choice rule ignores "sil" and "fil" but not a word phone scoring above the phone's own.
  EXPECT_EQ(wtk_gop_competitor_gop(r.set, quiet.v.data(), 0, 6, own, &sil, &sil, Line("fil"), 1).valid, 1);
  Vectors said_aa(rec_test::MeanFrames(Spec(), {"aa"}, 2));
  const double b_own = Span("b", said_aa, 0, 6);
  EXPECT_EQ(wtk_gop_competitor_gop(r.set, said_aa.v.data(), 0, 6, b_own, &sil, &sil, Line("b"), 1).valid, 0);
}

TEST_F(GopCompetitor, NoCompetitorsGiveZeroAndStayValid) {
  // Decided here: an empty list, a phone without a line and competitors without models all give
  // a GOP of 0 for a valid phone.
  Vectors v(rec_test::MeanFrames(Spec(), {"aa"}, 2));
  wtk_string sil = Str("sil");
  for (wtk_gop_replace_line* line : {Line("sp"), Line("x"), static_cast<wtk_gop_replace_line*>(nullptr)}) {
    wtk_gop_value g = wtk_gop_competitor_gop(r.set, v.v.data(), 0, 6, -50, &sil, &sil, line, 0);
    EXPECT_EQ(g.gop, 0.0);
    EXPECT_EQ(g.valid, 1);
    EXPECT_EQ(g.scored, 0);
    EXPECT_FALSE(std::isnan(g.gop));
  }
  // An empty span divides by nothing.
  EXPECT_EQ(wtk_gop_competitor_gop(r.set, v.v.data(), 3, 3, -50, &sil, &sil, Line("aa"), 0).gop, 0.0);
}

TEST(GopLang, TaggedContextModelElseTaggedPhone) {
  static const auto spec = rec_test::ModelSpec({{"sil"}, {"aa"}, {"silen-aaen+silen"}, {"aaen"}, {"aacn"}});
  rec_test::Recogniser r(spec);
  Vectors v(rec_test::MeanFrames(spec, {"aacn"}, 2));
  auto span = [&](const char* m, int b, int e) {
    return static_cast<float>(wtk_gop_span_score(r.set, r.Hmm(m), v.v.data(), b, e));
  };
  wtk_string sil = Str("sil"), aa = Str("aa"), b = Str("b");
  float lang[3];
  wtk_gop_lang_scores(r.set, v.v.data(), 0, 6, &sil, &aa, &sil, lang);
  ASSERT_NE(span("silen-aaen+silen", 0, 6), span("aaen", 0, 6));
  EXPECT_FLOAT_EQ(lang[WTK_GOP_LANG_EN], span("silen-aaen+silen", 0, 6));
  EXPECT_FLOAT_EQ(lang[WTK_GOP_LANG_CN], span("aacn", 0, 6));
  EXPECT_EQ(lang[WTK_GOP_LANG_NA], static_cast<float>(WTK_LOG_ZERO));
  // Other neighbours: the tagged phone alone; an empty span and a too long name score nothing.
  wtk_gop_lang_scores(r.set, v.v.data(), 0, 6, &b, &aa, &sil, lang);
  EXPECT_FLOAT_EQ(lang[WTK_GOP_LANG_EN], span("aaen", 0, 6));
  wtk_gop_lang_scores(r.set, v.v.data(), 3, 3, &sil, &aa, &sil, lang);
  for (float x : lang) EXPECT_EQ(x, static_cast<float>(WTK_LOG_ZERO));
  const std::string longname(300, 'a');
  wtk_string big = Str(longname.c_str());
  wtk_gop_lang_scores(r.set, v.v.data(), 0, 6, &sil, &big, &sil, lang);
  for (float x : lang) EXPECT_EQ(x, static_cast<float>(WTK_LOG_ZERO));
}

TEST(GopTable, ScoresByKindAndTypeThres) {
  struct Case {
    const char* table;
    const char* phone;
    double gop;
    int type;
    double score;
    int found;
  } cases[] = {
      {"0 1 80\naa 1\n", "aa", 2, 2, 35, 1},           // 105 - 35 x 2
      {"0 1 80\naa 1\n", "aa", 0.5, 1, 45, 1},         // 95 - 100 x 0.5
      {"0 1 80\naa 1\n", "aa", 1, 3, 85 - 100 / 2.05, 1},
      {"0 1 80\naa 1\n", "aa", 1, 4, 90, 1},
      {"0 1 80\naa -2\n", "aa", -1, 0, 90, 1},         // the entry's factor (80 - 100) / -2 = 10
      {"0 1 80\naa -2\n", "aa", 5, 0, 100, 1},          // clamped
      {"0 1 80\naa 0\n", "aa", 3, 1, 95, 1},            // m of 0: no slope, no division
      {"1 1 0.5 2.0 ih 3", "ih", 3, 2, 100 / (1 + std::exp(-0.5)), 1},
      {"7 1 ax 1 0.3 0.7", "ax", 1, 2, 100 / (1 + std::exp(-0.3)), 1},
      {"0 1 80\naa 1\n", "zz", 2, 2, 0, 0},            // decided here: a phone the table lacks scores 0, not found
  };
  for (const Case& c : cases) {
    native_test::StrSource s(c.table);
    wtk_gop_map_table* t = wtk_gop_map_new();
    ASSERT_EQ(wtk_gop_map_load(t, &s.src), 0) << c.table;
    int found = -1;
    double score = wtk_gop_table_score(t, c.phone, static_cast<int>(strlen(c.phone)), c.gop, c.type, &found);
    EXPECT_NEAR(score, c.score, 1e-4) << c.table << " " << c.gop << " " << c.type;
    EXPECT_EQ(found, c.found);
    wtk_gop_map_delete(t);
  }
}

}  // namespace
