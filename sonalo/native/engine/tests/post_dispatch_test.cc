// The evaluator dispatcher: kind selection by type and forwarding of the six operations.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testing/fixtures/files.h"
#include "wtk_post.h"

namespace {

// The configuration record of the fake kind. It owns file_text, which its clean callback deletes.
struct Rec {
  void* share;
  int updated_local;
  std::string* file_text;
};

struct Eval {
  Rec* rec;
  wtk_engsnt_param* param;
  // The counters show which operations reached the evaluator, and a non-zero refuse_delete makes
  // its deletion fail.
  int resets, starts, processes, refuse_delete;
};

// The callbacks below are lambdas without captures, as they must convert to plain function
// pointers, so the tests steer them through these globals.
int g_cleaned = 0;
int g_fail_new = 0;
std::string g_model_fn;

int ReadAll(void* target, wtk_source* s) {
  wtk_strbuf* b = wtk_strbuf_new(64, 1);
  const int ret = wtk_source_read_all(s, b);
  // The bytes are copied by length before the buffer is deleted.
  static_cast<std::string*>(target)->assign(b->data, static_cast<size_t>(b->pos));
  wtk_strbuf_delete(b);
  return ret;
}

// The init callback sets only share. The tests still expect updated_local to be 1 after one
// update, and clean deletes file_text even if nothing was loaded, so the dispatcher has to hand
// over a zeroed record.
const wtk_post_cfg_ops kFakeCfg = {
    sizeof(Rec) + 64,
    [](void* c, void* share) {
      static_cast<Rec*>(c)->share = share;
      return 0;
    },
    [](void* c) {
      delete static_cast<Rec*>(c)->file_text;
      ++g_cleaned;
      return 0;
    },
    [](void* c, wtk_cfg_section*) {
      ++static_cast<Rec*>(c)->updated_local;
      return 0;
    },
    [](void* c, wtk_source_loader* l) {
      Rec* r = static_cast<Rec*>(c);
      r->file_text = new std::string;
      return wtk_source_loader_load(l, r->file_text, ReadAll, g_model_fn.c_str());
    },
};

// Feed returns -7 and process 41, values nothing else here returns, so the caller's result tells
// which of them ran. Reset and start count the call and then return 0 through the comma operator.
const wtk_post_ops kFake = {
    [](void* c, void*, wtk_engsnt_param* p) -> void* {
      return g_fail_new ? nullptr : new Eval{static_cast<Rec*>(c), p, 0, 0, 0, 0};
    },
    [](void* e) {
      Eval* v = static_cast<Eval*>(e);
      if (v->refuse_delete) return -1;
      delete v;
      return 0;
    },
    [](void* e) { return ++static_cast<Eval*>(e)->resets, 0; },
    [](void* e) { return ++static_cast<Eval*>(e)->starts, 0; },
    [](void*, int, const char*, int) { return -7; },
    [](void* e) { return ++static_cast<Eval*>(e)->processes, 41; },
};

// Rows 3 and 9 share the kind; the others are empty.
const wtk_post_ops* const kOps[WTK_POST_NTYPES] = {nullptr, nullptr, nullptr, &kFake, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, &kFake, nullptr};
// Both tables are indexed by type, so a kind has to fill the same rows in each.
const wtk_post_cfg_ops* const kCfgOps[WTK_POST_NTYPES] = {nullptr, nullptr, nullptr, &kFakeCfg, nullptr, nullptr,
                                                          nullptr, nullptr, nullptr, &kFakeCfg, nullptr};
const wtk_post_tables kTables = {kOps, kCfgOps};

TEST(PostDispatch, TypeSelectsTheKind) {
  int share = 0;
  // The types -1 and 11 lie outside the table, while 0, 1 and 4 are empty rows inside it.
  for (int type : {-1, 0, 1, 4, 11}) {
    wtk_post_cfg cfg;
    EXPECT_EQ(wtk_post_cfg_init_from(&cfg, type, &share, &kTables), -1) << type;
    // The record was not initialised by the test, so a failed init must itself leave it in a state
    // that clean accepts.
    EXPECT_EQ(wtk_post_cfg_clean(&cfg), 0);
  }
  for (int type : {3, 9}) {
    wtk_post_cfg cfg;
    ASSERT_EQ(wtk_post_cfg_init_from(&cfg, type, &share, &kTables), 0) << type;
    EXPECT_EQ(cfg.type, type);
    EXPECT_EQ(static_cast<Rec*>(cfg.rec)->share, &share);
    EXPECT_EQ(wtk_post_cfg_update_local(&cfg, nullptr), 0);
    EXPECT_EQ(static_cast<Rec*>(cfg.rec)->updated_local, 1);
    wtk_post_cfg_clean(&cfg);
  }
  // The built-in Chinese rows: 7 and 8 share the sentence row; nothing past 10.
  const wtk_post_ops* ops[11] = {};
  for (int type : {6, 7, 8, 10}) {
    wtk_post_cfg cfg;
    EXPECT_EQ(wtk_post_cfg_init(&cfg, type, nullptr), 0) << type;
    ops[type] = cfg.ops;
    wtk_post_cfg_clean(&cfg);
  }
  EXPECT_EQ(ops[7], ops[8]);
  EXPECT_NE(ops[6], ops[7]);
  EXPECT_NE(ops[10], ops[7]);
  wtk_post_cfg cfg;
  EXPECT_EQ(wtk_post_cfg_init(&cfg, 11, nullptr), -1);
  wtk_post_cfg_clean(&cfg);
}

TEST(PostDispatch, OperationsAreForwarded) {
  vbx_fixtures::TempDir dir;
  { std::ofstream(dir / "model.txt") << "weights"; }
  wtk_post_cfg cfg;
  ASSERT_EQ(wtk_post_cfg_init_from(&cfg, 3, nullptr, &kTables), 0);
  g_model_fn = dir / "none.txt";
  EXPECT_NE(wtk_post_cfg_update_file(&cfg), 0);
  // The callback allocates the string before it tries to load, so the failed attempt has left one
  // behind. It is deleted here because the next attempt overwrites the pointer.
  delete static_cast<Rec*>(cfg.rec)->file_text;
  g_model_fn = dir / "model.txt";
  ASSERT_EQ(wtk_post_cfg_update_file(&cfg), 0);
  EXPECT_EQ(*static_cast<Rec*>(cfg.rec)->file_text, "weights");

  wtk_engsnt_param param{};
  // When the kind cannot make an evaluator, the caller must get null and not a half-built post.
  g_fail_new = 1;
  EXPECT_EQ(wtk_post_new(&cfg, nullptr, &param), nullptr);
  g_fail_new = 0;
  wtk_post* post = wtk_post_new(&cfg, nullptr, &param);
  ASSERT_NE(post, nullptr);
  Eval* e = static_cast<Eval*>(post->evaluator);
  EXPECT_EQ(e->param, &param);
  EXPECT_EQ(e->rec, cfg.rec);
  EXPECT_EQ(wtk_post_reset(post), 0);
  EXPECT_EQ(wtk_post_start(post), 0);
  EXPECT_EQ(wtk_post_feed(post, 0), 0);  // audio not ended: nothing runs, and feed itself never does
  EXPECT_EQ(e->processes, 0);
  // Once the audio has ended, process runs and its return value comes back unchanged.
  EXPECT_EQ(wtk_post_feed(post, 1), 41);
  EXPECT_EQ(e->resets, 1);
  EXPECT_EQ(e->starts, 1);
  EXPECT_EQ(e->processes, 1);
  e->refuse_delete = 1;
  // A refused deletion must pass the error on and keep the evaluator, which the next line still
  // writes to.
  EXPECT_EQ(wtk_post_delete(post), -1);  // the record stays usable
  e->refuse_delete = 0;
  EXPECT_EQ(wtk_post_delete(post), 0);
  // The count is compared with its value just before, as the other test also cleans records of
  // this kind.
  const int cleaned = g_cleaned;
  wtk_post_cfg_clean(&cfg);
  EXPECT_EQ(g_cleaned, cleaned + 1);
}

}  // namespace
