// Network expansion: model choice with and without contexts, factored language-model scores,
// tee models, word ends and links, copies.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rec_fixture.h"

namespace {

using rec_test::ChainSlf;
using rec_test::ModelSpec;
using rec_test::Name;
using rec_test::Recogniser;
using rec_test::Slf;

// Model names along a word from a start node's link, up to its word end.
std::vector<std::string> WordModels(wtk_netnode* n) {
  std::vector<std::string> out;
  while (n && n->type != WTK_NET_WORD) {
    out.push_back(Name(n));
    n = n->nlinks ? n->links[0].node : nullptr;
  }
  return out;
}

// The first word's models: start -> !NULL word end -> the word.
std::vector<std::string> FirstWordModels(wtk_lat* lat) {
  wtk_netnode* null_end = lat->netstart->links[0].node;
  EXPECT_EQ(null_end->type, WTK_NET_WORD);
  EXPECT_EQ(null_end->pron, nullptr);
  return WordModels(null_end->links[0].node);
}

TEST(NetExpand, ModelChoiceByCfg) {
  struct Case {
    const char* what;
    bool force_ctx, force_left, force_right;
    const char* pron;
    std::vector<std::string> models;
  } cases[] = {
      {"default cfg: phones are models even with triphones", false, false, false, "a b c", {"a", "b", "c"}},
      {"contexts: the triphone of b", true, false, false, "a b c", {"a", "a-b+c", "c"}},
      {"missing c-b+a falls back to b", true, false, false, "c b a", {"c", "b", "a"}},
      {"left biphones", true, true, false, "a b c", {"a", "a-b", "c"}},
      {"right biphones", true, false, true, "a b c", {"a", "b+c", "c"}},
      {"both biphone flags use the phone", true, true, true, "a b c", {"a", "b", "c"}},
      {"sil stops the context search", true, false, false, "a sil b c", {"a", "sil", "b+c", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recogniser r(ModelSpec({{"a"}, {"b"}, {"c"}, {"sil"}, {"a-b+c"}, {"a-b"}, {"b+c"}}), {{"w", c.pron}});
    ASSERT_EQ(r.load_ret, 0);
    r.cfg.force_ctx_exp = c.force_ctx;
    r.cfg.force_left_biphones = c.force_left;
    r.cfg.force_right_biphones = c.force_right;
    wtk_lat* lat = r.Expand(ChainSlf({"w"}));
    ASSERT_NE(lat, nullptr);
    EXPECT_EQ(FirstWordModels(lat), c.models);
  }
}

TEST(NetExpand, ContextTables) {
  Recogniser r(ModelSpec({{"a"}, {"b"}, {"c"}, {"x"}, {"sil"}, {"a-b+c"}, {"x-b"}}));
  wtk_hmmset_ctx* c = wtk_hmmset_ctx_new(r.set, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->nc, 3);  // a, c, x
  EXPECT_TRUE(c->has_left && c->has_right);
  EXPECT_TRUE(wtk_hmmset_ctx_is_ci(c, "a", 1));
  EXPECT_FALSE(wtk_hmmset_ctx_is_ci(c, "b", 1));  // three model names
  EXPECT_NE(wtk_str_hash_find(c->cf, "sil", 3), nullptr);
  EXPECT_NE(wtk_str_hash_find(c->cf, "a-b+c", 5), nullptr);  // base b is no context
  EXPECT_EQ(wtk_str_hash_find(c->cf, "a", 1), nullptr);
  wtk_hmmset_ctx_delete(c);
  // A context that is no name at all fails the definition.
  Recogniser bad(ModelSpec({{"b"}, {"q-b"}}));
  EXPECT_EQ(wtk_hmmset_ctx_new(bad.set, 0), nullptr);
  wtk_string base = wtk_hmmset_ctx_base_phone("l-p+r", 5);
  EXPECT_EQ(std::string(base.data, size_t(base.len)), "p");
}

TEST(NetExpand, FactoredLanguageModel) {
  Recogniser r(ModelSpec({{"a"}, {"b"}, {"c"}}), {{"x", "a"}, {"y", "b"}, {"w", "a b c"}});
  r.cfg.factor_lm = 1;
  // 0 -> x, 0 -> y, x -> w (-1), y -> w (-2), w -> end.
  wtk_lat* lat = r.Expand(Slf({"!NULL", "x", "y", "w", "!NULL"}, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 4}},
                              {0, 0, -1, -2, 0}));
  ASSERT_NE(lat, nullptr);
  EXPECT_FLOAT_EQ(lat->larcs[2].lmlike, 0);
  EXPECT_FLOAT_EQ(lat->larcs[3].lmlike, -1);
  // From x's word end into w, then w's three links.
  wtk_netnode* xend = nullptr;
  for (wtk_netnode* n = lat->chain; n; n = n->chain)
    if (n->type == WTK_NET_WORD && Name(n) == "x") xend = n;
  ASSERT_NE(xend, nullptr);
  ASSERT_EQ(xend->nlinks, 1);
  EXPECT_FLOAT_EQ(xend->links[0].like, 0);
  wtk_netnode* m = xend->links[0].node;
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(m->nlinks, 1);
    EXPECT_NEAR(m->links[0].like, -1.0 / 3, 1e-6) << k;
    m = m->links[0].node;
  }
  EXPECT_EQ(Name(m), "w");
  // Without factor_lm the word's links are 0 and the arcs keep their scores.
  Recogniser plain(ModelSpec({{"a"}, {"b"}, {"c"}}), {{"w", "a b c"}});
  lat = plain.Expand(Slf({"!NULL", "w", "!NULL"}, {{0, 1}, {1, 2}}, {-1, 0}));
  ASSERT_NE(lat, nullptr);
  EXPECT_FLOAT_EQ(lat->netstart->links[0].node->links[0].like, -1);
  EXPECT_FLOAT_EQ(lat->netstart->links[0].node->links[0].node->links[0].like, 0);
}

