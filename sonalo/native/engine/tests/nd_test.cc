// Decoder configuration and resources (read through a loader of in-memory files) and the
// request's word look-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sonalo/native/engine/tests/vectors_fixture.h"
#include "sonalo/native/rec/tests/rec_fixture.h"
#include "sonalo/native/rec/tests/tone_fixture.h"
#include "testing/native_resources/decoder_resources.h"
#include "wtk_nd.h"
#include "wtk_snt_lat.h"
#include "wtk_nd_pass.h"
#include "wtk_gop_snt.h"

namespace {

using Files = native_test::MemFiles;

// Tests the decoder from its configuration up to the scored results. The fixtures build on each
// other: this one serves the resource files from memory, NdPass adds a frame queue, dictionary,
// grammar and running decoder, and Alignment and ToneAlignment turn decoded readings into word,
// phone and sentence scores. A reading goes from grammar text to an expanded network, then frames
// are queued and fed, and the result is built from the decoder's path and the parsed reference.
// Other tests skip the decoder and score hand-made paths, so that their expected numbers can be
// worked out exactly. Decoder, network, grammar and dictionaries refer to one another, so the
// order of resets and deletions matters throughout.
struct NdCfg : testing::Test {
  void SetUp() override {
    const auto spec = rec_test::ModelSpec({{"sil"}, {"aa"}, {"b"}});
    files.files = {{"models.mmf", native_resources::MmfImage(spec, native_resources::MmfForm::kText)},
                   {"models.list", native_resources::HmmList(spec)},
                   {"phones.dict", native_resources::PhoneDict({"sil", "aa", "b"})},
                   {"words.dict", "ba b aa\n"},
                   {"loop.slf", native_resources::PhoneLoopSlf({"sil", "aa", "b"})},
                   {"replace.txt", native_resources::CompetitorTable({{"aa", {"b", "sil"}}, {"b", {"aa"}}})},
                   {"map.txt", native_resources::MapTable({0, 80, 1, 0, {{"aa", -2}, {"b", 4}}})}};
  }
  void TearDown() override {
    // Tests that loop over configurations have already cleaned the last one and set the file to
    // null when they get here.
    wtk_nd_cfg_clean(&cfg);
    wtk_cfg_file_delete(file);
  }
  // Returns -2 for text that does not parse, to tell it from the update's own code. It overwrites
  // both the configuration and the file pointer, so a second call in one test must come after
  // cleaning the first pair.
  int Configure(const std::string& text) {
    wtk_nd_cfg_init(&cfg);
    file = wtk_cfg_file_new();
    if (wtk_cfg_file_feed(file, text.data(), static_cast<int>(text.size())) != 0) return -2;
    return wtk_nd_cfg_update_local(&cfg, file->main);
  }
  Files files;
  wtk_nd_cfg cfg{};
  wtk_cfg_file* file = nullptr;
};

TEST_F(NdCfg, CutoffsAndSwitches) {
  struct Case {
    const char* text;
    float phone_fa_cutoff;
    int use_wrd_db;
    int ebnf_disable_lmlike;
  } cases[] = {
      {"use_fa_cutoff=0;", 55.0f, 1, 1},
      {"phone_fa_cutoff=55;", 55.0f, 1, 1},  // a number, not a switch
      {"phone_fa_cutoff=1;", 1.0f, 1, 1},
      {"phone_fa_cutoff=0.5;use_wrd_db=2;ebnf_disable_lmlike=0;", 0.5f, 0, 0},  // only 1 switches on
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Configure(c.text), 0) << c.text;
    EXPECT_FLOAT_EQ(cfg.phone_fa_cutoff, c.phone_fa_cutoff) << c.text;
    // The alignment cutoff stays at its default in every row, the one with "use_fa_cutoff=0"
    // included.
    EXPECT_FLOAT_EQ(cfg.fa_cutoff, 55.0f);
    EXPECT_EQ(cfg.use_wrd_db, c.use_wrd_db) << c.text;
    EXPECT_EQ(cfg.ebnf_disable_lmlike, c.ebnf_disable_lmlike) << c.text;
    // The next row has to start from the defaults, or a value set by this one could pass for its
    // own.
    wtk_nd_cfg_clean(&cfg);
    wtk_cfg_file_delete(file);
    file = nullptr;
  }
}

// The local update only reads keys; the files are opened by the second update, which builds the
// resource record.
TEST_F(NdCfg, LoadsTheResourceRecord) {
  ASSERT_EQ(Configure("hmmlist_fn=models.list;hmm_fn=models.mmf;phn_dict_fn=phones.dict;use_phn_rec=1;"
                      "phn_net_fn=loop.slf;wrd_dict_fn=words.dict;gop_replace_fn=replace.txt;gop_map_fn=map.txt;"
                      "gop={snt_alpha=3;};fa_net={allow_ctx_exp=0;};"),
            0);
  ASSERT_EQ(wtk_nd_cfg_update2(&cfg, &files.loader), 0);
  wtk_nd_res* r = cfg.res;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nhmmset, 1);
  EXPECT_NE(wtk_hmmset_find_hmm(r->hmmsets[0], "aa", 2), nullptr);
  EXPECT_NE(wtk_dict_find_word(r->phn_dict, "aa", 2), nullptr);
  EXPECT_EQ(r->wrd_dict, nullptr);  // "use_wrd_db" is on: the text dictionary is not read
  // The loader notes each name it is asked for, so this shows that the dictionary was never
  // opened, rather than opened and dropped.
  EXPECT_EQ(std::count(files.asked.begin(), files.asked.end(), "words.dict"), 0);
  ASSERT_EQ(r->nphn_net, 1);
  EXPECT_NE(r->phn_nets[0]->main->netstart, nullptr);
  EXPECT_NE(wtk_gop_replace_find(r->replace, "aa", 2), nullptr);
  // One entry each for "aa" and "b".
  EXPECT_EQ(r->map->count, 2);
  EXPECT_NE(r->fa_net, nullptr);
  // Keys in nested blocks reach the structures of the same name inside the configuration.
  EXPECT_EQ(cfg.fa_net.allow_ctx_exp, 0u);
  EXPECT_FLOAT_EQ(cfg.gop.snt_alpha, 3);
}

// In the second row a bracketed list is refused for the phone network even with a single file in
// it. The others name files that the loader does not have, or several model sets. Keys parse in
// each case; only loading fails, and it leaves no partly filled record behind.
TEST_F(NdCfg, RefusedConfigurations) {
  struct Case {
    const char* text;
  } cases[] = {
      {"hmmlist_fn=models.list;hmm_fn=[models.mmf,models.mmf];"},  // several model sets
      {"hmmlist_fn=models.list;hmm_fn=models.mmf;use_phn_rec=1;phn_dict_fn=phones.dict;phn_net_fn=[loop.slf];"},
      {"hmmlist_fn=models.list;hmm_fn=missing.mmf;"},
      {"hmmlist_fn=models.list;hmm_fn=models.mmf;gop_map_fn=missing.txt;"},
      {"hmmlist_fn=models.list;hmm_fn=models.mmf;use_wrd_db=0;wrd_dict_fn=missing.dict;"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Configure(c.text), 0) << c.text;
    EXPECT_EQ(wtk_nd_cfg_update2(&cfg, &files.loader), -1) << c.text;
    EXPECT_EQ(cfg.res, nullptr) << c.text;
    wtk_nd_cfg_clean(&cfg);
    wtk_cfg_file_delete(file);
    file = nullptr;
  }
  // The counterpart of the last refused row: with the dictionary present the same keys load, so
  // the refusal came from the missing file. Switching "use_wrd_db" off is what makes the text
  // dictionary be read.
  ASSERT_EQ(Configure("hmmlist_fn=models.list;hmm_fn=models.mmf;use_wrd_db=0;wrd_dict_fn=words.dict;"), 0);
  ASSERT_EQ(wtk_nd_cfg_update2(&cfg, &files.loader), 0);
  EXPECT_NE(wtk_dict_find_word(cfg.res->wrd_dict, "ba", 2), nullptr);
}

// These two fit the decoder's look-ups to the untyped callbacks of the lattice builder. Finding
// only reports words that exist, while getting may also create a numbered spelling such as "a_1"
// from "a".
void* NdFind(void* nd, const char* w, int len) { return wtk_nd_find_word(static_cast<wtk_nd*>(nd), w, len); }
void* NdGet(void* nd, const char* w, int len) { return wtk_nd_get_word(static_cast<wtk_nd*>(nd), w, len); }

