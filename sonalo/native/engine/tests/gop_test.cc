// The GOP score curves and the competitor and map tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sonalo/native/toolkit/tests/str_source.h"
#include "wtk_gop.h"

namespace {

using native_test::StrSource;

// The length comes from len, so the text needs no terminating zero.
std::string Text(const wtk_string* s) { return std::string(s->data, static_cast<size_t>(s->len)); }

TEST(GopCurve, DefaultsAndTheirExamples) {
  wtk_gop_cfg cfg;
  wtk_gop_cfg_init(&cfg);
  // Must follow init: the scales are derived from the alphas here, phn_scale being 1 +
  // exp(-2.2596), about 1.104.
  wtk_gop_cfg_update(&cfg);
  EXPECT_FLOAT_EQ(cfg.phn_alpha, 2.2596f);
  EXPECT_FLOAT_EQ(cfg.snt_beta, -0.6211f);
  EXPECT_EQ(cfg.use_wrd_fusion, 0);
  EXPECT_NEAR(cfg.phn_scale, 1 + std::exp(-2.2596), 1e-6);

  // At input 0 only alpha is left in the logistic, and the scale 1 + exp(-alpha) cancels it
  // exactly, which gives g = 1 and the full score.
  EXPECT_NEAR(wtk_gop_map_phone(&cfg, 0), 100, 1e-4);   // g = 1
  EXPECT_EQ(wtk_gop_map_phone(&cfg, -3), 100);          // g above 1
  EXPECT_NEAR(wtk_gop_map_phone(&cfg, 10), 78.55, 0.01);
  EXPECT_NEAR(wtk_gop_map_word(&cfg, 10), 78.55, 0.01);
  // The curve's corners: (0.17, 55) and (0.83, 85), and 0 at g = 0.
  EXPECT_NEAR(wtk_gop_map(0, 0, 0, 0.34), 55, 1e-3);
  // With alpha and beta 0 the logistic is one half, so g is half of the last argument: 1.66 gives
  // 0.83.
  EXPECT_NEAR(wtk_gop_map(0, 0, 0, 1.66), 85, 1e-3);
  // Below the first corner the curve is a line through the origin with slope 55 / 0.17 = 323.5294;
  // g = 0.08 scores about 25.88.
  EXPECT_NEAR(wtk_gop_map(0, 0, 0, 0.16), 323.5294 * 0.08, 1e-4);
  EXPECT_NEAR(wtk_gop_map(0, 0, 0, 0), 0, 1e-12);

  const double sentence = wtk_gop_map_sentence(&cfg, 2);
  EXPECT_NEAR(sentence, wtk_gop_map(2, 4.8097, -0.6211, 1 + std::exp(-4.8097)), 1e-4);
  // An snt_alpha of 0 switches the sentence curve off: the input comes back unchanged, not as a
  // score up to 100.
  cfg.snt_alpha = 0;
  EXPECT_EQ(wtk_gop_map_sentence(&cfg, 2.5), 2.5);
}

TEST(GopCurve, KeysOfTheSection) {
  const std::string text = "phn_alpha=3;wrd_beta=-0.5;use_wrd_fusion=1;wrd_fusion_threshold=60;wrd_fusion_alpha=1.5;";
  wtk_cfg_file* file = wtk_cfg_file_new();
  ASSERT_EQ(wtk_cfg_file_feed(file, text.data(), static_cast<int>(text.size())), 0);
  wtk_gop_cfg cfg;
  wtk_gop_cfg_init(&cfg);
  wtk_gop_cfg_update_local(&cfg, file->main);
  // Runs after the section is read, since fusion_scale depends on the wrd_fusion_alpha just set. A
  // key the section lacks, such as wrd_alpha, keeps its default from init.
  wtk_gop_cfg_update(&cfg);
  EXPECT_FLOAT_EQ(cfg.phn_alpha, 3);
  EXPECT_FLOAT_EQ(cfg.wrd_alpha, 2.2596f);
  EXPECT_FLOAT_EQ(cfg.wrd_beta, -0.5f);
  EXPECT_EQ(cfg.use_wrd_fusion, 1);
  EXPECT_EQ(cfg.wrd_fusion_threshold, 60);
  EXPECT_NEAR(cfg.fusion_scale, 1 + std::exp(-1.5), 1e-6);
  EXPECT_NEAR(wtk_gop_map_fusion(&cfg, 0), 100, 1e-4);
  wtk_cfg_file_delete(file);
}

// "phone: competitor competitor ..." for each phone of the list.
std::string Line(wtk_gop_replace* r, const std::string& phone) {
  wtk_gop_replace_line* l = wtk_gop_replace_find(r, phone.data(), static_cast<int>(phone.size()));
  if (!l) return "<none>";
  std::string out = Text(l->phone) + ":";
  for (int i = 0; i < l->ncompetitor; ++i) out += " " + Text(l->competitors[i]->name);
  return out;
}

TEST(GopReplace, LinesAndSharedCompetitors) {
  // Also covers an empty line, leading blanks, a trailing tab and a phone without competitors,
  // which still gets its own line.
  StrSource src("aa ae ah sil\n\n  ih iy ae \t\nsil\nuw uh ae");  // no line end after the last
  wtk_gop_replace* r = wtk_gop_replace_new();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(wtk_gop_replace_load(r, &src.src), 0);
  EXPECT_EQ(Line(r, "aa"), "aa: ae ah sil");
  EXPECT_EQ(Line(r, "ih"), "ih: iy ae");
  EXPECT_EQ(Line(r, "sil"), "sil:");
  EXPECT_EQ(Line(r, "uw"), "uw: uh ae");
  EXPECT_EQ(Line(r, "zz"), "<none>");
  // One record for "ae" wherever it stands.
  auto first = wtk_gop_replace_find(r, "aa", 2)->competitors[0];
  // Compares pointers, not names: data attached to a competitor is seen from every line that lists
  // it.
  EXPECT_EQ(wtk_gop_replace_find(r, "ih", 2)->competitors[1], first);
  EXPECT_EQ(wtk_gop_replace_find(r, "uw", 2)->competitors[1], first);
  EXPECT_EQ(first->value, nullptr);
  wtk_gop_replace_delete(r);

  StrSource twice("aa ae\naa ah\n");
  r = wtk_gop_replace_new();
  ASSERT_EQ(wtk_gop_replace_load(r, &twice.src), 0);
  // For a repeated phone either line may be found, but the two are never merged.
  const std::string found = Line(r, "aa");
  EXPECT_TRUE(found == "aa: ae" || found == "aa: ah") << found;
  wtk_gop_replace_delete(r);
}

// Expected values for one phone; alpha and beta are 0 for the kind that has none.
struct MapEntry {
  std::string phone;
  float m, f, alpha, beta;
};

// The factor f is derived at load. The first kind takes (80 - 100) / m, so m = -2 gives 10 and m =
// 4 gives -5. The others take -100 / m, and m = 0 gives f = 0 instead of a division. Beta stands
// before alpha in the text: once in the header for the second kind, after each phone's m for the
// third.
TEST(GopMap, TheThreeKinds) {
  struct Case {
    const char* text;
    wtk_gop_map_kind kind;
    std::vector<MapEntry> entries;
  } cases[] = {
      {"0 2 80\naa -2\nbb 4\n", WTK_GOP_MAP_FIRST, {{"aa", -2, 10, 0, 0}, {"bb", 4, -5, 0, 0}}},
      {"1 1 0.5 2.0 ih 3", WTK_GOP_MAP_SECOND, {{"ih", 3, -100.0f / 3, 2.0f, 0.5f}}},
      {"7 2 ax 1 0.3 0.7 ey 0 0.1 0.2", WTK_GOP_MAP_THIRD, {{"ax", 1, -100, 0.7f, 0.3f}, {"ey", 0, 0, 0.2f, 0.1f}}},
  };
  for (const Case& c : cases) {
    StrSource src(c.text);
    wtk_gop_map_table* t = wtk_gop_map_new();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(wtk_gop_map_load(t, &src.src), 0) << c.text;
    EXPECT_EQ(t->kind, c.kind) << c.text;
    EXPECT_EQ(t->count, static_cast<int>(c.entries.size()));
    for (const MapEntry& e : c.entries) {
      const int n = static_cast<int>(e.phone.size());
      // The hashes hold pointers to floats and a miss yields null, so the entries may name only
      // phones present in the case's text.
      auto value = [&](wtk_str_hash* h) { return *static_cast<float*>(wtk_str_hash_find(h, e.phone.data(), n)); };
      EXPECT_FLOAT_EQ(value(t->m_hash), e.m) << c.text << " " << e.phone;
      EXPECT_FLOAT_EQ(value(t->f_hash), e.f) << c.text << " " << e.phone;
      EXPECT_FLOAT_EQ(value(t->alpha_hash), e.alpha) << c.text << " " << e.phone;
      EXPECT_FLOAT_EQ(value(t->beta_hash), e.beta) << c.text << " " << e.phone;
    }
    EXPECT_EQ(wtk_str_hash_find(t->m_hash, "zz", 2), nullptr);
    wtk_gop_map_delete(t);
  }
  // In turn: a count of zero, fewer entries than the count, a header that ends early, empty input
  // and a kind that is not a number.
  for (const char* bad : {"0 0 80", "0 2 80 aa 1", "1 1 0.5", "", "x 1 80 aa 1"}) {
    StrSource src(bad);
    wtk_gop_map_table* t = wtk_gop_map_new();
    EXPECT_NE(wtk_gop_map_load(t, &src.src), 0) << bad;
    // A failed load leaves the table with the caller, who still deletes it.
    wtk_gop_map_delete(t);
  }
}

}  // namespace
