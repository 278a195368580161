// The read-aloud evaluators through the dispatcher: sentence (type 1) and paragraph (type 2)
// results from hand-made alignments, their keys in order, scores and details.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "sonalo/native/engine/tests/prosody_fixture.h"
#include "sonalo/native/engine/tests/snt_fixture.h"
#include "sonalo/native/engine/tests/post_fixture.h"
#include "testing/fixtures/files.h"
#include "testing/native_resources/stress_resources.h"
#include "wtk_post.h"
#include "wtk_pps.h"
#include "wtk_prongen.h"

namespace {

using native_test::Sentence;
using native_test::Sil;

// A null object gives an empty list and an unnamed member an empty string, so a result of the
// wrong shape fails the comparison and does not crash the test.
std::vector<std::string> Keys(const cJSON* o) {
  std::vector<std::string> k;
  for (const cJSON* c = o ? o->child : nullptr; c; c = c->next) k.push_back(c->string ? c->string : "");
  return k;
}

// Every number finite and nothing null, anywhere.
void ExpectFinite(const cJSON* o, const std::string& at = "") {
  for (const cJSON* c = o->child; c; c = c->next) {
    const std::string where = at + "/" + (c->string ? c->string : "[]");
    EXPECT_FALSE(cJSON_IsNull(c)) << where;
    if (cJSON_IsNumber(c)) {
      EXPECT_TRUE(std::isfinite(c->valuedouble)) << where;
    }
    if (cJSON_IsObject(c) || cJSON_IsArray(c)) ExpectFinite(c, where);
  }
}

// A missing key returns NaN, which equals nothing, so the caller's EXPECT_EQ fails too and cannot
// pass by chance on a 0.
double Num(const cJSON* o, const char* key) {
  const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
  EXPECT_TRUE(cJSON_IsNumber(v)) << key;
  return v ? v->valuedouble : NAN;
}

std::string Str(const cJSON* o, const char* key) {
  const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
  return cJSON_IsString(v) ? v->valuestring : "<none>";
}

// An evaluator of a type with its cfg text, reference text and request dictionary.
class Eval {
 public:
  // Builds the evaluator's inputs in the order they depend on each other: defaults for the type,
  // keys from the text, files named by those keys, then the reference record. param and align are
  // public so that a test can adjust them before Run.
  Eval(int type, const std::string& cfg_text, const std::string& ref_text) {
    EXPECT_EQ(wtk_post_cfg_init(&cfg_, type, nullptr), 0);
    file_ = wtk_cfg_file_new();
    if (!cfg_text.empty()) {
      EXPECT_EQ(wtk_cfg_file_feed(file_, cfg_text.data(), static_cast<int>(cfg_text.size())), 0);
    }
    wtk_post_cfg_update_local(&cfg_, file_->main);
    // Only stored here. Tests whose keys name files or switch on steps check it through update()
    // before they go on.
    update_ = wtk_post_cfg_update_file(&cfg_);
    parser_ = wtk_txtparser_new2();
    EXPECT_EQ(wtk_txtparser_parse(parser_, ref_text.data(), static_cast<int>(ref_text.size())), 0);
    prons_ = wtk_str_hash_new(64);
    // ref_ holds plain pointers to the parser and the table, so both must live until the last Run.
    ref_.parser = parser_;
    ref_.prons = prons_;
    // With rank 100 and precision 1, scores are whole numbers from 0 to 100 unless a test changes
    // them.
    param.rank = 100;
    param.precision = 1;
    param.rateScale = 1;
    param.reference = &ref_;
    param.align = &align;
  }
  ~Eval() {
    if (result_) cJSON_Delete(result_);
    wtk_str_hash_delete(prons_);
    wtk_txtparser_delete(parser_);
    // The configuration is cleaned while the parsed key file it was set from still exists.
    wtk_post_cfg_clean(&cfg_);
    wtk_cfg_file_delete(file_);
  }
  // Adds a word to the request dictionary. generated becomes the word's fake_pron count in the
  // details: 1 is reported, 0 leaves the key out, and a word without an entry is reported as 1.
  // The entry comes from the table's own heap, so nothing here frees it separately.
  void Pron(const char* word, int generated) {
    auto* e = static_cast<wtk_prongen_entry*>(wtk_heap_zalloc(prons_->heap, sizeof(wtk_prongen_entry)));
    e->generated = generated;
    wtk_str_hash_add2(prons_, word, static_cast<int>(strlen(word)), e);
  }
  int update() const { return update_; }
  // The result after one evaluation (the last code in code); printed and parsed back.
  const cJSON* Run() {
    // Frees the previous result, so pointers taken from an earlier Run are dead after this line. A
    // test that runs twice must look its items up again.
    if (result_) cJSON_Delete(result_);
    param.result = cJSON_CreateObject();
    code = native_test::RunPost(&cfg_, &param);
    // Printing and parsing back checks what a client would receive, not the object in memory,
    // where a NaN would still be a number.
    char* text = cJSON_PrintUnformatted(param.result);
    cJSON_Delete(param.result);
    // The object has just been deleted, so the pointer is cleared. The next Run makes a new one.
    param.result = nullptr;
    result_ = cJSON_Parse(text);
    free(text);
    EXPECT_NE(result_, nullptr);
    ExpectFinite(result_);
    return result_;
  }
  wtk_engsnt_param param{};
  wtk_post_align align{};
  int code = 0;

