/*
 * Turns in-memory descriptions into the bytes of archives, configuration files, number tables and
 * HMM sets, and makes the HMM sets themselves. WriteResourceSet puts a folder on disk; the other
 * public functions return strings or specs. MmfImage walks an MmfSpec and sends each token to
 * MmfWriter, which alone knows whether the form is text or binary. A list of macros already
 * written passes between MmfImage and WriteStateBody, so that a shared part is defined once and
 * referred to afterwards.
 */
#include "testing/native_resources/native_resources.h"

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "testing/fixtures/files.h"
#include "wtk_rbin_scramble.h"

namespace native_resources {
namespace {

// XOR with a constant byte keeps the length, and applying it twice restores the text.
std::string Scrambled(const std::string& plain) {
  std::string out = plain;
  for (char& c : out) c = static_cast<char>(c ^ WTK_RBIN_SCRAMBLE);
  return out;
}

// Ten bytes of decimal text padded with zero bytes: 42 becomes "42" and eight zeros. Values must
// have at most ten digits, since resize would cut longer ones.
std::string Field(size_t v) {
  std::string text = std::to_string(v);
  text.resize(10, '\0');
  return text;
}

// Low byte first: 300 becomes 2C 01 00 00.
std::string U32(uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}

}  // namespace

// The count and lengths stay plain so that a reader can step through the items; names and contents
// are scrambled. Items keep their order.
std::string RbinImage(const Items& items) {
  std::string out = Field(items.size());
  for (const auto& [name, data] : items) out += Field(name.size()) + Scrambled(name) + Field(data.size()) + Scrambled(data);
  return out;
}

std::string Rbin2Image(const Items& items) {
  // The bodies follow the complete index, so its size must be known first: 4 bytes for the count,
  // then per item the name and three 4-byte numbers. One item named "ab" puts the first body at 4
  // + 2 + 12 = 18.
  size_t offset = 4;
  for (const auto& item : items) offset += item.first.size() + 12;
  std::string index = U32(static_cast<uint32_t>(items.size())), data;
  for (const auto& [name, body] : items) {
    // The offset uses data.size() before the body is appended, which makes it the body's first
    // byte.
    index += U32(static_cast<uint32_t>(name.size())) + Scrambled(name) + U32(static_cast<uint32_t>(offset + data.size())) +
             U32(static_cast<uint32_t>(body.size()));
    // A body is scrambled when its name ends in "r", while names are scrambled regardless. The
    // length does not change, so the index stays valid.
    data += !name.empty() && name.back() == 'r' ? Scrambled(body) : body;
  }
  return index + data;
}

// Writes the local cfg, then the archive, then the common archive, and returns their paths. The
// paths are filled in even for archives that the spec switches off.
ResourceFolder WriteResourceSet(const std::string& root, const ResourceSpec& spec) {
  ResourceFolder f;
  f.dir = root + "/bin/" + spec.name;
  f.cfg = f.dir + "/cfg";
  f.bin = f.dir + "/res.bin";
  f.common = root + "/db/common.bin";
  std::filesystem::create_directories(f.dir);
  std::filesystem::create_directories(root + "/db");
  // "${pwd}" is written literally for the configuration reader to replace. The relative path to
  // the common archive climbs two levels, so spec.name has to be a single folder name.
  std::string local = "bin_fn=${pwd}/res.bin;\n";
  if (spec.common) local += "bin_fn_common=${pwd}/../../db/common.bin;\n";
  if (!spec.eval_type.empty()) local += "eval_type=" + spec.eval_type + ";\n";
  for (const auto& [key, value] : spec.local_keys) local += key + "=" + value + ";\n";
  vbx_fixtures::WriteFile(f.cfg, local);
  Items items;
  // An empty main_cfg gives an empty "./cfg" item and also drops the parts and front texts.
  if (spec.cfg_item) items.emplace_back("./cfg", spec.main_cfg.empty() ? spec.main_cfg : spec.parts_cfg + spec.front_cfg + spec.main_cfg);
  items.insert(items.end(), spec.items.begin(), spec.items.end());
  if (spec.archive) vbx_fixtures::WriteFile(f.bin, RbinImage(items));
  if (spec.common) {
    // A copy, so the hook can change the items without touching the caller's spec. By then the cfg
    // and any res.bin are already written.
    Items common = spec.common_items;
    if (spec.common_hook) spec.common_hook(f, common);
    vbx_fixtures::WriteFile(f.common, RbinImage(common));
  }
  return f;
}

namespace {

// The range is clipped to the values present, so a short vector gives fewer numbers but still ends
// its line.
std::string Numbers(const std::vector<float>& values, size_t from, size_t count) {
  std::string out;
  char buf[32];
  for (size_t i = from; i < from + count && i < values.size(); ++i) {
    snprintf(buf, sizeof buf, "%s%.9g", i == from ? "" : " ", static_cast<double>(values[i]));
    out += buf;
  }
  return out + "\n";
}

std::string Tagged(const char* tag, const std::vector<float>& values) {
  return std::string(tag) + " " + std::to_string(values.size()) + "\n" + Numbers(values, 0, values.size());
}

}  // namespace

std::string MeanText(const std::vector<float>& mean) { return Tagged("<MEAN>", mean); }

std::string VarScaleText(const std::vector<float>& target) { return Tagged("<VARSCALE>", target); }

std::string XformText(int rows, int cols, const std::vector<float>& values) {
  std::string out = "<XFORM> " + std::to_string(rows) + " " + std::to_string(cols) + "\n";
  // Values are stored row by row: with 3 columns the second row starts at index 3.
  for (int r = 0; r < rows; ++r) out += Numbers(values, static_cast<size_t>(r) * cols, static_cast<size_t>(cols));
  return out;
}

// Missing values become 0 and surplus ones are ignored, so the body always matches the head.
// Floats go out as their bit patterns, low byte first: 1.0 is 00 00 80 3F.
std::string MatrixBinary(int rows, int cols, const std::vector<float>& values) {
  std::string out = U32(static_cast<uint32_t>(rows)) + U32(static_cast<uint32_t>(cols));
  for (size_t i = 0; i < static_cast<size_t>(rows) * cols; ++i) {
    uint32_t bits = 0;
    float v = i < values.size() ? values[i] : 0.0f;
    memcpy(&bits, &v, 4);
    out += U32(bits);
  }
  return out;
}

}  // namespace native_resources