// The word "a" stands in both alternatives, so the lattice must tell the two apart by number. The
// table starts with plain words only, and each numbered one has to be made while the lattice is
// built.
TEST(NdWords, ChoiceLatticeWordsResolveThroughTheDecoder) {
  wtk_label* label = wtk_label_new(101);
  wtk_dict* dict = wtk_dict_new(label, 1);
  wtk_str_hash* words = wtk_str_hash_new(31);
  for (const char* w : {"a", "b", "_sil_", "_fil_", "_silv_", "_filv_", "!NULL"}) {
    wtk_dict_word* word = wtk_dict_get_word_str(dict, w, static_cast<int>(strlen(w)), 1);
    // "!NULL" is left without a pronunciation; the silence and filler words all sound as "sil".
    if (w[0] != '!') wtk_dict_add_prons(dict, word, "sil", 3);
    wtk_str_hash_add(words, word->name->data, word->name->len, word);
  }
  wtk_nd_cfg cfg;
  wtk_nd_cfg_init(&cfg);
  wtk_nd* nd = wtk_nd_new(nullptr, &cfg, nullptr, 0.01, dict, words);
  std::vector<wtk_string> one(2), two(1);
  wtk_string_set_s(&one[0], "a");
  wtk_string_set_s(&one[1], "b");
  wtk_string_set_s(&two[0], "a");
  // The first alternative is "a b", the second "a" alone. They point into the two vectors, which
  // have to outlive the lattice's construction.
  std::vector<wtk_snt_lat_alt> alts{{one.data(), 2}, {two.data(), 1}};
  wtk_snt_lat_dict d{NdFind, NdGet, nd};
  wtk_heap* heap = wtk_heap_new(4096);
  wtk_lat* lat = wtk_snt_lat_new_choice(&d, alts.data(), 2, heap, 0, 0, 0, 0, 0);
  ASSERT_NE(lat, nullptr);
  std::set<std::string> numbered;
  for (int i = 0; i < lat->nn; ++i) {
    auto* w = static_cast<wtk_dict_word*>(lat->lnodes[i].info);
    ASSERT_NE(w, nullptr) << i;
    std::string name(w->name->data, static_cast<size_t>(w->name->len));
    // The search starts at 1 to pass over the leading underscore of names like "_sil_"; their
    // trailing underscore is found, but then the last character is no digit, so they are left out.
    if (name.find('_', 1) != std::string::npos && isdigit(static_cast<unsigned char>(name.back()))) {
      numbered.insert(name);
      EXPECT_EQ(w->npron, 1) << name;  // the plain word's pronunciation
    }
  }
  // The suffix is the index of the alternative, not a count of uses: "a" becomes "a_0" in the
  // first and "a_1" in the second.
  EXPECT_EQ(numbered, (std::set<std::string>{"a_0", "b_0", "a_1"}));
  // The word made for the lattice can now be found without being created.
  EXPECT_NE(wtk_nd_find_word(nd, "a_1", 3), nullptr);
  // The lattice was built on the heap and has to be cleaned before the heap goes; the decoder
  // likewise goes before the tables it was given.
  wtk_lat_clean(lat);
  wtk_heap_delete(heap);
  wtk_nd_delete(nd);
  wtk_nd_cfg_clean(&cfg);
  wtk_str_hash_delete(words);
  wtk_dict_delete(dict);
  wtk_label_delete(label);
}

// A numbered spelling is made on demand from the word before the underscore, takes over its
// pronunciations and is remembered.
TEST(NdWords, NumberedSpellingsResolveThroughTheWord) {
  wtk_label* label = wtk_label_new(101);
  wtk_dict* dict = wtk_dict_new(label, 0);
  wtk_str_hash* words = wtk_str_hash_new(31);
  wtk_dict_word* hello = wtk_dict_get_word_str(dict, "hello", 5, 1);
  wtk_dict_add_prons(dict, hello, "hh ax l ow|hh eh l ow", 21);
  wtk_str_hash_add(words, hello->name->data, hello->name->len, hello);
  wtk_nd_cfg cfg;
  wtk_nd_cfg_init(&cfg);
  wtk_nd* nd = wtk_nd_new(nullptr, &cfg, nullptr, 0.01, dict, words);
  ASSERT_NE(nd, nullptr);

  // Looking up alone must not create the word, otherwise the creation below would prove nothing.
  EXPECT_EQ(wtk_nd_find_word(nd, "hello_2", 7), nullptr);
  wtk_dict_word* w = wtk_nd_get_word(nd, "hello_2", 7);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::string(w->name->data, 7), "hello_2");
  ASSERT_EQ(w->npron, 2);
  EXPECT_EQ(w->pron_list->nphones, 4);
  // Both pronunciations are compared at their second phone, the one in which they differ ("ax" and
  // "eh"), so a swapped or doubled pronunciation would show.
  EXPECT_EQ(w->pron_list->phones[1], hello->pron_list->phones[1]);
  EXPECT_EQ(w->pron_list->next->phones[1], hello->pron_list->next->phones[1]);
  EXPECT_EQ(wtk_nd_find_word(nd, "hello_2", 7), w);  // found directly afterwards
  // The new word is entered in the dictionary as well as in the decoder's table, and asking again
  // gives the same record, not a second copy.
  EXPECT_EQ(wtk_dict_find_word(dict, "hello_2", 7), w);
  EXPECT_EQ(wtk_nd_get_word(nd, "hello_2", 7), w);
  EXPECT_EQ(wtk_nd_get_word(nd, "hello", 5), hello);

  // The base word is unknown, the suffix is not a number, and there is no underscore at all: each
  // gives null.
  for (const char* miss : {"world_1", "hello_x", "12"}) {
    EXPECT_EQ(wtk_nd_get_word(nd, miss, static_cast<int>(strlen(miss))), nullptr) << miss;
  }
  wtk_nd_delete(nd);
  wtk_nd_cfg_clean(&cfg);
  wtk_str_hash_delete(words);
  wtk_dict_delete(dict);
  wtk_label_delete(label);
}

}  // namespace

