// The token-passing decoder on small generated model sets: words, alignments, n-best lists,
// tee models, pruning, zero-time cycles, partial results, network-output scores, the pools, and
// a numpy Viterbi over tiny networks as the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "rec_fixture.h"
#include "snl_mem.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"

namespace {

using rec_test::ChainSlf;
using rec_test::Decoder;
using rec_test::Frames;
using rec_test::Label;
using rec_test::Labels;
using rec_test::MeanFrames;
using rec_test::ModelSpec;
using rec_test::Recogniser;
using rec_test::Slf;
using rec_test::Words;

// a b c sil: 3 emitting states each, 2 dimensions.
native_resources::MmfSpec Spec() { return ModelSpec({{"a"}, {"b"}, {"c"}, {"sil"}}); }
// With MeanFrames giving two frames to each of a model's three states, y takes 6 frames and x,
// being two models long, takes 12. The spans expected in the tests below follow from that.
const std::vector<std::pair<std::string, std::string>> kWords = {{"x", "a b"}, {"y", "c"}, {"s", "sil"}};

// Start, a hub looping over x and y, the end.
std::string LoopSlf() { return Slf({"!NULL", "!NULL", "x", "y", "!NULL"}, {{0, 1}, {1, 2}, {1, 3}, {2, 1}, {3, 1}, {1, 4}}); }

// The raw settings are read first and made consistent afterwards, so the checks after both calls
// look at the settled values rather than the text that was fed in.
TEST(RecCfg, DefaultsAndUpdate) {
  wtk_rec_cfg cfg;
  wtk_rec_cfg_init(&cfg);
  EXPECT_EQ(cfg.ntok, 0);
  EXPECT_EQ(cfg.nbest, 1);
  EXPECT_FLOAT_EQ(cfg.gen_beam, 1e10f);
  EXPECT_EQ(cfg.path_coll_thresh, 1024);
  EXPECT_EQ(cfg.model, 1);
  EXPECT_EQ(cfg.state, 0);
  wtk_cfg_file* f = wtk_cfg_file_new();
  std::string text = "ntok=4;nbest=0;gen_beam=150;n_beam=3;state=1;model=2;use_dnn=yes;";
  ASSERT_EQ(wtk_cfg_file_feed(f, text.data(), int(text.size())), 0);
  // update_local takes the values from the parsed file and wtk_rec_cfg_update then settles those
  // that depend on each other, so the order matters: n_beam=3 from the text ends as 150 because
  // ntok is 4.
  wtk_rec_cfg_update_local(&cfg, f->main);
  ASSERT_EQ(wtk_rec_cfg_update(&cfg), 0);
  EXPECT_EQ(cfg.ntok, 4);
  // An nbest of 0 ends as 1, so there is still one answer to return.
  EXPECT_EQ(cfg.nbest, 1);
  EXPECT_FLOAT_EQ(cfg.n_beam, 150);  // the gen_beam whenever ntok > 1
  EXPECT_EQ(cfg.state, 1);
  EXPECT_EQ(cfg.model, 0);  // only 1 switches on
  EXPECT_EQ(cfg.use_dnn, 0);
  wtk_rec_cfg_clean(&cfg);
  wtk_cfg_file_delete(f);
}

// Three models of 6 frames make 18 frames, split at 6 and 12. The same expanded network serves
// both decoders, one after the other.
TEST(RecDecode, SingleTokenWordsAndModels) {
  Recogniser r(Spec(), kWords);
  wtk_lat* net = r.Expand(LoopSlf());
  ASSERT_NE(net, nullptr);
  // Zero and one token per state must give the same answer, and nbest = 3 must not add lists to
  // it.
  for (int ntok : {0, 1}) {
    Decoder d(r, [ntok](wtk_rec_cfg& c) { c.ntok = ntok, c.nbest = 3; });
    wtk_transcription* t = d.Decode(net, MeanFrames(Spec(), {"c", "a", "b"}));
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->partial);
    auto labels = Labels(t);
    ASSERT_EQ(labels.size(), 1u);  // one list whatever nbest is
    // The trailing 0 is a filler, as Label's comparison leaves the score out. The word name stands
    // on the first model of a word only, so b, the second model of x, has none. The model field is
    // empty because the label's own name is the model here.
    EXPECT_EQ(labels[0], (std::vector<Label>{{"c", 0, 6, "y", "", 0}, {"a", 6, 12, "x", "", 0}, {"b", 12, 18, "", "", 0}}));
    EXPECT_EQ(Words(t), "y x");
    // Label scores add up to the end token's score less the link scores (none here).
    EXPECT_NEAR(wtk_transcription_score(t), rec_test::EndLike(net), 1e-3);
  }
}

