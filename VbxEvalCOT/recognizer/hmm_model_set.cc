/*
 * Loads a binary set of hidden Markov models, finds models by triphone name and scores feature
 * rows against states. Load reads the whole file into memory, and Parse checks it and fills
 * transitions, states and model records in file order, leaving the set empty on failure.
 * FindClosestHmm compares names by the context parts Parse prepared, using the phone table.
 * ComputeState adds its result to the cache and to the frame's maximum, sum and count, so
 * ResetFrame has to run between feature rows.
 */
#include "VbxEvalCOT/recognizer/hmm_model_set.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/path/path.h"

namespace recognizer {

// Must stay sorted by name, because FindPhoneIndex searches it by halving.
const PhoneInfo kPhones[kPhoneCount] = {
    {"aa", 1, 17, 30}, {"ae", 1, 16, 30}, {"ah", 1, 17, 30}, {"ao", 1, 12, 34}, {"aw", 1, 15, 30},
    {"ax", 1, 10, 31}, {"ay", 1, 11, 30}, {"b", 0, 3, 3},    {"ch", 0, 9, 9},   {"d", 0, 2, 2},
    {"dh", 0, 8, 8},   {"ea", 1, 10, 32}, {"eh", 1, 16, 32}, {"er", 1, 10, 31}, {"ey", 1, 13, 32},
    {"f", 0, 7, 7},    {"g", 0, 4, 4},    {"hh", 0, 36, 36}, {"ia", 1, 10, 33}, {"ih", 1, 11, 33},
    {"iy", 1, 11, 33}, {"jh", 0, 9, 9},   {"k", 0, 4, 4},    {"l", 0, 18, 18},  {"m", 0, 5, 5},
    {"n", 0, 5, 5},    {"ng", 0, 5, 5},   {"oh", 1, 12, 34}, {"ow", 1, 15, 31}, {"oy", 1, 13, 34},
    {"p", 0, 3, 3},    {"r", 0, 18, 18},  {"s", 0, 6, 6},    {"sh", 0, 9, 9},   {"sil", 0, 36, 36},
    {"t", 0, 2, 2},    {"th", 0, 8, 8},   {"ua", 1, 10, 35}, {"uh", 1, 14, 35}, {"uw", 1, 14, 35},
    {"v", 0, 7, 7},    {"w", 0, 7, 7},    {"y", 0, 11, 33},  {"z", 0, 6, 6},    {"zh", 0, 9, 9},
};

double LogAdd(double x, double y) {
  // Computes log(e^x + e^y) with the larger value factored out, so the exponent is at most 0 and
  // cannot overflow. Two equal values a give a + 0.693.
  const double a = std::max(x, y);
  const double b = std::min(x, y);
  // With the values this far apart the smaller one is ignored, and a larger one below -5e9 is set
  // to kLogZero.
  if (b - a < kLogAddCutOff) return a < -5e9 ? kLogZero : a;
  return a + std::log(1.0 + std::exp(b - a));
}

int FindPhoneIndex(std::string_view phone) {
  int low = 0, high = kPhoneCount;
  // The middle of the 45 entries; later probes halve the range from low up to, but not including,
  // high. An empty name ends at -1, which marks a missing context.
  int probe = 22;
  while (low < high) {
    const int cmp = phone.compare(kPhones[probe].name);
    if (cmp == 0) return probe;
    if (cmp < 0) {
      high = probe;
    } else {
      low = probe + 1;
    }
    probe = (low + high) / 2;
  }
  return -1;
}

std::string GetLeftContext(std::string_view q) {
  // Model names carry their double quotes, so the search starts behind the opening one: "k-ae+t"
  // in quotes gives k.
  const size_t dash = q.find('-', 1);
  if (q.empty() || dash == std::string_view::npos) return {};
  return std::string(q.substr(1, dash - 1));
}

std::string GetRightContext(std::string_view q) {
  const size_t plus = q.find('+', 1);
  if (q.empty() || plus == std::string_view::npos || plus + 1 >= q.size()) return {};
  // The length leaves out the closing quote.
  return std::string(q.substr(plus + 1, q.size() - 1 - (plus + 1)));
}

std::string GetTriphoneCenter(std::string_view q) {
  if (q.size() < 2) return {};
  const size_t dash = q.find('-', 1);
  // Without a dash the centre begins behind the opening quote, and without a plus it ends before
  // the closing one, so a quoted "sil" gives sil.
  const size_t begin = dash == std::string_view::npos ? 1 : dash + 1;
  size_t end = q.find('+', 1);
  if (end == std::string_view::npos || end < begin) end = q.size() - 1;
  return begin < end ? std::string(q.substr(begin, end - begin)) : std::string();
}

void HmmModelSet::Clear() {
  transitions_.clear();
  states_.clear();
  models_.clear();
  parts_.clear();
  cache_.clear();
  touched_.clear();
  has_names_ = false;
  sil_ = sp_ = bghmm_ = -1;
  frame_max_ = kLogZero;
  frame_sum_ = 0;
  frame_count_ = 0;
}

bool HmmModelSet::Load(const std::string& file, const LoadOptions& options) {
  // A failed load therefore leaves an empty set, not the former models.
  Clear();
  std::FILE* f = std::fopen(path::ToFs(file).c_str(), "rb");
  if (f == nullptr) return false;
  std::vector<uint8_t> image;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
      image.resize(size_t(size));
      // A short read empties the image, and Parse then fails on the missing counts.
      if (std::fread(image.data(), 1, image.size(), f) != image.size()) image.clear();
    }
  }
  std::fclose(f);
  return Parse(image, options);
}