namespace {

// Frames as feature records; a record given back by its last user is counted.
struct FrameQueue {
  // Owns the records until the queue object is destroyed. Frames the decoder has given back can
  // therefore still be read when results are scored.
  std::vector<wtk_feature*> frames;
  wtk_queue queue;
  int returned = 0;
  // Called when a user gives a frame up. It frees nothing and counts only a frame that has no
  // users left.
  static void Return(void* app, wtk_feature* f) {
    if (f->used == 0) ++static_cast<FrameQueue*>(app)->returned;
  }
  FrameQueue() { wtk_queue_init(&queue); }
  ~FrameQueue() {
    for (wtk_feature* f : frames) wtk_feature_delete(f);
  }
  void Push(const rec_test::Frames& values) {
    for (const auto& v : values) {
      wtk_feature* f = wtk_feature_new(static_cast<int>(v.size()), 0);
      // Values start at index 1 of a library vector, as slot 0 holds its dimension.
      for (size_t i = 0; i < v.size(); ++i) f->out[i + 1] = v[i];
      // The hook gets this object's address back, so the queue must stay where it is while frames
      // are in use.
      f->app = this;
      f->release = Return;
      f->used = 1;  // the queue's use
      wtk_queue_push(&queue, &f->q_n);
      frames.push_back(f);
    }
  }
};

// Runs a decoder on a small grammar. A test calls Load once, then Start and Say for each reading;
// the frames pile up in the input over the readings of one test.
struct NdPass : NdCfg {
  // Has to list the same models as the base fixture's model file, because the frames spoken are
  // the means of these models.
  const native_resources::MmfSpec spec = rec_test::ModelSpec({{"sil"}, {"aa"}, {"b"}});
  // Builds things in the order they depend on each other: resources, dictionary on their label
  // table, decoder on the dictionary and queue, then the grammar compiler, which looks words up
  // through the decoder.
  void Load(const std::string& extra) {
    ASSERT_EQ(Configure("hmmlist_fn=models.list;hmm_fn=models.mmf;phn_dict_fn=phones.dict;phn_net_fn=loop.slf;" + extra),
              0);
    ASSERT_EQ(wtk_nd_cfg_update2(&cfg, &files.loader), 0);
    dict = wtk_dict_new(cfg.res->label, 0);
    words = wtk_str_hash_new(31);
    for (auto [w, pron] : std::vector<std::pair<std::string, std::string>>{{"ba", "b aa"}, {"ab", "aa b"}, {"sil", "sil"}}) {
      wtk_dict_word* word = wtk_dict_get_word_str(dict, w.data(), static_cast<int>(w.size()), 1);
      wtk_dict_add_prons(dict, word, pron.data(), static_cast<int>(pron.size()));
      wtk_str_hash_add(words, word->name->data, word->name->len, word);
    }
    nd = wtk_nd_new(nullptr, &cfg, &input.queue, 0.01, dict, words);
    ASSERT_NE(nd, nullptr);
    ebnf = wtk_ebnf_new(nullptr, dict, FindWord, nd);
    net = wtk_latset_new(&cfg.fa_net, dict, cfg.res->hmmsets[0], cfg.res->label, nullptr, nullptr);
  }
  static void* FindWord(void* nd, const char* w, int len) { return wtk_nd_find_word(static_cast<wtk_nd*>(nd), w, len); }
  // Compiles and expands a grammar and starts the decoder on it.
  int Start(const std::string& grammar) {
    // The decoder lets go of the last network before that network is reset. The old lattice
    // belongs to the grammar compiler, so the pointer is dropped first and the reset cannot touch
    // it.
    wtk_nd_reset(nd);
    net->main = nullptr;
    wtk_latset_reset(net);
    // The codes tell the stages apart: -2 for a grammar that does not compile, -3 for a lattice
    // that does not expand, otherwise the decoder's own code.
    if (wtk_ebnf_feed(ebnf, grammar.data(), static_cast<int>(grammar.size())) != 0) return -2;
    return StartOn(ebnf->lat);
  }
  // Expands a lattice and starts the decoder on it.
  int StartOn(wtk_lat* lat) {
    net->main = lat;
    // The network set does not own this lattice; it stays with the grammar compiler or with the
    // caller who built it.
    net->main_borrowed = 1;
    if (wtk_latset_expand(net) != 0) return -3;
    return wtk_nd_start(nd, net->main);
  }
  // The models spoken, each state two frames.
  void Say(const std::vector<std::string>& models) {
    // Each model gives six frames, so four models make the 24 frames that the tests count on.
    input.Push(rec_test::MeanFrames(spec, models));
    ASSERT_EQ(wtk_nd_feed(nd, 1), 0);
  }
  // Deletes users before what they use: the network borrows the grammar compiler's lattice, and
  // the dictionary stands on the label table of the resources, which the base fixture releases
  // last.
  void TearDown() override {
    wtk_nd_delete(nd);  // its recognisers let go of the grammar network first
    wtk_latset_delete(net);
    wtk_ebnf_delete(ebnf);
    wtk_str_hash_delete(words);
    wtk_dict_delete(dict);
    NdCfg::TearDown();
  }
  FrameQueue input;
  wtk_dict* dict = nullptr;
  wtk_str_hash* words = nullptr;
  wtk_nd* nd = nullptr;
  wtk_ebnf* ebnf = nullptr;
  wtk_latset* net = nullptr;
};

TEST_F(NdPass, AlignerAndPhoneLoop) {
  Load("use_phn_rec=1;");
  ASSERT_EQ(Start("( sil ba sil )"), 0);
  Say({"sil", "b", "aa", "sil"});
  wtk_nd_pass* p = wtk_nd_get_pass(nd);
  ASSERT_NE(wtk_nd_get_trans(nd), nullptr);
  EXPECT_EQ(rec_test::Words(wtk_nd_get_trans(nd)), "ba");
  ASSERT_NE(p->phn_path, nullptr);
  // The phone loop runs beside the aligner on the same frames and names phones where the aligner
  // names words.
  EXPECT_EQ(rec_test::Words(p->phn_path), "b aa");
  // The score is the aligner's total likelihood per frame, over 4 models x 6 frames = 24.
  EXPECT_FLOAT_EQ(p->path_score, float(wtk_transcription_score(p->fa_path) / 24));
  EXPECT_EQ(input.returned, 24);  // every frame given back
  EXPECT_EQ(input.queue.length, 0);
}

TEST_F(NdPass, NoPhoneLoopNoPathScore) {
  Load("");
  ASSERT_EQ(Start("( sil ba sil )"), 0);
  Say({"sil", "b", "aa", "sil"});
  wtk_nd_pass* p = wtk_nd_get_pass(nd);
  EXPECT_EQ(p->phn_path, nullptr);
  // The aligner has a path here, yet the score stays 0 because there is no phone loop.
  EXPECT_EQ(p->path_score, 0.0f);
  EXPECT_EQ(rec_test::Words(p->fa_path), "ba");
  // A phone loop given to a decoder without the phone recogniser fails the start.
  EXPECT_EQ(wtk_nd_pass_start(p, net->main, net->main), -1);
}

// The first pass finds words in a free loop, and the re-alignment then makes them the new
// reference. Coverage is the share of the original reference that was recognised: 1 of 2 words
// gives 0.5, and 3 words for a reference of 1 stay at 1.
TEST_F(NdPass, LoopAlignerCoverageAndRealignment) {
  Load("use_loop_fa=1;");
  wtk_txtparser* parser = wtk_txtparser_new2();
  struct Case {
    const char* reference;
    std::vector<std::string> said;
    const char* words;
    float coverage;
  } cases[] = {
      {"ba ab", {"sil", "b", "aa", "sil"}, "ba", 0.5f},
      {"ba ab", {"sil", "b", "aa", "aa", "b", "sil"}, "ba ab", 1.0f},
      {"ba", {"sil", "b", "aa", "aa", "b", "b", "aa", "sil"}, "ba ab ba", 1.0f},  // more than the reference
  };
  for (const Case& c : cases) {
    // Parsed anew for each case, since the re-alignment replaces the parser's words.
    wtk_txtparser_reset(parser);
    ASSERT_EQ(wtk_txtparser_parse(parser, c.reference, static_cast<int>(strlen(c.reference))), 0);
    ASSERT_EQ(Start("( sil < ba | ab > sil )"), 0);
    const int before = input.returned;
    Say(c.said);
    wtk_nd_pass* p = wtk_nd_get_pass(nd);
    EXPECT_EQ(input.returned, before);  // kept for the re-alignment
    ASSERT_EQ(wtk_nd_pass_realign(p, parser), 0) << c.reference;
    EXPECT_FLOAT_EQ(p->coverage, c.coverage) << c.reference;
    EXPECT_EQ(rec_test::Words(p->fa_path), c.words);
    // The parser now holds the recognised words, so its count is the blanks in the expected text
    // plus one: "ba ab ba" gives 3.
    EXPECT_EQ(wtk_txtparser_nwords(parser), static_cast<int>(std::count(c.words, c.words + strlen(c.words), ' ') + 1));
    // The frames are released only now, six for each model said: 24, 36 and 48 in the three cases.
    EXPECT_EQ(input.returned, before + static_cast<int>(c.said.size()) * 6);
  }
  // Frames kept at a reset are given back.
  ASSERT_EQ(Start("( sil < ba | ab > sil )"), 0);
  const int before = input.returned;
  Say({"sil", "b", "aa", "sil"});
  // No re-alignment follows this reading, so the reset is the one place left to release its 24
  // frames.
  wtk_nd_reset(nd);
  EXPECT_EQ(input.returned, before + 24);
  wtk_txtparser_delete(parser);
}

}  // namespace

namespace {

// Frames of 10 ms, no loop aligner.
wtk_gop_ctx Ctx(wtk_heap* heap, const wtk_gop_cfg* gop) {
  // Everything not set here stays null or zero, and each test fills in just the inputs it needs. A
  // coverage of 1 leaves the sentence score unscaled.
  wtk_gop_ctx c{};
  c.heap = heap;
  c.frame_dur = 0.01;
  c.gop = gop;
  c.coverage = 1;
  return c;
}

// Scores what the decoder aligned, by the competitor scheme or against the phone loop. Results
// live on the fixture's heap and stay valid until TearDown, also across several calls of Align.
struct Alignment : NdPass {
  void SetUp() override {
    NdPass::SetUp();
    // The file has to be replaced before Load, which reads it.
    files.files["map.txt"] = "0 2 80\naa -2\nb -2\n";  // GOP 0 and above maps to 100
    Load("gop_replace_fn=replace.txt;gop_map_fn=map.txt;fa_rec={model=1;};use_phn_rec=1;phn_rec={model=1;};");
    // Load initialises the configuration afresh, so this step has to follow it.
    wtk_gop_cfg_update(&cfg.gop);
    parser = wtk_txtparser_new2();
    heap = wtk_heap_new(4096);
  }
  void TearDown() override {
    wtk_heap_delete(heap);
    wtk_txtparser_delete(parser);
    NdPass::TearDown();
  }
  // The reference, the models said, the sentence result of either scheme.
  wtk_gop_snt* Align(const char* reference, const std::vector<std::string>& said, bool loop = false) {
    wtk_txtparser_reset(parser);
    EXPECT_EQ(wtk_txtparser_parse(parser, reference, static_cast<int>(strlen(reference))), 0);
    // The braces let the loop be passed with no word at all, which the silence tests need; both
    // words are allowed whatever the reference is.
    EXPECT_EQ(Start("( sil { ba | ab } sil )"), 0);
    // Earlier readings are still in the input. Only frames from here on belong to this path, whose
    // times start at 0 again.
    const size_t first = input.frames.size();
    Say(said);
    vectors.clear();
    for (size_t i = first; i < input.frames.size(); ++i) vectors.push_back(input.frames[i]->out);
    wtk_gop_ctx c = Ctx(heap, &cfg.gop);
    c.set = cfg.res->hmmsets[0];
    c.frames = vectors.data();
    c.nframe = static_cast<int>(vectors.size());
    c.replace = cfg.res->replace;
    c.map = cfg.res->map;
    c.dict = dict;
    // This scheme compares the aligned path with the phone loop's path, which exists because SetUp
    // switches the phone recogniser on. The other scheme scores the frames again with the models
    // of the competitor table.
    if (loop) return wtk_gop_snt_build(&c, parser, wtk_nd_get_trans(nd), wtk_nd_get_pass(nd)->phn_path);
    return wtk_gop_snt_new_competitor(&c, parser, wtk_nd_get_trans(nd));
  }
  // Silences are kept, so the indices in the tests count them too.
  static std::vector<std::pair<std::string, std::string>> Kinds(const wtk_gop_snt* s) {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < s->nword; ++i)
      out.emplace_back(std::string(s->words[i].name.data, static_cast<size_t>(s->words[i].name.len)),
                       wtk_gop_kind_name(s->words[i].kind));
    return out;
  }
  wtk_txtparser* parser = nullptr;
  wtk_heap* heap = nullptr;
  std::vector<wtk_vector*> vectors;
};

