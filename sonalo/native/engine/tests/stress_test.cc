// Syllables, the stress scorers and the intonation at the sentence end.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "sonalo/native/engine/tests/prosody_fixture.h"
#include "sonalo/native/engine/tests/snt_fixture.h"
#include "testing/fixtures/files.h"
#include "testing/native_resources/stress_resources.h"
#include "wtk_stress.h"
#include "wtk_syldict.h"
#include "wtk_syllable.h"

namespace {

using native_resources::SvmRows;
using native_test::Pitch;
using native_test::Prons;
using native_test::Runs;
using native_test::Sentence;
using native_test::Sil;

// Writes an entry as "h_ax:1 l_ow:0", one name and stress mark per syllable. The names are built
// from pointer and length, so they need no closing zero.
std::string Names(const wtk_syl_entry& e) {
  std::string out;
  for (int i = 0; i < e.nsyl; ++i) {
    if (i) out += " ";
    out += std::string(e.syls[i].name.data, static_cast<size_t>(e.syls[i].name.len));
    out += e.syls[i].stress ? ":1" : ":0";
  }
  return out;
}

// Each round adds one phone and its closing dash, so 2 gives "ax - ax - ", two syllables.
std::string ManySyllables(int n) {
  std::string t;
  for (int i = 0; i < n; ++i) t += "ax - ";
  return t;
}

// Each case feeds a fresh dictionary and looks one entry up. A key is the word and its phones
// joined by "-", without stress marks or syllable breaks, so the lookup needs only the phones as
// aligned.
TEST(SyllableDictionary, EntriesOfTheText) {
  // An empty want means that the key must not be found; added is the count that the first feed
  // returns.
  const struct {
    std::string text, key, want;
    int added;
  } cases[] = {
      {"hello - 'h ax - l ow -\n", "hello-h-ax-l-ow", "h_ax:1 l_ow:0", 1},
      {"table  -  t,ey -\tb 'ax l -\n", "table-t-ey-b-ax-l", "t_ey:0 b_ax_l:1", 1},  // "," tab, mark inside
      {"a - - 'ey -\n", "a-ey", "ey:1", 1},                                            // empty syllable dropped
      {"go - g ow\n", "go-g-ow", "g_ow:0", 1},                                         // no closing "-"
      {"go - g ow", "go-g-ow", "g_ow:0", 1},                                           // text ends
      {"in - 'ih n -\nto - t uw -\n", "to-t-uw", "t_uw:0", 2},
      {"word without dash\n", "word", "", 0},
      {"long - " + ManySyllables(33) + "\n", "long", "", 0},  // past the syllable limit
  };
  for (const auto& c : cases) {
    wtk_syldict* d = wtk_syldict_new(133);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(wtk_syldict_feed(d, c.text.data(), static_cast<int>(c.text.size())), c.added) << c.text;
    wtk_syl_entry* e = wtk_syldict_find(d, c.key.data(), static_cast<int>(c.key.size()));
    EXPECT_EQ(e != nullptr, !c.want.empty()) << c.text;
    if (e) {
      EXPECT_EQ(Names(*e), c.want) << c.text;
      // Feeding the same text again adds nothing, so the returned count covers new entries only.
      EXPECT_EQ(wtk_syldict_feed(d, c.text.data(), static_cast<int>(c.text.size())), 0) << "known entries are kept";
    }
    wtk_syldict_delete(d);
  }
  // a 32-syllable word is the largest taken
  wtk_heap* heap = wtk_heap_new(4096);
  // The splitter is also called directly, because the dictionary only shows that an entry is
  // absent, while here the refusal of 33 syllables is a return of -1.
  wtk_syl_entry e;
  const std::string ok = ManySyllables(32), over = ManySyllables(33);
  EXPECT_EQ(wtk_syl_split(heap, ok.data(), static_cast<int>(ok.size()), &e), 0);
  EXPECT_EQ(e.nsyl, 32);
  EXPECT_EQ(wtk_syl_split(heap, over.data(), static_cast<int>(over.size()), &e), -1);
  wtk_heap_delete(heap);
}

// Reset is conditional: two entries survive it, and the third takes the count past the limit, so
// the next reset drops all of them, old and new alike.
TEST(SyllableDictionary, ResetEmptiesOnlyAFullDictionary) {
  wtk_syldict* d = wtk_syldict_new(20);  // more than 2 entries empty it
  const std::string two = "in - ih n -\nto - t uw -\n", three = "at - ae t -\n";
  ASSERT_EQ(wtk_syldict_feed(d, two.data(), static_cast<int>(two.size())), 2);
  wtk_syldict_reset(d);
  EXPECT_NE(wtk_syldict_find(d, "in-ih-n", 7), nullptr);
  ASSERT_EQ(wtk_syldict_feed(d, three.data(), static_cast<int>(three.size())), 1);
  wtk_syldict_reset(d);
  EXPECT_EQ(wtk_syldict_find(d, "in-ih-n", 7), nullptr);
  EXPECT_EQ(wtk_syldict_find(d, "at-ae-t", 7), nullptr);
  wtk_syldict_delete(d);
}

// Frees the heap even when an ASSERT leaves the test early. It owns the pointer, so it must not be
// copied, or the heap would be deleted twice.
struct Heap {
  Heap() : heap(wtk_heap_new(4096)) {}
  ~Heap() { wtk_heap_delete(heap); }
  wtk_heap* heap;
};

// Each pair is gop_score, then gop, matched to the phones by position. Skipped phones take a place
// in the list too, and the list may not be longer than the word's phones.
void SetPhoneScores(Sentence* s, int word, const std::vector<std::pair<double, double>>& scores) {
  for (size_t k = 0; k < scores.size(); ++k) {
    s->phones[static_cast<size_t>(word)][k].gop_score = scores[k].first;
    s->phones[static_cast<size_t>(word)][k].gop = scores[k].second;
  }
}

std::string SylText(const wtk_gop_syl& y) { return std::string(y.text.data, static_cast<size_t>(y.text.len)); }

// The two pronunciations of "either" differ in their first phone, so the aligned "ay" must select
// the second. "why" is in the table but with other phones, which is a different case from a word
// that the table lacks.
TEST(Syllables, AlignedPhonesSplitByTheMatchingPronunciation) {
  Prons prons;
  ASSERT_TRUE(prons.Add("hello", "h ax - 'l ow"));
  ASSERT_TRUE(prons.Add("either", "iy - dh ax | 'ay - dh ax"));
  ASSERT_TRUE(prons.Add("why", "w ay"));
  Sentence s({Sil(5),
              {"hello", {{"h", 4}, {"ax", 6}, {"sp", 2}, {"l", 5}, {"ow", 7}}},
              {"either", {{"ay", 8}, {"dh", 3}, {"ax", 5}}},
              {"why", {{"w", 3}, {"ey", 6}}}});  // no pronunciation of these phones
  // Written through the fixture's own vector, which the word records point into, so the evaluator
  // sees the flag. It has to be set before the syllables are made.
  s.phones[1][2].flags = WTK_GOP_PHN_SKIP;
  SetPhoneScores(&s, 1, {{90, -1}, {80, -2}, {0, 0}, {70, -3}, {50, -4}});
  SetPhoneScores(&s, 2, {{60, -1}, {40, -2}, {20, -3}});
  Heap h;
  // The sentence starts without a heap, so one is given before the call.
  s.snt.heap = h.heap;
  wtk_syllable_cfg cfg;
  wtk_syllable_cfg_init(&cfg);
  ASSERT_EQ(wtk_syllable_process(&cfg, &s.snt, prons.table), 0);
  const wtk_gop_wrd& hello = s.words[1];
  ASSERT_EQ(hello.nsyls, 2);
  EXPECT_EQ(SylText(hello.syls[0]), "h_ax");
  EXPECT_EQ(hello.syls[0].nphone, 2);
  // Means over the syllable's phones: (90 + 80) / 2 = 85 for the score and (-1 - 2) / 2 = -1.5 for
  // gop.
  EXPECT_DOUBLE_EQ(hello.syls[0].score, 85);
  EXPECT_DOUBLE_EQ(hello.syls[0].gop, -1.5);
  EXPECT_DOUBLE_EQ(hello.syls[0].start, hello.phones[0].start);
  EXPECT_EQ(SylText(hello.syls[1]), "l_ow");
  // The skipped phone's zeros stay out of the mean: (70 + 50) / 2 = 60. Counted in, they would
  // give 40.
  EXPECT_DOUBLE_EQ(hello.syls[1].score, 60);
  EXPECT_DOUBLE_EQ(hello.syls[1].gop, -3.5);
  // The second syllable starts at "l", after the 2 skipped frames, and not where the first one
  // ends.
  EXPECT_DOUBLE_EQ(hello.syls[1].start, hello.phones[3].start);
  EXPECT_EQ(hello.phones[2].syl, -1) << "a skipped phone belongs to no syllable";
  EXPECT_EQ(hello.phones[4].syl, 1);
  const wtk_gop_wrd& either = s.words[2];
  ASSERT_EQ(either.nsyls, 2) << "the second pronunciation matches";
  EXPECT_EQ(SylText(either.syls[0]), "ay");
  EXPECT_DOUBLE_EQ(either.syls[0].score, 60);
  EXPECT_EQ(SylText(either.syls[1]), "dh_ax");
  EXPECT_DOUBLE_EQ(either.syls[1].score, 30);
  // Phones that match no pronunciation leave the word without syllables, yet the call as a whole
  // succeeds.
  EXPECT_EQ(s.words[3].nsyls, 0);
  EXPECT_EQ(s.words[0].nsyls, 0);

  // "there" is not in the table at all, and this fails the whole call, although "hello" could be
  // split.
  Sentence missing({{"hello", {{"h", 4}, {"ax", 6}, {"l", 5}, {"ow", 7}}}, {"there", {{"dh", 3}, {"eh", 6}}}});
  missing.snt.heap = h.heap;
  EXPECT_EQ(wtk_syllable_process(&cfg, &missing.snt, prons.table), -1);
}

// The header must start with "#thres" and carry readable numbers. Its 3 is a setting of its own
// and not the number of rows, as only two follow.
TEST(Syllables, ThresholdFile) {
  vbx_fixtures::TempDir dir{"syl"};
  const struct {
    const char* text;
    int ret;
  } cases[] = {{"#thres 3 0.5\naa 0.25\nb 0.75\n", 0}, {"thres 3 0.5\naa 0.25\n", -1}, {"#thres x\n", -1}, {nullptr, -1}};
  for (const auto& c : cases) {
    const std::string path = dir / "thres";
    // The cases share one path, so the old file goes first; otherwise the last case, which writes
    // none, would read the file of the case before it.
    std::remove(path.c_str());
    if (c.text) {
      ASSERT_TRUE(vbx_fixtures::WriteFile(path, c.text));
    }
    wtk_syllable_cfg cfg;
    wtk_syllable_cfg_init(&cfg);
    cfg.sylthreshold_fn = const_cast<char*>(path.c_str());
    wtk_source_loader l{nullptr, wtk_source_load_file_v};
    // Any failure code is folded to -1, so the test depends only on zero meaning success.
    EXPECT_EQ(wtk_syllable_cfg_update(&cfg, &l) == 0 ? 0 : -1, c.ret) << (c.text ? c.text : "no file");
    if (c.ret == 0) {
      EXPECT_EQ(cfg.thres_n, 3);
      EXPECT_FLOAT_EQ(cfg.thres_v, 0.5f);
      const float* b = wtk_phn_table_find(cfg.thres, "b", 1);
      ASSERT_NE(b, nullptr);
      EXPECT_FLOAT_EQ(*b, 0.75f);
    }
    // The name points into the local string path, so it is taken out before the cfg is cleaned.
    cfg.sylthreshold_fn = nullptr;
    wtk_syllable_cfg_clean(&cfg);
  }
}

// The reference text as a parser holding the given words in order. The sentence tests pass it to
// the scorer next to the alignment.
struct Reference {
  explicit Reference(const std::vector<std::string>& words) : parser(wtk_txtparser_new2()) {
    for (const auto& w : words) wtk_txtparser_add_word(parser, w.data(), static_cast<int>(w.size()));
  }
  ~Reference() { wtk_txtparser_delete(parser); }
  wtk_txtparser* parser;
};

// A test calls Configure, sets the pitch, runs the scorer and then reads st->items, which
// ExpectReferenceProbabilities can check against the reference tool. To configure again within a
// test, call TearDown and clear configured first.
class Stress : public ::testing::Test {
 protected:
  // The scorer's cfg with a model trained here on the synthetic prosody and 10-frame phones.
  void Configure(bool word, const std::string& extra = "") {
    const std::string model = dir / "model", dur = dir / "dur";
    const std::string text = native_resources::TrainSvm(dir.path(), native_resources::StressTrainingRows(word, 160, 5));
    ASSERT_FALSE(text.empty());
    ASSERT_TRUE(vbx_fixtures::WriteFile(model, text));
    // "k" has a mean of its own, so a test can tell whether each phone's own mean is used. Phones
    // not listed, such as "x", have none.
    ASSERT_TRUE(vbx_fixtures::WriteFile(dur, "aa 10\nb 10\nax 10\nn 10\ndh 10\nih 10\nz 10\nk 5\n"));
    const std::string keys = "svm_fn=" + model + ";phn_dur_fn=" + dur + ";use_wrd=" + (word ? "1;" : "0;svm_dim=20;") + extra;
    file = wtk_cfg_file_new();  // holds the cfg's texts
    ASSERT_EQ(wtk_cfg_file_feed(file, keys.data(), static_cast<int>(keys.size())), 0);
    wtk_stress_cfg_init(&cfg);
    ASSERT_EQ(wtk_stress_cfg_update_local(&cfg, file->main), 0);
    wtk_source_loader l{nullptr, wtk_source_load_file_v};
    ASSERT_EQ(wtk_stress_cfg_update(&cfg, &l), 0);
    // Set only after the cfg has loaded in full, so TearDown does not clean one whose loading
    // stopped half way.
    configured = true;
    st = wtk_stress_new(&cfg, nullptr);
    ASSERT_NE(st, nullptr);
  }
  // Goes against the order of creation: the scorer was made from cfg, and cfg uses texts held by
  // file. The pointers are cleared because some tests call this themselves before the framework
  // does. On their first round st is still null here.
  void TearDown() override {
    wtk_stress_delete(st);
    st = nullptr;
    if (configured) wtk_stress_cfg_clean(&cfg);
    if (file) wtk_cfg_file_delete(file);
    file = nullptr;
  }
  // The scorer's inputs through svm-predict -b 1: its probabilities to 1e-6.
  void ExpectReferenceProbabilities() {
    // The rows are the inputs that the scorer itself computed, so this checks the prediction and
    // not how the inputs were made. The label 0 is only a filler.
    SvmRows rows;
    for (int i = 0; i < st->nitem; ++i)
      rows.emplace_back(0, std::vector<double>(st->items[i].x, st->items[i].x + st->items[i].nx));
    const auto want = native_resources::PredictSvm(dir.path(), dir / "model", rows);
    // Fixes the column order: column 0 is compared with p[0], unstressed, and column 1 with p[1],
    // stressed.
    ASSERT_EQ(want.labels, (std::vector<int>{0, 1}));
    ASSERT_EQ(want.probs.size(), static_cast<size_t>(st->nitem));
    for (int i = 0; i < st->nitem; ++i) {
      EXPECT_NEAR(st->items[i].p[0], want.probs[static_cast<size_t>(i)][0], 1e-6) << i;
      EXPECT_NEAR(st->items[i].p[1], want.probs[static_cast<size_t>(i)][1], 1e-6) << i;
    }
  }
  vbx_fixtures::TempDir dir{"stress"};
  wtk_cfg_file* file = nullptr;
  wtk_stress_cfg cfg{};
  bool configured = false;
  wtk_stress* st = nullptr;
  Pitch pitch;
};

// sep only carries the stress flag through the Sentence constructor, which copies it to the
// reference record; MarkStress then turns it into a mark.
Sentence::W Word(const std::string& text, const std::vector<std::pair<std::string, double>>& phones, bool stress = false) {
  Sentence::W w;
  w.text = text;
  w.phones = phones;
  w.sep = stress ? 1 : 0;  // marks set after construction
  return w;
}

// Call it once the Sentence is built and before scoring. It clears sep in the references, so that
// the borrowed flag is not left there as a separator.
void MarkStress(Sentence* s) {
  for (size_t i = 0; i < s->src.size(); ++i) {
    if (s->src[i].sep == 1) s->refs[i].marks |= WTK_TXTP_STRESS;
    s->refs[i].sep = 0;
  }
}

TEST_F(Stress, SentenceStressTwoOfThreeMatch) {
  Configure(false);
  // loud high words 1 and 3, a quiet low word 2; only word 1 is marked in the reference
  Sentence s({Word("one", {{"aa", 10}, {"b", 10}}, true), Word("two", {{"ax", 10}, {"n", 10}}),
              Word("three", {{"dh", 10}, {"ih", 10}})});
  MarkStress(&s);
  // Runs of 20 frames line up with the words, each made of two 10-frame phones.
  pitch.Set(Runs({{20, 300}, {20, 150}, {20, 300}}), Runs({{20, 1.3f}, {20, 1}, {20, 1.3f}}));
  Reference ref({"one", "two", "three"});
  ASSERT_EQ(wtk_stress_process(st, pitch.f0, &s.snt, ref.parser, nullptr), 0);
  ASSERT_EQ(st->nitem, 3);
  EXPECT_EQ(st->items[0].stressed, 1);
  EXPECT_EQ(st->items[1].stressed, 0);
  EXPECT_EQ(st->items[2].stressed, 1);
  // Words 1 and 2 agree with their marks, while word 3 is predicted stressed but not marked: 2 of
  // 3 is 66.67.
  EXPECT_NEAR(s.snt.stress, 66.67, 0.005);
  // The prediction goes to realised whether or not the reference marks the word.
  EXPECT_TRUE(s.words[2].realised & WTK_TXTP_STRESS);
  EXPECT_FALSE(s.words[1].realised & WTK_TXTP_STRESS);
  // inputs: per value previous, this, next; F0 divided by its mean of 250 Hz
  const double* x = st->items[1].x;
  EXPECT_DOUBLE_EQ(x[1], 1) << "20 frames over two 10-frame means";
  EXPECT_NEAR(x[9], 1.2, 1e-6);
  // The mean is (300 + 150 + 300) / 3 = 250, so the low word gives 150 / 250 = 0.6 and its
  // neighbours 300 / 250 = 1.2.
  EXPECT_NEAR(x[10], 0.6, 1e-6);
  EXPECT_NEAR(x[11], 1.2, 1e-6);
  // Energy is divided by its mean too, (1.3 + 1 + 1.3) / 3 = 1.2; the word's 20 frames of 1 then
  // sum to 20 / 1.2 = 16.67.
  EXPECT_NEAR(x[7], std::log(20 / 1.2), 1e-5) << "ln of the energy sum";
  EXPECT_EQ(st->items[0].x[0], 0) << "no previous word";
  EXPECT_EQ(st->items[2].x[2], 0) << "no next word";
  ExpectReferenceProbabilities();
}

// Pauses are measured in mean word lengths W. Only the three spoken words count towards W; the
// missing word and the filler do not, nor does the skipped phone in "three".
TEST_F(Stress, SentenceInputsOfDurationsAndPauses) {
  Configure(false);
  Sentence::W del = Word("lost", {});
  del.kind = WTK_GOP_DEL;
  Sentence::W fil;
  fil.text = "fil";
  fil.phones = {{"fil", 4}};
  fil.flags = WTK_GOP_WRD_FIL;
  // W = (20 + 30 + 10) / 3 = 20 frames
  Sentence s({Sil(10), Word("one", {{"aa", 10}, {"k", 10}}), Sil(20), del, Sil(10), Word("two", {{"ax", 10}, {"x", 20}}),
              fil, Sil(8), Word("three", {{"sp", 6}, {"n", 10}})});
  // Index 8 counts every record, silences, the missing word and the filler included, so adding a
  // word before "three" moves it.
  s.phones[8][0].flags = WTK_GOP_PHN_SKIP;
  pitch.Set(Runs({{200, 200}}));
  Reference ref({"one", "lost", "two", "three"});
  ASSERT_EQ(wtk_stress_process(st, pitch.f0, &s.snt, ref.parser, nullptr), 0);
  ASSERT_EQ(st->nitem, 3);
  // For "one", 20 frames over 10 + 5 give 1.33, the pause before is 10 / 20 and the one after (20
  // + 10) / 20. For "three", the pause before is 8 / 20 = 0.4, the silence after the filler.
  const struct {
    int item;
    double dur, before, after;
  } want[] = {
      {0, 20.0 / 15, 0.5, 1.5},  // "k" has a 5-frame mean; silence passing the missing word
      {1, 3, 1.5, 0},            // "x" has no mean; a filler stops the pause
      {2, 1, 0.4, 0},            // the skipped phone is not counted
  };
  for (const auto& w : want) {
    const double* x = st->items[w.item].x;
    EXPECT_NEAR(x[1], w.dur, 1e-9) << w.item;
    EXPECT_NEAR(x[18], w.before, 1e-9) << w.item;
    EXPECT_NEAR(x[19], w.after, 1e-9) << w.item;
  }
  // word is an index into the sentence's records, where "two" is the sixth, and not a count of
  // spoken words.
  EXPECT_EQ(st->items[1].word, 5);
  ExpectReferenceProbabilities();
}

// rising needs an average step above thresh, and tone is 100 when rising equals the reference
// mark, also when both are 0. The track climbs 1 Hz a frame yet the average is 2, so a step spans
// more than one frame: a jump limit of 1.5 drops them all.
TEST_F(Stress, IntonationOverTheLastWordsWindow) {
  // one 100-frame word: falling by 2 Hz a frame, then rising by 1 Hz a frame over its last 25
  // frames; frames 73 and 74 may carry a spike
  const struct {
    float dur, jump, thresh;
    bool spike, ref_tone;
    int rising;
    float tone;
  } cases[] = {
      {0.5f, 30, 0, false, true, 1, 100},    // 25 frames: only the rise
      {0.5f, 30, 0, false, false, 1, 0},
      {1.0f, 30, 0, false, true, 0, 0},      // 100 frames: the fall dominates
      {0.5f, 1.5f, 0, false, false, 0, 100}, // every step too large: no steps, average 0
      {0.5f, 30, 2.05f, false, true, 0, 0},  // average 2
      {0.5f, 30, 1.95f, false, true, 1, 100},
      {0.5f, 1000, 0, true, true, 1, 100},   // the spike lies before the window
      {0.52f, 1000, 0, true, true, 0, 0},    // 27 frames reach it
  };
  for (const auto& c : cases) {
    char extra[96];
    std::snprintf(extra, sizeof extra, "snt={dur=%g;jump=%g;thresh=%g;};", c.dur, c.jump, c.thresh);
    TearDown();
    configured = false;
    // Each case needs a new scorer, as dur, jump and thresh are read from the cfg text.
    Configure(false, extra);
    std::vector<float> hz(100);
    // Frame 74 holds 152 Hz, frame 75 the low point of 150, and frame 99 reaches 174.
    for (int i = 0; i < 100; ++i) hz[static_cast<size_t>(i)] = i < 75 ? 300.0f - 2 * i : 150.0f + (i - 75);
    // The spike drops from 400 to 150 Hz at frame 75. With a jump limit of 1000 this step is kept,
    // so it outweighs the rise once the window reaches back to frame 73.
    if (c.spike) hz[73] = hz[74] = 400;
    pitch.Set(hz);
    Sentence::W ins = Word("uh", {{"ax", 3}});
    ins.kind = WTK_GOP_INS;
    Sentence s({Word("end", {{"aa", 100}}), ins, Sil(5)});
    Reference ref({"end"});
    // The expected tone is set in the parser and not in the sentence's own references, and the
    // results follow it from there.
    wtk_txtparser_word_at(ref.parser, 0)->marks = c.ref_tone ? WTK_TXTP_TONE : 0;
    pitch.Set(hz, 1);
    // the inserted word's frames lie past the track
    ASSERT_EQ(wtk_stress_process(st, pitch.f0, &s.snt, ref.parser, nullptr), 0);
    EXPECT_EQ(st->rising, c.rising) << extra;
    EXPECT_FLOAT_EQ(s.snt.tone, c.tone) << extra;
    EXPECT_EQ((s.words[0].realised & WTK_TXTP_TONE) != 0, c.rising == 1) << "the last word not inserted";
    EXPECT_EQ(s.words[1].realised & WTK_TXTP_TONE, 0);
  }
}

// Takes over the array and deletes it, so the caller must not use it again. The text is copied
// before cJSON's buffer is freed, and a null array reads as "null".
std::string Json(cJSON* a) {
  if (!a) return "null";
  char* t = cJSON_PrintUnformatted(a);
  std::string out = t;
  cJSON_free(t);
  cJSON_Delete(a);
  return out;
}

// Word mode with pronunciations in place of a reference text. The four pitch runs match the four
// syllables of "the banana"; the closing silence lies past the track.
class WordStress : public Stress {
 protected:
  void SetUp() override {
    ASSERT_TRUE(prons.Add("the", "dh ax"));
    ASSERT_TRUE(prons.Add("banana", "b ax - 'n aa - n ax"));
    // a low word, then three high syllables of which the middle one is the highest
    pitch.Set(Runs({{20, 60}, {20, 260}, {20, 300}, {20, 280}}));
  }
  static Sentence TheBanana() {
    // "sil-b+ax" names a phone together with its neighbours; the middle part "b" is what has to
    // match the pronunciation.
    return Sentence({Word("the", {{"dh", 10}, {"ax", 10}}),
                     Word("banana", {{"sil-b+ax", 10}, {"ax", 10}, {"n", 10}, {"aa", 10}, {"n", 10}, {"ax", 10}}),
                     Sil(10)});
  }
  Prons prons;
};

// Items run on across words: 0 is "the" and 1 to 3 are "banana". The model finds all three of the
// latter stressed, so the single mark in the result must come from comparing them.
TEST_F(WordStress, OnlyTheMostProbableSyllableKeepsTheMark) {
  Configure(true);
  Sentence s = TheBanana();
  ASSERT_EQ(wtk_stress_process(st, pitch.f0, &s.snt, nullptr, prons.table), 0);
  ASSERT_EQ(st->nitem, 4);
  // The winner is looked up in the probabilities, as the trained model decides it. It need not be
  // the syllable marked in the reference.
  int best = 1;
  for (int i = 1; i < 4; ++i) {
    EXPECT_GT(st->items[i].p[1], st->items[i].p[0]) << "syllable " << i << " predicted stressed";
    if (st->items[i].p[1] > st->items[best].p[1]) best = i;
  }
  std::string want = "[";
  const char* names[] = {"b_ax", "n_aa", "n_ax"};
  for (int i = 1; i < 4; ++i)
    want += std::string(i > 1 ? "," : "") + R"({"char":")" + names[i - 1] + R"(","ref":)" + (i == 2 ? "1" : "0") +
            R"(,"score":)" + (i == best ? "1" : "0") + "}";
  EXPECT_EQ(Json(wtk_stress_word_json(st, 1)), want + "]");
  EXPECT_EQ(Json(wtk_stress_word_json(st, 0)), R"([{"char":"dh_ax","ref":0,"score":0}])");
  EXPECT_EQ(Json(wtk_stress_word_json(st, 2)), "null") << "a silence";
  // previous, this and next syllable of the same word
  const double* first = st->items[1].x;
  // An input holds three blocks of 9 values: previous, this and next syllable. "the" comes just
  // before, but the previous block is zero, so neighbours are not taken across a word boundary.
  // Sentence inputs differ: there the three stand side by side for each value.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(first[k], 0) << k;
  EXPECT_DOUBLE_EQ(first[9], 1);
  for (int k = 0; k < 9; ++k) {
    // The same 9 values are used again as a neighbour's block, so a syllable's own values must not
    // depend on which item holds them.
    EXPECT_EQ(first[18 + k], st->items[2].x[9 + k]) << k;
    EXPECT_EQ(st->items[3].x[k], st->items[2].x[9 + k]) << k;
    EXPECT_EQ(st->items[3].x[18 + k], 0) << k;
  }
  ExpectReferenceProbabilities();
}

// "the" is known in every case, yet it yields null as well: one word that can't be split clears
// valid for the whole sentence. The call itself still returns 0.
TEST_F(WordStress, OneUnknownWordSwitchesOffEveryWord) {
  Configure(true);
  const struct {
    const char* what;
    std::vector<Sentence::W> words;
  } cases[] = {
      {"no pronunciation", {Word("the", {{"dh", 10}, {"ax", 10}}), Word("zzz", {{"z", 20}})}},
      {"phones of no pronunciation", {Word("the", {{"dh", 10}, {"ax", 10}}), Word("banana", {{"b", 10}, {"ax", 10}, {"n", 10}})}},
      {"no phones", {Word("the", {{"dh", 10}, {"ax", 10}}), Word("banana", {})}},
  };
  for (const auto& c : cases) {
    Sentence s(c.words);
    // A word without phones is presented as missing from the speech. The kind is set on the built
    // record, so it must come before the call.
    s.words[1].kind = c.words[1].phones.empty() ? WTK_GOP_DEL : WTK_GOP_NORM;
    ASSERT_EQ(wtk_stress_process(st, pitch.f0, &s.snt, nullptr, prons.table), 0) << c.what;
    EXPECT_EQ(st->valid, 0) << c.what;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Json(wtk_stress_word_json(st, i)), "null") << c.what;
  }
}

