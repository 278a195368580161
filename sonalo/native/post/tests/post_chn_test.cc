// The Chinese evaluators through the dispatcher: characters and words (type 6), sentences and
// passages (types 7 and 8) and candidate answers (type 10) on hand-made alignments of sox
// renderings, with the tone scorer of the generated tone resources.
#include <gtest/gtest.h>

#include "chn_fixture.h"
#include "sonalo/native/engine/tests/post_fixture.h"
#include "wtk_post.h"
#include "wtk_post_chn.h"
#include "wtk_pps.h"
#include "wtk_score.h"

namespace {

using namespace chn_test;

// Returns the member names in the order they were added, which lets tests compare the layout of a
// result as well as its content. A null object gives an empty list.
std::vector<std::string> Keys(const cJSON* o) {
  std::vector<std::string> k;
  for (const cJSON* c = o ? o->child : nullptr; c; c = c->next) k.push_back(c->string ? c->string : "");
  return k;
}

// A missing or non-numeric member fails the test and yields NAN, which equals nothing, so the
// caller's comparison fails too instead of passing on a made-up 0.
double Num(const cJSON* o, const char* key) {
  const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
  EXPECT_TRUE(cJSON_IsNumber(v)) << key;
  return cJSON_IsNumber(v) ? v->valuedouble : NAN;
}

// The marker keeps an absent member apart from one holding an empty string, which is a valid
// detail text.
std::string Str(const cJSON* o, const char* key) {
  const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
  return cJSON_IsString(v) ? v->valuestring : "<none>";
}

// Gives null when there is no details array or the index is beyond its end; the cJSON getters
// accept that null in turn.
const cJSON* Detail(const cJSON* r, int i) {
  return cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(r, "details"), i);
}

// An evaluator of a type over its cfg text, with the request's reference, candidates, request
// dictionary and pitch tracker.
class Eval {
 public:
  // Assertions that return cannot be used in a constructor, so the outcome of the last update is
  // stored and each test asserts on update() before it goes on.
  Eval(int type, const std::string& cfg_text) {
    EXPECT_EQ(wtk_post_cfg_init(&cfg_, type, nullptr), 0);
    file_ = ParseCfg(cfg_text);
    EXPECT_NE(file_, nullptr);
    if (file_) {
      // The evaluator reads from the main section, so a test can put settings such as "thres=50;"
      // in front of the tone scorer's section.
      EXPECT_EQ(wtk_post_cfg_update_local(&cfg_, file_->main), 0);
    }
    update_ = wtk_post_cfg_update_file(&cfg_);
    parser_ = wtk_txtparser_new2();
    // The heap is created inside the argument list and owns the array's storage. The array holds
    // parser pointers only, so the parsers need their own deletion.
    lm_ = wtk_array_new(heap_ = wtk_heap_new(4096), 4, sizeof(wtk_txtparser*));
    ref_.parser = parser_;
    ref_.lm = lm_;
    ref_.prons = prons.table;
    param.type = type;
    param.rank = 100;
    param.precision = 1;
    param.rateScale = 1;
    // From here param points at members of this object, so an Eval must stay where it was built; a
    // copy would still refer to the first one's reference, alignment and pitch.
    param.reference = &ref_;
    // Zeroed until a test fills it in, and read only at Run. Left alone, it is the case of a
    // request without an alignment.
    param.align = &align;
    param.f0 = pitch.f0;
  }
  // The candidate parsers are deleted one by one through candidates_, then the heap takes the
  // array that listed them.
  ~Eval() {
    if (result_) cJSON_Delete(result_);
    for (auto* p : candidates_) wtk_txtparser_delete(p);
    wtk_txtparser_delete(parser_);
    wtk_heap_delete(heap_);
    wtk_post_cfg_clean(&cfg_);
    if (file_) wtk_cfg_file_delete(file_);
  }
  // Replaces the previous reference, while Candidate appends to the list.
  void Reference(const std::string& text) {
    wtk_txtparser_reset(parser_);
    wtk_txtparser_parse(parser_, text.data(), int(text.size()));
  }
  void Candidate(const std::string& text) {
    wtk_txtparser* p = wtk_txtparser_new2();
    wtk_txtparser_parse(p, text.data(), int(text.size()));
    // Kept a second time for the destructor; the order of the calls also fixes the candidate's
    // number in the result, starting at 1.
    candidates_.push_back(p);
    wtk_array_push2(lm_, &p);
  }
  int update() const { return update_; }
  // Tracks the pitch first, since the evaluator reads it through param.f0. The returned object
  // stays owned here and is valid until the next Run or the destructor; the dispatcher's return
  // value is left in code.
  const cJSON* Run(const std::vector<int16_t>& pcm) {
    pitch.Run(pcm);
    if (result_) cJSON_Delete(result_);
    param.result = cJSON_CreateObject();
    code = native_test::RunPost(&cfg_, &param);
    // Ownership moves from param to result_, and param is cleared so that it does not keep a
    // pointer to an object the next Run deletes.
    result_ = param.result;
    param.result = nullptr;
    return result_;
  }
  Prons prons;
  Pitch pitch;
  wtk_engsnt_param param{};
  wtk_post_align align{};
  int code = 0;