namespace {

// Little-endian reader over a file image that refuses to read past its end.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& image) : image_(image) {}
  size_t offset() const { return offset_; }
  size_t left() const { return image_.size() - offset_; }
  bool Skip(size_t n) {
    // Compared with what is left, since offset_ + n could wrap around. As offset_ stays within the
    // image, left() cannot wrap either.
    if (n > left()) return false;
    offset_ += n;
    return true;
  }
  bool Int(int32_t* v) { return Bytes(v, 4); }
  bool Float(float* v) { return Bytes(v, 4); }
  bool Floats(float* v, size_t n) { return Bytes(v, 4 * n); }
  bool Bytes(void* out, size_t n) {
    if (n > left()) return false;
    // Copies the bytes as they lie, which handles unaligned values but needs a little-endian host.
    if (n) std::memcpy(out, image_.data() + offset_, n);
    offset_ += n;
    return true;
  }

 private:
  const std::vector<uint8_t>& image_;
  size_t offset_ = 0;
};


// The state's mixtures laid out for GroupSums.
void LayLanes(HmmState* s) {
  // Only full groups are laid out; ComputeState takes the remaining mixtures one at a time from
  // means and variances.
  const int groups = s->mixtures / kMixtureLanes;
  s->lanes.assign(size_t(groups) * 2 * kFeatureDim * kMixtureLanes, 0.0f);
  for (int m = 0; m < groups * kMixtureLanes; ++m) {
    // Within a group, a feature has one mean per lane followed by one variance per lane, so g
    // steps by kMixtureLanes from a mean to its variance.
    float* g = s->lanes.data() + size_t(m / kMixtureLanes) * 2 * kFeatureDim * kMixtureLanes + m % kMixtureLanes;
    for (int d = 0; d < kFeatureDim; ++d) {
      g[size_t(2 * d) * kMixtureLanes] = s->means[size_t(m) * kFeatureDim + d];
      g[size_t(2 * d + 1) * kMixtureLanes] = s->variances[size_t(m) * kFeatureDim + d];
    }
  }
}

// Each lane's sum of diff^2 / var over the features, in the order of one mixture alone.
void GroupSums(const float* group, const float* x, float* out) {
  float sum[kMixtureLanes] = {};
  for (int d = 0; d < kFeatureDim; ++d, group += 2 * kMixtureLanes) {
    const float xd = x[d];
    for (int l = 0; l < kMixtureLanes; ++l) {
      const float diff = xd - group[l];
      sum[l] += diff * diff / group[kMixtureLanes + l];
    }
  }
  for (int l = 0; l < kMixtureLanes; ++l) out[l] = sum[l];
}

}  // namespace