// Several tokens per state keep different word histories apart, which is what lets more than one
// list come out. The test fixes only the winner; the other two must differ from it and from each
// other and come in falling score order.
TEST(RecDecode, NbestDistinctSequencesBestFirst) {
  Recogniser r(Spec(), kWords);
  wtk_lat* net = r.Expand(LoopSlf());
  ASSERT_NE(net, nullptr);
  Decoder d(r, [](wtk_rec_cfg& c) { c.ntok = 4, c.nbest = 3, c.model = 0; });
  wtk_transcription* t = d.Decode(net, MeanFrames(Spec(), {"c", "a", "b"}));
  ASSERT_NE(t, nullptr);
  wtk_strbuf* b = wtk_strbuf_new(64, 1);
  std::vector<std::string> seqs;
  std::vector<double> scores;
  for (wtk_queue_node* ln = t->lists.first; ln; ln = ln->next) {
    wtk_lablist* l = wtk_data_of(ln, wtk_lablist, q_n);
    // With model records off and state records left off, a label has no extra levels and its own
    // name is the word.
    EXPECT_EQ(l->naux, 0);
    std::string s;
    double sum = 0;
    for (wtk_queue_node* qn = l->labs.first; qn; qn = qn->next) {
      wtk_lab* lab = wtk_data_of(qn, wtk_lab, q_n);
      s += std::string(lab->name->data, size_t(lab->name->len)) + " ";
      sum += lab->score;
    }
    seqs.push_back(s);
    scores.push_back(sum);
  }
  wtk_strbuf_delete(b);
  ASSERT_EQ(seqs.size(), 3u);
  EXPECT_EQ(seqs[0], "y x ");
  EXPECT_NE(seqs[1], seqs[0]);
  EXPECT_NE(seqs[2], seqs[0]);
  EXPECT_NE(seqs[2], seqs[1]);
  EXPECT_GE(scores[0], scores[1]);
  EXPECT_GE(scores[1], scores[2]);
  // Words puts a bar between the lists, so the first answer is followed directly by "|".
  EXPECT_EQ(Words(t).substr(0, 4), "y x|");
}

// With state records on, each label is one state. States are numbered from 2 because state 1 is
// the entry, so the three emitting states are s2 to s4.
TEST(RecDecode, StateAlignments) {
  Recogniser r(Spec(), kWords);
  wtk_lat* net = r.Expand(ChainSlf({"y", "x"}));
  ASSERT_NE(net, nullptr);
  struct Case {
    bool model;
    std::vector<Label> first;  // the labels of y
  } cases[] = {
      {false, {{"s2", 0, 2, "y", "", 0}, {"s3", 2, 4, "", "", 0}, {"s4", 4, 6, "", "", 0}}},
      {true, {{"s2", 0, 2, "y", "c", 0}, {"s3", 2, 4, "", "", 0}, {"s4", 4, 6, "", "", 0}}},
  };
  for (const auto& c : cases) {
    // Both switches are set here because the Decoder calls this before wtk_rec_cfg_update and
    // wtk_rec_new, which need the final values.
    Decoder d(r, [&c](wtk_rec_cfg& cfg) { cfg.state = 1, cfg.model = c.model; });
    wtk_transcription* t = d.Decode(net, MeanFrames(Spec(), {"c", "a", "b"}));
    ASSERT_NE(t, nullptr);
    auto labels = Labels(t);
    ASSERT_EQ(labels.size(), 1u);
    // Three models of three states give nine labels of two frames each, so label i starts at frame
    // 2 i.
    ASSERT_EQ(labels[0].size(), 9u);
    EXPECT_EQ(std::vector<Label>(labels[0].begin(), labels[0].begin() + 3), c.first);
    // Label 3 is the first state of a, which also opens x, so it carries the word name and, when
    // model records are on, the model name.
    EXPECT_EQ(labels[0][3], (Label{"s2", 6, 8, "x", c.model ? "a" : "", 0}));
    // Label 6 opens b, the second model of x: the model name changes but no new word starts, so
    // the word stays empty.
    EXPECT_EQ(labels[0][6], (Label{"s2", 12, 14, "", c.model ? "b" : "", 0}));
    // The text: the word line before its first state, frames, name and the GOP value.
    wtk_strbuf* b = wtk_strbuf_new(64, 1);
    wtk_transcription_to_text(t, b);
    std::string text(b->data, size_t(b->pos));
    wtk_strbuf_delete(b);
    // The 41 characters are 2 for the word line, 16 for each of the first two state lines and 7
    // for the third up to its value. The prefix holds in both cases, as the model name does not
    // show in it.
    EXPECT_EQ(text.substr(0, 41), "y\n0\t2\ts2\t0.000000\n2\t4\ts3\t0.000000\n4\t6\ts4\t");
  }
}

// Half of sp's entry probability goes straight to its exit, so a token can leave a and enter b
// without spending a frame on sp. The frames hold a and b only, which makes that skip the good
// path.
TEST(RecDecode, TeeModelPassesInTheSameFrame) {
  Recogniser r(ModelSpec({{"a"}, {"b"}, {"sp", 1, 0.5f}}), {{"w", "a sp b"}});
  wtk_lat* net = r.Expand(ChainSlf({"w"}));
  ASSERT_NE(net, nullptr);
  Decoder d(r);
  wtk_transcription* t = d.Decode(net, MeanFrames(ModelSpec({{"a"}, {"b"}, {"sp", 1, 0.5f}}), {"a", "b"}));
  ASSERT_NE(t, nullptr);
  // sp is still recorded, as a label that starts and ends at frame 6, and b starts at the same
  // frame.
  EXPECT_EQ(Labels(t)[0], (std::vector<Label>{{"a", 0, 6, "w", "", 0}, {"sp", 6, 6, "", "", 0}, {"b", 6, 12, "", "", 0}}));
}