 private:
  wtk_post_cfg cfg_;
  wtk_cfg_file* file_;
  int update_;
  wtk_txtparser* parser_;
  wtk_str_hash* prons_;
  wtk_pps_ref ref_{};
  cJSON* result_ = nullptr;
};

// A reference word whose phones last 6 frames each, so four phones make 24 frames or 240 ms. The
// expected start, end and dur values rest on this length.
Sentence::W Word(const std::string& text, double score, std::vector<std::string> phones, int kind = WTK_GOP_NORM) {
  Sentence::W w;
  w.text = text;
  for (auto& p : phones) w.phones.push_back({p, 6});
  w.score = score;
  w.kind = kind;
  return w;
}

// The order is part of the contract. The same list is expected when nothing was recognised, so a
// client finds the same keys in both cases.
const std::vector<std::string> kSntKeys = {"forceout", "rank", "precision", "pron", "overall", "accuracy",
                                           "integrity", "fluency", "rhythm", "details", "statics"};

TEST(PostSnt, KeysScoresAndDetails) {
  Eval e(1, "", "Hello, don't stop.");
  e.Pron("hello", 0);
  e.Pron("don't", 1);  // "stop" is not in the table
  // Silences take an index of their own: phones[0] is the first silence, [1] hello, [2] the pause,
  // [3] don't and [4] stop.
  Sentence s({Sil(10), Word("hello", 90, {"hh", "ah", "l", "ow"}), Sil(8), Word("don't", 70, {"d", "ow", "n", "t"}),
              Word("stop", 0, {"s", "t", "aa", "p"}, WTK_GOP_DEL), Sil(10)});
  for (auto& ph : s.phones) for (auto& p : ph) p.gop_score = 50;
  s.phones[1][3].gop_score = 80;  // ow of hello
  s.phones[3][1].gop_score = 60;  // ow of don't
  // Counts the words alone, without the three silences.
  s.snt.count = 3;
  s.snt.score = 75;
  e.align.snt = &s.snt;
  const cJSON* r = e.Run();
  ASSERT_EQ(e.code, 0);
  EXPECT_EQ(Keys(r), kSntKeys);
  EXPECT_EQ(Num(r, "forceout"), 0);
  EXPECT_EQ(Num(r, "pron"), 75);
  // The expected integrities in these tests fit (words above 40 + 1) / (words + 1). Here 90 and 70
  // pass and 0 does not, which gives 3 / 4.
  EXPECT_EQ(Num(r, "integrity"), 75);  // two of three above 40: 100 * 3 / 4
  // 80 is the mean of 90 and 70. The deleted word lowers integrity but not accuracy.
  EXPECT_EQ(Num(r, "accuracy"), 80);
  EXPECT_EQ(Keys(cJSON_GetObjectItem(r, "fluency")), (std::vector<std::string>{"overall", "pause", "speed"}));
  const cJSON* rhythm = cJSON_GetObjectItem(r, "rhythm");
  EXPECT_EQ(Keys(rhythm), (std::vector<std::string>{"overall", "sense", "stress", "tone"}));
  // The cfg text is empty, so no rhythm step is switched on. The keys are still present, with 0.
  for (const char* k : {"overall", "sense", "stress", "tone"}) EXPECT_EQ(Num(rhythm, k), 0) << k;

  const cJSON* d = cJSON_GetObjectItem(r, "details");
  ASSERT_EQ(cJSON_GetArraySize(d), 3);
  const std::vector<std::string> marks = {"stressref", "stressscore", "toneref", "tonescore", "senseref",
                                          "sensescore", "liaisonref", "liaisonscore"};
  // The words differ only in the keys before the marks, so a test names that head and the eight
  // shared keys are appended.
  auto keys = [&](std::vector<std::string> head) {
    head.insert(head.end(), marks.begin(), marks.end());
    return head;
  };
  const cJSON* hello = cJSON_GetArrayItem(d, 0);
  const cJSON* dont = cJSON_GetArrayItem(d, 1);
  const cJSON* stop = cJSON_GetArrayItem(d, 2);
  // A pause of 8 frames after hello; count 0: no fake_pron.
  EXPECT_EQ(Keys(hello), keys({"char", "score", "is_pause", "start", "end", "dur", "fluency"}));
  // No is_pause, because "stop" follows without a silence. fake_pron appears since the entry says
  // 1. "stop" gets it as well, having no entry.
  EXPECT_EQ(Keys(dont), keys({"char", "score", "start", "end", "dur", "fluency", "fake_pron"}));
  EXPECT_EQ(Keys(stop), keys({"char", "score", "dp_type", "start", "end", "dur", "fluency", "fake_pron"}));
  EXPECT_EQ(Str(hello, "char"), "Hello");
  EXPECT_EQ(Str(dont, "char"), "don't");
  EXPECT_EQ(Str(stop, "char"), "stop");
  EXPECT_EQ(Num(hello, "score"), 90);
  // Ten frames of silence at 10 ms put the start at 100, and 24 frames of phones put the end at
  // 340.
  EXPECT_EQ(Num(hello, "start"), 100);
  EXPECT_EQ(Num(hello, "end"), 340);
  EXPECT_EQ(Num(hello, "dur"), 240);
  EXPECT_EQ(Num(stop, "dp_type"), 1);
  EXPECT_EQ(Num(stop, "fake_pron"), 1);
  EXPECT_EQ(Num(stop, "senseref"), 1);  // the end of the text
  for (const auto& m : marks) {
    // senseref is 1 on the last word, as checked above, and liaisonref is not checked here. The
    // other six marks must be 0.
    if (m == "senseref" || m == "liaisonref") continue;
    EXPECT_EQ(Num(stop, m.c_str()), 0) << m;
  }

  // One entry per phone name in first-seen order; ow of both words once.
  const cJSON* st = cJSON_GetObjectItem(r, "statics");
  std::vector<std::string> names;
  for (const cJSON* x = st->child; x; x = x->next) {
    EXPECT_EQ(Keys(x), (std::vector<std::string>{"char", "count", "score"}));
    names.push_back(Str(x, "char"));
    if (names.back() == "ow") {
      EXPECT_EQ(Num(x, "count"), 2);
      // The mean of 80 in hello and 60 in don't.
      EXPECT_EQ(Num(x, "score"), 70);
    }
    if (names.back() == "t") {
      EXPECT_EQ(Num(x, "count"), 2);  // the deleted word's phones count too
    }
  }
  // ow in "don't" and t in "stop" were already listed, so they add to a count and leave the order
  // unchanged.
  EXPECT_EQ(names, (std::vector<std::string>{"hh", "ah", "l", "ow", "d", "n", "t", "s", "aa", "p"}));
}

TEST(PostSnt, SymbolRankAndPhones) {
  Eval e(1, "", "Hello, world!");
  Sentence s({Sil(10), Word("hello", 87.3, {"hh", "ah"}), Word("world", 50, {"w", "sp"}), Sil(10)});
  s.phones[1][0].gop_score = 40;
  // Marks the "sp" phone of "world" to be left out of the output.
  s.phones[2][1].flags = WTK_GOP_PHN_SKIP;
  s.snt.count = 2;
  s.snt.score = 87.3;
  e.align.snt = &s.snt;
  // With symbol the words keep the punctuation that follows them. Without it, the test above
  // expects "Hello" for "Hello,".
  e.param.symbol = 1;
  e.param.outputPhones = 1;
  e.param.rank = 4;
  const cJSON* r = e.Run();
  const cJSON* d = cJSON_GetObjectItem(r, "details");
  EXPECT_EQ(Str(cJSON_GetArrayItem(d, 0), "char"), "Hello,");
  EXPECT_EQ(Str(cJSON_GetArrayItem(d, 1), "char"), "world!");
  // 87.3 * 4 / 100 = 3.492, rounded to 3 at precision 1.
  EXPECT_EQ(Num(r, "pron"), 3);  // 87.3 at rank 4
  EXPECT_EQ(Num(r, "rank"), 4);
  EXPECT_EQ(Num(cJSON_GetArrayItem(d, 0), "score"), 3);
  const cJSON* phones = cJSON_GetObjectItem(cJSON_GetArrayItem(d, 1), "phone");
  ASSERT_EQ(cJSON_GetArraySize(phones), 1);  // sp has the skip flag
  EXPECT_EQ(Str(cJSON_GetArrayItem(phones, 0), "char"), "w");
  // phid and pherr are absent because phdet is not set. The letter error test sets it and expects
  // them.
  EXPECT_EQ(Keys(cJSON_GetArrayItem(phones, 0)), (std::vector<std::string>{"char", "score"}));
}

TEST(PostSnt, DurZeroWhenTheLastRealPhoneEndsBeforeTheStart) {
  Eval e(1, "", "a b");
  Sentence s({Sil(10), Word("a", 80, {"ax"}), Word("b", 80, {"b", "sp"}), Sil(10)});
  // words[2] is "b", after the silence and "a". Its start now lies far behind its end, so a plain
  // end minus start would be negative.
  s.words[2].start = s.words[2].end + 100000;
  s.snt.count = 2;
  e.align.snt = &s.snt;
  const cJSON* b = cJSON_GetArrayItem(cJSON_GetObjectItem(e.Run(), "details"), 1);
  // 10 frames of silence, 6 of "a" and 6 of "b" make 220 ms. The "sp" after them would have moved
  // the end to 280.
  EXPECT_EQ(Num(b, "end"), 220);
  EXPECT_EQ(Num(b, "dur"), 0);
}

TEST(PostSnt, SenseAndLetterErrorsWhenSwitchedOn) {
  vbx_fixtures::TempDir dir("post_snt");
  // The pairs tie the letters of "don't" to the phones they are read as, such as o to ow. The
  // second file gives only n a threshold.
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "ibm", "4 0\nd_d 0.9\no_ow 0.9\nn_n 0.9\nt_t 0.9\n"));
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "thres", "1\nn 2\n"));
  Eval e(1, "use_sense=1;use_errdet=1;errdet={ibm_fn=\"" + (dir / "ibm") + "\";thres_fn=\"" + (dir / "thres") + "\";};",
         "I(g:1) don't");
  ASSERT_EQ(e.update(), 0);
  Sentence s({Sil(10), Word("i", 80, {"ay"}), Sil(20), Word("don't", 80, {"d", "ow", "n", "t"}), Sil(10)});
  // phones[3] is "don't" after silence, "i" and silence, and [2] is its n.
  s.phones[3][2].gop = 1;  // below n's threshold 2
  s.snt.count = 2;
  e.align.snt = &s.snt;
  // use_errdet alone loads the detector. The request must also ask for errors with phdet, and for
  // phones so that there is an entry to put them in.
  e.param.phdet = 1;
  e.param.outputPhones = 1;
  const cJSON* r = e.Run();
  EXPECT_EQ(Num(cJSON_GetObjectItem(r, "rhythm"), "sense"), 100);
  // Sense alone at 100 gives 50. Together with the stress test, where 67 and 100 without sense
  // give 42, this fits a half for sense and a quarter each for stress and tone.
  EXPECT_EQ(Num(cJSON_GetObjectItem(r, "rhythm"), "overall"), 50);
  const cJSON* d = cJSON_GetObjectItem(r, "details");
  // "I" carries the phrase mark g:1 and is followed by 20 frames of silence, so the marked break
  // counts as made.
  EXPECT_EQ(Num(cJSON_GetArrayItem(d, 0), "sensescore"), 1);
  const cJSON* phones = cJSON_GetObjectItem(cJSON_GetArrayItem(d, 1), "phone");
  ASSERT_EQ(cJSON_GetArraySize(phones), 4);
  const cJSON* n = cJSON_GetArrayItem(phones, 2);
  EXPECT_EQ(Keys(n), (std::vector<std::string>{"char", "phid", "pherr", "score"}));
  EXPECT_EQ(Str(n, "phid"), "3_4");
  EXPECT_EQ(Num(n, "pherr"), 1);
  EXPECT_EQ(Num(cJSON_GetArrayItem(phones, 1), "pherr"), 0);
}

