// The HMM model set: context-dependent phone models whose emitting states are Gaussian
// mixtures over the 39 features, loaded from one binary model file, with the per-frame state
// likelihood cache, the 45-phone table and the search for the closest available triphone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "VbxEvalCOT/recognizer/front_end.h"

namespace recognizer {

// Counts the library's model files carry.
inline constexpr int kModelCount = 15608;
inline constexpr int kStateCount = 4094;
inline constexpr int kTransitionCount = 58;
// Log value of an impossible transition or of an empty likelihood.
inline constexpr double kLogZero = -1e10;
// ln(1e10) negated: below this difference the smaller term of a log-add vanishes.
inline constexpr double kLogAddCutOff = -23.025850929940457;

// log(e^a + e^b) with the cut-off of the recogniser.
double LogAdd(double a, double b);

struct PhoneInfo {
  const char* name;
  int vowel;
  int left_class;
  int right_class;
};
inline constexpr int kPhoneCount = 45;
extern const PhoneInfo kPhones[kPhoneCount];

// Position of a phone in the sorted table, or -1.
int FindPhoneIndex(std::string_view phone);

// Parts of a quoted model name ("\"l-c+r\""): left of "-", the centre, right of "+".
std::string GetLeftContext(std::string_view quoted);
std::string GetTriphoneCenter(std::string_view quoted);
std::string GetRightContext(std::string_view quoted);

struct HmmState {
  int mixtures = 0;
  std::vector<float> weights;
  std::vector<float> log_weights;  // ln(weight), or a value at or below -11.5 when skipped
  std::vector<float> gconsts;
  std::vector<float> means;      // mixtures x 39
  std::vector<float> variances;  // mixtures x 39
  // The mixtures of the full groups of kMixtureLanes side by side: per feature the group's means,
  // then its variances. Mixtures after the last full group are scored alone.
  std::vector<float> lanes;
};
inline constexpr int kMixtureLanes = 4;

struct HmmModel {
  std::string name;  // quoted form, at most 19 characters
  int states[3] = {0, 0, 0};
  int transition = 0;
  bool vowel = false;  // the centre names a vowel letter
};

class HmmModelSet {
 public:
  struct LoadOptions {
    // The library build accepts only the counts 15608, 4094 and 58; the client takes the
    // header's counts as they stand.
    bool require_standard_counts = true;
  };

  // Empties the set, then reads the model file (a GBK path); false when it cannot be opened or
  // is not a valid model file (the set is then empty).
  bool Load(const std::string& file) { return Load(file, LoadOptions{}); }
  bool Load(const std::string& file, const LoadOptions& options);
  // Parses a model file image; as Load.
  bool Parse(const std::vector<uint8_t>& image, const LoadOptions& options);
  void Clear();

  // The log probabilities from state `from` of a model to the states 1..5.
  const float* TransitionRow(int model, int from) const {
    return transitions_.data() + size_t(models_[model].transition) * 25 + size_t(from - 1) * 5;
  }
  // Log transition probability of a model from state `from` (1..4) to state `to` (2..5).
  float TransitionLogProb(int model, int from, int to) const {
    return transitions_[size_t(models_[model].transition) * 25 + size_t(from - 1) * 5 + (to - 1)];
  }
  // The state's log-likelihood of the frame, computed once per frame.
  double StateLogLikelihood(const float* x, int model, int state) {
    return StateIndexLogLikelihood(x, models_[model].states[state - 2]);
  }
  // The same by the state's index in the set.
  double StateIndexLogLikelihood(const float* x, int s) {
    const double cached = cache_[s];
    if (cached != 0.0) return cached;
    return ComputeState(x, s);
  }
  // Clears the cached likelihoods and the frame statistics.
  void ResetFrame();
  // The states computed since the frame began, and a state's value in the frame.
  const std::vector<int>& touched() const { return touched_; }
  double cached(int s) const { return cache_[s]; }
  double frame_max() const { return frame_max_; }
  double frame_average() const { return frame_count_ > 0 ? frame_sum_ / frame_count_ : 0.0; }

  int model_count() const { return int(models_.size()); }
  int state_count() const { return int(states_.size()); }
  int transition_count() const { return int(transitions_.size() / 25); }
  const HmmModel& model(int i) const { return models_[i]; }
  const std::string& name(int i) const { return models_[i].name; }
  const HmmState& state(int i) const { return states_[i]; }
  bool has_names() const { return has_names_; }
  int sil() const { return sil_; }
  int sp() const { return sp_; }
  int bghmm() const { return bghmm_; }

  // The model of an unquoted triphone name, or the closest one; -1 without a set with names.
  int FindClosestHmm(std::string_view triphone) const;

 private:
  double ComputeState(const float* x, int s);

  struct NameParts {
    std::string left, centre, right;
    int left_phone = -1, right_phone = -1;
  };

  std::vector<float> transitions_;  // 25 log-probabilities per matrix
  std::vector<HmmState> states_;
  std::vector<HmmModel> models_;
  std::vector<NameParts> parts_;
  bool has_names_ = false;
  int sil_ = -1, sp_ = -1, bghmm_ = -1;

  std::vector<double> cache_;
  std::vector<int> touched_;
  double frame_max_ = kLogZero;
  double frame_sum_ = 0;
  int frame_count_ = 0;
};

}  // namespace recognizer