 private:
  wtk_post_cfg cfg_;
  wtk_cfg_file* file_ = nullptr;
  int update_ = -1;
  wtk_txtparser* parser_;
  wtk_heap* heap_;
  wtk_array* lm_;
  std::vector<wtk_txtparser*> candidates_;
  wtk_pps_ref ref_{};
  cJSON* result_ = nullptr;
};

// The tone scorer's own record for the same reading (the evaluators run the same scorer).
float ToneOf(const std::string& ref, const std::vector<int16_t>& pcm, Sentence s, Prons& p) {
  // Uses a scorer of its own, apart from the evaluator's. Process writes the chosen tone into the
  // sentence it is given, which here is the by-value parameter. A failure gives NAN, so
  // expectations built on it fail.
  Scorer sc(Res().Cfg());
  EXPECT_NE(sc.tone, nullptr);
  if (!sc.tone || sc.Process(ref, pcm, s, p) != 0 || sc.tone->nwrd < 1) return NAN;
  return wtk_chntone_mean(sc.tone);
}

// The 100 and 1 repeat the rank and precision set in Eval's constructor; changing them there means
// changing them here.
float Report(float s, float rate = 1) { return wtk_score_report(s, rate, 100, 1); }
// Limits the score to 0..100 before it is converted for the report, as expected for the mixed
// scores.
float Clamped(float s, float rate = 1) { return Report(wtk_score_clamp(s, rate, 0, 100)); }

TEST(ChnEval, ToneAdjustedPronunciation) {
  // The four values fit P * (1 - P / 300) + P * T / 300, where the tone's weight grows with the
  // pronunciation score. For 90 and 60 the weight is 0.3: 63 + 18 = 81. With tone 0 only the 63
  // remain, and a pronunciation of 0 cannot be raised by a good tone.
  EXPECT_FLOAT_EQ(wtk_post_chn_pron(90, 60), 81);
  EXPECT_FLOAT_EQ(wtk_post_chn_pron(90, 0), 63);
  EXPECT_FLOAT_EQ(wtk_post_chn_pron(0, 90), 0);
  EXPECT_FLOAT_EQ(wtk_post_chn_pron(100, 100), 100);
}

