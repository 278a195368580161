// Liaison: the linking rules rewriting a group's phones, and the rewritten phones scored against
// the frames of the group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sonalo/native/engine/tests/snt_fixture.h"
#include "sonalo/native/rec/tests/rec_fixture.h"
#include "sonalo/native/toolkit/tests/str_source.h"
#include "testing/native_resources/post_resources.h"
#include "wtk_liaison.h"

namespace {

using native_test::Sentence;
using native_test::Sil;
using native_test::StrSource;

// Checks how linked words have their phones rewritten and when a link is marked as made. SetUp
// parses the three rule tables from text into one configuration that the fixture's tests share,
// and TearDown releases it. The first test turns word groups into rewritten phone sequences; the
// second decodes frames of a linked reading and compares its likelihood per frame with the scores
// put on the canonical phones, moving the threshold around the known difference. The last test
// needs no fixture and takes the rule file names through a file loader.
class Liaison : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(wtk_liaison_cfg_init(&cfg), 0);
    native_resources::LiaisonSpec spec;
    spec.c_pair[2] = "t  y";  // blanks between phones
    const native_resources::LiaisonTexts t = native_resources::LiaisonRuleTexts(spec);
    // The extra first line holds no rule, and the table must still load with it in front.
    StrSource c("ignored tokens\n" + t.c);
    StrSource r(t.r);
    StrSource h(t.h);
    ASSERT_EQ(wtk_liaison_load_c(&cfg, &c.src), 0);
    ASSERT_EQ(wtk_liaison_load_r(&cfg, &r.src), 0);
    ASSERT_EQ(wtk_liaison_load_h(&cfg, &h.src), 0);
  }
  void TearDown() override { wtk_liaison_cfg_clean(&cfg); }
  // The liaison argument is the number of following words linked to this one: 1 joins two words, 2
  // joins three. Each phone gets the same number of frames.
  static Sentence::W Word(const std::string& text, const std::vector<std::string>& phones, int liaison = 0,
                          double frames = 3) {
    Sentence::W w;
    w.text = text;
    for (const auto& p : phones) w.phones.push_back({p, frames});
    w.liaison = liaison;
    return w;
  }
  // Joins the rewritten phones with blanks so that a case can be compared as one string. A
  // negative count from the library becomes "refused"; more than 64 phones would not fit the
  // output.
  std::string Sequence(Sentence& s, int i, int* rules) {
    std::vector<wtk_string> out(64);
    const int n = wtk_liaison_sequence(&cfg, &s.snt, i, s.refs[i].liaison, out.data(), 64, rules);
    if (n < 0) return "refused";
    std::string r;
    for (int k = 0; k < n; ++k) r += (k ? " " : "") + std::string(out[k].data, size_t(out[k].len));
    return r;
  }
  wtk_liaison_cfg cfg;
};

TEST_F(Liaison, RulesRewriteTheGroup) {
  Sentence::W del = Word("day", {"d", "ey"});
  del.kind = WTK_GOP_DEL;
  Sentence::W skip = Word("next", {"n", "eh", "k", "s", "t"}, 1);
  const struct {
    std::vector<Sentence::W> words;
    // Index of the word that leads the group; its own liaison value gives the group's length.
    int at;
    std::string want;
    int rules;
  } cases[] = {
      {{Word("next", {"n", "eh", "k", "s", "t"}, 1), Word("day", {"d", "ey"})}, 0, "sil n eh k s d ey sil", 1},
      {{Word("did", {"d", "ih", "d"}, 1), Word("you", {"y", "uw"})}, 0, "sil d ih dr uw sil", 1},
      {{Word("it", {"ih", "t"}, 1), Word("you", {"y", "uw"})}, 0, "sil ih tr uw sil", 1},
      {{Word("far", {"f", "aa"}, 1), Word("away", {"ax", "w", "ey"})}, 0, "sil f aa r ax w ey sil", 1},
      {{Word("Here", {"hh", "ih"}, 1), Word("I'm", {"ay", "m"})}, 0, "sil hh ih r ay m sil", 1},
      {{Word("tell", {"t", "eh", "l"}, 1), Word("him", {"hh", "ih", "m"})}, 0, "sil t eh l ih m sil", 1},
      {{Word("first", {"f", "er", "s", "t"}, 1), Word("thing", {"th", "ih", "ng"})}, 0, "sil f er th ih ng sil", 1},
      {{Word("ten", {"t", "eh", "n"}, 1), Word("men", {"m", "eh", "n"})}, 0, "sil t eh n m eh n sil", 0},
      // Neighbours give the ends; three words linked.
      {{Word("a", {"ax"}), Word("next", {"n", "eh", "k", "s", "t"}, 1), Word("day", {"d", "ey"}), Sil(4)},
       1, "ax n eh k s d ey sil", 1},
      {{Word("did", {"d", "ih", "d"}, 2), Word("you", {"y", "uw"}), Word("away", {"ax", "w", "ey"}), Word("x", {"k"})},
       0, "sil d ih dr uw ax w ey k", 1},
      // A group cut at the sentence end.
      {{Word("far", {"f", "aa"}, 3), Word("away", {"ax", "w", "ey"})}, 0, "sil f aa r ax w ey sil", 1},
      {{Word("next", {"n", "eh", "k", "s", "t"}, 1), Sil(3), Word("day", {"d", "ey"})}, 0, "refused", 0},
      {{Word("next", {"n", "eh", "k", "s", "t"}, 1), del}, 0, "refused", 0},
  };
  for (const auto& c : cases) {
    Sentence s(c.words);
    // Starting from -1 shows that the call writes the rule result even when it refuses a group,
    // since the refused rows expect 0.
    int rules = -1;
    EXPECT_EQ(Sequence(s, c.at, &rules), c.want) << c.words[size_t(c.at)].text;
    EXPECT_EQ(rules, c.rules) << c.want;
  }
  Sentence s({skip, Word("day", {"d", "ey"})});
  // The flagged phone is the "k" of "next", not one at the word boundary, and the whole group is
  // still refused.
  s.phones[0][2].flags |= WTK_GOP_PHN_SKIP;
  int rules = 0;
  EXPECT_EQ(Sequence(s, 0, &rules), "refused");
}

