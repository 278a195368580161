// Shared feed-forward and recurrent networks: an engine's network cfg loading through its archive
// reader takes over the common archive's layers and transform, or reads its own copy. Built
// against the AddressSanitizer library: shared layers freed by the engine, or left behind, fail.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/native_resources/net_resources.h"
#include "testing/native_resources/share_resources.h"
#include "wtk_code.h"
#include "wtk_engsnt.h"
#include "wtk_flat.h"
#include "wtk_rnn.h"
#include "wtk_share_rc.h"

namespace {

using native_resources::FlatLayer;
using native_resources::Items;

// A 3 x 2 layer whose weights and bias all hold v.
FlatLayer Layer(float v, const char* act) {
  FlatLayer l;
  l.inputs = 2, l.outputs = 3;
  l.weights.assign(6, v);
  l.bias.assign(3, v);
  l.activation = act;
  return l;
}

std::string Trans(float v) { return native_resources::FlatTransform({v, v}, {1, 1}); }

// The files of both kinds, their values v: shared copies hold 2, the engine's own 1.
Items Files(float v) {
  return {{"./dnn/net", native_resources::FlatTextModel({Layer(v, "softmax")})},
          {"./dnn/trans", Trans(v)},
          {"./dnn/own_trans", Trans(v)},
          {"./rnn/net", native_resources::RnnTextModel({Layer(v, "sigmoid")})},
          {"./rnn/trans", Trans(v)},
          {"./rnn/plain", native_resources::RnnTextModel({Layer(v, "sigmoid")})}};
}

// One network cfg kind seen through the same steps.
struct Kind {
  const char* name;
  std::function<void*(const char* net, const char* trans)> make;  // init, file names, keys
  std::function<int(void*, wtk_source_loader*)> update;
  std::function<void(void*)> destroy;                        // clean and free
  std::function<float(void*)> weight;                        // the first layer's first weight
  std::function<const void*(void*)> layers, trans;
  std::function<unsigned char(void*)> share;
};

const Kind kFlat = {
    "flat",
    [](const char* net, const char* trans) -> void* {
      auto* c = new wtk_flat_cfg;
      wtk_flat_cfg_init(c);
      c->net_fn = const_cast<char*>(net), c->trans_fn = const_cast<char*>(trans);
      return c;
    },
    [](void* c, wtk_source_loader* l) { return wtk_flat_cfg_update(static_cast<wtk_flat_cfg*>(c), l); },
    [](void* c) {
      wtk_flat_cfg_clean(static_cast<wtk_flat_cfg*>(c));
      delete static_cast<wtk_flat_cfg*>(c);
    },
    [](void* c) { return static_cast<wtk_flat_cfg*>(c)->layers[0].w[1][1]; },
    [](void* c) -> const void* { return static_cast<wtk_flat_cfg*>(c)->layers; },
    [](void* c) -> const void* { return static_cast<wtk_flat_cfg*>(c)->trans; },
    [](void* c) { return static_cast<wtk_flat_cfg*>(c)->share; },
};

const Kind kRnn = {
    "rnn",
    [](const char* net, const char* trans) -> void* {
      auto* c = new wtk_rnn_flat_cfg;
      wtk_rnn_flat_cfg_init(c);
      c->net_fn = const_cast<char*>(net), c->trans_fn = const_cast<char*>(trans);
      if (!trans) c->use_normalize = 0;
      return c;
    },
    [](void* c, wtk_source_loader* l) { return wtk_rnn_flat_cfg_update2(static_cast<wtk_rnn_flat_cfg*>(c), l); },
    [](void* c) {
      wtk_rnn_flat_cfg_clean(static_cast<wtk_rnn_flat_cfg*>(c));
      delete static_cast<wtk_rnn_flat_cfg*>(c);
    },
    [](void* c) { return static_cast<wtk_matrix*>(static_cast<wtk_rnn_flat_cfg*>(c)->layers[0].block[0])[1][1]; },
    [](void* c) -> const void* { return static_cast<wtk_rnn_flat_cfg*>(c)->layers; },
    [](void* c) -> const void* { return static_cast<wtk_rnn_flat_cfg*>(c)->trans; },
    [](void* c) { return static_cast<wtk_rnn_flat_cfg*>(c)->share; },
};

TEST(ShareNet, EnginesTakeOverNetworksAndTransformsOfTheirCoreType) {
  native_resources::ShareSpec share;
  share.common_files = {{0, 2, 1, "flat_net_trans_fn", {"./dnn/net", "./dnn/trans"}, "use_float=1;"},
                        {0, 2, 1, "rnn_flat_net_trans_fn", {"./rnn/net", "./rnn/trans"}, "use_float=1;"},
                        {0, 2, 1, "rnn_flat_net_trans_fn", {"./rnn/plain"}, ""},
                        // Refused: a network without its transform; a model the loader cannot read.
                        {0, 2, 1, "flat_net_trans_fn", {"./dnn/alone"}, ""},
                        {0, 2, 1, "flat_net_trans_fn", {"./dnn/broken", "./dnn/trans"}, ""}};
  share.items = Files(2);
  share.items.push_back({"./dnn/alone", native_resources::FlatTextModel({Layer(2, "softmax")})});
  share.items.push_back({"./dnn/broken", "<biasedlinearity> 3 2 m 3 2\n1 2\n"});
  vbx_fixtures::TempDir dir("native_share_net");
  const std::string path = dir.path() + "/db/common.bin";
  native_resources::WriteShareArchive(path, share);
  wtk_share_rc* rc = wtk_share_rc_new(path.c_str(), -1);
  ASSERT_NE(rc, nullptr);
  for (const char* refused : {"./dnn/alone", "./dnn/broken"})
    EXPECT_EQ(wtk_share_rc_find(rc->common, refused, int(strlen(refused))), nullptr) << refused;
  auto shared = [rc](const char* name) {
    wtk_share_rc_item* it = wtk_share_rc_find(rc->common, name, int(strlen(name)));
    return it ? it->e.obj : nullptr;
  };
  ASSERT_NE(shared("./dnn/net"), nullptr);
  EXPECT_EQ(shared("./dnn/trans"), shared("./dnn/net"));  // found by its transform's name too
  ASSERT_NE(shared("./rnn/net"), nullptr);
  ASSERT_NE(shared("./rnn/plain"), nullptr);

  const std::string image = native_resources::RbinImage(Files(1));
  struct Case {
    const Kind* kind;
    const char* net;
    const char* trans;
    unsigned mask;
    bool shared;
  } cases[] = {
      {&kFlat, "./dnn/net", "./dnn/trans", 2, true},
      {&kFlat, "./dnn/net", "./dnn/trans", 1, false},      // another core type
      {&kFlat, "./dnn/net", "./dnn/own_trans", 2, false},  // a transform of its own
      {&kRnn, "./rnn/net", "./rnn/trans", 2, true},
      {&kRnn, "./rnn/net", "./rnn/trans", 64, false},
      {&kRnn, "./rnn/net", nullptr, 2, true},              // takes the transform, does not use it
      {&kRnn, "./rnn/plain", nullptr, 2, true},
      {&kRnn, "./rnn/plain", "./rnn/trans", 2, false},     // the shared network has no transform
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind->name) + " " + c.net + " " + (c.trans ? c.trans : "-") + " " + std::to_string(c.mask));
    wtk_rbin* rb = wtk_rbin_new();
    ASSERT_EQ(wtk_rbin_read_data(rb, image.data(), int(image.size())), 0);
    rb->share = rc->common;
    rb->mask = c.mask;
    wtk_source_loader loader = {rb, wtk_rbin_load_file};
    void* cfg = c.kind->make(c.net, c.trans);
    ASSERT_EQ(c.kind->update(cfg, &loader), 0);
    void* obj = shared(c.net);
    EXPECT_EQ(c.kind->layers(cfg) == c.kind->layers(obj), c.shared);
    EXPECT_EQ(c.kind->share(cfg), c.shared ? WTK_SHARE_USED : WTK_SHARE_OWN);
    EXPECT_FLOAT_EQ(c.kind->weight(cfg), c.shared ? 2 : 1);
    if (c.shared) {
      EXPECT_EQ(c.kind->trans(cfg), c.kind->trans(obj));
    } else if (c.trans) {
      EXPECT_NE(c.kind->trans(cfg), nullptr);
      EXPECT_NE(c.kind->trans(cfg), c.kind->trans(obj));
    }
    // A second update starts afresh: the shared data are let go, then taken again.
    ASSERT_EQ(c.kind->update(cfg, &loader), 0);
    EXPECT_EQ(c.kind->layers(cfg) == c.kind->layers(obj), c.shared);
    c.kind->destroy(cfg);
    EXPECT_FLOAT_EQ(c.kind->weight(obj), 2);  // still whole after the engine's clean
    wtk_rbin_delete(rb);
  }
  wtk_share_rc_delete(rc);
}