using Kind = std::vector<std::pair<std::string, std::string>>;

TEST_F(Alignment, ReadAsExpected) {
  wtk_gop_snt* s = Align("ba ab", {"sil", "b", "aa", "aa", "b", "sil"});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Kinds(s), (Kind{{"sil", "norm"}, {"ba", "norm"}, {"ab", "norm"}, {"sil", "norm"}}));
  // Counts the reference's words; the two silences around them are left out.
  EXPECT_EQ(s->count, 2);
  EXPECT_EQ(s->recognised, 2);
  for (int i : {1, 2}) {
    EXPECT_GT(s->words[i].score, 99) << i;
    EXPECT_NE(s->words[i].ref, nullptr);
    for (int k = 0; k < 2; ++k) {
      const wtk_gop_phn& p = s->words[i].phones[k];
      EXPECT_GT(p.gop, 0);
      // Silence is nearer to "aa" than "b" is: its best competitor makes it invalid.
      EXPECT_EQ(p.valid, p.name.data[0] == 'b') << i << " " << k;
    }
  }
  EXPECT_GT(s->score, 99);
  EXPECT_EQ(wtk_gop_snt_count_scored(s), 2);
  // A frame of 10 ms is 1e5 units of 100 ns. The words cover 4 phones x 6 = 24 frames, from frame
  // 6 to frame 30 of 36.
  EXPECT_NEAR(s->start, 6 * 1e5, 1);  // after the leading silence's six frames
  EXPECT_NEAR(s->end, 30 * 1e5, 1);
  EXPECT_NEAR(s->duration, 24 * 1e5, 1);
}

// The missing words come after both silences, as the path holds no word before which they could be
// put.
TEST_F(Alignment, SilenceMissesEveryWord) {
  wtk_gop_snt* s = Align("ba ab", {"sil", "sil"});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Kinds(s), (Kind{{"sil", "norm"}, {"sil", "norm"}, {"ba", "del"}, {"ab", "del"}}));
  EXPECT_EQ(s->score, 0);
  EXPECT_EQ(s->count, 2);
  EXPECT_EQ(s->recognised, 0);
  ASSERT_EQ(s->words[2].nphone, 2);
  // Phones of a missing word have no frames to score and get this fixed low value; the phones
  // themselves come from the dictionary.
  EXPECT_EQ(s->words[2].phones[0].gop, -10);
  EXPECT_EQ(s->words[2].score, 0);
}

// "ba" is read twice for one reference word. One reading is matched and carries the repeated flag,
// the other is an insertion without it; which of them comes first is left open.
TEST_F(Alignment, InsertionsMarkTheRepeatedWord) {
  wtk_gop_snt* s = Align("ba", {"sil", "b", "aa", "b", "aa", "sil"});
  ASSERT_NE(s, nullptr);
  int ins = 0, norm = 0;
  for (int i = 0; i < s->nword; ++i) {
    const wtk_gop_wrd& w = s->words[i];
    if (w.flags & WTK_GOP_WRD_SIL) continue;
    if (w.kind == WTK_GOP_INS) {
      ++ins;
      EXPECT_FALSE(w.flags & WTK_GOP_WRD_REPEATED);
    } else if (w.kind == WTK_GOP_NORM) {
      ++norm;
      EXPECT_TRUE(w.flags & WTK_GOP_WRD_REPEATED);
    }
  }
  EXPECT_EQ(ins, 1);
  EXPECT_EQ(norm, 1);
  EXPECT_EQ(s->count, 1);
  // Insertions count as recognised, so this can exceed the number of reference words.
  EXPECT_EQ(s->recognised, 2);
}

TEST_F(Alignment, ADifferentWordIsInsertedAndTheExpectedOneMissing) {
  wtk_gop_snt* s = Align("ba", {"sil", "aa", "b", "sil"});
  ASSERT_NE(s, nullptr);
  Kind k;
  for (const auto& w : Kinds(s))
    if (w.first != "sil") k.push_back(w);
  // The inserted and the missing word stand at the same place, so either order is accepted.
  EXPECT_TRUE(k == (Kind{{"ab", "ins"}, {"ba", "del"}}) || k == (Kind{{"ba", "del"}, {"ab", "ins"}})) << k.size();
  EXPECT_EQ(s->score, 0);
}

// The same two readings as in the competitor tests, to show that both schemes give the same kinds
// of words in the same order.
TEST_F(Alignment, LoopSchemeReadAndSilence) {
  wtk_gop_snt* s = Align("ba ab", {"sil", "b", "aa", "aa", "b", "sil"}, true);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Kinds(s), (Kind{{"sil", "norm"}, {"ba", "norm"}, {"ab", "norm"}, {"sil", "norm"}}));
  for (int i : {1, 2}) {
    EXPECT_GT(s->words[i].score, 99) << i;  // the phone loop found the same phones
    // A phone is matched when the loop found it over the same stretch, and the word's flag goes
    // with its phones.
    EXPECT_TRUE(s->words[i].flags & WTK_GOP_WRD_MATCHED);
    EXPECT_TRUE(s->words[i].phones[0].flags & WTK_GOP_PHN_MATCHED);
  }
  EXPECT_GT(s->score, 99);
  s = Align("ba ab", {"sil", "sil"}, true);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Kinds(s), (Kind{{"sil", "norm"}, {"sil", "norm"}, {"ba", "del"}, {"ab", "del"}}));
  EXPECT_EQ(s->score, 0);
  EXPECT_EQ(s->words[2].score, 0);
}

// A hand-made path of labels (phone, word at its first phone, log likelihood, start, end).
struct Lab {
  const char* phone;
  // Null for a phone that continues the word before it.
  const char* word;
  float score;
  // In units of 100 ns, so 1e5 is one frame.
  double start, end;
};
// Builds the kind of path the decoder would return, with all parts on the caller's heap, so
// nothing is freed one by one.
wtk_transcription* Path(wtk_heap* heap, const std::vector<Lab>& labs) {
  wtk_transcription* t = wtk_transcription_new(heap);
  wtk_lablist* l = wtk_lablist_new(heap, 2);
  wtk_queue_push(&t->lists, &l->q_n);
  for (const Lab& x : labs) {
    wtk_lab* lab = wtk_lab_new(heap, 2);
    lab->name = wtk_heap_dup_string(heap, x.phone, static_cast<int>(strlen(x.phone)));
    // The word goes into auxiliary name 2, where the result builders look for it; phones inside a
    // word do not get one.
    if (x.word) lab->aux_name[2] = wtk_heap_dup_string(heap, x.word, static_cast<int>(strlen(x.word)));
    lab->score = x.score;
    lab->start = x.start;
    lab->end = x.end;
    wtk_queue_push(&l->labs, &lab->q_n);
  }
  return t;
}