// The models cover "next day" and "ten men" but have no "f", "er", "th", "ih" or "ng", which the
// missing-model case below relies on.
const native_resources::MmfSpec& Spec() {
  static const auto spec = rec_test::ModelSpec({{"sil"}, {"n"}, {"eh"}, {"k"}, {"s"}, {"t"}, {"d"}, {"ey"}, {"m"}});
  return spec;
}

TEST_F(Liaison, MarksFromTheRewrittenScore) {
  // A single word "w" is pronounced as the linked phones, so its decoded score can stand as the
  // expected total of the rewritten sequence.
  rec_test::Recogniser r(Spec(), {{"w", "n eh k s d ey"}});
  wtk_lat* net = r.Expand(rec_test::ChainSlf({"w"}));
  ASSERT_NE(net, nullptr);
  rec_test::Decoder d(r);
  // The linked reading: the final t of "next" not said, 36 frames.
  const rec_test::Frames frames = rec_test::MeanFrames(Spec(), {"n", "eh", "k", "s", "d", "ey"});
  ASSERT_NE(d.Decode(net, frames), nullptr);
  const double v = rec_test::EndLike(net);
  std::vector<std::vector<float>> store;
  std::vector<wtk_vector*> vecs;
  for (const auto& f : frames) {
    // A library vector keeps its dimension as an int in the first float slot, with the values from
    // index 1 on.
    std::vector<float> x(f.size() + 1);
    *reinterpret_cast<int*>(x.data()) = static_cast<int>(f.size());
    std::copy(f.begin(), f.end(), x.begin() + 1);
    store.push_back(x);
  }
  for (auto& x : store) vecs.push_back(x.data());

  const struct {
    float thres;
    int mark;
  } cases[] = {{0, 1}, {0.49f, 1}, {0.51f, 0}};
  for (const auto& c : cases) {
    // Canonical phones over 24 + 12 frames with a total likelihood 0.5 a frame below the rewritten one.
    Sentence s({Word("next", {"n", "eh", "k", "s", "t"}, 1, 4.8), Word("day", {"d", "ey"}, 0, 6)});
    // The group has 5 + 2 = 7 phones over 36 frames, so (v - 18) / 7 on each adds up to v - 18,
    // and 18 / 36 is the 0.5 that the thresholds 0.49 and 0.51 enclose.
    for (auto& p : s.phones[0]) p.score = (v - 18) / 7;
    for (auto& p : s.phones[1]) p.score = (v - 18) / 7;
    cfg.norm_thres = c.thres;
    ASSERT_EQ(wtk_liaison_process(&cfg, &s.snt, r.set, vecs.data(), int(vecs.size())), 0);
    EXPECT_EQ(s.words[0].liaison, c.mark) << c.thres;
    // A link is marked on the group's first word only.
    EXPECT_EQ(s.words[1].liaison, 0);
  }
  // No rule: linked without scoring; a group of no frames, or its models missing: not linked.
  Sentence none({Word("ten", {"t", "eh", "n"}, 1), Word("men", {"m", "eh", "n"})});
  // The threshold is still 0.51 here, which refused the scored group above, so the mark does not
  // come from a score.
  ASSERT_EQ(wtk_liaison_process(&cfg, &none.snt, r.set, vecs.data(), int(vecs.size())), 0);
  EXPECT_EQ(none.words[0].liaison, 1);
  // With so low a threshold no score difference can refuse a link, which leaves the lack of frames
  // or models as the cause of the zeros below.
  cfg.norm_thres = -1e9f;
  Sentence empty({Word("next", {"n", "eh", "k", "s", "t"}, 1, 0), Word("day", {"d", "ey"}, 0, 0)});
  ASSERT_EQ(wtk_liaison_process(&cfg, &empty.snt, r.set, vecs.data(), int(vecs.size())), 0);
  EXPECT_EQ(empty.words[0].liaison, 0);
  Sentence missing({Word("first", {"f", "er", "s", "t"}, 1), Word("thing", {"th", "ih", "ng"})});
  ASSERT_EQ(wtk_liaison_process(&cfg, &missing.snt, r.set, vecs.data(), int(vecs.size())), 0);
  EXPECT_EQ(missing.words[0].liaison, 0);
}

TEST(LiaisonCfg, RuleFilesThroughTheLoader) {
  wtk_liaison_cfg cfg;
  ASSERT_EQ(wtk_liaison_cfg_init(&cfg), 0);
  std::string missing = "/nonexistent/c";
  cfg.c_fn = missing.data();
  wtk_source_loader l{nullptr, wtk_source_load_file_v};
  EXPECT_NE(wtk_liaison_cfg_update(&cfg, &l), 0);
  // Without a file name nothing has to be read, and the same configuration updates after the
  // failure.
  cfg.c_fn = nullptr;
  EXPECT_EQ(wtk_liaison_cfg_update(&cfg, &l), 0);
  EXPECT_FLOAT_EQ(cfg.norm_thres, 0);
  wtk_liaison_cfg_clean(&cfg);
}

}  // namespace
