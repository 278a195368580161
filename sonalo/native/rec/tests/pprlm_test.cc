// Language identification: tone-voice renderings of English words and of Chinese-like syllables
// through the speech expander, the feature front end and two phone-loop recognisers, scored with
// trigram tables made from the two corpora's phone sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sonalo/native/rec/tests/rec_fixture.h"
#include "sonalo/native/rec/tests/tone_fixture.h"
#include "testing/native_resources/decoder_resources.h"
#include "testing/native_resources/lid_resources.h"
#include "wtk_pprlm.h"

namespace {

using native_resources::PhoneSequence;
using Sentence = std::vector<std::vector<std::string>>;  // words of phones

Sentence English(const std::vector<std::string>& words) {
  Sentence s;
  for (const auto& w : words) s.push_back(scorer_models::WordPhones(w));
  return s;
}

const std::vector<Sentence>& EnglishCorpus() {
  static const std::vector<Sentence> c = {English({"cat", "sun", "dog"}), English({"red", "fish"}),
                                          English({"big", "dog", "big", "sun"})};
  return c;
}

const std::vector<Sentence>& ChineseCorpus() {
  static const std::vector<Sentence> c = {{{"n", "iy"}, {"hh", "aw"}},
                                          {{"sh", "ih"}, {"zh", "ow"}, {"ch", "uw"}},
                                          {{"l", "ay"}, {"m", "aa"}, {"y", "uw"}}};
  return c;
}

PhoneSequence Flat(const Sentence& s) {
  PhoneSequence out;
  for (const auto& w : s) out.insert(out.end(), w.begin(), w.end());
  return out;
}

std::string Table(const std::vector<Sentence>& corpus) {
  std::vector<PhoneSequence> seqs;
  for (const auto& s : corpus) seqs.push_back(Flat(s));
  return native_resources::PhoneTrigramTable(seqs);
}

std::vector<std::string> Phones() {
  std::set<std::string> p{"sil"};
  for (const auto* corpus : {&EnglishCorpus(), &ChineseCorpus()})
    for (const auto& s : *corpus)
      for (const auto& ph : Flat(s)) p.insert(ph);
  return {p.begin(), p.end()};
}

// Models, dictionary, networks and tables as in-memory files, made once.
using FileMap = std::map<std::string, std::string>;
const FileMap& Resources() {
  static const FileMap files = [] {
    const std::vector<std::string> phones = Phones();
    const auto spec = rec_test::ToneVoiceSpec({phones.begin(), phones.end()});
    std::string long_word = "long";  // a word of 40 phones: no utterance here reaches its end
    for (int i = 0; i < 40; ++i) long_word += " aa";
    return FileMap{{"models.list", native_resources::HmmList(spec)},
               {"models.mmf", native_resources::MmfImage(spec, native_resources::MmfForm::kText)},
               {"phones.dict", native_resources::PhoneDict(phones)},
               {"loop.slf", native_resources::PhoneLoopSlf(phones)},
               {"long.dict", native_resources::PhoneDict(phones) + long_word + "\n"},
               {"long.slf", rec_test::ChainSlf({"long"})},
               {"en.lm", Table(EnglishCorpus())},
               {"cn.lm", Table(ChineseCorpus())}};
  }();
  return files;
}

std::string Recogniser(const std::string& name, const std::string& net, const std::string& en,
                       const std::string& cn, const std::string& extra = "") {
  const std::string dict = net == "long.slf" ? "long.dict" : "phones.dict";
  return name + "={net={hmmlist_fn=models.list;hmm_fn=models.mmf;dict_fn=" + dict + ";net_fn=" + net +
         ";lmprob_en_fn=" + en + ";lmprob_cn_fn=" + cn + ";" + extra + "};};\n";
}

const char kFront[] =
    "vad3={vad2={left_margin=0;};};\n"
    "code={use_ann=0;use_f0=0;use_post=0;parm={TARGETKIND=MFCC_0_D_A;};};\n";

struct Identifier {
  native_test::MemFiles files;
  wtk_cfg_file* file = wtk_cfg_file_new();
  wtk_pprlm_cfg cfg;
  wtk_pprlm* lid = nullptr;
  int local_ret = -2, update_ret = -2;
  explicit Identifier(const std::string& text, const FileMap& extra = {}) {
    files.files = Resources();
    files.files.insert(extra.begin(), extra.end());
    wtk_pprlm_cfg_init(&cfg);
    if (wtk_cfg_file_feed(file, text.data(), int(text.size())) != 0) return;
    local_ret = wtk_pprlm_cfg_update_local(&cfg, file->main);
    update_ret = wtk_pprlm_cfg_update(&cfg, &files.loader);
    if (update_ret == 0) lid = wtk_pprlm_new(&cfg);
  }
  ~Identifier() {
    wtk_pprlm_delete(lid);
    wtk_pprlm_cfg_clean(&cfg);
    wtk_cfg_file_delete(file);
  }
  Identifier(const Identifier&) = delete;
  Identifier& operator=(const Identifier&) = delete;
  // One utterance fed in pieces of `chunk` bytes (0: whole); the flag, or -1 on an error.
  int Run(const std::vector<int16_t>& pcm, int chunk = 0) {
    if (wtk_pprlm_start(lid) != 0) return -1;
    const char* data = reinterpret_cast<const char*>(pcm.data());
    const int bytes = int(pcm.size() * sizeof(int16_t));
    const int step = chunk > 0 ? chunk : bytes;
    for (int at = 0; at < bytes; at += step)
      if (wtk_pprlm_feed(lid, 0, data + at, std::min(step, bytes - at)) != 0) return -1;
    if (wtk_pprlm_feed(lid, 1, nullptr, 0) != 0) return -1;
    return wtk_pprlm_get_result(lid);
  }
};

std::string DefaultCfg(const std::string& keys = "") {
  return keys + kFront + Recogniser("pr1", "loop.slf", "en.lm", "cn.lm") + Recogniser("pr2", "loop.slf", "en.lm", "cn.lm");
}

// The sum of a table's values over the trigrams of the phones framed by "<s>" and "</s>".
double TableSum(const std::string& table, const PhoneSequence& phones, double def = -6) {
  std::map<std::string, double> values;
  std::istringstream in(table);
  std::string key;
  double v;
  while (in >> key >> v) values[key] = v;
  PhoneSequence p{"<s>"};
  p.insert(p.end(), phones.begin(), phones.end());
  p.push_back("</s>");
  double sum = 0;
  for (size_t i = 0; i + 2 < p.size(); ++i) {
    auto it = values.find(p[i] + "_" + p[i + 1] + "_" + p[i + 2]);
    sum += it == values.end() ? def : it->second;
  }
  return sum;
}

TEST(Pprlm, RenderingsAreClassed) {
  struct Case {
    const char* name;
    std::string cfg;
    std::vector<int16_t> pcm;
    int flag;
    const Sentence* spoken;  // the first recogniser's sums are checked against its tables on these phones
    int pr1_frames_min;
    const char* pr1_cn = "cn.lm";
  };
  const std::string swapped = Recogniser("pr2", "loop.slf", "cn.lm", "en.lm");
  const std::string weights = "cn_scale=0.6;en_scale=0.4;";
  const Sentence unseen = English({"dog", "fish", "cat"});
  const Sentence *en0 = &EnglishCorpus()[0], *en1 = &EnglishCorpus()[1], *cn0 = &ChineseCorpus()[0];
  const Case cases[] = {
      {"english", DefaultCfg(), scorer_models::RenderPhones(*en0), 1, en0, 1},
      {"english 2", DefaultCfg(), scorer_models::RenderPhones(*en1), 1, en1, 1},
      {"english 3", DefaultCfg(), scorer_models::RenderPhones(EnglishCorpus()[2]), 1, &EnglishCorpus()[2], 1},
      {"english, unseen order", DefaultCfg(), scorer_models::RenderPhones(unseen), 1, &unseen, 1},
      {"chinese", DefaultCfg(), scorer_models::RenderPhones(*cn0), 0, cn0, 1},
      {"chinese 2", DefaultCfg(), scorer_models::RenderPhones(ChineseCorpus()[1]), 0, &ChineseCorpus()[1], 1},
      {"chinese 3", DefaultCfg(), scorer_models::RenderPhones(ChineseCorpus()[2]), 0, &ChineseCorpus()[2], 1},
      // No speech: the recognisers get no frame.
      {"silence", DefaultCfg(), scorer_models::Silence(80 * 160), 0, nullptr, 0},
      // The second recogniser's tables swapped: both together decide English by the weights,
      // the second alone Chinese.
      {"both recognisers", weights + kFront + Recogniser("pr1", "loop.slf", "en.lm", "cn.lm") + swapped,
       scorer_models::RenderPhones(*en0), 1, en0, 1},
      {"only the second", weights + "only_use_chn=1;" + kFront + Recogniser("pr1", "loop.slf", "en.lm", "cn.lm") + swapped,
       scorer_models::RenderPhones(*en0), 0, en0, 1},
      // A recogniser without a transcription sets the flag.
      {"second has no transcription", kFront + Recogniser("pr1", "loop.slf", "en.lm", "cn.lm") +
                                          Recogniser("pr2", "long.slf", "en.lm", "cn.lm"),
       scorer_models::RenderPhones(*cn0), 1, nullptr, 1},
      // Both tables give every trigram log probability 0: equal shares, no division by zero.
      {"both sums 0", kFront + Recogniser("pr1", "loop.slf", "en.lm", "en.lm") + Recogniser("pr2", "loop.slf", "en.lm", "en.lm"),
       scorer_models::RenderPhones(*en1), 0, en1, 1, "en.lm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Identifier id(c.cfg);
    ASSERT_EQ(id.update_ret, 0);
    ASSERT_NE(id.lid, nullptr);
    // Whole, in pieces and in odd-sized pieces, with a reset between utterances.
    for (int chunk : {0, 4000, 333}) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(id.Run(c.pcm, chunk), c.flag);
      wtk_reclm* pr1 = id.lid->pr1;
      EXPECT_GE(wtk_rec_frames(pr1->rec), c.pr1_frames_min);
      if (c.pr1_frames_min == 0) {
        EXPECT_EQ(wtk_rec_frames(pr1->rec), 0);
      }
      if (c.spoken) {
        // The recogniser found the spoken phones: its sums are the tables' on them.
        const double en = TableSum(Resources().at("en.lm"), Flat(*c.spoken));
        const double cn = TableSum(Resources().at(c.pr1_cn), Flat(*c.spoken));
        EXPECT_TRUE(pr1->scored);
        EXPECT_NEAR(pr1->en_sum, en, 1e-5);
        EXPECT_NEAR(pr1->cn_sum, cn, 1e-5);
        EXPECT_NEAR(pr1->cn_share, en + cn != 0 ? cn / (en + cn) : 0.5, 1e-6);
        EXPECT_NEAR(pr1->en_share, en + cn != 0 ? en / (en + cn) : 0.5, 1e-6);
        EXPECT_EQ(pr1->cn_share == 0.5, c.pr1_cn == std::string("en.lm"));
      }
      wtk_pprlm_reset(id.lid);
    }
  }
}

TEST(Pprlm, EachUtteranceDecidesAfresh) {
  Identifier id(DefaultCfg());
  ASSERT_NE(id.lid, nullptr);
  const auto english = scorer_models::RenderPhones(EnglishCorpus()[0]);
  const auto chinese = scorer_models::RenderPhones(ChineseCorpus()[1]);
  const auto silence = scorer_models::Silence(80 * 160);
  const std::vector<std::pair<const std::vector<int16_t>*, int>> runs = {
      {&english, 1}, {&silence, 0}, {&english, 1}, {&chinese, 0}, {&english, 1}, {&english, 1}, {&silence, 0}};
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(id.Run(*runs[i].first), runs[i].second) << i;
    wtk_pprlm_reset(id.lid);
  }
}