// The second evaluation gets no pronunciation table, so it can be valid only if the scorer still
// holds the entries of the first.
TEST_F(WordStress, DictionaryKeptUntilItFills) {
  const struct {
    int hash_hint;
    int valid_again;
  } cases[] = {{133, 1}, {10, 0}};  // two entries: kept below 13, emptied above 1
  for (const auto& c : cases) {
    TearDown();
    // TearDown leaves this set, so it is cleared here; otherwise a Configure that stops early
    // would have the already cleaned cfg cleaned again.
    configured = false;
    Configure(true, "wrd={hash_hint=" + std::to_string(c.hash_hint) + ";};");
    Sentence s = TheBanana();
    ASSERT_EQ(wtk_stress_process(st, pitch.f0, &s.snt, nullptr, prons.table), 0);
    EXPECT_EQ(st->valid, 1);
    Sentence again = TheBanana();
    ASSERT_EQ(wtk_stress_process(st, pitch.f0, &again.snt, nullptr, nullptr), 0);
    EXPECT_EQ(st->valid, c.valid_again) << c.hash_hint;
  }
  Sentence s = TheBanana();
  // The table is given here, so the missing pitch tracks alone cause the failure.
  EXPECT_EQ(wtk_stress_process(st, nullptr, &s.snt, nullptr, prons.table), -1) << "no pitch tracks";
}