// Works through the loop scheme by hand. The loop's path stops at 10e5 while the aligned path runs
// on to 12e5, so "ba" is fully matched and "ab" only in part.
TEST(LoopScheme, GopPerFrameMatchedPhonesAndCoverage) {
  wtk_heap* heap = wtk_heap_new(4096);
  wtk_gop_cfg gop;
  wtk_gop_cfg_init(&gop);
  wtk_gop_cfg_update(&gop);
  wtk_txtparser* parser = wtk_txtparser_new2();
  ASSERT_EQ(wtk_txtparser_parse(parser, "ba ab", 5), 0);
  wtk_transcription* path = Path(heap, {{"sil", "sil", -5, 0, 2e5}, {"b", "ba", -30, 2e5, 5e5}, {"aa", nullptr, -40, 5e5, 8e5},
                                        {"aa", "ab", -30, 8e5, 10e5}, {"b", nullptr, -30, 10e5, 12e5}});
  // The loop's path: 6 better over "b" of "ba", equal over "aa", and it ends inside "ab".
  wtk_transcription* loop = Path(heap, {{"sil", "sil", -5, 0, 2e5}, {"b", "b", -24, 2e5, 5e5}, {"aa", "aa", -40, 5e5, 8e5},
                                        {"aa", "aa", -30, 8e5, 10e5}});
  wtk_gop_ctx c = Ctx(heap, &gop);
  wtk_gop_snt* s = wtk_gop_snt_build(&c, parser, path, loop);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->nword, 3);
  const wtk_gop_wrd& ba = s->words[1];
  // The loop is better by -24 - (-30) = 6 over three frames, which makes 2 per frame.
  EXPECT_DOUBLE_EQ(ba.phones[0].score, 6 * 1e5 / 3e5);  // GOP per frame
  EXPECT_DOUBLE_EQ(ba.phones[0].gop_score, wtk_gop_map_phone(&gop, 2));
  EXPECT_DOUBLE_EQ(ba.phones[1].score, 0);
  EXPECT_NEAR(ba.phones[1].gop_score, 100, 1e-3);
  // The word adds its phones before dividing: (6 + 0) over six frames is 1.
  EXPECT_DOUBLE_EQ(ba.gop, 6 * 1e5 / 6e5);
  EXPECT_DOUBLE_EQ(ba.score, wtk_gop_map_word(&gop, 1));
  // "b" of "ab" ends after the loop's path: 0, and its word 0.
  const wtk_gop_wrd& ab = s->words[2];
  EXPECT_FALSE(ab.phones[1].flags & WTK_GOP_PHN_MATCHED);
  EXPECT_EQ(ab.phones[1].gop_score, 0);
  // The "aa" lies under an equal stretch of the loop, but one unmatched phone takes the scores of
  // the whole word down to 0.
  EXPECT_EQ(ab.phones[0].gop_score, 0);
  EXPECT_EQ(ab.score, 0);
  EXPECT_FALSE(ab.flags & WTK_GOP_WRD_MATCHED);
  // Every word's total (the unmatched "b" adds 30) over the matched phones' durations.
  EXPECT_DOUBLE_EQ(s->gop, (6 + 30) * 1e5 / 8e5);
  // One of the two words matched: half the mapped score (the silence does not count).
  const double full = s->score;
  EXPECT_DOUBLE_EQ(full, wtk_gop_map_sentence(&gop, s->gop) / 2);
  // Coverage scales the finished sentence score once more, on top of the share of matched words.
  c.coverage = 0.5;
  s = wtk_gop_snt_build(&c, parser, path, loop);
  EXPECT_DOUBLE_EQ(s->score, full / 2);
  wtk_txtparser_delete(parser);
  wtk_heap_delete(heap);
}

// A map table under which a GOP of 0 gives 100.
wtk_gop_map_table* FlatMap() {
  // The caller deletes the table. A function that returns a value cannot use the fatal assertions,
  // hence the EXPECT.
  native_test::StrSource text("0 2 80\naa -2\nb -2\n");
  wtk_gop_map_table* map = wtk_gop_map_new();
  EXPECT_EQ(wtk_gop_map_load(map, &text.src), 0);
  return map;
}

// One path is cut into sentences where the reference ends them. The last sentence has no full stop
// and still counts, which gives two.
TEST(ParagraphResult, SplitsAtSentenceEnds) {
  wtk_heap* heap = wtk_heap_new(4096);
  wtk_gop_map_table* map = FlatMap();
  wtk_txtparser* parser = wtk_txtparser_new2();
  ASSERT_EQ(wtk_txtparser_parse(parser, "ba. ab ba", 9), 0);
  wtk_transcription* path = Path(heap, {{"sil", "sil", -5, 0, 2e5}, {"b", "ba", -30, 2e5, 5e5}, {"aa", nullptr, -40, 5e5, 8e5},
                                        {"aa", "ab", -30, 8e5, 10e5}, {"b", nullptr, -30, 10e5, 12e5},
                                        {"sil", "sil", -5, 12e5, 14e5}});
  wtk_gop_ctx c = Ctx(heap, nullptr);
  c.map = map;
  int n = 0;
  wtk_gop_snt** p = wtk_gop_para_new(&c, parser, path, &n);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(n, 2);
  // The leading silence goes to the first sentence and the closing one to the second.
  EXPECT_EQ(p[0]->nword, 2);  // sil ba
  EXPECT_EQ(p[0]->count, 1);
  EXPECT_DOUBLE_EQ(p[0]->score, 100);
  ASSERT_EQ(p[1]->nword, 3);  // ab sil, then the missing ba
  EXPECT_EQ(std::string(p[1]->words[2].name.data, 2), "ba");
  EXPECT_EQ(p[1]->words[2].kind, WTK_GOP_DEL);
  EXPECT_EQ(p[1]->count, 2);
  // "ab" gets 100, because without competitors its GOP is 0, and the missing "ba" gets 0; over two
  // reference words that is 50.
  EXPECT_DOUBLE_EQ(p[1]->score, 50);
  // Nothing said: one sentence per end, every word missing.
  p = wtk_gop_para_new(&c, parser, nullptr, &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(p[1]->nword, 2);
  EXPECT_EQ(p[1]->score, 0);
  wtk_txtparser_delete(parser);
  wtk_gop_map_delete(map);
  wtk_heap_delete(heap);
}

// The number behind a word's name picks the alternative: "ba_1" belongs to the second one,
// although "ba" also stands in the third.
TEST(ChoiceResult, OneResultPerSpokenAlternative) {
  wtk_heap* heap = wtk_heap_new(4096);
  wtk_gop_map_table* map = FlatMap();
  wtk_txtparser* alts[3] = {wtk_txtparser_new2(), wtk_txtparser_new2(), wtk_txtparser_new2()};
  ASSERT_EQ(wtk_txtparser_parse(alts[0], "ab", 2), 0);
  ASSERT_EQ(wtk_txtparser_parse(alts[1], "ba ab", 5), 0);
  ASSERT_EQ(wtk_txtparser_parse(alts[2], "ba", 2), 0);
  wtk_transcription* path = Path(heap, {{"sil", "_silv_", -5, 0, 2e5}, {"b", "ba_1", -30, 2e5, 5e5},
                                        {"aa", nullptr, -40, 5e5, 8e5}, {"sil", "_sil_", -5, 8e5, 10e5}});
  wtk_gop_ctx c = Ctx(heap, nullptr);
  c.map = map;
  wtk_gop_snt** r = wtk_gop_choice_new(&c, alts, 3, path);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[0], nullptr);
  EXPECT_EQ(r[2], nullptr);
  ASSERT_NE(r[1], nullptr);
  // The silences are not part of a choice result, so the two entries are the reference's words.
  ASSERT_EQ(r[1]->nword, 2);
  EXPECT_EQ(std::string(r[1]->words[0].name.data, static_cast<size_t>(r[1]->words[0].name.len)), "ba_1");
  EXPECT_EQ(r[1]->words[0].kind, WTK_GOP_NORM);
  // The missing word is named with its alternative's number too, like the spoken one.
  EXPECT_EQ(std::string(r[1]->words[1].name.data, static_cast<size_t>(r[1]->words[1].name.len)), "ab_1");
  EXPECT_EQ(r[1]->words[1].kind, WTK_GOP_DEL);
  // One word of the two was said: (100 + 0) / 2.
  EXPECT_DOUBLE_EQ(r[1]->score, 50);
  for (wtk_txtparser* p : alts) wtk_txtparser_delete(p);
  wtk_gop_map_delete(map);
  wtk_heap_delete(heap);
}

