#include "testing/native_resources/net_resources.h"

#include <cstdio>
#include <set>

namespace native_resources {

namespace {

std::string Numbers(const float* v, size_t n) {
  std::string out;
  char b[32];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%s%.9g", i ? " " : "", static_cast<double>(v[i]));
    out += b;
  }
  return out;
}

std::string Vector(const std::string& tag, const std::vector<float>& v) {
  const std::string n = std::to_string(v.size());
  return "<" + tag + "> 1 " + n + " v " + n + "\n" + Numbers(v.data(), v.size()) + "\n";
}

// "<biasedlinearity>" with its rows, bias vector and activation.
std::string Linearity(const FlatLayer& l) {
  const std::string r = std::to_string(l.outputs), c = std::to_string(l.inputs);
  std::string out = "<biasedlinearity> " + r + " " + c + " m " + r + " " + c + "\n";
  for (int j = 0; j < l.outputs; ++j) out += Numbers(l.weights.data() + size_t(j) * size_t(l.inputs), size_t(l.inputs)) + "\n";
  out += "v " + r + "\n" + Numbers(l.bias.data(), l.bias.size()) + "\n";
  return out + "\n<" + l.activation + "> " + r + " " + r + "\n";
}

}  // namespace

std::string FlatTextModel(const std::vector<FlatLayer>& layers) {
  std::string out;
  for (const FlatLayer& l : layers) out += Linearity(l);
  return out;
}

std::string RnnTextModel(const std::vector<FlatLayer>& layers) {
  if (layers.empty()) return "";
  std::string out = std::to_string(layers.front().inputs) + " " + std::to_string(layers.back().outputs) + "\n";
  for (const FlatLayer& l : layers) out += "0 " + Linearity(l) + "<end>\n";
  return out;
}

std::string FlatTransform(const std::vector<float>& bias, const std::vector<float>& window) {
  return Vector("bias", bias) + Vector("window", window);
}

std::string StateTable(const std::vector<StateEntry>& entries) {
  std::string out;
  char b[32];
  for (const StateEntry& e : entries) {
    std::snprintf(b, sizeof b, " %.9g ", static_cast<double>(e.value));
    out += e.name + b + std::to_string(e.element) + "\n";
  }
  return out;
}

MmfSpec WithNamedStates(MmfSpec spec) {
  for (HmmModel& m : spec.models)
    for (size_t k = 0; k < m.states.size(); ++k)
      if (m.states[k].shared.empty()) m.states[k].shared = m.name + "_s" + std::to_string(k + 2);
  return spec;
}

StateNet GaussianStateNet(const MmfSpec& spec) {
  StateNet net;
  net.layer.inputs = spec.vec_size;
  std::set<std::string> seen;
  for (const HmmModel& m : spec.models)
    for (const HmmState& st : m.states) {
      if (st.shared.empty() || st.mix.empty() || !seen.insert(st.shared).second) continue;
      const HmmGaussian& g = st.mix[0];
      float b = 0;
      for (int d = 0; d < spec.vec_size; ++d) {
        net.layer.weights.push_back(g.mean[size_t(d)] / g.variance[size_t(d)]);
        b -= g.mean[size_t(d)] * g.mean[size_t(d)] / (2 * g.variance[size_t(d)]);
      }
      net.layer.bias.push_back(b);
      net.states.push_back({st.shared, 0, net.layer.outputs++});
    }
  return net;
}

}  // namespace native_resources