TEST(PostSnt, WithoutAlignmentAndWithBadScores) {
  Eval e(1, "", "a b");
  const cJSON* r = e.Run();  // nothing recognised
  EXPECT_EQ(Keys(r), kSntKeys);
  // 4 reports that there was no alignment. An evaluation with one gives 0 in the first test.
  EXPECT_EQ(Num(r, "forceout"), 4);
  EXPECT_EQ(Num(r, "overall"), 0);
  EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(r, "details")), 0);
  // Bad values are planted in a word, a phone and the sentence score, since each reaches the
  // result by its own path.
  Sentence s({Sil(10), Word("a", NAN, {"ax"}), Word("b", INFINITY, {"b"}), Sil(10)});
  s.phones[1][0].gop_score = NAN;
  s.snt.count = 2;
  s.snt.score = NAN;
  e.align.snt = &s.snt;
  r = e.Run();  // ExpectFinite checks every number
  EXPECT_EQ(Num(r, "pron"), 0);
}

TEST(PostSnt, StressStepRatesTheWordsAndTheEnd) {
  vbx_fixtures::TempDir dir{"post_stress"};
  const std::string model = dir / "model", dur = dir / "dur";
  const std::string text = native_resources::TrainSvm(dir.path(), native_resources::StressTrainingRows(false, 160, 5));
  ASSERT_TRUE(vbx_fixtures::WriteFile(model, text));
  // The mean durations equal the 10 frames the phones last below, so length sets no word apart and
  // only pitch and loudness do.
  ASSERT_TRUE(vbx_fixtures::WriteFile(dur, "aa 10\nb 10\nax 10\nn 10\ndh 10\nih 10\n"));
  Eval e(1, "use_stress=1;stress={use_wrd=0;svm_dim=20;svm_fn=" + model + ";phn_dur_fn=" + dur + ";};",
         "One two three.");
  ASSERT_EQ(e.update(), 0);
  // Two phones of 10 frames make 20 per word, the length of one run in the pitch data.
  auto word = [](const char* t, const char* a, const char* b) {
    Sentence::W w;
    w.text = t;
    w.phones = {{a, 10}, {b, 10}};
    return w;
  };
  // loud high words 1 and 3; only word 1 is marked stressed
  Sentence s({word("one", "aa", "b"), word("two", "ax", "n"), word("three", "dh", "ih")});
  s.refs[0].marks = WTK_TXTP_STRESS;
  s.snt.count = 3;
  native_test::Pitch pitch;
  // With no silences in the sentence, the runs of 20 frames fall exactly on the three words. The
  // first list is pitch, the second loudness.
  pitch.Set(native_test::Runs({{20, 300}, {20, 150}, {20, 300}}), native_test::Runs({{20, 1.3f}, {20, 1}, {20, 1.3f}}));
  e.param.f0 = pitch.f0;
  e.align.snt = &s.snt;
  const cJSON* r = e.Run();
  ASSERT_EQ(e.code, 0);
  const cJSON* rhythm = cJSON_GetObjectItem(r, "rhythm");
  // Word 1 is marked and stressed, word 2 is neither, and both agree with the text. Word 3 is
  // stressed without a mark, so 2 / 3 gives 67.
  EXPECT_EQ(Num(rhythm, "stress"), 67);  // two of three realised as marked
  EXPECT_EQ(Num(rhythm, "tone"), 100);   // a flat end, no rising mark
  EXPECT_EQ(Num(rhythm, "overall"), 42);
  const cJSON* d = cJSON_GetObjectItem(r, "details");
  ASSERT_EQ(cJSON_GetArraySize(d), 3);
  // stressscore tells what was spoken, not whether it was right: word 3 has 1 although it is
  // unmarked.
  const double want[] = {1, 0, 1};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Num(cJSON_GetArrayItem(d, i), "stressscore"), want[i]) << i;

  // With the steps switched off no model file is named, and the update must still succeed.
  Eval off(1, "use_stress=0;use_liaison=0;", "a");
  EXPECT_EQ(off.update(), 0);
}