bool HmmModelSet::Parse(const std::vector<uint8_t>& image, const LoadOptions& options) {
  Clear();
  Reader in(image);
  int32_t model_count = 0, state_count = 0, transition_count = 0;
  if (!in.Int(&model_count) || !in.Int(&state_count) || !in.Int(&transition_count)) return false;
  if (options.require_standard_counts &&
      (model_count != kModelCount || state_count != kStateCount || transition_count != kTransitionCount)) {
    return false;
  }
  // Negative counts must go before the casts to size_t below, which would turn them into huge
  // sizes.
  if (model_count < 0 || state_count < 0 || transition_count < 0) return false;
  // A record is 20 skipped bytes and 25 floats, 120 bytes. Checking before the resize keeps a
  // damaged count from causing a large allocation.
  if (size_t(transition_count) * 120 > in.left()) return false;

  transitions_.resize(size_t(transition_count) * 25);
  for (int32_t m = 0; m < transition_count; ++m) {
    float p[25];
    if (!in.Skip(20) || !in.Floats(p, 25)) return Clear(), false;
    // A probability of 0 has no logarithm and becomes kLogZero.
    for (int i = 0; i < 25; ++i) transitions_[size_t(m) * 25 + i] = p[i] > 0 ? std::log(p[i]) : float(kLogZero);
  }

  if (size_t(state_count) * 24 > in.left()) return Clear(), false;
  states_.resize(size_t(state_count));
  for (HmmState& s : states_) {
    int32_t mixtures = 0;
    // One mixture takes a weight, a constant and 39 mean and variance pairs: 80 floats, 320 bytes.
    // With that checked here, the unchecked reads below cannot run short.
    if (!in.Skip(20) || !in.Int(&mixtures) || mixtures < 0 || size_t(mixtures) * 320 > in.left()) {
      return Clear(), false;
    }
    s.mixtures = mixtures;
    s.weights.resize(size_t(mixtures));
    s.gconsts.resize(size_t(mixtures));
    s.means.resize(size_t(mixtures) * kFeatureDim);
    s.variances.resize(size_t(mixtures) * kFeatureDim);
    in.Floats(s.weights.data(), size_t(mixtures));
    in.Floats(s.gconsts.data(), size_t(mixtures));
    for (int m = 0; m < mixtures; ++m) {
      for (int d = 0; d < kFeatureDim; ++d) {
        // The file alternates mean and variance, while memory keeps them in separate arrays.
        in.Float(&s.means[size_t(m) * kFeatureDim + d]);
        in.Float(&s.variances[size_t(m) * kFeatureDim + d]);
      }
    }
    s.log_weights.resize(size_t(mixtures));
    for (int m = 0; m < mixtures; ++m) {
      s.log_weights[m] = s.weights[m] < 0.00001f ? -12.0f : std::log(s.weights[m]);
    }
    LayLanes(&s);
  }

  // The model records carry names unless the file has exactly the size of the form without
  // names (16-byte records and three special indices).
  const size_t nameless_size = in.offset() + size_t(model_count) * 16 + 12;
  // Twenty bytes of name and 16 of indices. This form may have trailing bytes, whereas the
  // nameless one must match exactly.
  const size_t named_size = in.offset() + size_t(model_count) * 36;
  if (image.size() == nameless_size) {
    has_names_ = false;
  } else if (image.size() >= named_size) {
    has_names_ = true;
  } else {
    return Clear(), false;
  }

  models_.resize(size_t(model_count));
  for (HmmModel& m : models_) {
    if (has_names_) {
      char name[20];
      in.Bytes(name, 20);
      // At most 19 bytes are taken, so a field without a terminator is not read past its end.
      m.name.assign(name, strnlen(name, 19));
    }
    int32_t fields[4];
    in.Bytes(fields, 16);
    for (int i = 0; i < 3; ++i) {
      // Indices are checked at load time because ComputeState uses a state index without a range
      // test.
      if (fields[i] < 0 || fields[i] >= state_count) return Clear(), false;
      m.states[i] = fields[i];
    }
    if (fields[3] < 0 || fields[3] >= transition_count) return Clear(), false;
    m.transition = fields[3];
  }

  if (!has_names_) {
    int32_t special[3];
    in.Bytes(special, 12);
    for (int32_t v : special) {
      if (v < 0 || v >= model_count) return Clear(), false;
    }
    sil_ = special[0];
    sp_ = special[1];
    bghmm_ = special[2];
  } else {
    for (int i = 0; i < model_count; ++i) {
      const std::string& n = models_[i].name;
      if (n == "\"sil\"") sil_ = i;
      if (n == "\"sp\"") sp_ = i;
      if (n == "\"bghmm\"") bghmm_ = i;
    }
    // The recogniser cannot run without silence and short pause.
    if (sil_ < 0 || sp_ < 0) return Clear(), false;
    // A set without a background model uses silence in its place.
    if (bghmm_ < 0) bghmm_ = sil_;
    parts_.resize(models_.size());
    for (int i = 0; i < model_count; ++i) {
      // Prepared once, so that FindClosestHmm need not cut up the model names on every search.
      NameParts& p = parts_[i];
      p.left = GetLeftContext(models_[i].name);
      p.centre = GetTriphoneCenter(models_[i].name);
      p.right = GetRightContext(models_[i].name);
      p.left_phone = FindPhoneIndex(p.left);
      p.right_phone = FindPhoneIndex(p.right);
    }
  }
  for (HmmModel& m : models_) {
    const std::string centre = GetTriphoneCenter(m.name);
    // A test on the letters of the centre, separate from the vowel mark in kPhones. Nameless
    // models have an empty centre and get false.
    m.vowel = centre.find_first_of("aeiou") != std::string::npos;
  }
  cache_.assign(states_.size(), 0.0);
  touched_.reserve(states_.size());
  return true;
}