// Labels of a transcription's one list; with aux the words ride on level 2 of their first label.
wtk_transcription* Transcription(wtk_heap* heap, const std::vector<std::string>& words, bool aux) {
  wtk_transcription* t = wtk_transcription_new(heap);
  wtk_lablist* l = wtk_lablist_new(heap, aux ? 2 : 0);
  wtk_queue_push(&t->lists, &l->q_n);
  for (const auto& w : words) {
    wtk_lab* lab = wtk_lab_new(heap, aux ? 2 : 0);
    wtk_string* s = wtk_heap_dup_string(heap, w.data(), int(w.size()));
    if (aux)
      lab->aux_name[2] = s, lab->name = wtk_heap_dup_string(heap, "s2", 2);
    else
      lab->name = s;
    wtk_queue_push(&l->labs, &lab->q_n);
  }
  return t;
}

TEST(Pprlm, TrigramSumsAndShares) {
  const FileMap tables = {
      {"a.lm", native_resources::TrigramTable({{"<s>_k_ae", -1}, {"k_ae_t", -2}, {"ae_t_</s>", -3}})},
      {"b.lm", native_resources::TrigramTable({{"k_ae_t", -0.5f}})},
      {"zero.lm", native_resources::TrigramTable({{"<s>_k_ae", 0}, {"k_ae_t", 0}, {"ae_t_</s>", 0}})}};
  struct Case {
    const char* name;
    std::string pr1;
    std::vector<std::string> words;
    bool aux;
    double en_sum, cn_sum;
  };
  const Case cases[] = {
      {"three trigrams", Recogniser("pr1", "loop.slf", "a.lm", "b.lm"), {"sil", "k", "ae", "sp", "t", "sil"}, true, -6, -12.5},
      {"without aux levels", Recogniser("pr1", "loop.slf", "a.lm", "b.lm"), {"k", "ae", "t"}, false, -6, -12.5},
      {"absent trigrams take def_lmprob", Recogniser("pr1", "loop.slf", "a.lm", "b.lm", "def_lmprob=-10;"),
       {"<s>", "k", "ae", "t", "</s>"}, true, -6, -20.5},
      {"no words", Recogniser("pr1", "loop.slf", "a.lm", "b.lm"), {"sil", "sp", "sil"}, true, -6, -6},
      {"no words, own default", Recogniser("pr1", "loop.slf", "a.lm", "b.lm", "def_lmprob=-2;"), {}, true, -2, -2},
      {"both sums 0", Recogniser("pr1", "loop.slf", "zero.lm", "zero.lm"), {"k", "ae", "t"}, true, 0, 0},
      {"one word", Recogniser("pr1", "loop.slf", "a.lm", "b.lm"), {"k"}, true, -6, -6},
  };
  wtk_heap* heap = wtk_heap_new(4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Identifier id(kFront + c.pr1 + Recogniser("pr2", "loop.slf", "en.lm", "cn.lm"), tables);
    ASSERT_NE(id.lid, nullptr);
    wtk_reclm* r = id.lid->pr1;
    EXPECT_EQ(wtk_reclm_score_trans(r, nullptr), -1);
    EXPECT_FALSE(r->scored);
    ASSERT_EQ(wtk_reclm_score_trans(r, Transcription(heap, c.words, c.aux)), 0);
    EXPECT_TRUE(r->scored);
    EXPECT_DOUBLE_EQ(r->en_sum, c.en_sum);
    EXPECT_DOUBLE_EQ(r->cn_sum, c.cn_sum);
    const double total = c.en_sum + c.cn_sum;
    EXPECT_DOUBLE_EQ(r->cn_share, total != 0 ? c.cn_sum / total : 0.5);
    EXPECT_DOUBLE_EQ(r->en_share, total != 0 ? c.en_sum / total : 0.5);
    wtk_heap_reset(heap);
  }
  wtk_heap_delete(heap);
}

