// Chinese resources for the offline evaluator's tests: syllables rendered by sox with the F0
// shapes of the four tones, the tone model sets ("sil", "tone1" .. "tone4") and the F0-shape
// Gaussians, support-vector models trained by svm-train, and the "chntone" section.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "native_resources.h"

namespace native_resources {

// A syllable of tone 0-4 rendered by sox as 16 kHz 16-bit samples: lead silence, the tone
// (flat, rising, a dip made of two sweeps, falling; the neutral tone short and weak), tail.
struct ToneRendering {
  int tone = 1;
  float base_hz = 200;
  float seconds = 0.3f;  // of the tone; the neutral one takes 0.4 of it
  float volume = 0.5f;
};
std::vector<int16_t> RenderTones(const std::vector<ToneRendering>& syllables, float lead = 0.2f, float gap = 0.1f,
                                 float tail = 0.2f);
const char* const kToneNames[] = {"sil", "tone1", "tone2", "tone3", "tone4"};

// The tone model set of the goprec recogniser: each tone rendered alone, its frames through
// features (the tone extractor of the test), three states of the thirds of the tone's frames;
// "sil" from the silence after a short tone.
MmfSpec ToneHmmSet(const std::function<std::vector<std::vector<float>>(const std::vector<int16_t>& pcm)>& features,
                   float variance_floor = 0.01f);

// One single-Gaussian state per model over shape vectors: the mean and variance (floored) of
// each model's examples.
MmfSpec ShapeGmmSet(const std::vector<std::pair<std::string, std::vector<std::vector<float>>>>& examples,
                    float variance_floor);

// svm-train -b 1 (with options) on the labelled samples, run in dir; the model text, empty on
// failure. Labels keep the order of their first sample.
std::string SvmTrain(const std::string& dir, const std::vector<std::pair<int, std::vector<float>>>& samples,
                     const std::vector<std::string>& options = {});

// The "chntone" section: tone features USER_D of two values, both post-processors on the same
// files.
struct ChnToneSpec {
  std::string hmm_fn = "tone.mmf", hmm_list_fn = "tone.list", fa_dict_fn = "tone.dict", phn_dict_fn = "tone.dict",
              phn_net_fn = "tone.slf";
  std::string gmm_hmm_fn = "shape.mmf", gmm_list_fn = "shape.list", svm_fn = "fusion.svm",
              neutone_svm_fn = "neutone.svm";
  int use_gmm = 1;
  // The sentence curve of the tone GOP: a distance of 0.1 a frame scores about 70.
  std::string goprec_extra = "gop={snt_alpha=3;snt_beta=-30;};";
  std::string extra;  // further keys of the section
};
std::string ChnToneSection(const ChnToneSpec& spec);

}  // namespace native_resources
