// Shared resources: one common archive loaded once, taken over by engines of several core types.
// Built against the AddressSanitizer library: a shared object freed by an engine, or freed twice,
// or left behind, fails the test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/native_resources/decoder_resources.h"
#include "testing/native_resources/english_resources.h"
#include "testing/native_resources/share_resources.h"
#include "wtk_alloc.h"
#include "wtk_code.h"
#include "wtk_dnn_state.h"
#include "wtk_engsnt.h"
#include "wtk_gop.h"
#include "wtk_hmmset.h"
#include "wtk_hvite.h"
#include "wtk_mvad.h"
#include "wtk_pps.h"
#include "wtk_share_rc.h"
#include "wtk_txtparser.h"
#include "wtk_vad_front.h"

namespace {

using native_resources::Items;
using native_resources::ShareEntry;
using native_resources::ShareSpec;

native_resources::MmfSpec VadModels(float level) {
  return native_resources::SpeechMmf("MFCC_0", std::vector<float>(13, 0.0f), std::vector<float>(13, level), 50.0f);
}

std::string Noise(int samples) {
  std::string out;
  for (int i = 0; i < samples; ++i) {
    short v = static_cast<short>((i * 7919) % 2001 - 1000);
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
  }
  return out;
}

// The engine resources a shared archive can serve: the HMM detector's models, the stored mean,
// the added noise.
Items EngineItems(float level) {
  const auto mmf = VadModels(level);
  return {{"./mvad/vad.hmm.list", native_resources::HmmList(mmf)},
          {"./mvad/mmf", native_resources::MmfImage(mmf, native_resources::MmfForm::kText)},
          {"./zmean.cmn", native_resources::MeanText(std::vector<float>(13, level))},
          {"./noise.pcm", Noise(500)}};
}

const char kMainCfg[] =
    "code_vad={use_ann=0;use_f0=0;use_post=0;parm={TARGETKIND=MFCC_0;};};"
    "code={use_ann=0;use_f0=0;use_add_noise=1;add_noise={add_noise_fn=./noise.pcm;ratio=0.1;};"
    "parm={TARGETKIND=MFCC_0;use_cmn=1;zmean={cmn_fn=./zmean.cmn;};};};"
    "mvad={use_mvad=1;mvad={hmmlist_fn=./mvad/vad.hmm.list;hmm_fn=./mvad/mmf;};};\n";

// Entries of the common list for those three, for the given core types.
std::vector<ShareEntry> CommonEntries(int bits) {
  return {{0, bits, 1, "hmmset_load_list_model", {"./mvad/vad.hmm.list", "./mvad/mmf"}, "use_mmf_le=0;"},
          {0, bits, 1, "zmean_cmn", {"./zmean.cmn"}, ""},
          {0, bits, 1, "add_noise", {"./noise.pcm"}, ""}};
}

struct EngineResources {
  wtk_hmmset* set;
  wtk_vector* mean;
  short* noise;
  unsigned char set_share, mean_share, noise_share;
};

EngineResources Resources(wtk_engsnt_cfg* cfg) {
  auto* vad = static_cast<wtk_vad_front_cfg*>(cfg->part_cfg[WTK_ENGSNT_MVAD]);
  auto* mvad = static_cast<wtk_mvad_cfg*>(vad->det_cfg[WTK_VAD_TYPE_HMM]);
  auto* code = static_cast<wtk_code_cfg*>(cfg->part_cfg[WTK_ENGSNT_CODE]);
  return {mvad->set, code->parm.cmn.mean, code->add_noise.noise, mvad->set->share, code->parm.cmn.share,
          code->add_noise.share};
}

void *SharedObject(wtk_share_rc* rc, const char* path) {
  wtk_share_rc_item* it = wtk_share_rc_find(rc->common, path, static_cast<int>(strlen(path)));
  return it ? it->e.obj : nullptr;
}

// One evaluation of tones between noise: every part runs on the resources it took over.
void Evaluate(wtk_engsnt_cfg* cfg) {
  wtk_engsnt* e = wtk_engsnt_new(cfg);
  ASSERT_NE(e, nullptr);
  std::string pcm;
  for (int i = 0; i < 16000; ++i) {
    short v = static_cast<short>(i > 4000 && i < 12000 ? 6000 * ((i / 20) % 2 ? 1 : -1) : (i * 31) % 201 - 100);
    pcm.push_back(static_cast<char>(v & 0xff));
    pcm.push_back(static_cast<char>((v >> 8) & 0xff));
  }
  static const char kRequest[] = "{\"refText\":\"hello\"}";
  ASSERT_EQ(wtk_engsnt_start(e, kRequest, sizeof(kRequest) - 1), 0);
  ASSERT_EQ(wtk_engsnt_feed(e, 0, pcm.data(), static_cast<int>(pcm.size())), 0);
  ASSERT_EQ(wtk_engsnt_feed(e, 1, nullptr, 0), 0);
  EXPECT_GT(e->env.mvad_frames->nslot, 0);
  wtk_engsnt_delete(e);
}

struct Folders {
  vbx_fixtures::TempDir root{"native_share"};
  native_resources::ResourceFolder snt, wrd;
  // Engines of two core types whose own archives hold their copies; the common archive the
  // shared ones (of another level, so that a copy can be told from the shared data).
  explicit Folders(const ShareSpec& share) {
    for (auto [type, folder] : {std::pair{"eng.snt.mfcc", &snt}, std::pair{"eng.wrd.mfcc", &wrd}}) {
      native_resources::ResourceSpec spec;
      spec.name = spec.eval_type = type;
      spec.front_cfg = "";
      spec.main_cfg = kMainCfg;
      spec.items = EngineItems(1);
      native_resources::AddShare(spec, share);
      *folder = native_resources::WriteResourceSet(root.path(), spec);
    }
  }
};

ShareSpec CommonShare(int bits) {
  ShareSpec share;
  share.common_files = CommonEntries(bits);
  share.items = EngineItems(2);
  return share;
}

TEST(ShareRc, CoreTypeBits) {
  const std::pair<const char*, unsigned> cases[] = {
      {"eng.wrd.mfcc", 1},   {"eng.snt.mfcc", 2},   {"eng.pred.mfcc", 4},  {"eng.pche.mfcc", 8},
      {"eng.pcha.mfcc", 16}, {"eng.choc.mfcc", 32}, {"chn.wrd.mfcc", 64},  {"chn.snt.mfcc", 128},
      {"chn.pcha.mfcc", 256}, {"chn.pred.mfcc", 0}, {"chn.choc.mfcc", 0}, {"eng.snt", 0}, {"", 0}};
  for (const auto& [name, bit] : cases) EXPECT_EQ(wtk_share_rc_coretype_bit(name), bit) << name;
  EXPECT_EQ(wtk_share_rc_coretype_bit(nullptr), 0u);
}

// Two engines of different core types made with one share object use its HMM set, mean and
// noise; deleting the engines frees none of it, deleting the share object frees it once.
TEST(ShareRc, EnginesOfTwoCoreTypesTakeOverTheSameResources) {
  Folders f(CommonShare(471));
  wtk_share_rc* rc = wtk_share_rc_new(f.snt.common.c_str(), 471);
  ASSERT_NE(rc, nullptr);
  auto* shared_set = static_cast<wtk_hmmset*>(SharedObject(rc, "./mvad/vad.hmm.list"));
  auto* shared_mean = static_cast<wtk_vector*>(SharedObject(rc, "./zmean.cmn"));
  auto* shared_noise = static_cast<wtk_add_noise_cfg*>(SharedObject(rc, "./noise.pcm"));
  ASSERT_TRUE(shared_set && shared_mean && shared_noise);
  EXPECT_EQ(shared_mean[1], 2.0f);
  // The model file's name finds the same item.
  EXPECT_EQ(SharedObject(rc, "./mvad/mmf"), shared_set);
  wtk_engsnt_cfg* snt = wtk_engsnt_cfg_new_bin(f.snt.cfg.c_str(), rc);
  wtk_engsnt_cfg* wrd = wtk_engsnt_cfg_new_bin(f.wrd.cfg.c_str(), rc);
  ASSERT_TRUE(snt && wrd);
  for (wtk_engsnt_cfg* cfg : {snt, wrd}) {
    EngineResources r = Resources(cfg);
    EXPECT_NE(r.set, shared_set);
    EXPECT_EQ(r.set->hmm_hash, shared_set->hmm_hash);
    EXPECT_EQ(r.set->hmm_array, shared_set->hmm_array);
    EXPECT_EQ(r.mean, shared_mean);
    EXPECT_EQ(r.noise, shared_noise->noise);
    EXPECT_EQ(r.set_share, WTK_SHARE_USED);
    EXPECT_EQ(r.mean_share, WTK_SHARE_USED);
    EXPECT_EQ(r.noise_share, WTK_SHARE_USED);
    Evaluate(cfg);
  }
  wtk_engsnt_cfg_delete(snt);
  wtk_engsnt_cfg_delete(wrd);
  // Still whole after both engines are gone.
  EXPECT_EQ(shared_mean[1], 2.0f);
  EXPECT_NE(wtk_hmmset_find_hmm(shared_set, "speech", 6), nullptr);
  wtk_share_rc_delete(rc);
}

// An engine whose core type is not in an entry's coretype_support reads its own copy; so do
// engines without a share object, or when the common archive is missing.
TEST(ShareRc, CoreTypeOutsideTheSupportLoadsItsOwnCopy) {
  Folders f(CommonShare(2));  // "eng.snt.mfcc" only
  wtk_share_rc* rc = wtk_share_rc_new(f.snt.common.c_str(), -1);
  ASSERT_NE(rc, nullptr);
  auto* shared_set = static_cast<wtk_hmmset*>(SharedObject(rc, "./mvad/vad.hmm.list"));
  ASSERT_NE(shared_set, nullptr);
  wtk_engsnt_cfg* snt = wtk_engsnt_cfg_new_bin(f.snt.cfg.c_str(), rc);
  wtk_engsnt_cfg* wrd = wtk_engsnt_cfg_new_bin(f.wrd.cfg.c_str(), rc);
  wtk_engsnt_cfg* alone = wtk_engsnt_cfg_new_bin(f.snt.cfg.c_str(), nullptr);
  ASSERT_TRUE(snt && wrd && alone);
  EXPECT_EQ(Resources(snt).set->hmm_hash, shared_set->hmm_hash);
  for (wtk_engsnt_cfg* own : {wrd, alone}) {
    EngineResources r = Resources(own);
    EXPECT_NE(r.set->hmm_hash, shared_set->hmm_hash);
    EXPECT_EQ(r.set_share, WTK_SHARE_OWN);
    EXPECT_EQ(r.mean_share, WTK_SHARE_OWN);
    EXPECT_EQ(r.noise_share, WTK_SHARE_OWN);
    EXPECT_EQ(r.mean[1], 1.0f);  // the engine archive's mean
    Evaluate(own);
  }
  wtk_engsnt_cfg_delete(snt);
  wtk_engsnt_cfg_delete(wrd);
  wtk_engsnt_cfg_delete(alone);
  wtk_share_rc_delete(rc);
  EXPECT_EQ(wtk_share_rc_new((f.root.path() + "/db/none.bin").c_str(), -1), nullptr);
}

// Entries skipped or dropped leave the others loaded: a loader whose file is missing or bad, a
// second path absent, an unknown loader, a network without its transform, enable 0, no res_path, other types.
TEST(ShareRc, AFailingEntryDropsOnlyItself) {
  ShareSpec share = CommonShare(511);
  share.common_files = {
      {0, 511, 1, "hmmset_load_list_model", {"./mvad/vad.hmm.list", "./missing.mmf"}, ""},
      {0, 511, 1, "hmmset_load_list_model", {"./other.list"}, ""},  // model file required
      {0, 511, 1, "zmean_cmn", {"./zmean.cmn"}, ""},
      {0, 511, 1, "zmean_cmn", {"./bad.cmn"}, ""},
      {0, 511, 1, "flat_net_trans_fn", {"./noise.pcm"}, ""},
      {0, 511, 1, "no_such_loader", {"./noise.pcm"}, ""},
      {0, 511, 0, "add_noise", {"./noise.pcm"}, ""},
      {0, 511, 1, "add_noise", {}, ""},
      {0, 8, 1, "abbrev_dict", {"./abbrevs"}, ""},
      {0, 511, -1, "abbrev_dict", {"./abbrevs.2"}, ""},  // enable absent: on
  };
  share.items.push_back({"./other.list", "speech\n"});
  share.items.push_back({"./bad.cmn", "<VARSCALE> 2\n1 1\n"});
  share.items.push_back({"./abbrevs", "mr.\n"});
  share.items.push_back({"./abbrevs.2", "dr.\n"});
  vbx_fixtures::TempDir dir("native_share_drop");
  const std::string path = dir.path() + "/db/common.bin";
  native_resources::WriteShareArchive(path, share);
  wtk_share_rc* rc = wtk_share_rc_new(path.c_str(), 23);
  ASSERT_NE(rc, nullptr);
  const std::pair<const char*, bool> loaded[] = {
      {"./mvad/vad.hmm.list", false}, {"./missing.mmf", false}, {"./other.list", false}, {"./zmean.cmn", true},
      {"./bad.cmn", false}, {"./noise.pcm", false}, {"./abbrevs", false}, {"./abbrevs.2", true}};
  for (const auto& [name, want] : loaded) EXPECT_EQ(SharedObject(rc, name) != nullptr, want) << name;
  wtk_share_rc_delete(rc);
  // No entry of the requested types: no shared resources at all.
  share.common_files = {{0, 8, 1, "abbrev_dict", {"./abbrevs"}, ""}};
  native_resources::WriteShareArchive(path, share);
  EXPECT_EQ(wtk_share_rc_new(path.c_str(), 23), nullptr);
  rc = wtk_share_rc_new(path.c_str(), 8);
  ASSERT_NE(rc, nullptr);
  EXPECT_NE(SharedObject(rc, "./abbrevs"), nullptr);
  wtk_share_rc_delete(rc);
  // Only broken entries: none.
  share.common_files = {{0, 511, 1, "zmean_cmn", {"./bad.cmn"}, ""}, {0, 511, 1, "add_noise", {"./none"}, ""}};
  native_resources::WriteShareArchive(path, share);
  EXPECT_EQ(wtk_share_rc_new(path.c_str(), -1), nullptr);
}

// What makes new fail: no archive, no list, a list that does not parse, no "common_files", a
// section without a loadable entry ("db_files" too); numbers stop at the first missing one.
TEST(ShareRc, NewFailsWithoutAUsableList) {
  vbx_fixtures::TempDir dir("native_share_new");
  const std::string path = dir.path() + "/db/common.bin";
  const ShareEntry mean{0, 511, 1, "zmean_cmn", {"./zmean.cmn"}, ""};
  const ShareEntry noise{0, 511, 1, "add_noise", {"./noise.pcm"}, ""};
  struct Case {
    const char* what;
    ShareSpec share;
    bool made;
  } cases[] = {
      {"no list", {{mean}, {}, "", false, EngineItems(2), {}}, false},
      {"list does not parse", {{mean}, {}, "common_files={1={", true, EngineItems(2), {}}, false},
      {"no common_files", {{}, {}, "db_files={1={func_name=zmean_cmn;res_path=./zmean.cmn;};};", true, EngineItems(2), {}},
       false},
      {"entry 1 missing", {{{2, 511, 1, "zmean_cmn", {"./zmean.cmn"}, ""}}, {}, "", true, EngineItems(2), {}}, false},
      {"db_files without a loadable entry", {{mean}, {{0, 511, 1, "nosqldict_db", {"/nonexistent/x.db"}, ""}}, "", true,
                                              EngineItems(2), {}},
       false},
      {"entries 1 and 3", {{mean, {3, 511, 1, "add_noise", {"./noise.pcm"}, ""}}, {}, "", true, EngineItems(2), {}}, true},
      {"entries 1 and 2", {{mean, noise}, {}, "", true, EngineItems(2), {}}, true},
  };
  for (const auto& c : cases) {
    native_resources::WriteShareArchive(path, c.share);
    wtk_share_rc* rc = wtk_share_rc_new(path.c_str(), -1);
    EXPECT_EQ(rc != nullptr, c.made) << c.what;
    if (rc) {
      EXPECT_NE(SharedObject(rc, "./zmean.cmn"), nullptr) << c.what;
      EXPECT_EQ(SharedObject(rc, "./noise.pcm") != nullptr, c.share.common_files[1].number == 0) << c.what;
      EXPECT_EQ(rc->db, nullptr);
    }
    wtk_share_rc_delete(rc);
  }
  EXPECT_EQ(wtk_share_rc_new((dir.path() + "/missing.bin").c_str(), -1), nullptr);
  EXPECT_EQ(wtk_share_rc_new(nullptr, -1), nullptr);
  wtk_share_rc_delete(nullptr);
}

// Each archive-served row replaces the read an engine is about to make, and only a read of its
// own kind; in state 1 or 2 nothing is replaced again; cleaning frees only the engine's data.
TEST(ShareRc, ReplaceOperationsTakeOverTheirKindOnly) {
  ShareSpec share = CommonShare(511);
  share.common_files.push_back({0, 511, 1, "rec_dnn_cfg_state", {"./states"}, ""});
  share.common_files.push_back({0, 511, 1, "gop_replace", {"./gop.replace"}, ""});
  share.common_files.push_back({0, 511, 1, "abbrev_dict", {"./abbrevs"}, ""});
  share.items.push_back({"./states", "s2 0.5 1\ns3 0.25 2\n"});
  share.items.push_back({"./gop.replace", native_resources::CompetitorTable({{"a", {"b", "c"}}, {"b", {"a"}}})});
  share.items.push_back({"./abbrevs", "mr.\ndr.\n"});
  vbx_fixtures::TempDir dir("native_share_replace");
  const std::string path = dir.path() + "/db/common.bin";
  native_resources::WriteShareArchive(path, share);
  wtk_share_rc* rc = wtk_share_rc_new(path.c_str(), -1);
  ASSERT_NE(rc, nullptr);
  // The engine's archive holds its own copies under the same names.
  Items own = EngineItems(1);
  own.push_back({"./states", "s2 0.5 1\n"});
  own.push_back({"./gop.replace", native_resources::CompetitorTable({{"a", {"b"}}})});
  own.push_back({"./abbrevs", "inc.\n"});
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "res.bin", native_resources::RbinImage(own)));
  wtk_rbin* rb = wtk_rbin_new();
  ASSERT_EQ(wtk_rbin_read(rb, (dir / "res.bin").c_str()), 0);
  rb->share = rc->common;
  rb->mask = 2;
  wtk_source_loader loader = {rb, wtk_rbin_load_file};

  wtk_dnn_state_cfg states;
  wtk_dnn_state_cfg_init(&states);
  states.state_fn = const_cast<char*>("./states");
  ASSERT_EQ(wtk_dnn_state_cfg_update(&states, &loader), 0);
  EXPECT_EQ(states.hash, static_cast<wtk_dnn_state_cfg*>(SharedObject(rc, "./states"))->hash);
  EXPECT_NE(wtk_dnn_state_cfg_find(&states, "s3", 2), nullptr);
  wtk_dnn_state_cfg_clean(&states);

  wtk_gop_replace* gop = wtk_gop_replace_new();
  ASSERT_EQ(wtk_source_loader_load(&loader, gop, wtk_gop_replace_load, "./gop.replace"), 0);
  EXPECT_EQ(gop->lines, static_cast<wtk_gop_replace*>(SharedObject(rc, "./gop.replace"))->lines);
  EXPECT_NE(wtk_gop_replace_find(gop, "b", 1), nullptr);
  // Already shared: a second replace answers 0 and changes nothing.
  EXPECT_EQ(wtk_source_loader_load(&loader, gop, wtk_gop_replace_load, "./gop.replace"), 0);
  EXPECT_EQ(gop->share, WTK_SHARE_USED);
  wtk_gop_replace_delete(gop);

  wtk_txtparser_cfg tp;
  wtk_txtparser_cfg_init(&tp);
  tp.abbrev_dict_fn = const_cast<char*>("./abbrevs");
  ASSERT_EQ(wtk_txtparser_cfg_update(&tp, &loader), 0);
  EXPECT_EQ(tp.abbrevs, static_cast<wtk_txtparser_cfg*>(SharedObject(rc, "./abbrevs"))->abbrevs);
  EXPECT_NE(wtk_str_hash_find(tp.abbrevs, "dr.", 3), nullptr);
  wtk_txtparser_cfg_clean(&tp);

  // Reads of another kind under a shared name: each reads the engine's own item.
  wtk_hmmset* set = wtk_hmmset_new2(nullptr, 64);
  wtk_label* label = wtk_label_new(64);
  set->label = label;
  ASSERT_EQ(wtk_source_loader_load(&loader, set, wtk_hmmset_load_list, "./abbrevs"), 0);  // a list of one model
  EXPECT_EQ(set->share, WTK_SHARE_OWN);
  EXPECT_NE(wtk_hmmset_find_hmm(set, "inc.", 4), nullptr);
  wtk_hmmset_delete(set);
  wtk_label_delete(label);
  wtk_add_noise_cfg noise{};
  ASSERT_EQ(wtk_source_loader_load(&loader, &noise, wtk_add_noise_cfg_read, "./abbrevs"), 0);
  EXPECT_EQ(noise.share, WTK_SHARE_OWN);
  EXPECT_EQ(noise.nnoise, 2);  // "inc.\n" as samples
  wtk_free(noise.noise);

  // A set using shared models reads no file of its own into them.
  set = wtk_hmmset_new2(nullptr, 64);
  label = wtk_label_new(64);
  set->label = label;
  ASSERT_EQ(wtk_source_loader_load(&loader, set, wtk_hmmset_load_list, "./mvad/vad.hmm.list"), 0);
  EXPECT_EQ(set->share, WTK_SHARE_USED);
  rb->share = nullptr;
  EXPECT_NE(wtk_source_loader_load(&loader, set, wtk_hmmset_load_model, "./mvad/mmf"), 0);
  // It binds a shared state table only: the records of an own one would outlive their engine.
  wtk_dnn_state_cfg own_states, shared_states;
  wtk_dnn_state_cfg_init(&own_states);
  wtk_dnn_state_cfg_init(&shared_states);
  own_states.state_fn = shared_states.state_fn = const_cast<char*>("./states");
  ASSERT_EQ(wtk_dnn_state_cfg_update(&own_states, &loader), 0);
  rb->share = rc->common;
  ASSERT_EQ(wtk_dnn_state_cfg_update(&shared_states, &loader), 0);
  ASSERT_EQ(shared_states.share, WTK_SHARE_USED);
  EXPECT_NE(wtk_dnn_state_cfg_bind(&own_states, set), 0);
  EXPECT_EQ(wtk_dnn_state_cfg_bind(&shared_states, set), 0);
  wtk_dnn_state_cfg_clean(&own_states);
  wtk_dnn_state_cfg_clean(&shared_states);
  wtk_hmmset_delete(set);
  wtk_label_delete(label);

  wtk_rbin_delete(rb);
  wtk_share_rc_delete(rc);
}