// A token moves through nodes that use no frame within a single frame, so a loop made only of such
// nodes would never end. A plain model takes at least one frame per pass, so looping through it is
// allowed.
TEST(RecDecode, ZeroTimeCyclesRefusedAtStart) {
  Recogniser r(ModelSpec({{"a"}, {"sp", 1, 0.5f}}), {{"w", "a"}, {"p", "sp"}});
  Decoder d(r);
  struct Case {
    const char* what;
    std::string slf;
    int ret;
  } cases[] = {
      {"!NULL nodes in a loop", Slf({"!NULL", "!NULL", "!NULL", "w", "!NULL"}, {{0, 1}, {1, 2}, {2, 1}, {2, 3}, {3, 4}}), -1},
      {"a tee word looping on itself", Slf({"!NULL", "p", "!NULL"}, {{0, 1}, {1, 1}, {1, 2}}), -1},
      {"a loop through a model", Slf({"!NULL", "w", "!NULL"}, {{0, 1}, {1, 1}, {1, 2}}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One lattice set serves the three networks, so the previous one is cleared before the next
    // text is loaded.
    wtk_latset_reset(r.ls);
    wtk_lat* net = r.Expand(c.slf);
    // The expansion has to succeed even for the two bad networks, which pins the refusal on Start.
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(d.Start(net), c.ret);
  }
}

// The models a+b, a-b+c and b-c stand for a, b and c in their contexts. The last two reach over
// the word boundary: the b that ends x sees the c of y, and that c sees the b.
TEST(RecDecode, CrossWordNetwork) {
  auto spec = ModelSpec({{"a"}, {"b"}, {"c"}, {"sil"}, {"a+b"}, {"a-b+c"}, {"b-c"}});
  Recogniser r(spec, {{"x", "a b"}, {"y", "c"}});
  // The two switches have to be set before Expand, which is where words are turned into models.
  r.cfg.allow_xwrd_exp = 1;
  r.cfg.force_ctx_exp = 1;
  wtk_lat* net = r.Expand(Slf({"!NULL", "!NULL", "x", "y", "!NULL"}, {{0, 1}, {1, 2}, {1, 3}, {2, 1}, {3, 1}, {1, 4}}));
  ASSERT_NE(net, nullptr);
  Decoder d(r);
  // MeanFrames looks models up by name, so the frames must be asked for under the context names.
  // The means of a+b start at 16, since it is model 4 of the set, and not at 0 like those of a.
  wtk_transcription* t = d.Decode(net, MeanFrames(spec, {"a+b", "a-b+c", "b-c"}));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Words(t), "x y");
  auto labels = Labels(t);
  // a-b+c still belongs to x although its right context comes from y, so it has no word name and y
  // begins at b-c.
  EXPECT_EQ(labels[0], (std::vector<Label>{{"a+b", 0, 6, "x", "", 0}, {"a-b+c", 6, 12, "", "", 0}, {"b-c", 12, 18, "y", "", 0}}));
  // A loop of !NULL nodes: cut in the expansion, refused by the decoder.
  wtk_latset_reset(r.ls);
  net = r.Expand(Slf({"!NULL", "!NULL", "!NULL", "x", "!NULL"}, {{0, 1}, {1, 2}, {2, 1}, {2, 3}, {3, 4}}));
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(d.Start(net), -1);
}

// One decoder runs three utterances on one network, which also checks that the reset inside Start
// leaves nothing behind from an utterance that failed or was cut short.
TEST(RecDecode, PartialAndMissingResultsAndOneTakePerUtterance) {
  Recogniser r(Spec(), kWords);
  wtk_lat* net = r.Expand(ChainSlf({"x", "y"}));
  ASSERT_NE(net, nullptr);
  Decoder d(r);
  // Two frames of silence: no word end anywhere.
  EXPECT_EQ(d.Decode(net, MeanFrames(Spec(), {"sil"}, 1)), nullptr);
  // There is no transcription to ask in this case, so the flag is read from the decoder itself.
  EXPECT_TRUE(d.rec->partial);
  // x spoken, y not reached: the best partial path.
  Frames part = MeanFrames(Spec(), {"a", "b"}, 1);
  // Six frames cover x and one more enters y. The three states of c cannot be skipped, so y cannot
  // end and no token reaches the network's end.
  part.push_back(MeanFrames(Spec(), {"c"}, 1)[0]);
  wtk_transcription* t = d.Decode(net, part);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->partial);
  EXPECT_EQ(Words(t), "x");
  // Once per utterance: a second take and further frames are refused until the reset.
  EXPECT_EQ(wtk_rec_get_trans(d.rec), nullptr);
  // The refusal comes before the vector is looked at, so a null pointer will do here.
  EXPECT_EQ(wtk_rec_feed(d.rec, nullptr), -1);
  // Decode goes through Start, whose reset makes the decoder take frames and give a result again.
  t = d.Decode(net, MeanFrames(Spec(), {"a", "b", "c"}, 2));
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->partial);
  EXPECT_EQ(Words(t), "x y");
}

// x and y compete side by side. A word end that falls outside the word beam still leaves its path
// record, but its token is not passed on to the nodes that follow.
TEST(RecDecode, WordEndBelowTheWordBeamMakesItsPathOnly) {
  Recogniser r(Spec(), kWords);
  wtk_lat* net = r.Expand(Slf({"!NULL", "x", "y", "!NULL"}, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}));
  ASSERT_NE(net, nullptr);
  // In dimension 0 the frames are 8, 8, 9, 9, 10, 10, while x needs all six to cross its six
  // states at 0, 1, 2, 4, 5, 6. The squared differences sum to 228 in each of the two dimensions,
  // so with unit variances x ends about 228 below y in log score: inside a beam of 1e10, far
  // outside one of 1.
  for (float beam : {1e10f, 1.0f}) {
    Decoder d(r, [beam](wtk_rec_cfg& c) { c.word_beam = beam, c.ntok = 4, c.nbest = 3; });
    ASSERT_EQ(d.Start(net), 0);
    for (const auto& f : MeanFrames(Spec(), {"c"})) d.Feed(f);
    // x ends too, far below y: its path is made either way.
    bool x_path = false;
    // A path record can be in the new_paths array or in the used_paths queue, so both are searched
    // before deciding that x has none.
    for (int i = 0; i < d.rec->nnew_paths; ++i) x_path = x_path || rec_test::Name(d.rec->new_paths[i]->node) == "x";
    for (wtk_queue_node* qn = d.rec->used_paths.first; qn; qn = qn->next)
      x_path = x_path || rec_test::Name(wtk_data_of(qn, wtk_path, q_n)->node) == "x";
    EXPECT_TRUE(x_path) << beam;
    wtk_transcription* t = wtk_rec_get_trans(d.rec);
    ASSERT_NE(t, nullptr);
    // Within the word beam x reaches the end as the second answer; below it, it goes nowhere.
    EXPECT_EQ(Words(t), beam > 1e9f ? "y| x" : "y") << beam;
  }
}