TEST(NetExpand, WordEndsLinksAndCounts) {
  // Two pronunciations of w, a missing phone model and a loop from v back to w.
  Recogniser r(ModelSpec({{"a"}, {"b"}}), {{"w", "a b|b"}, {"v", "a zz"}});
  wtk_lat* lat = r.Expand(Slf({"!NULL", "w", "v", "!NULL"}, {{0, 1}, {1, 2}, {2, 3}, {2, 1}}, {0, 0, 0, -2}));
  ASSERT_NE(lat, nullptr);
  // start -> !NULL(0) end; it links to both pronunciations of w.
  ASSERT_EQ(lat->netstart->nlinks, 1);
  wtk_netnode* n0 = lat->netstart->links[0].node;
  ASSERT_EQ(n0->nlinks, 2);
  EXPECT_EQ(WordModels(n0->links[0].node), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(WordModels(n0->links[1].node), (std::vector<std::string>{"b"}));
  // v is left with its model a; its word end links to the last !NULL and back to w's two.
  wtk_netnode* vend = nullptr;
  for (wtk_netnode* n = lat->chain; n; n = n->chain)
    if (n->type == WTK_NET_WORD && n->pron && Name(n) == "v") vend = n;
  ASSERT_NE(vend, nullptr);
  ASSERT_EQ(vend->nlinks, 3);
  std::multiset<std::pair<std::string, float>> links;
  for (int i = 0; i < 3; ++i) links.insert({Name(vend->links[i].node), vend->links[i].like});
  EXPECT_EQ(links, (std::multiset<std::pair<std::string, float>>{{"NULL", 0}, {"a", -2}, {"b", -2}}));
  EXPECT_EQ(vend->links[0].node->type, WTK_NET_WORD);  // the word end first
  EXPECT_EQ(vend->links[0].node->links[0].node, lat->netend);
  int nodes = 2, links_n = lat->netstart->nlinks;
  for (wtk_netnode* n = lat->chain; n; n = n->chain) ++nodes, links_n += n->nlinks;
  EXPECT_EQ(lat->nnodes, nodes);
  EXPECT_EQ(lat->nlinks, links_n);
  // Models a b, b, a; word ends w w v and two !NULL ends.
  EXPECT_EQ(nodes, 11);
  EXPECT_EQ(Name(lat->netend), "NULL");
  EXPECT_EQ(lat->netend->nlinks, 0);
}

TEST(NetExpand, ArcsTheFileDidNotGive) {
  // L=3 with two arc lines: the third arc stays empty and is passed over.
  Recogniser r(ModelSpec({{"a"}}), {{"w", "a"}});
  r.cfg.factor_lm = 1;
  wtk_lat* lat = r.Expand("VERSION=1.0\nN=3 L=3\nI=0 W=!NULL\nI=1 W=w\nI=2 W=!NULL\nJ=0 S=0 E=1 l=-1\nJ=1 S=1 E=2\n");
  ASSERT_NE(lat, nullptr);
  EXPECT_EQ(WordModels(lat->netstart->links[0].node->links[0].node), std::vector<std::string>{"a"});
}

TEST(NetExpand, TeeModelsAndLinkOrder) {
  // sp is a tee model: "w sp" reaches its word end from a's exit in zero time through sp.
  Recogniser r(ModelSpec({{"a"}, {"sp", 1, 0.3f}}), {{"w", "a sp"}, {"p", "sp"}});
  wtk_lat* lat = r.Expand(ChainSlf({"w", "p"}));
  ASSERT_NE(lat, nullptr);
  EXPECT_TRUE(r.ls->tee_found);  // p is made of tee models only
  wtk_netnode* a = lat->netstart->links[0].node->links[0].node;
  ASSERT_EQ(Name(a), "a");
  EXPECT_EQ(a->type, WTK_NET_HMM | WTK_NET_WD0);
  wtk_netnode* sp = a->links[0].node;
  EXPECT_EQ(sp->type, WTK_NET_TEE | WTK_NET_WD0);
  // Every node's links to word ends and tee models come first.
  for (wtk_netnode* n = lat->chain; n; n = n->chain) {
    bool other = false;
    for (int i = 0; i < n->nlinks; ++i) {
      bool zero = (n->links[i].node->type & WTK_NET_WORD) != 0;
      EXPECT_FALSE(zero && other) << Name(n);
      other = other || !zero;
    }
  }
}

TEST(NetExpand, Copy) {
  Recogniser r(ModelSpec({{"a"}, {"b"}}), {{"w", "a b"}});
  wtk_lat* lat = r.Expand(ChainSlf({"w", "w"}));
  ASSERT_NE(lat, nullptr);
  wtk_heap* heap = wtk_heap_new(4096);
  wtk_lat* d = wtk_lat_dup(lat, heap);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->nnodes, lat->nnodes);
  EXPECT_EQ(d->nlinks, lat->nlinks);
  // Same structure, none of the source's nodes.
  std::map<wtk_netnode*, bool> source;
  source[lat->netstart] = source[lat->netend] = true;
  for (wtk_netnode* n = lat->chain; n; n = n->chain) source[n] = true;
  wtk_netnode *p = lat->netstart, *q = d->netstart;
  while (p->nlinks) {
    EXPECT_FALSE(source.count(q));
    EXPECT_EQ(Name(p), Name(q));
    EXPECT_EQ(p->type, q->type);
    ASSERT_EQ(p->nlinks, q->nlinks);
    p = p->links[0].node;
    q = q->links[0].node;
  }
  EXPECT_EQ(q, d->netend);
  for (wtk_netnode* n = lat->chain; n; n = n->chain) EXPECT_EQ(n->aux, nullptr);
  wtk_heap_delete(heap);
}

