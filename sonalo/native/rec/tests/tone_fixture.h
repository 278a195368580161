// The tone voice for the offline tests: features through the library's own extractor, and the
// generator's models of the given phones.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "sonalo/native/front/tests/parm_fixture.h"
#include "testing/native_resources/native_resources.h"
#include "testing/scorer_models/scorer_models.h"

namespace rec_test {

inline std::vector<std::vector<float>> ToneFeatures(const std::vector<int16_t>& pcm) {
  front_test::Extractor e("TARGETKIND=MFCC_0_D_A;");
  if (!e.parm) return {};
  wtk_parm_feed_short(e.parm, pcm.data(), int(pcm.size()), 1);
  return e.Drain();
}

// A phone after 20 frames of silence; silence as the pause between two words, so that its
// model knows the tones' tails on either side.
inline native_resources::MmfSpec ToneVoiceSpec(const std::set<std::string>& phones) {
  native_resources::ToneVoice voice;
  voice.render = [](const std::string& p) {
    if (p != "sil") return scorer_models::RenderPhones({{p}});
    scorer_models::VoiceOptions o;
    o.edge_frames = 10, o.gap_frames = 10;
    return scorer_models::RenderPhones({{"ah"}, {"ah"}}, o);
  };
  voice.features = ToneFeatures;
  return native_resources::ToneVoiceMmf(std::vector<std::string>(phones.begin(), phones.end()), voice);
}

}  // namespace rec_test