// Databases: two request preparations over one shared generator use its dictionary and store
// with word caches of their own; a different dictionary file makes a generator of its own.
TEST(ShareRc, DatabaseEntriesServeTheRequestPreparation) {
  vbx_fixtures::TempDir dir("native_share_db");
  const std::string path = dir.path() + "/db/common.bin";
  ShareSpec share = CommonShare(511);
  share.db_files = {{0, 511, 1, "dict_db", {"${pwd_db_path}/words.db", "${pwd_db_path}/simple.dict"}, ""},
                    {0, 511, 1, "nosqldict_db", {"${pwd_db_path}/align.db"}, ""}};
  share.db_dir_files = {{"words.db", native_resources::NosqliteImage({{"hello", "hh ah l ow"}, {"world", "w er l d"}})},
                        {"align.db", native_resources::NosqliteImage({{"hello", "x"}})},
                        {"simple.dict", "yes y eh s\n"},
                        {"other.dict", "no n ow\n"}};
  native_resources::WriteShareArchive(path, share);
  wtk_share_rc* rc = wtk_share_rc_new(path.c_str(), 471);
  ASSERT_NE(rc, nullptr);
  ASSERT_NE(rc->db, nullptr);
  const std::string db = dir.path() + "/db/words.db", simple = dir.path() + "/db/simple.dict";
  wtk_share_rc_item* item = wtk_share_rc_find_db(rc, db.c_str(), "dict_db");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(wtk_share_rc_find_db(rc, db.c_str(), "nosqldict_db"), nullptr);  // another kind
  auto* shared = static_cast<wtk_prongen*>(item->e.obj);

  struct Prep {
    wtk_pps_cfg cfg;
    wtk_errinfo* errs = wtk_errinfo_new();
    wtk_engsnt_param env{};
    wtk_pps* pps = nullptr;
  };
  std::vector<std::string> dicts = {simple, simple, dir.path() + "/db/other.dict", ""};
  std::vector<Prep> preps(dicts.size());
  for (size_t i = 0; i < preps.size(); ++i) {
    Prep& p = preps[i];
    ASSERT_EQ(wtk_pps_cfg_init(&p.cfg, rc), 0);
    // The database path as a local cfg names it, through its folder's parent.
    const std::string via = dir.path() + "/bin/../db/words.db";
    p.cfg.wrd_dict_db_fn = const_cast<char*>(via.c_str());
    p.cfg.simple_dict_fn = dicts[i].empty() ? nullptr : dicts[i].data();
    ASSERT_EQ(wtk_pps_cfg_update(&p.cfg, nullptr), 0);
    p.env.type = 1;
    p.env.rank = 100;
    p.env.precision = 1;
    p.env.rateScale = 1;
    p.pps = wtk_pps_new(&p.cfg, p.errs, &p.env);
    ASSERT_NE(p.pps, nullptr) << i;
    const std::string text = R"({"refText":"hello yes"})";
    EXPECT_EQ(wtk_pps_start(p.pps, 0, text.data(), static_cast<int>(text.size())), 0) << i;
  }
  for (size_t i = 0; i < preps.size(); ++i) {
    wtk_prongen* g = preps[i].pps->gen;
    const bool uses = i != 2;
    EXPECT_EQ(g->share, uses ? WTK_SHARE_USED : WTK_SHARE_OWN) << i;
    EXPECT_EQ(g->simple == shared->simple, uses) << i;
    EXPECT_EQ(g->db->db == shared->db->db, uses) << i;
    EXPECT_NE(g->db, shared->db) << i;
    EXPECT_NE(g->db->dict, shared->db->dict) << i;  // the word cache stays its own
    EXPECT_NE(wtk_dict_find_word(g->db->dict, "hello", 5), nullptr) << i;
  }
  EXPECT_EQ(wtk_dict_find_word(shared->db->dict, "hello", 5), nullptr);
  for (Prep& p : preps) {
    wtk_pps_delete(p.pps);
    wtk_pps_cfg_clean(&p.cfg);
    wtk_errinfo_delete(p.errs);
  }
  // A key-value dictionary over the shared store, and one opened from its own path.
  const std::string align = dir.path() + "/db/align.db";
  wtk_nosqldict* a = wtk_share_rc_nosqldict_new(rc, align.c_str());
  wtk_nosqldict* b = wtk_share_rc_nosqldict_new(nullptr, align.c_str());
  wtk_nosqldict* c = wtk_nosqldict_new(align.c_str());
  ASSERT_TRUE(a && b && c);
  auto* shared_align = static_cast<wtk_nosqldict*>(wtk_share_rc_find_db(rc, align.c_str(), "nosqldict_db")->e.obj);
  EXPECT_EQ(a->db, shared_align->db);
  EXPECT_NE(b->db, shared_align->db);
  EXPECT_EQ(wtk_share_rc_replace_db(rc, align.c_str(), "nosqldict_db", c), 0);
  EXPECT_EQ(c->db, shared_align->db);
  EXPECT_EQ(c->share, WTK_SHARE_USED);
  for (wtk_nosqldict* d : {a, b, c}) {
    EXPECT_NE(wtk_nosqldict_get_word(d, "hello", 5), nullptr);
    wtk_nosqldict_delete(d);
  }
  EXPECT_NE(wtk_share_rc_replace_db(rc, db.c_str(), "nosqldict_db", nullptr), 0);
  wtk_share_rc_delete(rc);
}