TEST(RecDecode, DefaultBeamsPruneNothing) {
  Recogniser r(Spec(), kWords);
  // x or y, then the end: x's models get no new tokens once y is spoken.
  wtk_lat* net = r.Expand(Slf({"!NULL", "x", "y", "!NULL"}, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}));
  ASSERT_NE(net, nullptr);
  for (float beam : {1e10f, 20.0f}) {
    Decoder d(r, [beam](wtk_rec_cfg& c) { c.gen_beam = beam; });
    d.Start(net);
    for (const auto& f : MeanFrames(Spec(), {"c", "a", "b"})) d.Feed(f);
    int models = 0, active = 0;
    // A model node with an instance is one that still holds tokens. With the default beam each
    // must keep its instance to the last frame; with a beam of 20 at least one must have lost it.
    for (wtk_netnode* n = net->chain; n; n = n->chain)
      if (n->type & WTK_NET_HMM) ++models, active += n->inst != nullptr;
    if (beam > 1e9f)
      EXPECT_EQ(active, models);
    else
      EXPECT_LT(active, models);
    // Dropping models must not cost the result itself.
    EXPECT_NE(wtk_rec_get_trans(d.rec), nullptr);
  }
}

// States of a model are scored together; each score is the one of the state scored alone, bit
// for bit: mixtures of two groups, of a group and lone components, of three groups; a state tied
// across models and one twice in a model; every beam.
TEST(RecDecode, StatesScoredTogetherScoreAsAlone) {
  auto spec = ModelSpec({{"a"}, {"b"}, {"c"}}, 5);
  // The groups are of four components: 8 is two groups, 5 is one group and a single component, 12
  // is three groups.
  const int mixes[3] = {8, 5, 12};
  for (size_t m = 0; m < spec.models.size(); ++m)
    for (size_t s = 0; s < 3; ++s) {
      auto& st = spec.models[m].states[s];
      for (int k = 1; k < mixes[s]; ++k) {
        auto g = st.mix[0];
        // Each component is a fresh copy of component 0, so the shifts do not add up. For k = 1
        // the even dimensions move by -0.2, the odd ones by +0.2, and the variance is 0.6. Copying
        // by value also matters because the push_back below may move the vector's storage.
        for (size_t d = 0; d < g.mean.size(); ++d) g.mean[d] += 0.2f * float(k) * (d % 2 ? 1 : -1), g.variance[d] = 0.5f + 0.1f * float(k);
        st.mix.push_back(g);
      }
      // Equal weights that sum to one, for example 0.125 each for eight components.
      for (auto& g : st.mix) g.weight = 1.0f / float(mixes[s]);
    }
  // Two models name the same shared state, so its contents must be the same in both; the next line
  // copies them over.
  spec.models[0].states[1].shared = spec.models[1].states[1].shared = "tied";
  spec.models[1].states[1] = spec.models[0].states[1];
  // After this copy the last state of c has the eight components of its first, not twelve, and one
  // shared state is used at two places in the model.
  spec.models[2].states[2] = spec.models[2].states[0];
  spec.models[2].states[0].shared = spec.models[2].states[2].shared = "twice";
  Recogniser r(spec, {{"a", "a"}, {"b", "b"}, {"c", "c"}});
  wtk_lat* net = r.Expand(Slf({"!NULL", "!NULL", "a", "b", "c", "!NULL"},
                              {{0, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {3, 1}, {4, 1}, {1, 5}}));
  ASSERT_NE(net, nullptr);
  std::vector<wtk_state*> states;
  // The emitting states are at 2 to 4 in a model. Shared states enter this list twice and so are
  // compared twice, which does no harm.
  for (const char* m : {"a", "b", "c"})
    for (int j = 2; j < 5; ++j) states.push_back(r.Hmm(m)->states[j]);
  Frames frames = MeanFrames(spec, {"c", "a", "b", "a"});
  for (float beam : {1e10f, 3.0f}) {
    Decoder d(r, [beam](wtk_rec_cfg& c) { c.gen_beam = beam; });
    ASSERT_EQ(d.Start(net), 0);
    int scored = 0;
    for (auto f : frames) {
      // The shift takes the frame off the mean of component 0. The loop copies each frame, so the
      // second beam starts again from the unshifted ones.
      f[0] += 0.3f;
      d.Feed(f);
      std::vector<float> v(f.size() + 1);
      *reinterpret_cast<int*>(v.data()) = int(f.size());
      // The same layout as Feed builds: the length as an int in the first slot, then the values.
      std::copy(f.begin(), f.end(), v.begin() + 1);
      for (wtk_state* st : states) {
        const wtk_rec_cache& c = d.rec->state_cache[st->index];
        // A cache entry counts only if it was written in the current frame. With the narrow beam
        // many states are not scored in a frame, and their entries are left over from earlier
        // ones.
        if (c.frame != d.rec->frame) continue;
        ++scored;
        // Exact equality is meant: scoring states together must not change even the last bit.
        EXPECT_EQ(c.score, wtk_rec_state_like(d.rec, v.data(), st)) << "frame " << d.rec->frame;
      }
    }
    // Guards against a loop that skips everything: on average more than one state per frame must
    // have been compared.
    EXPECT_GT(scored, int(frames.size()));
  }
}

TEST(RecDecode, NoAllocationPerFrameOnceWarm) {
  Recogniser r(Spec(), kWords);
  wtk_lat* net = r.Expand(LoopSlf());
  ASSERT_NE(net, nullptr);
  // Five models make 30 frames, spoken as y x x. Twelve rounds give 360 frames and 36 words per
  // utterance.
  Frames one = MeanFrames(Spec(), {"c", "a", "b", "a", "b"});
  for (int ntok : {1, 4}) {
    // The low thresholds make both kinds of collection run often, so the records are reused within
    // the utterance and the pools stop growing.
    Decoder d(r, [ntok](wtk_rec_cfg& c) { c.ntok = ntok, c.state = 1, c.path_coll_thresh = 32, c.align_coll_thresh = 64; });
    // The first utterance warms the pools; the same again needs no memory in any frame.
    std::string words;
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(d.Start(net), 0);
      for (int k = 0; k < 12; ++k) {
        const int budget = 1000000;
        // Arms a count of allowed allocations on this thread. The call with -1 below ends it and
        // returns what is left, so getting the full budget back means that no frame allocated.
        if (pass == 1) snl_mem_fail_thread_alloc(budget);
        for (const auto& f : one) d.Feed(f);
        if (pass == 1) {
          EXPECT_EQ(snl_mem_fail_thread_alloc(-1), budget) << ntok << " " << k;
        }
      }
      // Without collection the records would pile up over the 360 frames; with it only those still
      // held by tokens or by other records remain.
      if (ntok == 1) {
        EXPECT_LT(d.rec->used_paths.length + d.rec->nnew_paths, 100) << "collection keeps few paths";
      }
      wtk_transcription* t = wtk_rec_get_trans(d.rec);
      ASSERT_NE(t, nullptr);
      // The first pass sets the reference, and the second, running on reused records, must give
      // the same words.
      if (pass == 0) words = Words(t);
      EXPECT_EQ(Words(t), words);
    }
    EXPECT_EQ(words.substr(0, 10), "y x x y x ");
  }
}