// Engines of two core types whose feature front ends run a network stage: both take over the
// shared network; deleting the engines frees none of it. An engine outside the support loads its
// own.
TEST(ShareNet, EnginesRunTheirNetworkStageOnTheSharedNetwork) {
  const auto net = [](float v) {
    FlatLayer l;
    l.inputs = 13, l.outputs = 4;
    for (int j = 0; j < 4; ++j)
      for (int d = 0; d < 13; ++d) l.weights.push_back(v * float((j + 1) * (d % 3 - 1)) / 10);
    l.bias.assign(4, v);
    return native_resources::FlatTextModel({l});
  };
  const std::string trans = native_resources::FlatTransform(std::vector<float>(13, 0), std::vector<float>(13, 1));
  native_resources::ShareSpec share;
  share.common_files = {{0, 2 | 64, 1, "flat_net_trans_fn", {"./dnn/net", "./dnn/trans"}, "use_float=1;"}};
  share.items = {{"./dnn/net", net(2)}, {"./dnn/trans", trans}};
  vbx_fixtures::TempDir root("native_share_net_engine");
  std::vector<native_resources::ResourceFolder> folders;
  for (const char* type : {"eng.snt.mfcc", "eng.wrd.mfcc"}) {
    native_resources::ResourceSpec spec;
    spec.name = spec.eval_type = type;
    spec.front_cfg = "";
    spec.main_cfg =
        "use_mvad=0;code_vad={use_ann=0;use_f0=0;use_post=0;parm={TARGETKIND=MFCC_0;};};"
        "code={use_ann=0;use_f0=0;use_post=0;parm={TARGETKIND=MFCC_0;use_dnn=1;"
        "dnn={win=0;flat={net_fn=./dnn/net;trans_fn=./dnn/trans;cache_size=4;};};};};\n";
    spec.items = {{"./dnn/net", net(1)}, {"./dnn/trans", trans}};
    native_resources::AddShare(spec, share);
    folders.push_back(native_resources::WriteResourceSet(root.path(), spec));
  }
  wtk_share_rc* rc = wtk_share_rc_new(folders[0].common.c_str(), -1);
  ASSERT_NE(rc, nullptr);
  wtk_share_rc_item* item = wtk_share_rc_find(rc->common, "./dnn/net", 9);
  ASSERT_NE(item, nullptr);
  auto* shared = static_cast<wtk_flat_cfg*>(item->e.obj);
  for (size_t k = 0; k < folders.size(); ++k) {
    SCOPED_TRACE(k);
    wtk_engsnt_cfg* cfg = wtk_engsnt_cfg_new_bin(folders[k].cfg.c_str(), rc);
    ASSERT_NE(cfg, nullptr);
    wtk_flat_cfg* flat = &static_cast<wtk_code_cfg*>(cfg->part_cfg[WTK_ENGSNT_CODE])->parm.dnn.flat;
    const bool in_support = k == 0;  // "eng.wrd.mfcc" has bit 1, not in the entry's 66
    EXPECT_EQ(flat->layers == shared->layers, in_support);
    EXPECT_EQ(flat->trans == shared->trans, in_support);
    EXPECT_EQ(flat->share, in_support ? WTK_SHARE_USED : WTK_SHARE_OWN);
    EXPECT_FLOAT_EQ(flat->layers[0].b[1], in_support ? 2 : 1);
    wtk_engsnt* e = wtk_engsnt_new(cfg);
    ASSERT_NE(e, nullptr);
    const std::vector<int16_t> pcm = [] {
      std::vector<int16_t> v(16000);
      for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(i > 4000 && i < 12000 ? 6000 * ((i / 20) % 2 ? 1 : -1) : int(i * 31 % 201) - 100);
      return v;
    }();
    static const char kRequest[] = "{\"refText\":\"hello\"}";
    ASSERT_EQ(wtk_engsnt_start(e, kRequest, sizeof(kRequest) - 1), 0);
    ASSERT_EQ(wtk_engsnt_feed(e, 0, reinterpret_cast<const char*>(pcm.data()), int(pcm.size() * 2)), 0);
    ASSERT_EQ(wtk_engsnt_feed(e, 1, nullptr, 0), 0);
    // Every frame's vector is the network's log-softmax output.
    auto* code = static_cast<wtk_code*>(e->parts[WTK_ENGSNT_CODE]);
    EXPECT_GT(wtk_code_frames(code), 50);
    for (int n = 0; n < wtk_code_frames(code); n += 17) {
      wtk_vector* v = wtk_code_feature(code, n);
      ASSERT_NE(v, nullptr) << n;
      ASSERT_EQ(wtk_vector_size(v), 4);
      double sum = 0;
      for (int j = 1; j <= 4; ++j) sum += std::exp(double(v[j]));
      EXPECT_NEAR(sum, 1, 1e-5) << n;
    }
    wtk_engsnt_delete(e);
    wtk_engsnt_cfg_delete(cfg);
    EXPECT_FLOAT_EQ(shared->layers[0].b[1], 2);  // still whole
  }
  wtk_share_rc_delete(rc);
}

}  // namespace