// Complete English engines of two core types on one share object: the decoder's models, its GOP
// competitor table and the word database are the shared ones, and each aligns the tone voice as an
// engine with its own copies does.
TEST(ShareRc, EnglishEnginesAlignOnSharedModels) {
  const std::vector<std::string> words = {"cat", "sun", "dog"};
  vbx_fixtures::TempDir shared_root{"native_share_en"}, own_root{"native_share_en_own"};
  ShareSpec share;
  share.common_files = {{0, 471, 1, "hmmset_load_list_model", {"./hvite/models.list", "./hvite/models.mmf"}, ""},
                        {0, 471, 1, "gop_replace", {"./hvite/replace.txt"}, ""}};
  share.db_files = {{0, 471, 1, "dict_db", {"${pwd_db_path}/wrd.db", "${pwd_db_path}/simple.dict"}, ""}};
  // A dictionary file of no word read here, so that both engines find the same pronunciations.
  share.db_dir_files = {{"wrd.db", native_resources::EnglishWordDb(words)}, {"simple.dict", "zzz sil\n"}};
  const std::pair<const char*, const char*> cases[] = {{"eng.snt.mfcc", "cat sun dog"}, {"eng.wrd.mfcc", "sun"}};
  std::vector<native_resources::ResourceFolder> shared, own;
  for (const auto& [type, text] : cases) {
    own.push_back(native_resources::WriteEnglishSet(own_root.path(), type, words));
    native_resources::ResourceSpec spec = native_resources::EnglishSpec(type);
    share.items = native_resources::NamedItems(spec.items, share.common_files);
    ASSERT_EQ(share.items.size(), 3u);
    // The word database beside the common archive, named through the folder.
    for (auto& [key, value] : spec.local_keys)
      if (key == "wrd_dict_db_fn") value = "${pwd}/../../db/wrd.db";
    native_resources::AddShare(spec, share);
    shared.push_back(native_resources::WriteResourceSet(shared_root.path(), spec));
  }
  wtk_share_rc* rc = wtk_share_rc_new(shared[0].common.c_str(), 471);
  ASSERT_NE(rc, nullptr);
  auto* set = static_cast<wtk_hmmset*>(SharedObject(rc, "./hvite/models.list"));
  auto* gop = static_cast<wtk_gop_replace*>(SharedObject(rc, "./hvite/replace.txt"));
  const std::string db = shared_root.path() + "/db/wrd.db";
  wtk_share_rc_item* dict = wtk_share_rc_find_db(rc, db.c_str(), "dict_db");
  ASSERT_TRUE(set && gop && dict);
  std::vector<wtk_engsnt_cfg*> cfgs;
  std::vector<wtk_engsnt*> engines;
  for (size_t i = 0; i < 2; ++i) {
    const auto& [type, text] = cases[i];
    wtk_engsnt_cfg* cfg = wtk_engsnt_cfg_new_bin(shared[i].cfg.c_str(), rc);
    wtk_engsnt_cfg* own_cfg = wtk_engsnt_cfg_new_bin(own[i].cfg.c_str(), nullptr);
    ASSERT_TRUE(cfg && own_cfg) << type;
    wtk_engsnt* e = wtk_engsnt_new(cfg);
    wtk_engsnt* own_e = wtk_engsnt_new(own_cfg);
    ASSERT_TRUE(e && own_e) << type;
    cfgs.insert(cfgs.end(), {cfg, own_cfg});
    engines.insert(engines.end(), {e, own_e});
    const wtk_nd_res* res = static_cast<wtk_hvite_cfg*>(cfg->part_cfg[WTK_ENGSNT_HVITE])->nd.res;
    EXPECT_EQ(res->hmmsets[0]->hmm_hash, set->hmm_hash) << type;
    EXPECT_EQ(res->replace->lines, gop->lines) << type;
    const wtk_prongen* gen = static_cast<wtk_pps*>(e->parts[WTK_ENGSNT_PPS])->gen;
    EXPECT_EQ(gen->db->db, static_cast<wtk_prongen*>(dict->e.obj)->db->db) << type;
    const wtk_nd_res* own_res = static_cast<wtk_hvite_cfg*>(own_cfg->part_cfg[WTK_ENGSNT_HVITE])->nd.res;
    EXPECT_NE(own_res->hmmsets[0]->hmm_hash, set->hmm_hash) << type;
    const std::string request = std::string("{\"refText\":\"") + text + "\"}", pcm = native_resources::TonePcm(text);
    std::string mlf[2];
    for (int k = 0; k < 2; ++k) {
      wtk_engsnt* x = k ? own_e : e;
      ASSERT_EQ(wtk_engsnt_start(x, request.data(), static_cast<int>(request.size())), 0) << type;
      ASSERT_EQ(wtk_engsnt_feed(x, 0, pcm.data(), static_cast<int>(pcm.size())), 0) << type;
      ASSERT_EQ(wtk_engsnt_feed(x, 1, nullptr, 0), 0) << type;
      char* out = nullptr;
      int len = 0;
      ASSERT_EQ(wtk_engsnt_get_named_result(x, "result_fa_mlf", &out, &len), 0) << type;
      mlf[k] = out ? out : "";
      free(out);
    }
    EXPECT_NE(mlf[0].find("sun\tnorm\t"), std::string::npos) << mlf[0];
    EXPECT_EQ(mlf[0], mlf[1]) << type;
  }
  for (wtk_engsnt* e : engines) wtk_engsnt_delete(e);
  for (wtk_engsnt_cfg* c : cfgs) wtk_engsnt_cfg_delete(c);
  EXPECT_NE(wtk_hmmset_find_hmm(set, "sil", 3), nullptr);
  wtk_share_rc_delete(rc);
}

}  // namespace