// Collecting after every frame changes no result (every record a token or a record holds
// stays, whole chains of the others go), with state and model records, for one and several
// tokens.
TEST(RecDecode, CollectionsChangeNoResult) {
  Recogniser r(Spec(), kWords);
  wtk_lat* net = r.Expand(LoopSlf());
  ASSERT_NE(net, nullptr);
  Frames frames;
  for (int k = 0; k < 6; ++k)
    for (const auto& f : MeanFrames(Spec(), {"c", "a", "b", "a", "b", "c", "c", "a", "b"})) frames.push_back(f);
  for (int ntok : {1, 4}) {
    struct Outcome {
      std::string text;
      int aligns, paths;
    };
    auto decode = [&](int thresh) {
      Decoder d(r, [&](wtk_rec_cfg& c) {
        c.ntok = ntok, c.nbest = ntok > 1 ? 3 : 1, c.state = 1;
        c.path_coll_thresh = c.align_coll_thresh = thresh;
      });
      wtk_transcription* t = d.Decode(net, frames);
      // Counts and text are copied into the outcome here because the decoder is destroyed when the
      // lambda returns.
      Outcome o{"(none)", d.rec->naligns, d.rec->nnew_paths + d.rec->used_paths.length};
      if (t) {
        wtk_strbuf* b = wtk_strbuf_new(256, 1);
        wtk_transcription_to_text(t, b);
        o.text.assign(b->data, size_t(b->pos));
        wtk_strbuf_delete(b);
      }
      return o;
    };
    // A threshold of 1 << 30 is not reached in 324 frames, so that run keeps each record, while 0
    // collects at every chance.
    const Outcome never = decode(1 << 30), every = decode(0);
    // Two failed runs would also compare equal, so a result is required first.
    EXPECT_NE(never.text, "(none)") << ntok;
    const auto diff = std::mismatch(every.text.begin(), every.text.end(), never.text.begin(), never.text.end());
    // The position of the first difference is reported because the two texts are long. The
    // four-iterator form of mismatch stops at the end of the shorter one.
    EXPECT_TRUE(every.text == never.text) << ntok << ": first difference at " << diff.first - every.text.begin();
    // Shows that collection really took place: fewer than a quarter of the records may be left.
    EXPECT_LT(every.aligns * 4, never.aligns) << ntok;
    EXPECT_LT(every.paths * 4, never.paths) << ntok;
  }
}

TEST(RecDecode, HldaTransformBeforeScoring) {
  // Fed vectors are the means halved and swapped; the transform [0 2; 2 0] restores them.
  vbx_fixtures::TempDir dir("rec_hlda");
  vbx_fixtures::WriteFile(dir / "hlda", native_resources::XformText(2, 2, {0, 2, 2, 0}));
  Recogniser r(Spec(), kWords);
  wtk_lat* net = r.Expand(LoopSlf());
  ASSERT_NE(net, nullptr);
  std::string fn = dir / "hlda";
  Decoder d(r, [&fn](wtk_rec_cfg& c) { c.hlda_fn = const_cast<char*>(fn.c_str()); });
  // The matrix is read from the file during the Decoder's configuration update, so it must be
  // there before any frame is fed.
  ASSERT_NE(d.cfg.hlda, nullptr);
  Frames frames = MeanFrames(Spec(), {"c", "a", "b"});
  // The first mean of c, (8, 8.1), is fed as (4.05, 4). The transform gives (2 * 4, 2 * 4.05),
  // which is (8, 8.1) again.
  for (auto& f : frames) f = {f[1] / 2, f[0] / 2};
  wtk_transcription* t = d.Decode(net, frames);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Words(t), "y x");
  EXPECT_EQ(Labels(t)[0].front(), (Label{"c", 0, 6, "y", "", 0}));
  // The name points into fn's buffer. It is cleared so that the Decoder's destructor does not pass
  // a pointer owned by a std::string to wtk_rec_cfg_clean.
  d.cfg.hlda_fn = nullptr;
}

