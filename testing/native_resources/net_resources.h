// Network resources of the offline evaluator's tests: flat models in the text float form, the
// "<bias>"/"<window>" input transform and network-output state tables, and a one-layer network
// that scores a model set's states as its Gaussians rank them.
#pragma once

#include <string>
#include <vector>

#include "testing/native_resources/native_resources.h"

namespace native_resources {

struct FlatLayer {
  int inputs = 0, outputs = 0;
  std::vector<float> weights;  // outputs x inputs, row by row
  std::vector<float> bias;     // outputs
  std::string activation = "softmax";
};
// The text float form, a layer's rows its outputs (the loader's "use_transpose=1").
std::string FlatTextModel(const std::vector<FlatLayer>& layers);
// The binary fixed-point form of the "use_fix_int", "use_fix_short", "use_fix_char" or
// "use_fix_common" loader: types[i] is layer i's number type (1 int32, 2 int16, 3 int8; the char
// loader takes 2 then 3). Weights are quantised at 2^P, halves away from zero: P = 10 for int32 and
// int16 (bias at 2^(P+11)), for int8 the largest P keeping every |w| 2^P within 127 (bias at
// 2^(P+4)). A layer with an empty bias is written without one. common: each layer's type precedes it.
std::string FlatFixedModel(const std::vector<FlatLayer>& layers, const std::vector<int>& types, bool common);
// The recurrent network's text float form with biased linearities only: the input and output
// sizes, then per layer its kind (0), the layer as above and "<end>".
std::string RnnTextModel(const std::vector<FlatLayer>& layers);
// The input transform: (x + bias) x window, element by element.
std::string FlatTransform(const std::vector<float>& bias, const std::vector<float>& window);

struct StateEntry {
  std::string name;
  float value = 0;  // the table's number (the score's bias is its negation)
  int element = 0;  // 0-based network output
};
// Text state table: name, value, element a line.
std::string StateTable(const std::vector<StateEntry>& entries);

// Every emitting state named "<model>_s<k>" (k from 2) where it has no name.
MmfSpec WithNamedStates(MmfSpec spec);
// For a set of named single-Gaussian states sharing one diagonal variance v: one softmax layer of
// W = mean / v and b = -sum(mean^2 / 2v), an output per distinct state in order of appearance,
// and the state table binding each state to its output. standardised: the transform takes the
// inputs to z = (x - mu) / sqrt(v), mu the states' mean mean, and the layer is W = (mean - mu) /
// sqrt(v), b = -|W|^2 / 2, which ranks the states alike with values small enough for fixed point.
struct StateNet {
  FlatLayer layer;
  std::vector<StateEntry> states;
  std::vector<float> trans_bias, trans_window;  // the input transform (identity unless standardised)
};
StateNet GaussianStateNet(const MmfSpec& spec, bool standardised = false);

}  // namespace native_resources
