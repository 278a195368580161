#include "testing/native_resources/net_resources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

namespace {

template <typename T>
void Put(std::string& out, T v) {
  // Little-endian, as the loaders read.
  for (size_t i = 0; i < sizeof v; ++i) out += static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xff);
}
void PutFloat(std::string& out, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  Put(out, u);
}
int64_t Quantise(float v, int p, int64_t lo, int64_t hi) {
  return std::clamp<int64_t>(static_cast<int64_t>(std::round(std::ldexp(static_cast<double>(v), p))), lo, hi);
}

}  // namespace

std::string FlatFixedModel(const std::vector<FlatLayer>& layers, const std::vector<int>& types, bool common) {
  std::string out;
  Put(out, static_cast<int32_t>(layers.size()));
  for (size_t i = 0; i < layers.size(); ++i) {
    const FlatLayer& l = layers[i];
    const int t = i < types.size() ? types[i] : 2;
    int p = 10;
    if (t == 3) {
      float m = 0;
      for (float w : l.weights) m = std::max(m, std::fabs(w));
      p = m > 0 ? static_cast<int>(std::floor(std::log2(127.0 / m))) : 0;
    }
    if (common) Put(out, static_cast<int32_t>(t));
    PutFloat(out, static_cast<float>(p));
    Put(out, static_cast<int32_t>(l.outputs));
    Put(out, static_cast<int32_t>(l.inputs));
    for (float w : l.weights) {
      if (t == 1) Put(out, static_cast<int32_t>(Quantise(w, p, INT32_MIN, INT32_MAX)));
      else if (t == 2) Put(out, static_cast<int16_t>(Quantise(w, p, -32768, 32767)));
      else Put(out, static_cast<int8_t>(Quantise(w, p, -127, 127)));
    }
    out += static_cast<char>(l.bias.empty() ? 0 : 1);
    for (float b : l.bias) Put(out, static_cast<int32_t>(Quantise(b, p + (t == 3 ? 4 : 11), INT32_MIN, INT32_MAX)));
    const std::string tag = "<" + l.activation + ">";
    Put(out, static_cast<int32_t>(tag.size()));
    out += tag;
  }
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

StateNet GaussianStateNet(const MmfSpec& spec, bool standardised) {
  StateNet net;
  const size_t dim = size_t(spec.vec_size);
  net.layer.inputs = spec.vec_size;
  std::set<std::string> seen;
  std::vector<const HmmGaussian*> gaussians;
  for (const HmmModel& m : spec.models)
    for (const HmmState& st : m.states) {
      if (st.shared.empty() || st.mix.empty() || !seen.insert(st.shared).second) continue;
      gaussians.push_back(&st.mix[0]);
      net.states.push_back({st.shared, 0, net.layer.outputs++});
    }
  net.trans_bias.assign(dim, 0);
  net.trans_window.assign(dim, 1);
  if (standardised && !gaussians.empty()) {
    for (const HmmGaussian* g : gaussians)
      for (size_t d = 0; d < dim; ++d) net.trans_bias[d] -= g->mean[d] / float(gaussians.size());
    for (size_t d = 0; d < dim; ++d) net.trans_window[d] = 1 / std::sqrt(gaussians[0]->variance[d]);
  }
  for (const HmmGaussian* g : gaussians) {
    float b = 0;
    for (size_t d = 0; d < dim; ++d) {
      // In the transformed inputs every Gaussian has the unit variance.
      const float v = standardised ? 1 : g->variance[d];
      const float m = standardised ? (g->mean[d] + net.trans_bias[d]) * net.trans_window[d] : g->mean[d];
      net.layer.weights.push_back(m / v);
      b -= m * m / (2 * v);
    }
    net.layer.bias.push_back(b);
  }
  return net;
}

}  // namespace native_resources
