// Chinese engines whose decoders score states with a feed-forward or recurrent network, made from
// one share object of the Chinese core types: both take over the common archive's network,
// evaluate as engines that read their own copies, and free none of it. Built against the
// AddressSanitizer library.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sonalo/native/engine/tests/set_engine_fixture.h"
#include "testing/fixtures/files.h"
#include "testing/native_resources/chinese_resources.h"
#include "wtk_code.h"
#include "wtk_engsnt.h"
#include "wtk_flat.h"
#include "wtk_rnn.h"
#include "wtk_share_rc.h"

namespace {

namespace nr = native_resources;

// The network cfg of an engine's front end: its layers, transform and share state.
struct Net {
  // Compared by address only: equal pointers mean the same network in memory, not merely equal
  // contents.
  const void *layers, *trans;
  unsigned char share;
};
// Reads the network from the cfg of an engine. The kind must be the one the resources were written
// with, since it selects which of the two network cfgs is looked at.
Net NetOf(wtk_engsnt_cfg* cfg, nr::NetStates kind) {
  wtk_parm_cfg& parm = static_cast<wtk_code_cfg*>(cfg->part_cfg[WTK_ENGSNT_CODE])->parm;
  if (kind == nr::NetStates::kFlat) return {parm.dnn.flat.layers, parm.dnn.flat.trans, parm.dnn.flat.share};
  return {parm.rnn.flat.layers, parm.rnn.flat.trans, parm.rnn.flat.share};
}
// Takes the untyped object of a share item. The kind decides the cast, so a wrong one would read
// the object as another struct. A wtk_engsnt_cfg pointer still picks the overload above, which
// matches it exactly.
Net NetOf(void* obj, nr::NetStates kind) {
  if (kind == nr::NetStates::kFlat) {
    auto* c = static_cast<wtk_flat_cfg*>(obj);
    return {c->layers, c->trans, c->share};
  }
  auto* c = static_cast<wtk_rnn_flat_cfg*>(obj);
  return {c->layers, c->trans, c->share};
}

// The result without its times.
std::string Scores(const native_test::Json& r) {
  if (!r) return "";
  // Removes the timings from the caller's object itself. They differ from run to run and would
  // spoil the text comparison.
  for (const char* k : {"pretime", "systime", "delaytime"}) cJSON_DeleteItemFromObjectCaseSensitive(r.get(), k);
  char* text = cJSON_PrintUnformatted(r.get());
  std::string out = text ? text : "";
  free(text);
  return out;
}

TEST(ChnShare, EnginesOfBothTypesDecodeOnTheSharedNetwork) {
  // The third field of each entry is the word by which TonePcm is asked for that character's audio
  // below.
  const std::vector<nr::ChineseChar> chars = {{"\xe7\x8c\xab", "mao1", "cat"}, {"\xe7\x8b\x97", "gou3", "dog"}};
  for (nr::NetStates kind : {nr::NetStates::kFlat, nr::NetStates::kRecurrent}) {
    SCOPED_TRACE(kind == nr::NetStates::kFlat ? "flat" : "rnn");
    vbx_fixtures::TempDir root("native_chn_share");
    nr::EnglishOptions o;
    o.net_states = kind;
    nr::ShareNetwork(o, 64 | 128);
    struct Set {
      const char* type;
      std::string ref, pcm;
      nr::ResourceFolder folder;
    } sets[] = {{"chn.snt.mfcc", "\xe7\x8c\xab\xe7\x8b\x97", nr::TonePcm("cat dog"), {}},
                {"chn.wrd.mfcc", "\xe7\x8b\x97", nr::TonePcm("dog"), {}}};
    // Iterates by reference because the written folder is stored back into the set, where the
    // engines later take their cfg path from.
    for (Set& s : sets) {
      o.name = s.type;
      s.folder = nr::WriteChineseSet(root.path(), s.type, chars, o);
    }
    // Made before the engines and deleted after them, since the shared cfgs point into its
    // network.
    wtk_share_rc* rc = wtk_share_rc_new(sets[0].folder.common.c_str(), 448);
    ASSERT_NE(rc, nullptr);
    wtk_share_rc_item* item = wtk_share_rc_find(rc->common, nr::kNetFiles[0], int(strlen(nr::kNetFiles[0])));
    ASSERT_NE(item, nullptr);
    // The reference addresses, taken before an engine exists; the engines' own pointers are
    // compared with these.
    const Net net = NetOf(item->e.obj, kind);
    ASSERT_NE(net.layers, nullptr);
    {
      // This scope destroys all four engines before the share object is examined again and
      // deleted.
      native_test::SetEngine shared[2], own[2];
      for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(sets[k].type);
        // The only difference between the pairs: this cfg is given the share object, while the
        // other engine opens the same folder without it.
        shared[k].cfg = wtk_engsnt_cfg_new_bin(sets[k].folder.cfg.c_str(), rc);
        ASSERT_NE(shared[k].cfg, nullptr);
        ASSERT_NE(shared[k].engine = wtk_engsnt_new(shared[k].cfg), nullptr);
        own[k].Open(sets[k].folder.cfg);
        ASSERT_NE(own[k].engine, nullptr);
        const Net mine = NetOf(shared[k].cfg, kind), theirs = NetOf(own[k].cfg, kind);
        EXPECT_EQ(mine.layers, net.layers);
        EXPECT_EQ(mine.trans, net.trans);
        // A borrowed network is marked as used, a privately read one as owned; the mark on the
        // share object's item is checked after the engines are gone.
        EXPECT_EQ(mine.share, WTK_SHARE_USED);
        EXPECT_NE(theirs.layers, net.layers);
        EXPECT_EQ(theirs.share, WTK_SHARE_OWN);
      }
      // The second round evaluates on engines that have already run, with the other type's
      // evaluations in between, so state left in the shared network would show up as a difference.
      for (int run = 0; run < 2; ++run)
        for (int k = 0; k < 2; ++k) {
          SCOPED_TRACE(std::string(sets[k].type) + " run " + std::to_string(run));
          const std::string a = Scores(shared[k].Evaluate(sets[k].ref, sets[k].pcm));
          // Equality alone would also hold for two empty results, so the text must contain a full
          // phone score. The comma keeps a longer number from matching.
          EXPECT_NE(a.find("\"phn\":100,"), std::string::npos) << a;
          EXPECT_EQ(a, Scores(own[k].Evaluate(sets[k].ref, sets[k].pcm)));
        }
      // The engines go first; the shared resources free the network.
    }
    // Destroying the borrowers must leave the item's pointer and ownership as they were, so that
    // the deletion below releases the network once.
    EXPECT_EQ(NetOf(item->e.obj, kind).layers, net.layers);
    EXPECT_EQ(NetOf(item->e.obj, kind).share, WTK_SHARE_OWN);
    wtk_share_rc_delete(rc);
  }
}

}  // namespace