TEST(PostSnt, LiaisonWithoutTheAlignmentsModelsLinksNothing) {
  Eval e(1, "use_liaison=1;", "next(c:1) day");
  ASSERT_EQ(e.update(), 0);
  Sentence::W next = Word("next", 80, {"n", "eh", "k", "s", "t"});
  // The liaison mark is set by hand on the aligned word. It must come through as liaisonref even
  // though the link itself cannot be judged.
  next.liaison = 1;
  Sentence s({Sil(10), next, Word("day", 80, {"d", "ey"}), Sil(10)});
  s.snt.count = 2;
  e.align.snt = &s.snt;  // no models or frames with it
  const cJSON* d = cJSON_GetArrayItem(cJSON_GetObjectItem(e.Run(), "details"), 0);
  ASSERT_EQ(e.code, 0);
  EXPECT_EQ(Num(d, "liaisonref"), 1);
  EXPECT_EQ(Num(d, "liaisonscore"), 0);
}

// Not the sentence order: accuracy comes before overall, integrity follows fluency, and there is
// no forceout, rhythm or statics.
const std::vector<std::string> kPredKeys = {"rank", "precision", "pron", "accuracy", "overall", "fluency",
                                            "integrity", "details"};

TEST(PostPred, PhoneWeightedParagraph) {
  Eval e(2, "", "One two. Three four five six.");
  e.Pron("four", 0);
  // The number of phones sets a word's weight. The first sentence weighs 2 * 5 = 10 and the second
  // 3 * 10 = 30, because the two phones of the substituted word are not counted.
  std::vector<std::string> five(5, "ax"), ten(10, "ax");
  Sentence a({Sil(10), Word("one", 80, five), Sil(10), Word("two", 80, five), Sil(10)});
  Sentence b({Sil(10), Word("three", 60, ten), Word("four", 30, {"f", "ao"}, WTK_GOP_SUB), Word("five", 60, ten),
              Word("six", 60, ten), Sil(10)});
  a.snt.count = 2;
  b.snt.count = 4;
  // The null entry stands for a sentence without an alignment. nsnt still counts it, so the list
  // is walked by position.
  wtk_gop_snt* list[] = {&a.snt, nullptr, &b.snt};
  e.align.snts = list;
  e.align.nsnt = 3;
  const cJSON* r = e.Run();
  ASSERT_EQ(e.code, 0);
  EXPECT_EQ(Keys(r), kPredKeys);
  EXPECT_EQ(Num(r, "pron"), 65);  // (10 * 80 + 30 * 60) / 40
  EXPECT_EQ(Num(r, "accuracy"), 65);
  // In the second sentence 30 is not above 40, so (3 + 1) / (4 + 1) gives 80. The first has both
  // words and gives 100. Sentences are weighted by words: 520 / 6 = 86.7.
  EXPECT_EQ(Num(r, "integrity"), 87);  // (2 * 100 + 4 * 80) / 6
  const cJSON* d = cJSON_GetObjectItem(r, "details");
  ASSERT_EQ(cJSON_GetArraySize(d), 2);  // the missing sentence is passed over
  const cJSON* first = cJSON_GetArrayItem(d, 0);
  const cJSON* second = cJSON_GetArrayItem(d, 1);
  EXPECT_EQ(Keys(first), (std::vector<std::string>{"text", "score", "fluency", "snt_details"}));
  EXPECT_EQ(Str(first, "text"), "One two");
  EXPECT_EQ(Str(second, "text"), "Three four five six");
  EXPECT_EQ(Num(first, "score"), 80);
  const cJSON* words = cJSON_GetObjectItem(second, "snt_details");
  ASSERT_EQ(cJSON_GetArraySize(words), 4);
  const cJSON* sub = cJSON_GetArrayItem(words, 1);
  EXPECT_EQ(Keys(sub), (std::vector<std::string>{"char", "score"}));  // listed, no dp_type, fake_pron count 0
  // "three" has no dictionary entry and so counts as generated, while "four" has one with 0.
  EXPECT_EQ(Keys(cJSON_GetArrayItem(words, 0)), (std::vector<std::string>{"char", "score", "fake_pron"}));

  // Rank 4: sentence scores on 0-4, word scores still on 0-100.
  e.param.rank = 4;
  // This frees the earlier result, so d, first, second and words must not be used after it. first
  // is looked up again below.
  r = e.Run();
  EXPECT_EQ(Num(r, "pron"), 3);  // 2.6
  first = cJSON_GetArrayItem(cJSON_GetObjectItem(r, "details"), 0);
  EXPECT_EQ(Num(first, "score"), 3);  // 3.2
  EXPECT_EQ(Num(cJSON_GetArrayItem(cJSON_GetObjectItem(first, "snt_details"), 0), "score"), 80);
}

TEST(PostPred, ReferenceWordsRunOut) {
  Eval e(2, "", "one");
  // "one" has no phones and so no weight in pron, while "two" has phones but no reference word.
  // Each therefore shows up in only one of the two checks.
  Sentence a({Sil(10), Word("one", 80, {}), Word("two", 70, {"t", "uw"}), Sil(10)});
  a.snt.count = 1;
  wtk_gop_snt* list[] = {&a.snt};
  e.align.snts = list;
  e.align.nsnt = 1;
  e.param.rateScale = 1.5f;
  const cJSON* r = e.Run();
  const cJSON* first = cJSON_GetArrayItem(cJSON_GetObjectItem(r, "details"), 0);
  const cJSON* words = cJSON_GetObjectItem(first, "snt_details");
  ASSERT_EQ(cJSON_GetArraySize(words), 1);  // "two" has no reference word left
  EXPECT_EQ(Num(cJSON_GetArrayItem(words, 0), "score"), 100);  // 80 * 1.5 clamped
  EXPECT_EQ(Num(r, "pron"), 100);  // the phones of "two" alone: 70 * 1.5 clamped
}

}  // namespace