TEST(LanguageScores, SentenceAndParagraphResultsWhenSwitchedOn) {
  // Only "aa" has models for the languages: a plain one ending in "cn" and one ending in "en" that
  // is named with its neighbours, here silence before and "b" after.
  static const auto spec = rec_test::ModelSpec({{"sil"}, {"aa"}, {"b"}, {"aacn"}, {"silen-aaen+ben"}});
  rec_test::Recogniser r(spec);
  native_test::Vectors v(rec_test::MeanFrames(spec, {"sil", "aacn", "b"}, 2));  // six frames each
  // The expected value is the model's own score over frames 6 to 12, where the path below puts
  // "aa".
  auto span = [&](const char* m) { return static_cast<float>(wtk_gop_span_score(r.set, r.Hmm(m), v.v.data(), 6, 12)); };
  wtk_heap* heap = wtk_heap_new(4096);
  wtk_txtparser* parser = wtk_txtparser_new2();
  ASSERT_EQ(wtk_txtparser_parse(parser, "ab.", 3), 0);
  wtk_transcription* path =
      Path(heap, {{"sil", "sil", -5, 0, 6e5}, {"aa", "ab", -30, 6e5, 12e5}, {"b", nullptr, -30, 12e5, 18e5}});
  wtk_gop_ctx c = Ctx(heap, nullptr);
  c.set = r.set;
  c.frames = v.v.data();
  c.nframe = static_cast<int>(v.v.size());
  // Marks a language that was not scored, either because scoring is off or because no model
  // exists.
  const float none = static_cast<float>(WTK_LOG_ZERO);
  for (int lang : {0, 1}) {
    c.lang = lang;
    int n = 0;
    wtk_gop_snt** para = wtk_gop_para_new(&c, parser, path, &n);
    ASSERT_EQ(n, 1);
    // Sentence and paragraph results are built in different ways and must agree on the language
    // scores.
    for (wtk_gop_snt* s : {wtk_gop_snt_new_competitor(&c, parser, path), para[0]}) {
      ASSERT_NE(s, nullptr);
      ASSERT_EQ(s->nword, 2);
      const wtk_gop_phn& aa = s->words[1].phones[0];
      EXPECT_EQ(aa.lang[WTK_GOP_LANG_EN], lang ? span("silen-aaen+ben") : none);
      EXPECT_EQ(aa.lang[WTK_GOP_LANG_CN], lang ? span("aacn") : none);
      EXPECT_EQ(aa.lang[WTK_GOP_LANG_NA], none);
      for (float x : s->words[1].phones[1].lang) EXPECT_EQ(x, none);  // "b" has no tagged model
      for (float x : s->words[0].phones[0].lang) EXPECT_EQ(x, none);  // silence is not scored
    }
  }
  // Choice results never score languages.
  wtk_transcription* choice = Path(heap, {{"sil", "sil", -5, 0, 6e5}, {"aa", "ab_0", -30, 6e5, 12e5}, {"b", nullptr, -30, 12e5, 18e5}});
  // The language switch is still on from the loop's last round, so the empty values are due to the
  // kind of result.
  wtk_gop_snt** r0 = wtk_gop_choice_new(&c, &parser, 1, choice);
  ASSERT_NE(r0, nullptr);
  ASSERT_NE(r0[0], nullptr);
  for (int i = 0; i < r0[0]->nword; ++i)
    for (int k = 0; k < r0[0]->words[i].nphone; ++k)
      for (float x : r0[0]->words[i].phones[k].lang) EXPECT_EQ(x, none);
  wtk_txtparser_delete(parser);
  wtk_heap_delete(heap);
}

// Syllables are the underscores plus one, whatever stands between them: "a_b_c_" has three and
// gives 4, and an empty text gives 1.
TEST(GopWord, FromTextCountsSyllables) {
  wtk_heap* heap = wtk_heap_new(4096);
  const struct {
    const char* text;
    int nsyl;
  } cases[] = {{"cat", 1}, {"ni_hao", 2}, {"a_b_c_", 4}, {"", 1}};
  for (const auto& k : cases) {
    wtk_gop_wrd* w = wtk_gop_wrd_new_from_text(heap, k.text, static_cast<int>(strlen(k.text)));
    ASSERT_NE(w, nullptr) << k.text;
    // The name of an empty text may have no data, which a string must not be built from.
    EXPECT_EQ(std::string(w->name.data ? w->name.data : "", static_cast<size_t>(w->name.len)), k.text);
    EXPECT_EQ(w->nsyl, k.nsyl) << k.text;
    EXPECT_EQ(w->nphone, 0);
    EXPECT_EQ(w->ref, nullptr);
  }
  // The name is the word's own copy.
  char text[] = "ba_ab";
  wtk_gop_wrd* w = wtk_gop_wrd_new_from_text(heap, text, 5);
  // Changing the buffer after the call would show in the name if the word merely pointed to it.
  text[0] = 'x';
  EXPECT_EQ(std::string(w->name.data, 5), "ba_ab");
  wtk_heap_delete(heap);
}

// Entries 0, 2, 4 and 5 spell "b aa", while 1 is too short and 3 too long. The spoken word has a
// short silence between its phones, which the comparison has to pass over.
TEST(GopWord, PronunciationValuesMatchThePhonesWithoutSilences) {
  using native_test::Str;
  wtk_heap* heap = wtk_heap_new(4096);
  wtk_str_hash* table = wtk_str_hash_new(7);
  // "ba": four pronunciations, three of them "b aa".
  std::vector<std::vector<wtk_string>> prons = {{Str("b"), Str("aa")}, {Str("b")}, {Str("b"), Str("aa")},
                                                {Str("b"), Str("aa"), Str("aa")}, {Str("b"), Str("aa")},
                                                {Str("b"), Str("aa")}};
  std::vector<wtk_gop_pron_values> v(prons.size());
  int values[6] = {0, 1, 2, 3, 4, 5};
  for (size_t i = prons.size(); i-- > 0;) {
    // Chains the entries in table order. The vector already has its full size, so the addresses
    // taken here stay valid, and the table gets just the first entry.
    v[i] = {i + 1 < prons.size() ? &v[i + 1] : nullptr, prons[i].data(), static_cast<int>(prons[i].size()), &values[i]};
  }
  ASSERT_EQ(wtk_str_hash_add(table, "ba", 2, &v[0]), 0);
  wtk_transcription* path =
      Path(heap, {{"b", "ba", -5, 0, 2e5}, {"sp", nullptr, -1, 2e5, 3e5}, {"aa", nullptr, -5, 3e5, 5e5}});
  wtk_gop_ctx c = Ctx(heap, nullptr);
  // Without a reference the result simply holds the words of the path.
  wtk_gop_snt* s = wtk_gop_snt_new_competitor(&c, nullptr, path);
  ASSERT_NE(s, nullptr);
  wtk_gop_wrd* w = wtk_gop_snt_get_word(s, 0);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->nphone, 3);
  // Zeroed and larger than the limit, so that a write past the third match would be seen.
  void* out[WTK_GOP_MAX_PRON_VALUES + 2] = {};
  // The caller's own limit holds too when it is lower than the number of matches.
  EXPECT_EQ(wtk_gop_wrd_find_pron_values(table, w, out, 1), 1);
  EXPECT_EQ(out[0], &values[0]);
  // At most three, in table order; the list stops short of the fourth match.
  EXPECT_EQ(wtk_gop_wrd_find_pron_values(table, w, out, 5), 3);
  EXPECT_EQ(out[1], &values[2]);
  EXPECT_EQ(out[2], &values[4]);
  EXPECT_EQ(out[3], nullptr);
  // Other words and no table find nothing.
  wtk_gop_wrd* other = wtk_gop_wrd_new_from_text(heap, "ab", 2);
  EXPECT_EQ(wtk_gop_wrd_find_pron_values(table, other, out, 3), 0);
  EXPECT_EQ(wtk_gop_wrd_find_pron_values(nullptr, w, out, 3), 0);
  wtk_str_hash_delete(table);
  wtk_heap_delete(heap);
}

// Takes the whole way through the decoder in one call, which re-aligns the recognised words and
// scores them against the frames.
TEST_F(NdPass, SentenceResultWithHalfTheWordsRead) {
  files.files["map.txt"] = "0 2 80\naa -2\nb -2\n";
  Load("use_loop_fa=1;gop_replace_fn=replace.txt;gop_map_fn=map.txt;fa_rec={model=1;};loop_fa_rec={model=1;};");
  wtk_txtparser* parser = wtk_txtparser_new2();
  ASSERT_EQ(wtk_txtparser_parse(parser, "ba ab", 5), 0);
  ASSERT_EQ(Start("( sil < ba | ab > sil )"), 0);
  Say({"sil", "b", "aa", "sil"});
  wtk_dyn_array* features = wtk_dyn_array_new(64, sizeof(wtk_feature*));
  for (wtk_feature* f : input.frames) wtk_dyn_array_push2(features, &f);
  // The result scores frames again, so it needs the features of this reading before it is asked
  // for.
  wtk_nd_set_features(nd, features);
  wtk_gop_snt* s = wtk_nd_get_sentence_result(nd, parser);
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(wtk_nd_get_pass(nd)->coverage, 0.5f);
  ASSERT_EQ(s->nword, 3);  // sil ba sil: the recognised words are the reference now
  EXPECT_EQ(s->words[1].kind, WTK_GOP_NORM);
  EXPECT_GT(s->words[1].score, 99);
  // One word was recognised, so the mean is its own score, and the coverage of 0.5 halves it.
  EXPECT_NEAR(s->score, s->words[1].score / 2, 1e-9);
  EXPECT_EQ(s->forced_out, 0u);
  wtk_dyn_array_delete(features);
  wtk_txtparser_delete(parser);
}

// Missing words keep their place in the reference: the first "ba" goes in right before the matched
// "ab", while the last one follows the end of the path, after its silence.
TEST(WordWalk, MissingWordsBeforeAMatchAndAfterThePath) {
  wtk_heap* heap = wtk_heap_new(4096);
  wtk_gop_map_table* map = FlatMap();
  wtk_txtparser* parser = wtk_txtparser_new2();
  ASSERT_EQ(wtk_txtparser_parse(parser, "ba ab ba", 8), 0);
  wtk_transcription* path = Path(heap, {{"sil", "sil", -5, 0, 2e5}, {"aa", "ab", -30, 2e5, 5e5}, {"b", nullptr, -40, 5e5, 8e5},
                                        {"sil", "sil", -5, 8e5, 10e5}});
  wtk_gop_ctx c = Ctx(heap, nullptr);
  c.map = map;
  wtk_gop_snt* s = wtk_gop_snt_new_competitor(&c, parser, path);
  ASSERT_NE(s, nullptr);
  std::vector<std::string> kinds;
  for (int i = 0; i < s->nword; ++i)
    kinds.push_back(std::string(s->words[i].name.data, static_cast<size_t>(s->words[i].name.len)) + ":" +
                    wtk_gop_kind_name(s->words[i].kind));
  EXPECT_EQ(kinds, (std::vector<std::string>{"sil:norm", "ba:del", "ab:norm", "sil:norm", "ba:del"}));
  EXPECT_EQ(s->count, 3);
  // One word at 100 out of three in the reference.
  EXPECT_NEAR(s->score, 100.0 / 3, 1e-9);
  wtk_txtparser_delete(parser);
  wtk_gop_map_delete(map);
  wtk_heap_delete(heap);
}