// A sentence: the keys in order, P' mixed into pron, accuracy and overall, the character's
// detail with its tone fields and combined score.
TEST(ChnEval, SentenceKeysScoresAndDetails) {
  Eval e(7, Res().Cfg());
  ASSERT_EQ(e.update(), 0);
  e.Reference("ma");
  e.prons.Add("ma", "m a", {"ma3"});
  Sentence s = OneSyllable();
  // Index 1 is the syllable, after the leading silence. The character gets 70 and the sentence 90,
  // so a value taken from the wrong level shows.
  s.words[1].score = 70;
  s.snt.score = 90;
  const auto pcm = Said({3});
  const float T = ToneOf("ma", pcm, s, e.prons);
  e.align.snt = &s.snt;
  const cJSON* r = e.Run(pcm);
  ASSERT_EQ(e.code, 0);
  EXPECT_EQ(Keys(r), (std::vector<std::string>{"forceout", "rank", "precision", "pron", "overall", "accuracy",
                                               "integrity", "tone", "phn", "fluency", "details"}));
  // The weight of fluency rises with the adjusted pronunciation, up to a tenth. An adjusted score
  // of 81 gives w = 0.081, so overall is 0.081 of the fluency plus 0.919 of 81.
  const float P = 90, Pt = wtk_post_chn_pron(P, T), w = 0.1f * Pt / 100;
  EXPECT_FLOAT_EQ(Num(r, "pron"), Clamped(Pt));
  EXPECT_FLOAT_EQ(Num(r, "accuracy"), Clamped(Pt));
  EXPECT_FLOAT_EQ(Num(r, "overall"), Clamped(w * s.snt.fluency + Pt * (1 - w)));
  EXPECT_FLOAT_EQ(Num(r, "tone"), Clamped(T));
  // The phone score is reported without the tone's influence, unlike pron and accuracy.
  EXPECT_FLOAT_EQ(Num(r, "phn"), 90);
  EXPECT_FLOAT_EQ(Num(r, "integrity"), Clamped(s.snt.integrity));
  EXPECT_EQ(Keys(cJSON_GetObjectItemCaseSensitive(r, "fluency")), (std::vector<std::string>{"overall", "pause", "speed"}));
  ASSERT_EQ(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(r, "details")), 1);
  const cJSON* d = Detail(r, 0);
  EXPECT_EQ(Keys(d), (std::vector<std::string>{"chn_char", "char", "phn", "overall", "pron", "tone", "tonescore",
                                               "confidence", "score", "start", "end", "dur", "fluency"}));
  EXPECT_EQ(Str(d, "chn_char"), "ma");
  EXPECT_EQ(Str(d, "char"), "ma3");
  EXPECT_EQ(Num(d, "phn"), 70);
  EXPECT_EQ(Num(d, "tone"), 3);
  // The same mix as for the sentence, on the character's 70. A tone score of 90 would give 53.67 +
  // 21 = 74.67, which overall reports as the integer 75.
  const float sc = 70 * (1 - 70.f / 300) + 70 * T / 300;
  EXPECT_FLOAT_EQ(Num(d, "score"), Report(sc));
  EXPECT_EQ(Num(d, "overall"), std::lround(sc));
  // Times are ten units per frame and follow the alignment, edges included, not the rendered tone:
  // start 14 * 10 = 140, end 56 * 10 = 560, duration 42 * 10 = 420.
  EXPECT_EQ(Num(d, "start"), (kLead - kEdge) * 10);
  EXPECT_EQ(Num(d, "end"), (kLead + kTone + kEdge) * 10);
  EXPECT_EQ(Num(d, "dur"), (kTone + 2 * kEdge) * 10);
}