TEST(RecDecode, NetworkOutputScores) {
  // Every state shared as a named macro; the table gives state k of model m the element 3 m + k.
  auto spec = Spec();
  std::string table;
  int element = 0;
  for (auto& m : spec.models)
    for (size_t k = 0; k < m.states.size(); ++k) {
      // The names are a_s2, a_s3 and so on, numbered like the model's states. The decoder ties a
      // state to its table line through this name.
      m.states[k].shared = m.name + "_s" + std::to_string(k + 2);
      table += m.states[k].shared + " 0.5 " + std::to_string(element++) + "\n";
    }
  vbx_fixtures::TempDir dir("rec_dnn");
  vbx_fixtures::WriteFile(dir / "states.txt", table);
  Recogniser r(spec, kWords);
  ASSERT_EQ(r.load_ret, 0);
  wtk_lat* net = r.Expand(LoopSlf());
  ASSERT_NE(net, nullptr);
  std::string fn = dir / "states.txt";
  Decoder d(r, [&fn](wtk_rec_cfg& c) { c.use_dnn = 1, c.dnn.state_fn = const_cast<char*>(fn.c_str()); });
  // Hand-made outputs: 0 at the element of the spoken state, -8 elsewhere, 2 frames a state.
  Frames out;
  // Elements 6 to 8 are the states of c, 0 to 2 those of a and 3 to 5 those of b, so this is y
  // followed by x.
  for (int e : {6, 7, 8, 0, 1, 2, 3, 4, 5})
    for (int k = 0; k < 2; ++k) {
      std::vector<float> v(size_t(element), -8.0f);
      v[size_t(e)] = 0;
      out.push_back(v);
    }
  wtk_transcription* t = d.Decode(net, out);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Words(t), "y x");
  // Each frame scores bias -0.5 on the spoken element.
  // 18 frames at bias -0.5; each state one self loop and one step on.
  EXPECT_NEAR(rec_test::EndLike(net), 18 * -0.5 + 9 * std::log(0.6) + 9 * std::log(0.4), 1e-4);
  wtk_hmm* a = r.Hmm("a");
  // The first slot is overwritten with the length, so the outputs are 1, 2, 3. State 3 of a is
  // element 1, with output 2, and scores 2 - 0.5 = 1.5.
  std::vector<float> v{0, 1, 2, 3};
  *reinterpret_cast<int*>(v.data()) = 3;
  EXPECT_FLOAT_EQ(wtk_rec_state_like(d.rec, v.data(), a->states[3]), -0.5f + 2);  // element 1 + 1
  wtk_state bare{};
  EXPECT_FLOAT_EQ(wtk_rec_state_like(d.rec, v.data(), &bare), 3);  // no record: the last element
  d.cfg.dnn.state_fn = nullptr;
}

// A network for the numpy Viterbi written from the in-model and link rules.
struct ViterbiCase {
  const char* what;
  // The position in this list is the word's number in arcs, start and end.
  std::vector<std::pair<std::string, std::string>> words;
  std::string slf;
  // This describes the same network as slf, for the reference instead of the decoder, so the two
  // must be changed together. Numbers here count words, while slf counts nodes, including the
  // !NULL ones.
  std::vector<std::vector<float>> arcs;  // word graph of the reference: from, to, lm
  // Words that may open and words that may close the utterance.
  std::vector<int> start, end;
  std::vector<std::string> spoken;
  float lmscale;
};

