// The network-output state table: text and binary files, binding to an HMM set, scores on
// hand-made output vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sonalo/native/toolkit/tests/str_source.h"
#include "testing/fixtures/files.h"
#include "wtk_dnn_state.h"

namespace {

// Writes data to a temporary file and loads it as a state table, leaving the result in ret so that
// tests can expect failures too.
struct Table {
  wtk_dnn_state_cfg cfg;
  int ret;
  Table(const std::string& data, bool bin) {
    wtk_dnn_state_cfg_init(&cfg);
    vbx_fixtures::WriteFile(dir / "t", data);
    // A member because cfg.state_fn points into it; the destructor body cleans cfg before path and
    // the directory go.
    path = dir / "t";
    cfg.state_fn = path.data();
    cfg.use_bin = bin;
    wtk_source_loader loader = {nullptr, wtk_source_load_file_v};
    ret = wtk_dnn_state_cfg_update(&cfg, &loader);
  }
  ~Table() { wtk_dnn_state_cfg_clean(&cfg); }
  wtk_dnn_state* Find(const std::string& n) { return wtk_dnn_state_cfg_find(&cfg, n.data(), static_cast<int>(n.size())); }
  vbx_fixtures::TempDir dir{"native_dnn"};
  std::string path;
};

// Copies the host's byte order, so the result is little-endian only on a little-endian machine.
std::string Le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST(DnnState, TextAndBinaryTables) {
  // A text line holds a name, a bias and one or more output numbers. The bias is stored negated,
  // and a single number is stored plus one: 0 becomes index 1. Several numbers give index -1 and a
  // list that starts with its length.
  Table t("s2 1.5 0\n\"s 3\" -2 4_7\n", false);
  ASSERT_EQ(t.ret, 0);
  wtk_dnn_state* a = t.Find("s2");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->index, 1);
  EXPECT_FLOAT_EQ(a->bias, -1.5f);
  wtk_dnn_state* b = t.Find("s 3");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->index, -1);
  ASSERT_NE(b->list, nullptr);
  EXPECT_EQ(b->list[0], 2);
  EXPECT_EQ(b->list[1], 4);
  EXPECT_EQ(b->list[2], 7);
  float out[9] = {0, 0.25f, 0, 0, 3, 0, 0, 5, 0};  // 1-based elements 1..8
  // Index 1 picks 0.25, and adding the stored bias of -1.5 gives -1.25.
  EXPECT_FLOAT_EQ(wtk_dnn_state_score(a, out), -1.25f);
  EXPECT_FLOAT_EQ(wtk_dnn_state_score(b, out), 5);
  EXPECT_GT(wtk_dnn_state_cfg_bytes(&t.cfg), 0u);
  EXPECT_EQ(t.Find("s4"), nullptr);

  // The binary form is a count followed by name length, name and bias for each state. It carries
  // no output number: the position in the file gives the index, from 1.
  std::string bin = Le32(3);
  const char* names[] = {"x", "yy", "zzz"};
  for (int i = 0; i < 3; ++i) {
    float bias = 0.5f * i - 1;
    uint32_t bits;
    memcpy(&bits, &bias, 4);
    bin += Le32(static_cast<uint32_t>(strlen(names[i]))) + names[i] + Le32(bits);
  }
  Table tb(bin, true);
  ASSERT_EQ(tb.ret, 0);
  for (int i = 0; i < 3; ++i) {
    wtk_dnn_state* s = tb.Find(names[i]);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->index, i + 1);
    // Unlike the text form, the binary bias is stored without a change of sign.
    EXPECT_FLOAT_EQ(s->bias, 0.5f * i - 1);
  }
  // Malformed files fail the update.
  for (const char* bad : {"s2 x 0\n", "s2 1.5\n", "s2 1.5 4_\n"}) EXPECT_NE(Table(bad, false).ret, 0) << bad;
  // Cuts the last bias in half, so a truncated file has to fail as well.
  EXPECT_NE(Table(bin.substr(0, bin.size() - 2), true).ret, 0);
  wtk_dnn_state_cfg none;
  wtk_dnn_state_cfg_init(&none);
  wtk_source_loader loader = {nullptr, wtk_source_load_file_v};
  // With no file name set the update fails.
  EXPECT_EQ(wtk_dnn_state_cfg_update(&none, &loader), -1);
  EXPECT_EQ(wtk_dnn_state_cfg_bytes(&none), 0u);
}

TEST(DnnState, BindingNamedStatesOnce) {
  wtk_label* label = wtk_label_new(101);
  wtk_hmmset* set = wtk_hmmset_new2(label, 101);
  native_test::StrSource list("a\n"),
      mmf("~o <VECSIZE> 1 <MFCC>\n~s \"st\" <MEAN> 1 0 <VARIANCE> 1 1 <GCONST> 1\n"
          "~h \"a\" <BEGINHMM> <NUMSTATES> 4 <STATE> 2 ~s \"st\" <STATE> 3 <MEAN> 1 1 <VARIANCE> 1 1 <GCONST> 1 "
          "<TRANSP> 4 0 1 0 0 0 .5 .5 0 0 0 .5 .5 0 0 0 0 <ENDHMM>\n");
  ASSERT_EQ(wtk_hmmset_load_list(set, &list.src), 0);
  ASSERT_EQ(wtk_hmmset_load_model(set, &mmf.src), 0);
  Table first("st 1 3\n", false), second("st 2 5\n", false);
  ASSERT_EQ(first.ret, 0);
  wtk_hmm* a = wtk_hmmset_find_hmm(set, "a", 1);
  wtk_dnn_state_cfg_bind(&first.cfg, set);
  EXPECT_EQ(a->states[2]->dnn, first.Find("st"));
  EXPECT_EQ(a->states[3]->dnn, nullptr);  // defined in its model: no name
  // The second table also has "st", but a state that is already bound keeps its first entry.
  wtk_dnn_state_cfg_bind(&second.cfg, set);
  EXPECT_EQ(a->states[2]->dnn, first.Find("st"));
  // The set goes before the label table it was created on.
  wtk_hmmset_delete(set);
  wtk_label_delete(label);
}

}  // namespace