void HmmModelSet::ResetFrame() {
  // Only the states scored since the last reset are cleared, so the cost follows their number and
  // not the size of the set.
  for (int s : touched_) cache_[s] = 0.0;
  touched_.clear();
  frame_max_ = kLogZero;
  frame_sum_ = 0;
  frame_count_ = 0;
}

double HmmModelSet::ComputeState(const float* x, int s) {
  const HmmState& st = states_[s];
  double result = kLogZero;
  float sums[kMixtureLanes];
  // The number of mixtures covered by full groups, as lanes holds 2 * 39 floats for each of them.
  const int grouped = int(st.lanes.size() / (2 * kFeatureDim));
  for (int m = 0; m < st.mixtures; ++m) {
    // The group's sums are refreshed before the skip below. Otherwise a negligible first mixture
    // would leave the previous group's sums for the rest of its own.
    if (m < grouped && m % kMixtureLanes == 0)
      GroupSums(st.lanes.data() + size_t(m / kMixtureLanes) * 2 * kFeatureDim * kMixtureLanes, x, sums);
    if (st.weights[m] < 0.00001f || !(st.log_weights[m] > -11.5f)) continue;
    float sum = 0.0f;
    if (m < grouped) {
      sum = sums[m % kMixtureLanes];
    } else {
      const float* mean = st.means.data() + size_t(m) * kFeatureDim;
      const float* var = st.variances.data() + size_t(m) * kFeatureDim;
      for (int d = 0; d < kFeatureDim; ++d) {
        const float diff = x[d] - mean[d];
        sum += diff * diff / var[d];
      }
    }
    // The logarithm of a weighted Gaussian with independent features; gconsts holds the part that
    // does not depend on x.
    const double density = double(st.log_weights[m]) - 0.5 * double(st.gconsts[m] + sum);
    result = LogAdd(result, density);
  }
  // The cache is written but not consulted here, so a second call for the same state in one frame
  // enters the sum and count twice.
  cache_[s] = result;
  touched_.push_back(s);
  ++frame_count_;
  frame_sum_ += result;
  if (result > frame_max_) frame_max_ = result;
  return result;
}

int HmmModelSet::FindClosestHmm(std::string_view triphone) const {
  if (!has_names_) return -1;
  const std::string quoted = "\"" + std::string(triphone) + "\"";
  const std::string left = GetLeftContext(quoted);
  const std::string centre = GetTriphoneCenter(quoted);
  const std::string right = GetRightContext(quoted);
  const int left_phone = FindPhoneIndex(left);
  const int right_phone = FindPhoneIndex(right);
  int best = -1;
  int best_distance = 0;
  for (int i = 0; i < model_count(); ++i) {
    if (models_[i].name == quoted) return i;
    const NameParts& p = parts_[i];
    int distance = 0;
    if (p.centre != centre) {
      // Contexts add at most 31 a side, 62 together, so a model with another centre wins only if
      // no model has the wanted one.
      distance = 10000;
    } else {
      if (p.left != left) {
        // A context missing on one side costs 1, two different ones 11, another class 21, and a
        // vowel against a consonant 10 more. For "k-ae+t", "g-ae+d" costs 11 + 11 = 22 and
        // "s-ae+t" 21, so the latter is closer.
        distance = 1;
        if (!p.left.empty() && !left.empty()) {
          distance = 11;
          if (p.left_phone >= 0 && left_phone >= 0) {
            if (kPhones[p.left_phone].left_class != kPhones[left_phone].left_class) distance = 21;
            if (kPhones[p.left_phone].vowel != kPhones[left_phone].vowel) distance += 10;
          }
        }
      }
      if (p.right != right) {
        distance += 1;
        if (!p.right.empty() && !right.empty()) {
          distance += 10;
          if (p.right_phone >= 0 && right_phone >= 0) {
            if (kPhones[p.right_phone].right_class != kPhones[right_phone].right_class) distance += 10;
            if (kPhones[p.right_phone].vowel != kPhones[right_phone].vowel) distance += 10;
          }
        }
      }
    }
    // The strict comparison keeps the lowest index among equals. With names present, -1 remains
    // only for a set without models.
    if (best < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace recognizer