TEST(Pprlm, CfgDefaultsSectionsAndLoadFailures) {
  {
    Identifier id(DefaultCfg());
    EXPECT_EQ(id.local_ret, 0);
    EXPECT_FLOAT_EQ(id.cfg.cn_scale, 0.49f);
    EXPECT_FLOAT_EQ(id.cfg.en_scale, 0.51f);
    EXPECT_EQ(id.cfg.only_use_chn, 0);
    EXPECT_FLOAT_EQ(id.cfg.pr1.def_lmprob, -6);
    EXPECT_EQ(id.cfg.vad.left_expand_frame, 3);
    EXPECT_EQ(id.cfg.vad.right_expand_frame, 3);
    // The tables are read whole: every trigram of the corpus is found.
    for (const auto& s : EnglishCorpus()) {
      PhoneSequence p{"<s>"};
      for (const auto& ph : Flat(s)) p.push_back(ph);
      p.push_back("</s>");
      for (size_t i = 0; i + 2 < p.size(); ++i) {
        const std::string key = p[i] + "_" + p[i + 1] + "_" + p[i + 2];
        EXPECT_LE(wtk_lmprob_get(id.cfg.pr1.res->en, key.data(), int(key.size()), 1), 0) << key;
      }
    }
  }
  // update_local answers for the last section it reads, in the order vad3, code, pr1, pr2.
  const std::string bad_vad = "vad3={vad2={use_ann=1;annvad={};};};\n";
  struct Local {
    std::string text;
    int ret;
  } locals[] = {
      {bad_vad, -1},
      {bad_vad + "code={use_ann=0;};\n", 0},
      {"pr1={net={};};\n" + bad_vad, 0},
      {"cn_scale=1;", 0},
  };
  for (const Local& l : locals) {
    wtk_cfg_file* f = wtk_cfg_file_new();
    ASSERT_EQ(wtk_cfg_file_feed(f, l.text.data(), int(l.text.size())), 0) << l.text;
    wtk_pprlm_cfg cfg;
    wtk_pprlm_cfg_init(&cfg);
    EXPECT_EQ(wtk_pprlm_cfg_update_local(&cfg, f->main), l.ret) << l.text;
    wtk_pprlm_cfg_clean(&cfg);
    wtk_cfg_file_delete(f);
  }
  // A file that cannot be loaded, a recogniser without a network, a missing expander section.
  const std::string pr2 = Recogniser("pr2", "loop.slf", "en.lm", "cn.lm");
  const std::string failing[] = {
      kFront + Recogniser("pr1", "loop.slf", "en.lm", "missing.lm") + pr2,
      kFront + Recogniser("pr1", "loop.slf", "missing.lm", "cn.lm") + pr2,
      kFront + Recogniser("pr1", "missing.slf", "en.lm", "cn.lm") + pr2,
      kFront + pr2 + "pr1={net={hmmlist_fn=models.list;hmm_fn=models.mmf;dict_fn=phones.dict;};};\n",
      kFront + pr2 + "pr1={net={hmmlist_fn=models.list;hmm_fn=missing.mmf;dict_fn=phones.dict;net_fn=loop.slf;};};\n",
      kFront + pr2 + "pr1={net={hmmlist_fn=models.list;hmm_fn=models.mmf;dict_fn=missing.dict;net_fn=loop.slf;};};\n",
      std::string("code={use_ann=0;use_f0=0;use_post=0;};\n") + Recogniser("pr1", "loop.slf", "en.lm", "cn.lm") + pr2,
  };
  for (const std::string& text : failing) {
    Identifier id(text);
    EXPECT_EQ(id.update_ret, -1) << text;
    EXPECT_EQ(id.cfg.pr1.res, nullptr) << text;
  }
  // Without tables every trigram takes def_lmprob: both shares 0.5, the flag clear.
  Identifier plain(kFront + std::string("pr1={net={hmmlist_fn=models.list;hmm_fn=models.mmf;dict_fn=phones.dict;net_fn=loop.slf;};};\n") +
                   "pr2={net={hmmlist_fn=models.list;hmm_fn=models.mmf;dict_fn=phones.dict;net_fn=loop.slf;};};\n");
  ASSERT_NE(plain.lid, nullptr);
  EXPECT_EQ(plain.Run(scorer_models::RenderPhones(EnglishCorpus()[0])), 0);
  EXPECT_DOUBLE_EQ(plain.lid->pr2->cn_share, 0.5);
}

}  // namespace