// Names along the first links from the network's start to its end.
std::vector<std::string> FirstPath(wtk_lat* lat) {
  std::vector<std::string> out;
  for (wtk_netnode* n = lat->netstart->links[0].node; n && n != lat->netend; n = n->nlinks ? n->links[0].node : nullptr)
    out.push_back(Name(n));
  return out;
}

TEST(NetExpand, CrossWordContexts) {
  // a+b starts x, a-b+c ends it before y's c, b-c is y after x's b.
  auto spec = ModelSpec({{"a"}, {"b"}, {"c"}, {"sil"}, {"a+b"}, {"a-b+c"}, {"b-c"}, {"b-a"}});
  struct Case {
    const char* what;
    std::string slf;
    std::vector<std::string> path;
  } cases[] = {
      {"two words", ChainSlf({"x", "y"}), {"NULL", "a+b", "a-b+c", "x", "b-c", "y", "NULL"}},
      {"a !NULL between passes the contexts", ChainSlf({"x", "!NULL", "y"}),
       {"NULL", "a+b", "a-b+c", "x", "NULL", "b-c", "y", "NULL"}},
      {"a word alone: no right context at its end", ChainSlf({"x"}), {"NULL", "a+b", "b", "x", "NULL"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recogniser r(spec, {{"x", "a b"}, {"y", "c"}});
    r.cfg.allow_xwrd_exp = 1;
    r.cfg.force_ctx_exp = 1;
    wtk_lat* lat = r.Expand(c.slf);
    ASSERT_NE(lat, nullptr);
    EXPECT_EQ(FirstPath(lat), c.path);
  }
  // A word of two alternatives after x: each gets x's context, x's end serves both.
  Recogniser r(spec, {{"x", "a b"}, {"y", "c"}, {"z", "a"}});
  r.cfg.allow_xwrd_exp = 1;
  r.cfg.force_ctx_exp = 1;
  wtk_lat* lat = r.Expand(Slf({"!NULL", "x", "y", "z", "!NULL"}, {{0, 1}, {1, 2}, {1, 3}, {2, 4}, {3, 4}}));
  ASSERT_NE(lat, nullptr);
  std::multiset<std::string> x_ends;
  for (wtk_netnode* n = lat->chain; n; n = n->chain)
    if (n->type == WTK_NET_WORD && n->pron && Name(n) == "x") {
      ASSERT_EQ(n->nlinks, 1);
      x_ends.insert(Name(n->links[0].node));
    }
  // x ends before c (a-b+c then y's b-c) and before a (b then z's b-a).
  EXPECT_EQ(x_ends, (std::multiset<std::string>{"b-a", "b-c"}));
}

TEST(NetExpand, CrossWordNullLoopIsCut) {
  Recogniser r(ModelSpec({{"a"}, {"b"}, {"a+b"}, {"a-b"}}), {{"x", "a b"}});
  r.cfg.allow_xwrd_exp = 1;
  r.cfg.force_ctx_exp = 1;
  testing::internal::CaptureStdout();
  wtk_lat* lat = r.Expand(Slf({"!NULL", "!NULL", "!NULL", "x", "!NULL"}, {{0, 1}, {1, 2}, {2, 1}, {2, 3}, {3, 4}}));
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(lat, nullptr);
  EXPECT_NE(out.find("SetNullRecurse: Net probably has loop contain just !NULL"), std::string::npos);
}

}  // namespace