namespace native_resources {
namespace {

// Collects one HMM file in the chosen form. Macro headers and free text look the same in every
// form, while keys, integers and floats differ between text and binary.
class MmfWriter {
 public:
  explicit MmfWriter(MmfForm form) : form_(form) {}
  void Text(const std::string& t) { out_ += t; }
  void NewLine() {
    if (form_ == MmfForm::kText) out_ += "\n";
  }
  void Macro(char type, const std::string& name) { out_ += std::string("~") + type + " \"" + name + "\"\n"; }
  // Text form writes "<NAME>", binary a colon and one code byte. The two arguments must name the
  // same key, because a given form uses one of them and ignores the other.
  void Key(const char* name, int code) {
    if (form_ == MmfForm::kText)
      out_ += std::string("<") + name + ">";
    else
      out_ += std::string(":") + static_cast<char>(code);
  }
  void Short(int v) {
    if (form_ == MmfForm::kText) {
      out_ += " " + std::to_string(v);
      return;
    }
    uint16_t u = static_cast<uint16_t>(v);
    Bytes(&u, 2);
  }
  // No count is written here. A reader learns the length from an earlier number, which Vector
  // writes just before the values.
  void Floats(const std::vector<float>& v) {
    for (float f : v) {
      if (form_ == MmfForm::kText) {
        char buf[32];
        snprintf(buf, sizeof buf, " %.9g", static_cast<double>(f));
        out_ += buf;
      } else {
        Bytes(&f, 4);
      }
    }
    if (form_ == MmfForm::kText) out_ += "\n";
  }
  // "<KEY> n" and the values.
  void Vector(const char* key, int code, const std::vector<float>& v) {
    Key(key, code);
    Short(static_cast<int>(v.size()));
    Floats(v);
  }
  // A reference to the macro when name is set, else the vector itself.
  void VectorOrRef(char type, const std::string& name, const char* key, int code, const std::vector<float>& v) {
    if (name.empty())
      Vector(key, code, v);
    else
      Macro(type, name);
  }
  // Moves the text out, so this must be the last call on a writer.
  std::string Take() { return std::move(out_); }