// Without the tone scorer no detail has tone fields, "tone" is 0 and overall the sentence's own;
// a passage cfg without a "score" section keeps the scorer.
TEST(ChnEval, ToneScorerSwitch) {
  // The last row has a "score" section that says nothing about use_chntone, and the scorer stays
  // on.
  const struct {
    int type;
    std::string cfg;
    bool tone;
  } cases[] = {
      {7, "score={use_chntone=0;};" + Res().Cfg(), false},
      {8, "score={use_chntone=0;};" + Res().Cfg(), false},
      {8, Res().Cfg(), true},
      {7, "score={gop_thresh=5;};" + Res().Cfg(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cfg.substr(0, 24) + " type " + std::to_string(c.type));
    Eval e(c.type, c.cfg);
    ASSERT_EQ(e.update(), 0);
    e.Reference("ma");
    e.prons.Add("ma", "m a", {"ma3"});
    Sentence s = OneSyllable();
    s.snt.score = 90;
    e.align.snt = &s.snt;
    const cJSON* r = e.Run(Said({3}));
    ASSERT_EQ(e.code, 0);
    const cJSON* d = Detail(r, 0);
    // Compares presence with the flag, so the fields must be there when the scorer runs and absent
    // when it does not.
    EXPECT_EQ(cJSON_HasObjectItem(d, "tonescore"), c.tone);
    EXPECT_EQ(cJSON_HasObjectItem(d, "confidence"), c.tone);
    if (!c.tone) {
      EXPECT_EQ(Num(r, "tone"), 0);
      // With no tone to mix in, overall is the record's own value and pron equals the plain phone
      // score of 90.
      EXPECT_FLOAT_EQ(Num(r, "overall"), Clamped(s.snt.overall));
      EXPECT_FLOAT_EQ(Num(r, "pron"), 90);
      EXPECT_EQ(Num(d, "score"), 60);
    } else {
      EXPECT_GT(Num(r, "tone"), 0);
    }
  }
}

TEST(ChnEval, WordKeysAndPhones) {
  Eval e(6, Res().Cfg());
  ASSERT_EQ(e.update(), 0);
  e.Reference("ma");
  e.prons.Add("ma", "m a", {"ma4"});
  Sentence s = OneSyllable();
  s.snt.score = 90;
  // The first index is the word with the silence counted, the second the phone within it.
  s.phones[1][0].gop_score = 81.5;
  s.phones[1][1].gop_score = 40;
  const auto pcm = Said({4});
  const float T = ToneOf("ma", pcm, s, e.prons);
  e.align.snt = &s.snt;
  const cJSON* r = e.Run(pcm);
  ASSERT_EQ(e.code, 0);
  EXPECT_EQ(Keys(r),
            (std::vector<std::string>{"forceout", "rank", "precision", "pron", "tone", "phn", "overall", "details"}));
  EXPECT_FLOAT_EQ(Num(r, "pron"), Clamped(wtk_post_chn_pron(90, T)));
  // A character or word has no fluency part, so overall is simply the adjusted pronunciation,
  // unlike in a sentence.
  EXPECT_FLOAT_EQ(Num(r, "overall"), Num(r, "pron"));
  EXPECT_FLOAT_EQ(Num(r, "tone"), Clamped(T));
  const cJSON* d = Detail(r, 0);
  EXPECT_EQ(Keys(d), (std::vector<std::string>{"chn_char", "char", "phn", "overall", "pron", "tone", "tonescore",
                                               "confidence", "score", "start", "end", "dur", "phone"}));
  EXPECT_EQ(Num(d, "score"), Num(d, "overall"));  // an integer here
  char* phones = cJSON_PrintUnformatted(cJSON_GetObjectItemCaseSensitive(d, "phone"));
  // Phone scores are rounded to integers with halves going up: 81.5 becomes 82.
  EXPECT_STREQ(phones, "[{\"char\":\"m\",\"score\":82},{\"char\":\"a\",\"score\":40}]");
  cJSON_free(phones);
}

// The detail texts: symbols around the character, the display form, generated pronunciations;
// a deleted character is reported with its tone and no timing.
TEST(ChnEval, DetailTexts) {
  // For this type the switch is read at the top level of the cfg, not in a "score" section. With
  // the scorer off no tone resources are needed.
  Eval e(6, "use_chntone=0;");
  ASSERT_EQ(e.update(), 0);
  // Asks for the symbols around the character; param is read at Run, so it can be changed up to
  // then.
  e.param.symbol = 1;
  e.Reference("ma de ni");
  e.prons.Add("ma", "m a", {"ma1", "ma2"});
  // The last argument marks the entry as generated. "de" gets no entry at all, and both cases end
  // up with fake_pron in their details.
  e.prons.Add("ni", "n i", {"ni3"}, 1);
  Sentence::W ma, de, ni;
  ma.text = "ma", ma.phones = {{"m", 5}, {"a", 20}};
  de.text = "de", de.phones = {{"d", 5}, {"e", 20}};
  // A deleted character has phones of zero frames, so it takes no time between its neighbours yet
  // still gets its own detail.
  ni.text = "ni", ni.phones = {{"n", 0}, {"i", 0}}, ni.kind = WTK_GOP_DEL;
  Sentence s({Sil(10), ma, de, ni, Sil(10)});
  // The reference at index 1 belongs to "ma". The second value is the length in bytes: the escaped
  // quote and the bracket make 2.
  s.refs[1].lsym = {const_cast<char*>("\"("), 2};
  s.refs[1].rsym = {const_cast<char*>(")"), 1};
  e.align.snt = &s.snt;
  const cJSON* r = e.Run(Said({1, 1}));
  ASSERT_EQ(e.code, 0);
  ASSERT_EQ(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(r, "details")), 3);
  EXPECT_EQ(Str(Detail(r, 0), "chn_char"), "\"(ma)");
  EXPECT_EQ(Str(Detail(r, 0), "char"), "ma1");  // the first of the matching pronunciations
  EXPECT_FALSE(cJSON_HasObjectItem(Detail(r, 0), "fake_pron"));
  EXPECT_EQ(Str(Detail(r, 1), "char"), "");
  EXPECT_EQ(Num(Detail(r, 1), "fake_pron"), 1);  // not in the table
  EXPECT_EQ(Num(Detail(r, 2), "fake_pron"), 1);  // generated
  EXPECT_EQ(Keys(Detail(r, 0)),
            (std::vector<std::string>{"chn_char", "char", "score", "start", "end", "dur", "phone"}));
}