// Fixes the alignment text to the character for a reading and for no reading at all, written one
// after the other into one buffer.
TEST(AlignmentText, GoldenForAHandMadePathAndNoPath) {
  wtk_heap* heap = wtk_heap_new(4096);
  // Names such as "sil-b+aa" carry their neighbours; the text shows only the phone in the middle.
  wtk_transcription* t = Path(heap, {{"sil", "sil", -5, 0, 2e5}, {"sil-b+aa", "ba", -30, 2e5, 5e5},
                                     {"b-aa+sil", nullptr, -40, 5e5, 8e5}, {"sil", "sil", -6, 8e5, 10e5}});
  wtk_gop_map_table* map = FlatMap();
  wtk_label* label = wtk_label_new(31);
  wtk_dict* dict = wtk_dict_new(label, 0);
  wtk_dict_word* ba = wtk_dict_get_word_str(dict, "ba", 2, 1);
  wtk_dict_add_prons(dict, ba, "b aa|b aa ah", 11);
  wtk_txtparser* parser = wtk_txtparser_new2();
  ASSERT_EQ(wtk_txtparser_parse(parser, "ba", 2), 0);
  // No competitor table: every GOP is 0.
  wtk_gop_ctx c = Ctx(heap, nullptr);
  c.nframe = 10;
  c.map = map;
  c.dict = dict;
  wtk_gop_snt* said = wtk_gop_snt_new_competitor(&c, parser, t);
  wtk_gop_snt* nothing = wtk_gop_snt_new_competitor(&c, parser, nullptr);
  ASSERT_NE(said, nullptr);
  ASSERT_NE(nothing, nullptr);
  wtk_strbuf* buf = wtk_strbuf_new(256, 1);
  wtk_gop_snt* both[] = {said, nothing};
  ASSERT_EQ(wtk_gop_snt_write_mlf(both, 2, buf), 0);
  // Word lines give times in 100 ns units and phone lines give frames, so 200000 to 500000 is
  // written as 2 to 5. Phones of a missing word have fixed values in a number format of their own,
  // which readers of the text have to accept.
  EXPECT_EQ(std::string(buf->data, static_cast<size_t>(buf->pos)),
            "sil\tnorm\t0.000000\t0.000000\t200000.000000\n"
            "0\t2\tsil\t-5.000000\t0.000000\t0\t0.00\n"
            "ba\tnorm\t100.000000\t200000.000000\t800000.000000\n"
            "2\t5\tb\t-30.000000\t0.000000\t1\t100.00\n"
            "5\t8\taa\t-40.000000\t0.000000\t1\t100.00\n"
            "sil\tnorm\t0.000000\t800000.000000\t1000000.000000\n"
            "8\t10\tsil\t-6.000000\t0.000000\t0\t0.00\n"
            "ba\tdel\t0.000000\t0.000000\t0.000000\n"
            "0\t0\tb\t-40\t-5\t0\t0.000000\n"
            "0\t0\taa\t-40\t-5\t0\t0.000000\n");
  EXPECT_DOUBLE_EQ(said->score, 100);
  EXPECT_EQ(nothing->score, 0);
  // Without a path there are no silences, only the missing word.
  EXPECT_EQ(nothing->nword, 1);
  wtk_strbuf_delete(buf);
  wtk_txtparser_delete(parser);
  wtk_dict_delete(dict);
  wtk_label_delete(label);
  wtk_gop_map_delete(map);
  wtk_heap_delete(heap);
}

}  // namespace