// Names of the generated section read from files under a folder.
int LoadUnder(void* hook, void* target, wtk_source_read_f read, const char* name) {
  const std::string path = *static_cast<const std::string*>(hook) + "/" + name;
  return wtk_source_load_file(target, read, path.c_str());
}

TEST(StressResources, GeneratedSectionsLoad) {
  for (bool word : {true, false}) {
    vbx_fixtures::TempDir dir{"stress_rc"};
    native_resources::StressSpec spec;
    spec.word = word;
    spec.syllable = word;
    spec.phones = {"aa", "b"};
    const auto extra = native_resources::StressResources(dir.path(), spec);
    ASSERT_FALSE(extra.section.empty());
    // The generated item names may contain these folders, so they are made before the files are
    // written.
    std::filesystem::create_directories(dir / "stress");
    std::filesystem::create_directories(dir / "syllable");
    for (const auto& item : extra.items) ASSERT_TRUE(vbx_fixtures::WriteFile(dir / item.first, item.second));
    const std::string text = "post={" + extra.section + "};";
    wtk_cfg_file* file = wtk_cfg_file_new();
    ASSERT_EQ(wtk_cfg_file_feed(file, text.data(), static_cast<int>(text.size())), 0);
    wtk_cfg_section* post = wtk_cfg_section_s(file->main, "post");
    ASSERT_NE(post, nullptr);
    // The loader keeps only an address, so the folder name needs a variable that lives until both
    // cfgs have been loaded.
    std::string root = dir.path();
    wtk_source_loader l{&root, LoadUnder};
    wtk_stress_cfg cfg;
    wtk_stress_cfg_init(&cfg);
    ASSERT_EQ(wtk_stress_cfg_update_local(&cfg, wtk_cfg_section_s(post, "stress")), 0);
    ASSERT_EQ(wtk_stress_cfg_update(&cfg, &l), 0);
    EXPECT_EQ(cfg.use_wrd, word ? 1 : 0);
    EXPECT_EQ(cfg.svm_dim, word ? WTK_STRESS_WRD_DIM : WTK_STRESS_SNT_DIM);
    ASSERT_NE(cfg.svm.model, nullptr);
    // The scorer compares probabilities, so a model trained without probability estimates would
    // not do.
    EXPECT_EQ(svm_check_probability_model(cfg.svm.model), 1);
    ASSERT_NE(wtk_phn_table_find(cfg.phn_dur, "b", 1), nullptr);
    wtk_stress_cfg_clean(&cfg);
    wtk_syllable_cfg syl;
    wtk_syllable_cfg_init(&syl);
    wtk_cfg_section* ss = wtk_cfg_section_s(post, "syllable");
    // Only word mode generates a syllable section; without one, the cfg is just initialised and
    // cleaned.
    EXPECT_EQ(ss != nullptr, word);
    if (ss) {
      ASSERT_EQ(wtk_syllable_cfg_update_local(&syl, ss), 0);
      ASSERT_EQ(wtk_syllable_cfg_update(&syl, &l), 0);
      EXPECT_NE(wtk_phn_table_find(syl.thres, "aa", 2), nullptr);
    }
    wtk_syllable_cfg_clean(&syl);
    // Deleted after both cfgs are cleaned, since their texts are held by the file.
    wtk_cfg_file_delete(file);
  }
}

}  // namespace