// Decodes the case with the configuration given and compares end score and state alignment with
// the reference.
void ExpectNumpyViterbi(const native_resources::MmfSpec& spec, const ViterbiCase& c,
                        const std::function<void(wtk_rec_cfg&)>& configure) {
  SCOPED_TRACE(c.what);
  vbx_fixtures::TempDir dir("rec_viterbi");
  Recogniser r(spec, c.words);
  wtk_lat* net = r.Expand(c.slf);
  ASSERT_NE(net, nullptr);
  // Frames near the spoken states' means, moved by a fixed pattern.
  Frames frames = MeanFrames(spec, c.spoken, 2);
  // The shift stays below 0.45, less than half the distance of 1 between neighbouring states, and
  // depends only on t and k, so each run sees the same frames.
  for (size_t t = 0; t < frames.size(); ++t)
    for (size_t k = 0; k < frames[t].size(); ++k) frames[t][k] += 0.45f * std::sin(float(3 * t + 7 * k));
  Decoder d(r, [&](wtk_rec_cfg& cfg) {
    cfg.state = 1, cfg.lmscale = c.lmscale;
    // Runs after the settings above, so a caller can change any of them.
    configure(cfg);
  });
  wtk_transcription* t = d.Decode(net, frames);
  ASSERT_NE(t, nullptr);
  std::vector<std::string> states;
  std::string model;
  auto labels = Labels(t);
  ASSERT_FALSE(labels.empty());
  // Turns labels into one "model:state" entry per frame. Only the first label of a model carries
  // its name, so the name is kept for those that follow: s2 over frames 0 to 2 with model a gives
  // "a:2" twice, and a following s3 gives "a:3".
  for (const auto& l : labels[0]) {
    if (!l.model.empty()) model = l.model;
    for (int f = l.start; f < l.end; ++f) states.push_back(model + ":" + l.name.substr(1));
  }
  // The reference's input.
  std::ostringstream j;
  j << "{\"lmscale\": " << c.lmscale << ", \"models\": {";
  for (size_t m = 0; m < spec.models.size(); ++m) {
    const auto& hm = spec.models[m];
    j << (m ? "," : "") << "\"" << hm.name << "\": {\"trans\": [";
    for (size_t i = 0; i < hm.transp.size(); ++i) {
      j << (i ? "," : "") << "[";
      for (size_t k = 0; k < hm.transp[i].size(); ++k) j << (k ? "," : "") << hm.transp[i][k];
      j << "]";
    }
    j << "], \"means\": [";
    for (size_t s = 0; s < hm.states.size(); ++s) {
      j << (s ? "," : "") << "[";
      for (size_t k = 0; k < hm.states[s].mix[0].mean.size(); ++k) j << (k ? "," : "") << hm.states[s].mix[0].mean[k];
      j << "]";
    }
    j << "], \"vars\": [";
    for (size_t s = 0; s < hm.states.size(); ++s) {
      j << (s ? "," : "") << "[";
      for (size_t k = 0; k < hm.states[s].mix[0].variance.size(); ++k) j << (k ? "," : "") << hm.states[s].mix[0].variance[k];
      j << "]";
    }
    j << "]}";
  }
  j << "}, \"words\": [";
  for (size_t w = 0; w < c.words.size(); ++w) {
    j << (w ? "," : "") << "{\"models\": [";
    std::istringstream in(c.words[w].second);
    bool first = true;
    // The pronunciation is split at spaces, so "a b" becomes two quoted model names.
    for (std::string p; in >> p; first = false) j << (first ? "" : ",") << "\"" << p << "\"";
    j << "]}";
  }
  j << "], \"arcs\": [";
  for (size_t a = 0; a < c.arcs.size(); ++a) j << (a ? "," : "") << "[" << c.arcs[a][0] << "," << c.arcs[a][1] << "," << c.arcs[a][2] << "]";
  j << "], \"start\": [";
  for (size_t a = 0; a < c.start.size(); ++a) j << (a ? "," : "") << c.start[a];
  j << "], \"end\": [";
  for (size_t a = 0; a < c.end.size(); ++a) j << (a ? "," : "") << c.end[a];
  j << "], \"frames\": [";
  for (size_t f = 0; f < frames.size(); ++f) {
    j << (f ? "," : "") << "[";
    for (size_t k = 0; k < frames[f].size(); ++k) {
      char num[32];
      // Nine significant digits bring a float back exactly; the stream's default of six would give
      // the reference slightly different frames.
      snprintf(num, sizeof num, "%.9g", frames[f][k]);
      j << (k ? "," : "") << num;
    }
    j << "]";
  }
  j << "]}";
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "net.json", j.str()));
  std::string output;
  vbx_fixtures::RunOptions o;
  o.output = &output;
  ASSERT_EQ(vbx_fixtures::RunPython(std::string(VBX_SOURCE_DIR) + "/sonalo/native/rec/tests/viterbi.py", {dir / "net.json"}, o), 0);
  std::istringstream in(output);
  // The script prints the best score first and then one state per frame, separated by white space.
  double best;
  in >> best;
  std::vector<std::string> ref;
  for (std::string s; in >> s;) ref.push_back(s);
  EXPECT_NEAR(rec_test::EndLike(net), best, 1e-4);
  EXPECT_EQ(states.size(), frames.size());
  EXPECT_EQ(states, ref);
}

// In the second case y to x costs -2 and x to z -1.5, which lmscale 2 turns into -4 and -3,
// against -1 for going from y straight to z. The path taken thus depends on the scale being
// applied to each link.
TEST(RecViterbi, AgreesWithNumpyOnTinyNetworks) {
  const ViterbiCase cases[] = {
      {"two parallel words", {{"x", "a b"}, {"y", "c"}}, Slf({"!NULL", "x", "y", "!NULL"}, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}),
       {}, {0, 1}, {0, 1}, {"a", "b", "b"}, 1},
      {"three words in a row with scores", {{"x", "a b"}, {"y", "c"}, {"z", "b a c"}},
       Slf({"!NULL", "x", "y", "z", "!NULL"}, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {2, 1}, {3, 4}}, {0, 0, -1.5f, -0.5f, -2, 0}),
       {{0, 2, -1.5f}, {1, 2, -0.5f}, {1, 0, -2}}, {0, 1}, {2}, {"c", "a", "b", "b", "a", "c"}, 2},
  };
  for (const auto& c : cases) ExpectNumpyViterbi(Spec(), c, [](wtk_rec_cfg&) {});
}