namespace {

// The tone voice: models made from the voice's phones through the library's feature extractor;
// rendered sentences aligned by the decoder and scored by both schemes.
const std::vector<std::string> kToneWords = {"cat", "dog", "sun", "red", "big", "fish"};

using rec_test::ToneFeatures;

// Puts rendered speech in place of model means. The words' phones decide the models, so Say from
// the base does not fit these files; readings go through Speak.
struct ToneAlignment : NdPass {
  void SetUp() override {
    NdCfg::SetUp();
    // A set holds each phone once and in a fixed order, and every generated file below is made
    // from that same list.
    std::set<std::string> phones{"sil"};
    for (const auto& w : kToneWords)
      for (const auto& p : scorer_models::WordPhones(w)) phones.insert(p);
    const auto spec = rec_test::ToneVoiceSpec(phones);
    const std::vector<std::string> list(phones.begin(), phones.end());
    native_resources::MapSpec map;
    for (const auto& p : list) map.entries.push_back({p, -1});  // a GOP of 0 and above maps to 100
    files.files = {{"models.mmf", native_resources::MmfImage(spec, native_resources::MmfForm::kText)},
                   {"models.list", native_resources::HmmList(spec)},
                   {"phones.dict", native_resources::PhoneDict(list)},
                   {"loop.slf", native_resources::PhoneLoopSlf(list)},
                   {"replace.txt", native_resources::CompetitorTable(native_resources::AllOthers(list))},
                   {"map.txt", native_resources::MapTable(map)}};
  }
  // The two switches choose the scoring: a phone loop brings the loop scheme, and the loop aligner
  // brings re-alignment with coverage.
  void LoadTone(bool phone_loop, bool loop_aligner = false) {
    native_resources::NdSpec keys;
    keys.phn_dict_fn = "phones.dict";
    keys.phn_net_fn = "loop.slf";
    keys.gop_replace_fn = "replace.txt";
    keys.gop_map_fn = "map.txt";
    keys.use_phn_rec = phone_loop;
    keys.use_loop_fa = loop_aligner;
    keys.extra = "fa_rec={model=1;};phn_rec={model=1;};loop_fa_rec={model=1;};";
    NdPass::Load(native_resources::NdKeys(keys));
    wtk_gop_cfg_update(&cfg.gop);
    // The words have to be in both tables before a grammar is compiled, because the compiler looks
    // them up through the decoder.
    for (const auto& w : kToneWords) {
      std::string pron;
      for (const auto& p : scorer_models::WordPhones(w)) pron += (pron.empty() ? "" : " ") + p;
      wtk_dict_word* word = wtk_dict_get_word_str(dict, w.data(), static_cast<int>(w.size()), 1);
      wtk_dict_add_prons(dict, word, pron.data(), static_cast<int>(pron.size()));
      wtk_str_hash_add(words, word->name->data, word->name->len, word);
    }
    features = wtk_dyn_array_new(256, sizeof(wtk_feature*));
    // The decoder keeps the array itself, and Speak refills it for each reading.
    wtk_nd_set_features(nd, features);
    parser = wtk_txtparser_new2();
  }
  void TearDown() override {
    wtk_txtparser_delete(parser);
    // Still null if a test stopped before the array was made.
    if (features) wtk_dyn_array_delete(features);
    NdPass::TearDown();
  }
  // Reads spoken against the reference through a loop of the words.
  wtk_gop_snt* Read(const std::string& reference, const std::vector<std::string>& spoken) {
    // The reference is parsed for each reading, since a result with the loop aligner replaces the
    // parser's words.
    Parse(parser, reference);
    EXPECT_EQ(Start("( sil { cat | dog | sun | red | big | fish } sil )"), 0);
    Speak(spoken);
    return wtk_nd_get_sentence_result(nd, parser);
  }
  static void Parse(wtk_txtparser* p, const std::string& text) {
    wtk_txtparser_reset(p);
    EXPECT_EQ(wtk_txtparser_parse(p, text.data(), static_cast<int>(text.size())), 0);
  }
  // Renders the words through the voice and feeds them to the started decoder.
  void Speak(const std::vector<std::string>& spoken) {
    // Grouped by word, as the renderer expects; an empty list renders a reading without speech.
    std::vector<std::vector<std::string>> phones;
    for (const auto& w : spoken) phones.push_back(scorer_models::WordPhones(w));
    const size_t first = input.frames.size();
    input.Push(ToneFeatures(scorer_models::RenderPhones(phones)));
    // The array must hold this reading alone, as the path's first frame is its first entry.
    wtk_dyn_array_reset(features);
    for (size_t i = first; i < input.frames.size(); ++i) wtk_dyn_array_push2(features, &input.frames[i]);
    EXPECT_EQ(wtk_nd_feed(nd, 1), 0);
  }
  static std::vector<std::string> WordKinds(const wtk_gop_snt* s) {
    std::vector<std::string> out;
    for (int i = 0; i < s->nword; ++i)
      if (!(s->words[i].flags & WTK_GOP_WRD_SIL))
        out.push_back(std::string(s->words[i].name.data, static_cast<size_t>(s->words[i].name.len)) + ":" +
                      wtk_gop_kind_name(s->words[i].kind));
    return out;
  }
  wtk_dyn_array* features = nullptr;
  wtk_txtparser* parser = nullptr;
};

using Words = std::vector<std::string>;

// One course of readings for both schemes, which must agree on the kinds of words even though they
// score differently.
void ReadSilentExtraAndDifferentWords(ToneAlignment& t, bool phone_loop) {
  t.LoadTone(phone_loop);
  {
    auto Read = [&t](const std::string& r, const std::vector<std::string>& w) { return t.Read(r, w); };
    auto WordKinds = ToneAlignment::WordKinds;
    wtk_gop_snt* s = Read("cat sun dog", {"cat", "sun", "dog"});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(WordKinds(s), (Words{"cat:norm", "sun:norm", "dog:norm"}));
    for (int i = 0; i < s->nword; ++i)
      if (!(s->words[i].flags & WTK_GOP_WRD_SIL)) {
        EXPECT_GT(s->words[i].score, 90) << i;
      }
    EXPECT_GT(s->score, 90);

    s = Read("cat sun dog", {});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(WordKinds(s), (Words{"cat:del", "sun:del", "dog:del"}));
    EXPECT_EQ(s->score, 0);

    s = Read("cat sun dog", {"cat", "sun", "sun", "dog"});
    ASSERT_NE(s, nullptr);
    Words k = WordKinds(s);
    // Both readings of "sun" are equally good, so either may be the one matched with the
    // reference.
    EXPECT_TRUE(k == (Words{"cat:norm", "sun:norm", "sun:ins", "dog:norm"}) ||
                k == (Words{"cat:norm", "sun:ins", "sun:norm", "dog:norm"}));
    int repeated = 0;
    for (int i = 0; i < s->nword; ++i) repeated += (s->words[i].flags & WTK_GOP_WRD_REPEATED) != 0;
    // Only the matched "sun" carries the flag, not the inserted one.
    EXPECT_EQ(repeated, 1);

    // A word replaced by another appears as two entries, one inserted and one missing.
    s = Read("cat sun dog", {"cat", "red", "dog"});
    ASSERT_NE(s, nullptr);
    k = WordKinds(s);
    EXPECT_TRUE(k == (Words{"cat:norm", "red:ins", "sun:del", "dog:norm"}) ||
                k == (Words{"cat:norm", "sun:del", "red:ins", "dog:norm"}))
        << testing::PrintToString(k);

    wtk_strbuf* mlf = wtk_strbuf_new(256, 1);
    ASSERT_EQ(wtk_gop_snt_write_mlf(&s, 1, mlf), 0);
    EXPECT_NE(std::string(mlf->data, static_cast<size_t>(mlf->pos)).find("sun\tdel\t0.000000\t"), std::string::npos);
    wtk_strbuf_delete(mlf);
  }
}

TEST_F(ToneAlignment, CompetitorScheme) { ReadSilentExtraAndDifferentWords(*this, false); }
TEST_F(ToneAlignment, LoopScheme) { ReadSilentExtraAndDifferentWords(*this, true); }

TEST_F(ToneAlignment, LoopAlignerWithHalfTheWordsRead) {
  LoadTone(false, true);
  wtk_gop_snt* s = Read("cat sun dog big", {"cat", "sun"});
  ASSERT_NE(s, nullptr);
  // Two of the four reference words were recognised. "dog" and "big" do not show up as missing,
  // for the recognised words have become the reference; only the coverage tells of them.
  EXPECT_FLOAT_EQ(wtk_nd_get_pass(nd)->coverage, 0.5f);
  EXPECT_EQ(WordKinds(s), (Words{"cat:norm", "sun:norm"}));
  double words = 0;
  // The silences are added as well but score 0, so this is the sum over the two words.
  for (int i = 0; i < s->nword; ++i) words += s->words[i].score;
  EXPECT_NEAR(s->score, words / 2 / 2, 1e-6);  // the mean over two words, halved
}

TEST_F(ToneAlignment, ParagraphSplitsAtSentenceEnds) {
  LoadTone(false);
  Parse(parser, "cat sun. dog big.");
  ASSERT_EQ(Start("( sil { cat | dog | sun | red | big | fish } sil )"), 0);
  Speak({"cat", "sun", "dog", "big"});
  int n = 0;
  wtk_gop_snt** p = wtk_nd_get_paragraph_result(nd, parser, &n);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(WordKinds(p[0]), (Words{"cat:norm", "sun:norm"}));
  EXPECT_EQ(WordKinds(p[1]), (Words{"dog:norm", "big:norm"}));
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(p[k]->count, 2);
    EXPECT_GT(p[k]->score, 90) << k;
  }
  // The sentences come from one path and must not overlap in time.
  EXPECT_LE(p[0]->end, p[1]->start);
  // Only the first sentence read: the second is missing and scores 0.
  ASSERT_EQ(Start("( sil { cat | dog | sun | red | big | fish } sil )"), 0);
  Speak({"cat", "sun"});
  // The reference is used again without parsing, as a paragraph result leaves the parser's words
  // as they were.
  p = wtk_nd_get_paragraph_result(nd, parser, &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(WordKinds(p[0]), (Words{"cat:norm", "sun:norm"}));
  EXPECT_GT(p[0]->score, 90);
  EXPECT_EQ(WordKinds(p[1]), (Words{"dog:del", "big:del"}));
  EXPECT_EQ(p[1]->score, 0);
}

// Takes a choice lattice through the real decoder: the alternatives compete as paths, and only the
// one that was spoken gets a result.
TEST_F(ToneAlignment, ChoiceLatticeGivesTheSpokenAlternative) {
  LoadTone(false);
  for (const char* w : {"_sil_", "_fil_", "_silv_", "_filv_", "!NULL"}) {
    // The choice lattice puts these around the alternatives, so they must be known before it is
    // built.
    wtk_dict_word* word = wtk_dict_get_word_str(dict, w, static_cast<int>(strlen(w)), 1);
    if (w[0] != '!') wtk_dict_add_prons(dict, word, "sil", 3);
    wtk_str_hash_add(words, word->name->data, word->name->len, word);
  }
  const std::vector<std::vector<std::string>> texts = {{"cat", "sun"}, {"dog", "big"}, {"red"}};
  std::vector<std::vector<wtk_string>> strs;
  std::vector<wtk_snt_lat_alt> alts;
  std::vector<wtk_txtparser*> refs;
  for (const auto& t : texts) {
    strs.emplace_back();
    std::string joined;
    for (const auto& w : t) {
      strs.back().push_back(native_test::Str(w.c_str()));
      joined += (joined.empty() ? "" : " ") + w;
    }
    refs.push_back(wtk_txtparser_new2());
    Parse(refs.back(), joined);
  }
  // Pointers are taken only now, when the word lists no longer grow.
  for (auto& x : strs) alts.push_back({x.data(), static_cast<int>(x.size())});
  wtk_snt_lat_dict d{NdFind, NdGet, nd};
  wtk_heap* heap = wtk_heap_new(4096);
  for (int said : {1, 2}) {
    wtk_lat* lat = wtk_snt_lat_new_choice(&d, alts.data(), 3, heap, 0, 0, 0, 0, 0);
    ASSERT_NE(lat, nullptr);
    ASSERT_EQ(StartOn(lat), 0);
    Speak(texts[static_cast<size_t>(said)]);
    wtk_gop_snt** r = wtk_nd_get_choice_result(nd, refs.data(), 3);
    ASSERT_NE(r, nullptr);
    for (int k = 0; k < 3; ++k) {
      if (k != said) {
        EXPECT_EQ(r[k], nullptr) << said << " " << k;
        continue;
      }
      ASSERT_NE(r[k], nullptr) << k;
      Words expected;
      // The result names the words as the lattice does, so "dog" of the second alternative is
      // expected as "dog_1".
      for (const auto& w : texts[static_cast<size_t>(k)]) expected.push_back(w + "_" + std::to_string(k) + ":norm");
      EXPECT_EQ(WordKinds(r[k]), expected);
      EXPECT_GT(r[k]->score, 90);
    }
    // StartOn does not reset, so the round ends by hand: the decoder lets go of the network, the
    // network drops the borrowed lattice, and only then is the lattice cleaned.
    wtk_nd_reset(nd);
    net->main = nullptr;
    wtk_latset_reset(net);
    wtk_lat_clean(lat);
  }
  for (wtk_txtparser* p : refs) wtk_txtparser_delete(p);
  wtk_heap_delete(heap);
}

}  // namespace
