// Chinese tone scoring: syllables rendered by sox with the four tones' F0 shapes through the
// pitch tracker, alignment records made by hand, tone models made from the renderings and
// support-vector models trained by svm-train.
#include <gtest/gtest.h>

#include "chn_fixture.h"

namespace {

using namespace chn_test;

int Top(const float conf[5]) { return int(std::max_element(conf, conf + 5) - conf); }
int Top4(const float* p) { return int(std::max_element(p, p + 4) - p) + 1; }

// "ma de": a full syllable and a second one of 12 frames after a 10-frame gap.
Sentence TwoSyllables() {
  Sentence::W a, b;
  a.text = "ma", a.phones = {{"m", kEdge + 5}, {"a", kTone}};
  b.text = "de", b.phones = {{"d", 8}, {"e", 9 + kEdge}};
  return Sentence({Sil(kLead - kEdge), a, b, Sil(kTail - kEdge)});
}

std::vector<float> Conf(const wtk_chntone_wrd* w) { return std::vector<float>(w->conf, w->conf + 5); }

std::vector<double> Rounded(const float c[5]) {
  std::vector<double> out;
  for (int k = 0; k < 5; ++k) out.push_back(c[k] < 0 ? -std::floor(-c[k] + 0.5) : std::floor(c[k] + 0.5));
  return out;
}

TEST(ChnTone, ConfidenceRulesAndDisplayTones) {
  float c[5];
  wtk_chntone_gop_confidence(80, 3, c);
  EXPECT_EQ(Rounded(c), (std::vector<double>{0, 2, 2, 93, 2}));
  EXPECT_NEAR(c[3], 93.333f, 1e-3);
  EXPECT_NEAR(c[1], 2.222f, 1e-3);
  wtk_chntone_neutral_confidence(60, c);
  EXPECT_EQ(Rounded(c), (std::vector<double>{60, 10, 10, 10, 10}));
  const struct {
    const char* display;
    int tone;
  } cases[] = {{"ma3", 3}, {"de", 0}, {"lv5", 0}, {"a2b4", 2}, {"1", 1}, {"", 0}};
  for (const auto& k : cases) {
    wtk_string d;
    d.data = const_cast<char*>(k.display);
    d.len = int(strlen(k.display));
    EXPECT_EQ(wtk_chntone_display_tone(&d), k.tone) << k.display;
  }
  // A candidate's numbered words.
  const struct {
    const char *name, *base;
  } names[] = {{"\xe7\x8b\x97_1", "\xe7\x8b\x97"}, {"ma", "ma"}, {"a_12", "a"}, {"_1", "_1"}, {"a_", "a_"}, {"a1", "a1"}};
  for (const auto& k : names) {
    wtk_string n;
    n.data = const_cast<char*>(k.name);
    n.len = int(strlen(k.name));
    const wtk_string b = wtk_gop_base_name(&n);
    EXPECT_EQ(std::string(b.data, size_t(b.len)), k.base) << k.name;
  }
}

// Every rendered tone against every reference tone: the matching reference passes on its tone GOP
// alone; a wrong one fails it and the fused judges name the tone that was said.
TEST(ChnTone, EachRenderedToneAgainstEachReferenceTone) {
  Scorer sc(Res().Cfg());
  ASSERT_NE(sc.tone, nullptr);
  for (int said = 1; said <= 4; ++said)
    for (int ref = 1; ref <= 4; ++ref) {
      SCOPED_TRACE(testing::Message() << "said " << said << " ref " << ref);
      Prons p;
      p.Add("ma", "m a", {"ma" + std::to_string(ref)});
      Sentence s = OneSyllable();
      ASSERT_EQ(sc.Process("ma", Said({said}), s, p), 0);
      ASSERT_EQ(sc.tone->nwrd, 1);
      const wtk_chntone_wrd* w = sc.tone->wrds[0];
      EXPECT_EQ(w->tone, ref);
      EXPECT_EQ(s.refs[1].chn_tone, ref);
      EXPECT_EQ(Top(w->conf), said);
      if (said == ref) {
        EXPECT_GE(w->T, 70);
        float c[5];
        wtk_chntone_gop_confidence(w->T, ref, c);
        EXPECT_EQ(Conf(w), std::vector<float>(c, c + 5));
      } else {
        EXPECT_LT(w->T, 70);
        EXPECT_EQ(Top4(w->post), said);      // HMM posteriors
        EXPECT_EQ(Top4(w->post + 4), said);  // GMM posteriors
        EXPECT_NEAR(w->conf[1] + w->conf[2] + w->conf[3] + w->conf[4], 100, 1e-3);
        EXPECT_EQ(w->conf[0], 0);
      }
    }
}

TEST(ChnTone, WithoutGmmTheConfidencesAreTheHmmPosteriors) {
  Scorer sc(Res().Cfg(0));
  ASSERT_NE(sc.tone, nullptr);
  for (int said = 1; said <= 4; ++said) {
    Prons p;
    p.Add("ma", "m a", {"ma" + std::to_string(said % 4 + 1)});
    Sentence s = OneSyllable();
    ASSERT_EQ(sc.Process("ma", Said({said}), s, p), 0);
    const wtk_chntone_wrd* w = sc.tone->wrds[0];
    EXPECT_EQ(w->conf[0], 0);
    for (int a = 1; a <= 4; ++a) EXPECT_FLOAT_EQ(w->conf[a], 100 * w->post[a - 1]);
    EXPECT_EQ(Top(w->conf), said) << said;
  }
}

// A weak short syllable after a full one is judged neutral; a full second syllable read where a
// neutral one is expected is not, and the fused judges name its tone.
TEST(ChnTone, NeutralToneAfterAFullSyllable) {
  Scorer sc(Res().Cfg());
  ASSERT_NE(sc.tone, nullptr);
  for (int said : {0, 1, 2, 4}) {
    SCOPED_TRACE(said);
    Prons p;
    p.Add("ma", "m a", {"ma1"});
    p.Add("de", "d e", {"de"});
    Sentence s = TwoSyllables();
    ASSERT_EQ(sc.Process("ma de", Said({1, said}), s, p), 0);
    ASSERT_EQ(sc.tone->nwrd, 2);
    EXPECT_EQ(sc.tone->wrds[0]->tone, 1);
    const wtk_chntone_wrd* w = sc.tone->wrds[1];
    EXPECT_EQ(w->tone, 0);
    if (said == 0) {
      EXPECT_GT(w->T, 50);
      float c[5];
      wtk_chntone_neutral_confidence(w->T, c);
      EXPECT_EQ(Conf(w), std::vector<float>(c, c + 5));
    } else {
      EXPECT_LE(w->T, 50);
      EXPECT_EQ(Top(w->conf), said);
    }
    EXPECT_FLOAT_EQ(wtk_chntone_mean(sc.tone), (sc.tone->wrds[0]->T + w->T) / 2);
  }
}

TEST(ChnTone, PolyphonicCharacterTakesTheToneWithTheHighestScore) {
  Scorer sc(Res().Cfg());
  ASSERT_NE(sc.tone, nullptr);
  for (int said : {2, 4}) {
    Prons p;
    p.Add("ma", "m a", {"ma2", "ma4"});
    Sentence s = OneSyllable();
    ASSERT_EQ(sc.Process("ma", Said({said}), s, p), 0);
    EXPECT_EQ(sc.tone->wrds[0]->tone, said);
    EXPECT_EQ(s.refs[1].chn_tone, said);
    EXPECT_GE(sc.tone->wrds[0]->T, 70);
  }
}

TEST(ChnTone, ReferenceWithoutWordsAndMissingCharacters) {
  Scorer sc(Res().Cfg());
  ASSERT_NE(sc.tone, nullptr);
  Prons p;
  p.Add("ma", "m a", {"ma3"});
  Sentence s = OneSyllable();
  EXPECT_EQ(sc.Process("", Said({3}), s, p), -1);
  // A missing character: its tone from the pronunciation, no scores.
  Sentence::W del;
  del.text = "ma", del.phones = {{"m", 0}, {"a", 0}}, del.kind = WTK_GOP_DEL;
  Sentence d({Sil(40), del, Sil(30)});
  ASSERT_EQ(sc.Process("ma", Said({3}), d, p), 0);
  ASSERT_EQ(sc.tone->nwrd, 1);
  EXPECT_EQ(sc.tone->wrds[0]->tone, 3);
  EXPECT_EQ(sc.tone->wrds[0]->T, 0);
  EXPECT_EQ(Conf(sc.tone->wrds[0]), std::vector<float>(5, 0.f));
  // No speech: no tone frames, so the full-tone path fails.
  Sentence n = OneSyllable();
  ASSERT_EQ(sc.Process("ma", std::vector<int16_t>(16000, 0), n, p), 0);
  EXPECT_EQ(Conf(sc.tone->wrds[0]), (std::vector<float>{0, 0.25f, 0.25f, 0.25f, 0.25f}));
  EXPECT_EQ(sc.tone->wrds[0]->T, 0);
}

std::string Json(cJSON* o) {
  char* t = cJSON_PrintUnformatted(o);
  std::string s = t;
  cJSON_free(t);
  return s;
}

// The detail fields in their order, the combined score, and the same result on every run.
TEST(ChnTone, DetailFieldsAndRepeatedRuns) {
  Scorer sc(Res().Cfg());
  ASSERT_NE(sc.tone, nullptr);
  Prons p;
  p.Add("ma", "m a", {"ma3"});
  std::vector<float> first;
  float T = 0;
  for (int run = 0; run < 3; ++run) {
    Sentence s = OneSyllable();
    if (run == 1) {  // another utterance between
      Sentence o = OneSyllable();
      ASSERT_EQ(sc.Process("ma", Said({1}), o, p), 0);
    }
    ASSERT_EQ(sc.Process("ma", Said({3}), s, p), 0);
    const wtk_chntone_wrd* w = sc.tone->wrds[0];
    std::vector<float> got = Conf(w);
    got.push_back(w->T);
    got.insert(got.end(), w->post, w->post + 8);
    if (run == 0) first = got, T = w->T;
    EXPECT_EQ(got, first) << run;
  }
  ASSERT_GE(T, 70);
  cJSON* d = cJSON_CreateObject();
  const float s = 80;
  const float combined = wtk_chntone_add_json(sc.tone, d, 0, s, 100, 1, 1);
  EXPECT_FLOAT_EQ(combined, s * (1 - s / 300) + s * T / 300);
  float c[5];
  wtk_chntone_gop_confidence(T, 3, c);
  const auto r = Rounded(c);
  char want[256];
  snprintf(want, sizeof want,
           "{\"phn\":80,\"overall\":%d,\"pron\":%d,\"tone\":3,\"tonescore\":%d,\"confidence\":[%g,%g,%g,%g,%g]}",
           int(std::lround(combined)), int(std::lround(combined)), int(std::lround(T)), r[0], r[1], r[2], r[3], r[4]);
  EXPECT_EQ(Json(d), want);
  cJSON_Delete(d);
  // A detail without a record: the reference character's tone, no scores, the score unchanged.
  d = cJSON_CreateObject();
  EXPECT_EQ(wtk_chntone_add_json(sc.tone, d, 5, 64.4f, 100, 1, 1), 64.4f);
  EXPECT_EQ(Json(d), "{\"phn\":64,\"overall\":64,\"pron\":64,\"tone\":0,\"tonescore\":0,\"confidence\":[0,0,0,0,0]}");
  cJSON_Delete(d);
}

TEST(ChnTone, RefusedResources) {
  Res().Write("three.list", "tone1\ntone2\ntone3\n");
  const std::string good = Res().Cfg();
  const struct {
    std::string from, to;
  } cases[] = {
      {"hmmlist_fn=" + Res().dir / "shape.list", "hmmlist_fn=" + Res().dir / "three.list"},  // no "tone4"
      {"svm_fn=" + Res().dir / "fusion.svm", "svm_fn=" + Res().dir / "none.svm"},
      {"fa_dict_fn=" + Res().dir / "tone.dict" + ";", ""},
      {"svm_fn=" + Res().dir / "neutone.svm", "svm_fn=" + Res().dir / "tone.dict"},
      {"feature_basic_cols=2", "feature_basic_cols=1"},
  };
  for (const auto& k : cases) {
    std::string text = good;
    const size_t at = text.find(k.from);
    ASSERT_NE(at, std::string::npos) << k.from;
    text.replace(at, k.from.size(), k.to);
    Scorer sc(text);
    EXPECT_FALSE(sc.ok) << k.from;
  }
  Scorer sc(good);
  EXPECT_TRUE(sc.ok);
}

}  // namespace
