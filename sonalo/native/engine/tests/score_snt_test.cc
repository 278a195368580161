// Sentence scores from word scores, sense-group pauses and letter errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sonalo/native/engine/tests/snt_fixture.h"
#include "sonalo/native/toolkit/tests/str_source.h"
#include "testing/fixtures/files.h"
#include "testing/native_resources/post_resources.h"
#include "wtk_errdet.h"
#include "wtk_score_snt.h"

namespace {

using native_test::Sentence;
using native_test::Sil;
using native_test::StrSource;

Sentence::W Word(const std::string& text, double score, int kind = WTK_GOP_NORM, int nphone = 2) {
  Sentence::W w;
  w.text = text;
  for (int i = 0; i < nphone; ++i) w.phones.push_back({"p" + std::to_string(i), 3});
  w.kind = kind;
  w.score = score;
  return w;
}

TEST(ScoreSnt, IntegrityAccuracyAndOverall) {
  wtk_score_cfg cfg;
  wtk_score_cfg_init(&cfg);
  struct Case {
    std::vector<double> scores;
    float integrity, accuracy;
  } cases[] = {
      {{80, 60, 30, 20, 5}, 50, 47.5f},  // two above 40: 100 * 3 / 6; four above 10
      {{30, 20, 5, 40, 40.004}, 0, 32.501f},  // 40.004 rounds to 40.00: not above
      {{5, 0, 10, 9.999, 3}, 0, 0},       // 9.999 rounds to 10.00: none above 10
      {{100, 100, 100, 100, 100}, 100, 100},
  };
  for (const Case& c : cases) {
    std::vector<Sentence::W> ws = {Sil(5)};
    for (double s : c.scores) ws.push_back(Word("w", s));
    ws.push_back(Sil(5));
    Sentence s(ws);
    s.snt.count = 5;
    s.snt.fluency = 90;
    ASSERT_EQ(wtk_score_snt(&cfg, &s.snt), 0);
    EXPECT_FLOAT_EQ(s.snt.integrity, c.integrity) << c.scores[0];
    EXPECT_NEAR(s.snt.accuracy, c.accuracy, 1e-3) << c.scores[0];
    double sum = 0;
    for (double v : c.scores) sum += v;
    const float p = static_cast<float>(sum / 5), w = 0.2f * p / 100;
    EXPECT_NEAR(s.snt.overall, w * 90 + (1 - w) * p, 1e-3);
  }
}

TEST(ScoreSnt, WordsWeightedByTheirPhones) {
  wtk_score_cfg cfg;
  wtk_score_cfg_init(&cfg);
  // A "sub" and an inserted word, a filler and silences do not count; a deleted one does.
  Sentence s({Sil(3), Word("a", 90, WTK_GOP_NORM, 3), Word("b", 30, WTK_GOP_DEL, 1), Word("c", 10, WTK_GOP_SUB),
              Word("d", 10, WTK_GOP_INS), Word("_fil_", 10), Sil(3)});
  s.phones[1][0].flags = WTK_GOP_PHN_SKIP;  // two counted phones in a
  s.words[1].phones = s.phones[1].data();
  s.snt.count = 2;
  s.snt.score = 77;
  s.snt.sense = 100;
  s.snt.stress = 40;
  s.snt.tone = 20;
  wtk_gop_snt copy = s.snt;
  ASSERT_EQ(wtk_score_snt(&cfg, &s.snt), 0);
  EXPECT_DOUBLE_EQ(s.snt.score, 77);  // the decoder's pronunciation stays
  EXPECT_FLOAT_EQ(s.snt.rhythm, 0.5f * 100 + 0.25f * 20 + 0.25f * 40);
  EXPECT_EQ(wtk_score_pred(&cfg, &copy), 3);
  EXPECT_NEAR(copy.score, (90 * 2 + 30) / 3.0, 1e-4);
  EXPECT_FLOAT_EQ(copy.integrity, 200.0f / 3);  // a above 40, b not: 100 * 2 / 3
}

TEST(ScoreSnt, ParagraphSentenceWithoutCountedPhones) {
  wtk_score_cfg cfg;
  wtk_score_cfg_init(&cfg);
  Sentence s({Sil(3), Word("a", 80, WTK_GOP_NORM, 0), Sil(3)});
  s.snt.count = 1;
  s.snt.fluency = 90;
  s.snt.score = 55;
  EXPECT_EQ(wtk_score_pred(&cfg, &s.snt), 0);
  EXPECT_EQ(s.snt.score, 0);
  EXPECT_EQ(s.snt.overall, 0);
}

TEST(ScoreSnt, KeysOfTheScoreSection) {
  wtk_cfg_file* f = wtk_cfg_file_new();
  const std::string text = "gop_thresh=20;integrity_thresh=50;";
  ASSERT_EQ(wtk_cfg_file_feed(f, text.data(), static_cast<int>(text.size())), 0);
  wtk_score_cfg cfg;
  wtk_score_cfg_init(&cfg);
  EXPECT_FLOAT_EQ(cfg.gop_thresh, 10);
  EXPECT_FLOAT_EQ(cfg.integrity_thresh, 40);
  wtk_score_cfg_update_local(&cfg, f->main);
  EXPECT_FLOAT_EQ(cfg.gop_thresh, 20);
  EXPECT_FLOAT_EQ(cfg.integrity_thresh, 50);
  wtk_cfg_file_delete(f);
}

struct Ref {
  explicit Ref(const std::string& text) : p(wtk_txtparser_new2()) {
    EXPECT_EQ(wtk_txtparser_parse(p, text.data(), static_cast<int>(text.size())), 0);
  }
  ~Ref() { wtk_txtparser_delete(p); }
  wtk_txtparser* p;
};

TEST(Sense, PausesAgainstSenseGroupMarks) {
  struct Case {
    const char* ref;
    std::vector<int> pause_after;  // word indexes (0-based among a b c d) followed by a silence
    float sense;
    std::vector<int> marked;  // words that get the followed-by-pause mark
  } cases[] = {
      {"a(g:0) b(g:0) c(g:0) d(g:0)", {1}, 0, {1}},   // no marks: 0
      {"a b(g:1) c d", {1}, 100, {1}},      // b and d (the end) carry marks; the end never counts
      {"a b(g:1) c d", {0, 1}, 75, {0, 1}},  // one unexpected pause: (2 - 0.5) * 100 / 2
      {"a b(g:1) c d", {0, 1, 2}, 50, {0, 1, 2}},
      {"a(g:0) b(g:0) c(g:0) d", {0, 1, 2}, 0, {0, 1, 2}},  // three unexpected for one mark: never below 0
  };
  for (const Case& c : cases) {
    std::vector<Sentence::W> ws = {Sil(5)};
    for (int i = 0; i < 4; ++i) {
      ws.push_back(Word(std::string(1, static_cast<char>('a' + i)), 80));
      for (int k : c.pause_after)
        if (k == i) ws.push_back(Sil(10));
    }
    ws.push_back(Sil(5));
    Sentence s(ws);
    Ref r(c.ref);
    ASSERT_EQ(wtk_sense_process(&s.snt, r.p), 0);
    EXPECT_FLOAT_EQ(s.snt.sense, c.sense) << c.ref << " " << c.pause_after.size();
    std::vector<int> marked;
    for (int i = 0, k = 0; i < s.snt.nword; ++i) {
      if (s.words[i].flags & WTK_GOP_WRD_SIL) continue;
      if (s.words[i].realised & WTK_TXTP_SENSE_END) marked.push_back(k);
      ++k;
    }
    EXPECT_EQ(marked, c.marked) << c.ref;
  }
}

TEST(Sense, DeletedWordsAdvanceTheReference) {
  // b was not said: the pause after c is judged against c's mark, the one after a against a's.
  Sentence s({Sil(5), Word("a", 80), Sil(10), Word("b", 0, WTK_GOP_DEL), Word("x", 50, WTK_GOP_INS), Word("c", 80),
              Sil(10), Word("d", 80), Sil(5)});
  Ref r("a(g:0) b(g:0) c(g:1) d");
  ASSERT_EQ(wtk_sense_process(&s.snt, r.p), 0);
  EXPECT_FLOAT_EQ(s.snt.sense, 75);  // c and d marked; a's pause unexpected
  // A deleted word between a word and a silence is looked past.
  Sentence t({Sil(5), Word("a", 80), Word("b", 0, WTK_GOP_DEL), Sil(10), Word("c", 80), Sil(5)});
  Ref q("a b(g:1) c");
  ASSERT_EQ(wtk_sense_process(&t.snt, q.p), 0);
  EXPECT_TRUE(t.words[1].realised & WTK_TXTP_SENSE_END);
  EXPECT_FLOAT_EQ(t.snt.sense, 75);  // a's pause unexpected: b's mark is not a's
}

class Errdet : public ::testing::Test {
 protected:
  void SetUp() override {
    wtk_errdet_cfg_init(&cfg);
    cfg.ibm = wtk_phn_table_new(500, 1);
    cfg.thres = wtk_phn_table_new(500, 1);
  }
  void TearDown() override { wtk_errdet_cfg_clean(&cfg); }
  void Load(const std::string& ibm, const std::string& thres) {
    StrSource a(ibm), b(thres);
    ASSERT_EQ(wtk_errdet_load_ibm(cfg.ibm, &a.src), 0);
    ASSERT_EQ(wtk_errdet_load_thres(cfg.thres, &b.src), 0);
  }
  // phid of each phone of the word.
  std::vector<std::string> Map(const std::string& word, const std::vector<std::string>& phones) {
    Sentence::W w;
    w.text = word;
    for (const auto& p : phones) w.phones.push_back({p, 3});
    Sentence s({Sil(3), w, Sil(3)});
    wtk_errdet* d = wtk_errdet_new(&cfg, nullptr);
    EXPECT_EQ(wtk_errdet_process(d, &s.snt), 0);
    std::vector<std::string> out;
    for (const auto& p : s.phones[1]) out.push_back(std::string(p.phid.data ? p.phid.data : "", p.phid.len));
    wtk_errdet_delete(d);
    return out;
  }
  wtk_errdet_cfg cfg;
};

TEST_F(Errdet, LetterGroupsMapToPhones) {
  Load("8 0.5\nd_d 0.9\no_ow 0.8\nn_n 0.9\nt_t 0.9\nsh_NULL 0.1\ns_sh 0.6\nh_NULL 0.7\ni_ih 0.9\n", "0\n");
  // The apostrophe joins n: the phone of that group gets 3_4.
  EXPECT_EQ(Map("don't", {"d", "ow", "n", "t"}), (std::vector<std::string>{"1", "2", "3_4", "5"}));
  // s h: s to sh, h to the NULL state after it; i to ih.
  EXPECT_EQ(Map("shi", {"sh", "ih"}), (std::vector<std::string>{"1", "3"}));
  // A phone with no letter keeps an empty text.
  EXPECT_EQ(Map("do", {"d", "ow", "ax"}), (std::vector<std::string>{"1", "2", ""}));
}

TEST_F(Errdet, PathInNullStatesGivesEveryPhoneAllLetters) {
  Load("1 0\na_NULL 0.9\n", "0\n");
  EXPECT_EQ(Map("a", {"ax"}), (std::vector<std::string>{"1"}));
  Load("1 0\nb_NULL 0.9\n", "0\n");
  // b and "." in one group, NULL state before the phone
  EXPECT_EQ(Map("b.", {"b", "iy"}), (std::vector<std::string>{"1_2", "1_2"}));
}

TEST_F(Errdet, ThresholdsMarkPhonesAndCountsLimitTheTables) {
  // Only the first two records are read.
  Load("0 0\n", "2\nae 1.5\nt -2\nk 9\n");
  Sentence::W w;
  w.text = "cat";
  w.phones = {{"k", 3}, {"ae", 3}, {"t", 3}};
  Sentence s({w});
  s.phones[0][0].gop = -1;
  s.phones[0][1].gop = 1;    // threshold 1.5 above it: error
  s.phones[0][2].gop = -1;   // threshold -2 below it
  wtk_errdet* d = wtk_errdet_new(&cfg, nullptr);
  ASSERT_EQ(wtk_errdet_process(d, &s.snt), 0);
  EXPECT_EQ(s.phones[0][0].err, 0);  // k not read
  EXPECT_EQ(s.phones[0][1].err, 1);
  EXPECT_EQ(s.phones[0][2].err, 0);
  wtk_errdet_delete(d);
}

TEST(ErrdetCfg, MissingFileFailsAndNoFilesLoadNothing) {
  wtk_errdet_cfg cfg;
  wtk_errdet_cfg_init(&cfg);
  wtk_source_loader loader = {nullptr, wtk_source_load_file_v};
  EXPECT_EQ(wtk_errdet_cfg_update(&cfg, &loader), 0);
  EXPECT_EQ(cfg.ibm, nullptr);
  EXPECT_EQ(cfg.thres, nullptr);
  std::string missing = "/nonexistent/thres.txt";
  cfg.thres_fn = missing.data();
  EXPECT_NE(wtk_errdet_cfg_update(&cfg, &loader), 0);
  wtk_errdet_cfg_clean(&cfg);
  // Without tables every phone stays unmarked and the letters still map.
  Sentence::W w;
  w.text = "go";
  w.phones = {{"g", 3}, {"ow", 3}};
  Sentence s({w});
  wtk_errdet_cfg none;
  wtk_errdet_cfg_init(&none);
  wtk_errdet* d = wtk_errdet_new(&none, nullptr);
  ASSERT_EQ(wtk_errdet_process(d, &s.snt), 0);
  EXPECT_EQ(s.phones[0][0].err, 0);
  EXPECT_GT(s.phones[0][0].phid.len + s.phones[0][1].phid.len, 0);
  wtk_errdet_delete(d);
}

TEST(PostResources, GeneratedSectionsAndTablesLoad) {
  namespace nr = native_resources;
  vbx_fixtures::TempDir dir("post_res");
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "ibm", nr::ErrdetLetterTable(nr::ErrdetLettersOf(
                                                      {{"don't", {"d", "ow", "n", "t"}}, {"no", {"n", "ow"}}}))));
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "thres", nr::ErrdetThresholdTable({{"ow", 0.5f}, {"t", -1}})));
  const std::string text = nr::ScoreSection({20, 30}) + nr::ErrdetSection({dir / "ibm", dir / "thres"});
  wtk_cfg_file* f = wtk_cfg_file_new();
  ASSERT_EQ(wtk_cfg_file_feed(f, text.data(), static_cast<int>(text.size())), 0);
  wtk_score_cfg score;
  wtk_score_cfg_init(&score);
  wtk_score_cfg_update_local(&score, wtk_cfg_section_s(f->main, "score"));
  EXPECT_FLOAT_EQ(score.gop_thresh, 20);
  EXPECT_FLOAT_EQ(score.integrity_thresh, 30);
  wtk_errdet_cfg cfg;
  wtk_errdet_cfg_init(&cfg);
  wtk_errdet_cfg_update_local(&cfg, wtk_cfg_section_s(f->main, "errdet"));
  wtk_source_loader loader = {nullptr, wtk_source_load_file_v};
  ASSERT_EQ(wtk_errdet_cfg_update(&cfg, &loader), 0);
  ASSERT_NE(wtk_phn_table_find(cfg.ibm, "o_ow", 4), nullptr);
  EXPECT_FLOAT_EQ(*wtk_phn_table_find(cfg.ibm, "n_n", 3), 1);
  Sentence::W w;
  w.text = "don't";
  w.phones = {{"d", 3}, {"ow", 3}, {"n", 3}, {"t", 3}};
  Sentence s({w});
  wtk_errdet* d = wtk_errdet_new(&cfg, nullptr);
  ASSERT_EQ(wtk_errdet_process(d, &s.snt), 0);
  std::vector<std::string> ids;
  for (const auto& p : s.phones[0]) ids.push_back(std::string(p.phid.data, p.phid.len));
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3_4", "5"}));
  EXPECT_EQ(s.phones[0][1].err, 1);  // ow: threshold 0.5 above its GOP 0
  EXPECT_EQ(s.phones[0][3].err, 0);
  wtk_errdet_delete(d);
  wtk_errdet_cfg_clean(&cfg);
  wtk_cfg_file_delete(f);
}

}  // namespace