// Models whose states go back to earlier ones or skip one: the single token is not stepped in
// place there; one set of tokens and sets of several agree with the reference alike.
TEST(RecViterbi, BackwardAndSkipTransitionsAgreeWithNumpy) {
  native_resources::MmfSpec spec = Spec();
  auto& a = spec.models[0].transp;  // a: 3 back to 2, 2 on to 4
  // Rows and columns count from 0, so row 2 is state 3. Each changed row is written in full and
  // still sums to one: 0.2 + 0.5 + 0.3.
  a[2][1] = 0.2f, a[2][2] = 0.5f, a[2][3] = 0.3f;
  a[1][1] = 0.5f, a[1][2] = 0.3f, a[1][3] = 0.2f;
  auto& b = spec.models[1].transp;  // b: 4 back to 2
  b[3][1] = 0.1f, b[3][3] = 0.5f, b[3][4] = 0.4f;
  // The network lets through only one word, so the 30 frames of five spoken models must fit into a
  // single pass through x or y.
  const ViterbiCase c = {"a back and a skip", {{"x", "a b"}, {"y", "c"}},
                         Slf({"!NULL", "x", "y", "!NULL"}, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}),
                         {}, {0, 1}, {0, 1}, {"a", "a", "b", "a", "b"}, 1};
  for (int ntok : {0, 1, 3}) {
    SCOPED_TRACE(ntok);
    ExpectNumpyViterbi(spec, c, [ntok](wtk_rec_cfg& cfg) { cfg.ntok = ntok; });
  }
}

// ---- transcription readers and writers ----

struct HandMade {
  // The transcription, its lists, labels and strings come from this heap, and deleting it is the
  // only cleanup. It is declared before t because t is created from it.
  wtk_heap* heap = wtk_heap_new(4096);
  wtk_transcription* t = wtk_transcription_new(heap);
  ~HandMade() { wtk_heap_delete(heap); }
  wtk_lablist* List(int naux = 0) {
    wtk_lablist* l = wtk_lablist_new(heap, naux);
    wtk_queue_push(&t->lists, &l->q_n);
    return l;
  }
  // Times are in units where one frame is 1e5. The label gets as many extra name levels as its
  // list was made with, so naux has to be chosen in List.
  wtk_lab* Lab(wtk_lablist* l, const char* name, float score, double start, double end) {
    wtk_lab* lab = wtk_lab_new(heap, l->naux);
    lab->name = wtk_heap_dup_string(heap, name, int(strlen(name)));
    lab->score = score;
    lab->start = start;
    lab->end = end;
    wtk_queue_push(&l->labs, &lab->q_n);
    return lab;
  }
};

TEST(Transcription, ScoresSpansWordsAndFrames) {
  HandMade h;
  EXPECT_EQ(wtk_transcription_score(h.t), 0.0);
  wtk_lablist* l = h.List();
  h.Lab(l, "a", 10, 0, 10e5);
  h.Lab(l, "sil", 5, 10e5, 10e5);  // no duration: no share of a span
  h.Lab(l, "b", 20, 10e5, 20e5);
  wtk_lablist* l2 = h.List();
  h.Lab(l2, "c", 1, 0, 1e5);
  // 10 + 5 + 20: only the first list counts, not the 1 of the second.
  EXPECT_DOUBLE_EQ(wtk_transcription_score(h.t), 35);
  // A label gives a span the share of its score that the overlap has in its duration. From 5e5 to
  // 15e5 that is half of 10 and half of 20, so 15; from 12e5 to 14e5 it is a fifth of 20, so 4.
  // Empty spans and spans past the end give 0.
  struct Span {
    double start, end, score;
  } spans[] = {{5e5, 15e5, 15}, {0, 20e5, 30}, {10e5, 10e5, 0}, {20e5, 30e5, 0}, {12e5, 14e5, 4}};
  for (const auto& s : spans) {
    wtk_lab span{};
    span.start = s.start;
    span.end = s.end;
    EXPECT_DOUBLE_EQ(wtk_transcription_span_score(h.t, &span), s.score) << s.start << " " << s.end;
  }
  // The word output leaves sil out, while the text output further down keeps it.
  EXPECT_EQ(Words(h.t), "a b| c");
  struct Frame {
    double t;
    int frame;
  } frames[] = {{20.5e5, 20}, {20.6e5, 21}, {0, 0}, {37e5, 37}, {0.4e5, 0}};
  // Times go to the nearest frame, and the half at 20.5 goes down to 20.
  for (const auto& f : frames) EXPECT_EQ(wtk_trans_frame(f.t), f.frame) << f.t;
  wtk_strbuf* b = wtk_strbuf_new(64, 1);
  // The last column stays at zero although the labels have scores of 10, 5 and 20, so it is not
  // the label score. A line of "///" stands between lists and not after the last.
  wtk_transcription_to_text(h.t, b);
  EXPECT_EQ(std::string(b->data, size_t(b->pos)),
            "0\t10\ta\t0.000000\n10\t10\tsil\t0.000000\n10\t20\tb\t0.000000\n///\n0\t1\tc\t0.000000\n");
  wtk_strbuf_delete(b);
}

TEST(Transcription, WordLevelsOfAlignedLists) {
  HandMade h;
  wtk_lablist* l = h.List(2);
  wtk_lab* s2 = h.Lab(l, "s2", 1, 0, 1e5);
  s2->aux_name[2] = wtk_heap_dup_string(h.heap, "hello", 5);
  h.Lab(l, "s3", 1, 1e5, 2e5);
  // An end of -1 means that the end is not known, and the text then leaves that column out.
  wtk_lab* w2 = h.Lab(l, "s2", 1, 2e5, -1);
  w2->aux_name[2] = wtk_heap_dup_string(h.heap, "sil", 3);
  // Words come from level 2 here: s3 has no word name and starts no word, and sil is dropped as it
  // is for plain lists.
  EXPECT_EQ(Words(h.t), "hello");
  wtk_strbuf* b = wtk_strbuf_new(64, 1);
  wtk_transcription_to_text(h.t, b);
  EXPECT_EQ(std::string(b->data, size_t(b->pos)), "hello\n0\t1\ts2\t0.000000\n1\t2\ts3\t0.000000\nsil\n2\ts2\t0.000000\n");
  wtk_strbuf_delete(b);
}

}  // namespace
