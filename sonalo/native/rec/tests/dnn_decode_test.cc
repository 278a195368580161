// The decoder scoring states from flat-network outputs through a state table: a one-layer network
// made from the tone voice's Gaussians (shared variance) decodes renderings as the Gaussians do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "sonalo/native/rec/tests/rec_fixture.h"
#include "sonalo/native/rec/tests/tone_fixture.h"
#include "testing/fixtures/files.h"
#include "testing/native_resources/decoder_resources.h"
#include "testing/native_resources/net_resources.h"

namespace {

using rec_test::Frames;

// Utterances, each a list of words, each a list of phones.
const std::vector<std::vector<std::vector<std::string>>> kTexts = {
    {{"k", "ae", "t"}, {"s", "ah", "n"}}, {{"d", "ao", "g"}, {"f", "ih", "sh"}}, {{"r", "eh", "d"}, {"b", "ih", "g"}, {"s", "ah", "n"}}};

struct Label {
  std::string name;
  int start, end;
};

// Phones other than silence with their frames.
std::vector<Label> Phones(wtk_transcription* t) {
  std::vector<Label> out;
  // A failed decode gives an empty list, which the size checks in the test then report.
  if (!t) return out;
  // Kept in a named variable because the loop refers to its first element; a temporary would be
  // gone before the loop body ran.
  const auto labels = rec_test::Labels(t);
  for (const auto& l : labels[0])
    if (l.name != "sil") out.push_back({l.name, l.start, l.end});
  return out;
}

TEST(DnnDecode, StateScoresFromAFlatNetworkDecodeLikeTheGaussians) {
  // The set removes repeated phones and fixes their order. Silence is added by hand, as no text
  // contains it.
  std::set<std::string> phone_set{"sil"};
  for (const auto& text : kTexts)
    for (const auto& w : text) phone_set.insert(w.begin(), w.end());
  const std::vector<std::string> phones(phone_set.begin(), phone_set.end());
  const auto spec = native_resources::WithNamedStates(rec_test::ToneVoiceSpec(phone_set));
  std::vector<std::pair<std::string, std::string>> words;
  // Each phone is also a word pronounced as itself, so the phone loop can run over plain phone
  // names.
  for (const auto& p : phones) words.emplace_back(p, p);
  rec_test::Recogniser r(spec, words);
  ASSERT_EQ(r.load_ret, 0);
  wtk_lat* net = r.Expand(native_resources::PhoneLoopSlf(phones));
  ASSERT_NE(net, nullptr);

  // The network on one record (win 0) and the state table: float text with an identity transform,
  // or int16 binary on standardised inputs (its outputs the raw sums, also a per-frame constant off).
  const auto state_net = native_resources::GaussianStateNet(spec);
  const auto fixed_net = native_resources::GaussianStateNet(spec, true);
  // Three outputs per phone, one for each of its states.
  ASSERT_EQ(state_net.layer.outputs, int(3 * phones.size()));
  vbx_fixtures::TempDir dir("native_dnn_decode");
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "net", native_resources::FlatTextModel({state_net.layer})));
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "trans", native_resources::FlatTransform(state_net.trans_bias, state_net.trans_window)));
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "fix_net", native_resources::FlatFixedModel({fixed_net.layer}, {2}, false)));
  ASSERT_TRUE(
      vbx_fixtures::WriteFile(dir / "fix_trans", native_resources::FlatTransform(fixed_net.trans_bias, fixed_net.trans_window)));
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "states", native_resources::StateTable(state_net.states)));
  // The prefix picks the pair of files: "" reads net and trans, "fix_" reads fix_net and
  // fix_trans.
  auto dnn_cfg = [&](const std::string& prefix, const std::string& keys) {
    return "TARGETKIND=MFCC_0_D_A;use_dnn=1;dnn={win=0;flat={net_fn=" + (dir / (prefix + "net")) + ";trans_fn=" +
           (dir / (prefix + "trans")) + ";cache_size=4;" + keys + "};};";
  };
  // Has to outlive the decoder below, whose configuration points into this string.
  const std::string states = dir / "states";

  // Both decoders search the same network; this one is fed features and the other the flat
  // network's outputs.
  rec_test::Decoder gauss(r);
  rec_test::Decoder dnn(r, [&](wtk_rec_cfg& c) {
    c.use_dnn = 1;
    c.dnn.state_fn = const_cast<char*>(states.c_str());
  });
  // A non-null hash shows that the state table was really loaded.
  ASSERT_NE(dnn.cfg.dnn.hash, nullptr);
  for (const char* form : {"", "fix_"})
  for (const auto& text : kTexts) {
    SCOPED_TRACE(*form ? "int16" : "float");
    const auto pcm = scorer_models::RenderPhones(text);
    front_test::Extractor e(dnn_cfg(form, *form ? "use_fix_short=1;" : ""));
    ASSERT_NE(e.parm, nullptr);
    wtk_parm_feed_short(e.parm, pcm.data(), int(pcm.size()), 1);
    const Frames outputs = e.Drain();
    const Frames features = rec_test::ToneFeatures(pcm);
    // One output row per feature frame, otherwise the label times of the two decoders could not be
    // compared.
    ASSERT_EQ(outputs.size(), features.size());
    ASSERT_EQ(outputs[0].size(), size_t(state_net.layer.outputs));

    std::vector<Label> want;
    // Expected times in frames: 20 of lead-in, 10 per phone and 6 between words. In the first text
    // "k" is 20 to 30, "t" ends at 50 and "s" starts at 56.
    int t = 20;
    for (size_t w = 0; w < text.size(); ++w, t += 6)
      for (const auto& p : text[w]) want.push_back({p, t, t + 10}), t += 10;
    const auto by_gauss = Phones(gauss.Decode(net, features));
    const auto by_dnn = Phones(dnn.Decode(net, outputs));
    // The sizes are asserted first because the loop below indexes all three lists together.
    ASSERT_EQ(by_dnn.size(), want.size());
    ASSERT_EQ(by_gauss.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(by_dnn[k].name, want[k].name) << k;
      EXPECT_EQ(by_dnn[k].name, by_gauss[k].name) << k;
      // The same path: the network's log-softmax differs from the Gaussians by a per-frame constant.
      EXPECT_EQ(by_dnn[k].start, by_gauss[k].start) << k;
      EXPECT_EQ(by_dnn[k].end, by_gauss[k].end) << k;
      // Only the start is held against the rendered timing, with one frame of tolerance; the two
      // decoders have to agree exactly.
      EXPECT_LE(std::abs(by_dnn[k].start - want[k].start), 1) << k;
    }
  }
}

}  // namespace