TEST(ChnEval, NoAlignment) {
  // align stays empty here. The evaluator still returns 0 and reports the condition inside the
  // result, through forceout and an empty details array.
  for (int type : {6, 7}) {
    Eval e(type, Res().Cfg());
    ASSERT_EQ(e.update(), 0);
    e.Reference("ma");
    const cJSON* r = e.Run(Said({1}));
    ASSERT_EQ(e.code, 0);
    EXPECT_EQ(Num(r, "forceout"), 4);
    EXPECT_EQ(Num(r, "overall"), 0);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(r, "details")), 0);
  }
}

// Candidates: the first at or above thres, else the first recognised; the tone scorer runs on
// the chosen candidate's text and alignment.
TEST(ChnEval, CandidateAnswers) {
  // The index counts candidates from 1, and 0 means none was recognised. With the threshold at 50,
  // {40, 70} gives 2 because only 70 reaches it; {40, 45} falls back to the first recognised, 1;
  // {55, 90} gives 1, since order decides and not the higher score.
  const struct {
    std::vector<float> scores;  // < 0: not recognised
    int index;
  } cases[] = {{{40, 70}, 2}, {{40, 45}, 1}, {{-1, 45}, 2}, {{-1, -1}, 0}, {{55, 90}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    Eval e(10, "thres=50;" + Res().Cfg());
    ASSERT_EQ(e.update(), 0);
    e.Candidate("de");
    e.Candidate("ma");
    e.prons.Add("de", "m a", {"de1"});  // the hand-made alignment's phones
    e.prons.Add("ma", "m a", {"ma2"});
    Sentence a = OneSyllable("de"), b = OneSyllable("ma");
    a.snt.score = c.scores[0];
    b.snt.score = c.scores[1];
    // An unrecognised candidate keeps its place as a null pointer, so positions still match the
    // order of the Candidate calls. The vector must live until Run has returned, as align only
    // points into it.
    std::vector<wtk_gop_snt*> alts = {c.scores[0] < 0 ? nullptr : &a.snt, c.scores[1] < 0 ? nullptr : &b.snt};
    e.align.snts = alts.data();
    e.align.nsnt = 2;
    const auto pcm = Said({2});
    const cJSON* r = e.Run(pcm);
    ASSERT_EQ(e.code, 0);
    EXPECT_EQ(Num(r, "index"), c.index);
    // Without a chosen candidate there is nothing to detail, so the details key is absent rather
    // than an empty array.
    if (c.index == 0) {
      EXPECT_EQ(Keys(r), (std::vector<std::string>{"rank", "precision", "overall", "phn", "tone", "index"}));
      EXPECT_EQ(Num(r, "overall"), 0);
      continue;
    }
    EXPECT_EQ(Keys(r), (std::vector<std::string>{"rank", "precision", "overall", "phn", "tone", "index", "details"}));
    Sentence& chosen = c.index == 1 ? a : b;
    const float P = float(chosen.snt.score);
    const float T = ToneOf(c.index == 1 ? "de" : "ma", pcm, chosen, e.prons);
    EXPECT_FLOAT_EQ(Num(r, "phn"), Report(P));
    EXPECT_FLOAT_EQ(Num(r, "tone"), Report(T));
    // The same mix as wtk_post_chn_pron, written out. For a phone score of 70 the tone's weight is
    // 70 / 300, about 0.23.
    EXPECT_FLOAT_EQ(Num(r, "overall"), Clamped(T * P / 300 + P * (1 - P / 300)));
    EXPECT_EQ(Str(Detail(r, 0), "chn_char"), c.index == 1 ? "de" : "ma");
    // The recording has tone 2 in each case, yet "de" reports 1: the field holds the tone expected
    // by the chosen candidate's pronunciation, not the one heard.
    EXPECT_EQ(Num(Detail(r, 0), "tone"), c.index == 1 ? 1 : 2);
  }
}

}  // namespace