 private:
  // Reverses the whole run for big-endian output, so it must be called once per number and never
  // on an array.
  void Bytes(const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    std::string b(c, n);  // host order is little-endian
    if (form_ == MmfForm::kBinaryBigEndian) std::reverse(b.begin(), b.end());
    out_ += b;
  }
  MmfForm form_;
  std::string out_;
};

// The constant part of a diagonal Gaussian's log density, n ln(2 pi) plus the sum of the log
// variances. Two variances of 1 give about 3.676. Variances must be above zero.
float Gconst(const std::vector<float>& variance) {
  double g = variance.size() * std::log(2 * M_PI);
  for (float v : variance) g += std::log(static_cast<double>(v));
  return static_cast<float>(g);
}

// Only the spec's first Gaussian refers to the shared mean and variance macros, whose values were
// taken from it. The others write their own vectors.
void WriteGaussian(MmfWriter& w, const HmmGaussian& g, const MmfSpec& spec, bool first) {
  w.VectorOrRef('u', first ? spec.shared_mean : "", "MEAN", 20, g.mean);
  w.VectorOrRef('v', first ? spec.shared_variance : "", "VARIANCE", 21, g.variance);
  w.Key("GCONST", 24);
  w.Floats({Gconst(g.variance)});
}

void WriteStateBody(MmfWriter& w, const HmmState& s, const MmfSpec& spec, const HmmGaussian* first_gauss,
                    std::vector<std::string>& written) {
  w.Key("NUMMIXES", 3);
  w.Short(static_cast<int>(s.mix.size()));
  w.NewLine();
  for (size_t k = 0; k < s.mix.size(); ++k) {
    // A reference and not a copy, because the first Gaussian is recognised below by its address.
    const HmmGaussian& g = s.mix[k];
    w.Key("MIXTURE", 17);
    // Mixtures are numbered from 1 in the file.
    w.Short(static_cast<int>(k + 1));
    w.Floats({g.weight});
    if (!g.shared.empty() && std::find(written.begin(), written.end(), "m" + g.shared) != written.end())
      w.Macro('m', g.shared);
    else
      WriteGaussian(w, g, spec, &g == first_gauss);
  }
}

void WriteTransp(MmfWriter& w, const std::vector<std::vector<float>>& t) {
  w.Key("TRANSP", 27);
  w.Short(static_cast<int>(t.size()));
  w.NewLine();
  for (const auto& row : t) w.Floats(row);
}

}  // namespace

// Writes the global options, then the shared macros from the smallest part to the largest, then
// the models. That order matters because a macro must be defined before anything refers to it.
std::string MmfImage(const MmfSpec& spec, MmfForm form) {
  MmfWriter w(form);
  std::vector<std::string> written;  // type letter + name of the macros written
  // True the first time a non-empty name is seen for a type, and it records the name at once. The
  // type letter is part of the record, so a state and a mixture may share a name.
  auto fresh = [&written](char type, const std::string& name) {
    if (name.empty() || std::find(written.begin(), written.end(), type + name) != written.end()) return false;
    written.push_back(type + name);
    return true;
  };
  // Null for a spec without models or without states in its first model. A first state that exists
  // must hold at least one Gaussian.
  const HmmGaussian* first = spec.models.empty() || spec.models[0].states.empty() ? nullptr : &spec.models[0].states[0].mix[0];
  w.Text("~o\n");
  w.Key("STREAMINFO", 5);
  w.Short(1);
  w.Short(spec.vec_size);
  w.Key("VECSIZE", 6);
  w.Short(spec.vec_size);
  w.Key("NULLD", 7);
  w.Text("<" + spec.parm_kind + ">");
  w.Key("DIAGC", 12);
  w.NewLine();
  if (first && !spec.shared_variance.empty()) {
    w.Macro('v', spec.shared_variance);
    w.Vector("VARIANCE", 21, first->variance);
  }
  if (first && !spec.shared_mean.empty()) {
    w.Macro('u', spec.shared_mean);
    w.Vector("MEAN", 20, first->mean);
  }
  // Shared mixtures come before shared states, whose bodies then find them in written and emit a
  // reference. The first holder of a name supplies the values; later holders of that name are not
  // compared with it.
  for (const HmmModel& m : spec.models)
    for (const HmmState& st : m.states)
      for (const HmmGaussian& g : st.mix)
        if (fresh('m', g.shared)) {
          w.Macro('m', g.shared);
          WriteGaussian(w, g, spec, &g == first);
        }
  for (const HmmModel& m : spec.models)
    for (const HmmState& st : m.states)
      if (fresh('s', st.shared)) {
        w.Macro('s', st.shared);
        WriteStateBody(w, st, spec, first, written);
      }
  for (const HmmModel& m : spec.models)
    if (fresh('t', m.shared_transp)) {
      w.Macro('t', m.shared_transp);
      WriteTransp(w, m.transp);
    }
  for (size_t i = 0; i < spec.models.size(); ++i) {
    const HmmModel& m = spec.models[i];
    // With mmf_header set, the last model's name goes into a "#!MMF!#" line in place of the usual
    // "~h" macro.
    if (spec.mmf_header && i + 1 == spec.models.size())
      w.Text("#!MMF!# \"" + m.name + "\"\n");
    else
      w.Macro('h', m.name);
    w.Key("BEGINHMM", 0);
    w.Key("NUMSTATES", 4);
    // HTK counts the entry and exit states, which have no output: three emitting states give 5,
    // and the first of them is number 2.
    w.Short(static_cast<int>(m.states.size() + 2));
    w.NewLine();
    for (size_t j = 0; j < m.states.size(); ++j) {
      w.Key("STATE", 15);
      w.Short(static_cast<int>(j + 2));
      w.NewLine();
      if (!m.states[j].shared.empty())
        w.Macro('s', m.states[j].shared);
      else
        WriteStateBody(w, m.states[j], spec, first, written);
    }
    if (!m.shared_transp.empty())
      w.Macro('t', m.shared_transp);
    else
      WriteTransp(w, m.transp);
    w.Key("ENDHMM", 2);
    w.NewLine();
  }
  return w.Take();
}

// Names follow the spec's order, one a line.
std::string HmmList(const MmfSpec& spec) {
  std::string out;
  for (const HmmModel& m : spec.models) out += m.name + "\n";
  return out;
}

// Two one-state models, "nonspeech" first. The vector size comes from the speech mean, so both
// means need the same length.
MmfSpec SpeechMmf(const std::string& parm_kind, const std::vector<float>& nonspeech, const std::vector<float>& speech,
                  float variance) {
  MmfSpec mmf;
  mmf.vec_size = static_cast<int>(speech.size());
  mmf.parm_kind = parm_kind;
  mmf.mmf_header = false;
  for (const auto& [name, mean] : {std::pair{"nonspeech", &nonspeech}, std::pair{"speech", &speech}}) {
    HmmModel m;
    m.name = name;
    HmmState st;
    st.mix.push_back({*mean, std::vector<float>(mean->size(), variance), 1, ""});
    m.states.push_back(st);
    // Entry leads to the single state, which stays or leaves with equal probability.
    m.transp = {{0, 1, 0}, {0, 0.5f, 0.5f}, {0, 0, 0}};
    mmf.models.push_back(m);
  }
  return mmf;
}

MmfSpec SyntheticMmf(int models, int states, int mixtures, int vec_size) {
  MmfSpec spec;
  spec.vec_size = vec_size;
  // A fixed seed makes the same arguments give the same models on every run.
  uint32_t x = 12345;
  auto next = [&x] {
    // Relies on unsigned wrap-around. Bits 8 to 23 divided by 65536 give a value from 0 up to but
    // not including 1.
    x = x * 1664525u + 1013904223u;
    return static_cast<float>((x >> 8) & 0xffff) / 65536.0f;
  };
  for (int m = 0; m < models; ++m) {
    HmmModel model;
    model.name = "m" + std::to_string(m);
    for (int s = 0; s < states; ++s) {
      HmmState st;
      for (int k = 0; k < mixtures; ++k) {
        HmmGaussian g;
        g.weight = 1.0f / mixtures;
        for (int d = 0; d < vec_size; ++d) {
          // Means fall in [-4, 4) and variances in [0.2, 2.2), so no variance is zero. Means and
          // variances draw alternately from one sequence, and reordering the calls would change
          // every later number.
          g.mean.push_back(8 * next() - 4);
          g.variance.push_back(0.2f + 2 * next());
        }
        st.mix.push_back(g);
      }
      model.states.push_back(st);
    }
    int n = states + 2;
    model.transp.assign(n, std::vector<float>(n, 0));
    model.transp[0][1] = 1;
    // Each state stays with 0.6 or moves on with 0.4; from the last one that move reaches the exit
    // state, whose row remains zero.
    for (int i = 1; i <= states; ++i) model.transp[i][i] = 0.6f, model.transp[i][i + 1] = 0.4f;
    spec.models.push_back(model);
  }
  return spec;
}

// Estimates one three-state model per phone without alignment: the caller's render and features
// functions are trusted to put the phone at frames lead_frames to lead_frames + phone_frames.
// Means are per state, while the variance is common to the set.
MmfSpec ToneVoiceMmf(const std::vector<std::string>& phones, const ToneVoice& voice) {
  MmfSpec spec;
  spec.mmf_header = false;
  std::vector<std::vector<std::vector<float>>> frames;  // per phone: its frames
  for (const std::string& phone : phones) {
    std::vector<std::vector<float>> f = voice.features(voice.render(phone));
    int from = voice.lead_frames, to = voice.lead_frames + voice.phone_frames;
    if (to > static_cast<int>(f.size())) to = static_cast<int>(f.size());
    // Clipping keeps the range valid for short recordings. With a lead of 20 and 30 phone frames,
    // 40 available frames give frames 20 to 39, and 15 give an empty list.
    frames.emplace_back(f.begin() + (from < to ? from : to), f.begin() + to);
  }
  // One variance for every state: the spread of all phones' frames, so the mean decides.
  size_t dim = 0;
  // Phones without frames cannot tell the dimension, so it comes from those that have some. If
  // none has, the vector size is 0.
  for (const auto& f : frames)
    if (!f.empty()) dim = f[0].size();
  spec.vec_size = static_cast<int>(dim);
  std::vector<double> sum(dim, 0), sq(dim, 0);
  double n = 0;
  for (const auto& f : frames)
    for (const auto& v : f) {
      for (size_t d = 0; d < dim; ++d) sum[d] += v[d], sq[d] += double(v[d]) * v[d];
      ++n;
    }
  std::vector<float> var(dim, voice.variance_floor);
  for (size_t d = 0; d < dim && n > 0; ++d) {
    // Mean of the squares minus the square of the mean: values 1 and 3 give 10/2 - 4 = 1. The
    // floor also catches a dimension that is constant or that rounding pushes below zero.
    double m = sum[d] / n, v = sq[d] / n - m * m;
    if (v > voice.variance_floor) var[d] = static_cast<float>(v);
  }
  for (size_t p = 0; p < phones.size(); ++p) {
    const auto& f = frames[p];
    HmmModel model;
    model.name = phones[p];
    // Ten frames split at 0, 3, 6 and 10, so the last third takes the extra one. With fewer than
    // three frames some third is empty; its loop does not run and its mean stays zero.
    for (size_t k = 0; k < 3; ++k) {
      // The mean of the k-th third of the phone's frames.
      size_t from = k * f.size() / 3, to = (k + 1) * f.size() / 3;
      HmmGaussian g;
      g.mean.assign(dim, 0);
      for (size_t t = from; t < to; ++t)
        for (size_t d = 0; d < dim; ++d) g.mean[d] += f[t][d] / static_cast<float>(to - from);
      g.variance = var;
      HmmState st;
      st.mix.push_back(g);
      model.states.push_back(st);
    }
    // Five rows for entry, three emitting states and exit.
    model.transp.assign(5, std::vector<float>(5, 0));
    model.transp[0][1] = 1;
    for (int i = 1; i <= 3; ++i) model.transp[size_t(i)][size_t(i)] = 0.6f, model.transp[size_t(i)][size_t(i + 1)] = 0.4f;
    spec.models.push_back(model);
  }
  return spec;
}

}  // namespace native_resources
