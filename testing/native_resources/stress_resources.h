// Stress and syllable resources of the evaluators' "post" section: support-vector models made
// by svm-train -b 1 from synthetic prosody, the phone durations and the syllable thresholds;
// and the reference programs' predictions for the tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "testing/native_resources/native_resources.h"

namespace native_resources {

using SvmRows = std::vector<std::pair<int, std::vector<double>>>;  // label, inputs 1..

// libsvm's data lines, values in "%.17g".
std::string SvmData(const SvmRows& rows);
// The model text svm-train -q -b 1 <options> makes from the rows (scratch files in dir); empty on
// failure.
std::string TrainSvm(const std::string& dir, const SvmRows& rows, const std::string& options = "-t 0");
// svm-predict -b 1 on the rows: the model's labels, then per row its probabilities in that order.
struct SvmPrediction {
  std::vector<int> labels;
  std::vector<std::vector<double>> probs;
};
// The output file of svm-predict -b 1.
SvmPrediction ReadSvmPredictions(const std::string& path);
SvmPrediction PredictSvm(const std::string& dir, const std::string& model_path, const SvmRows& rows);

// Synthetic prosody of n units, label 0 first: stressed units (label 1) have the larger
// duration, energy and F0 of their own inputs. word: the word scorer's 27 inputs (previous, this
// and next syllable), else the sentence scorer's 20 (previous, this, next per value, two pauses).
SvmRows StressTrainingRows(bool word, int n, unsigned seed);

struct StressSpec {
  bool word = true;           // the word scorer ("use_wrd" 1), else the sentence scorer
  std::vector<std::string> phones;  // of the duration table
  float phone_frames = 10;    // mean duration of every phone
  bool syllable = false;      // the word evaluator's "syllable" section too
};
struct PostExtra {
  std::string section;  // keys for inside the "post" section
  Items items;          // archive items they name
};
// "use_stress=1;stress={...};" (and "use_syllable=1;syllable={...};") with the model trained in
// dir; an empty section when svm-train fails.
PostExtra StressResources(const std::string& dir, const StressSpec& spec);

}  // namespace native_resources
