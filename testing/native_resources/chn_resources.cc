/*
 * Renders tone syllables through sox and turns them, or vectors made from them, into model specs,
 * trained SVM text and configuration text. RenderTones is the source of samples: ToneHmmSet calls
 * it once per model name, runs the samples through the caller's feature function and lets
 * ToneVoiceMmf cut and average the frames. ShapeGmmSet and SvmTrain take finished vectors, so
 * their callers extract the features first. ChnToneSection names the model files without creating
 * them; the caller has to store the contents under the same names.
 */
#include "chn_resources.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "sonalo/native/front/tests/audio_fixture.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"

namespace native_resources {
namespace {

std::string Num(float v) {
  char b[32];
  snprintf(b, sizeof b, "%g", v);
  return b;
}

// A length of zero or less gives no bytes and skips sox, so RenderTones can be called with a lead
// or gap of 0.
std::string Silence(float s) { return s > 0 ? front_test::SoxSynth({"trim", "0", Num(s)}) : std::string(); }

std::string Sweep(float s, float from, float to, float volume) {
  return front_test::SoxSynth({"synth", Num(s), "sine", Num(from) + "-" + Num(to), "vol", Num(volume)});
}

// With a base of 200 Hz, tone 2 climbs from 180 to 280 Hz, and tone 3 falls from 200 to 140 Hz in
// the first 60% of the time, then rises to 190 Hz. The base must stay above 60 Hz for the dip to
// keep a positive frequency. Tone numbers outside 1 to 4 fall to the neutral branch.
std::string Tone(const ToneRendering& r) {
  const float b = r.base_hz, s = r.seconds;
  switch (r.tone) {
    case 1: return Sweep(s, b + 40, b + 40, r.volume);
    case 2: return Sweep(s, b - 20, b + 80, r.volume);
    case 3: return Sweep(s * 0.6f, b, b - 60, r.volume) + Sweep(s * 0.4f, b - 60, b - 10, r.volume);
    case 4: return Sweep(s, b + 100, b - 30, r.volume);
    default: return Sweep(s * 0.4f, b - 10, b - 30, r.volume * 0.15f);
  }
}

}  // namespace

// Joins raw PCM pieces end to end and converts to samples once at the end. An empty list gives the
// lead and tail silence alone.
std::vector<int16_t> RenderTones(const std::vector<ToneRendering>& syllables, float lead, float gap, float tail) {
  std::string pcm = Silence(lead);
  for (size_t i = 0; i < syllables.size(); ++i) {
    if (i) pcm += Silence(gap);
    pcm += Tone(syllables[i]);
  }
  pcm += Silence(tail);
  const std::vector<short> samples = front_test::Samples(pcm);
  std::vector<int16_t> out(samples.begin(), samples.end());
  return out;
}

MmfSpec ToneHmmSet(const std::function<std::vector<std::vector<float>>(const std::vector<int16_t>& pcm)>& features,
                   float variance_floor) {
  ToneVoice voice;
  // The tone after 0.2 s of silence; "sil": the silence after a tone.
  voice.lead_frames = 20;
  // Frames here are 10 ms apart, so 20 lead frames skip the 0.2 s of silence and 30 frames cover
  // the default 0.3 s tone.
  voice.phone_frames = 30;
  voice.variance_floor = variance_floor;
  voice.render = [](const std::string& name) {
    ToneRendering r;
    if (name == "sil") {
      // The same window of frames 20 to 49 has to land in silence here. With no lead, a 0.15 s
      // tone is over before 0.2 s, and the 0.5 s tail lasts until 0.65 s.
      r.seconds = 0.15f;
      return RenderTones({r}, 0, 0, 0.5f);
    }
    // The tone number is the last character of the name, "tone3" giving 3, so names other than
    // "sil" must end in a digit.
    r.tone = name.back() - '0';
    return RenderTones({r}, 0.2f, 0, 0.2f);
  };
  voice.features = features;
  std::vector<std::string> names(std::begin(kToneNames), std::end(kToneNames));
  MmfSpec spec = ToneVoiceMmf(names, voice);
  // Has to agree with the TARGETKIND that ChnToneSection writes.
  spec.parm_kind = "USER_D";
  return spec;
}

MmfSpec ShapeGmmSet(const std::vector<std::pair<std::string, std::vector<std::vector<float>>>>& examples,
                    float variance_floor) {
  MmfSpec spec;
  spec.mmf_header = false;
  spec.parm_kind = "USER";
  // The first example of the first model sets the dimension for the whole set, so each other
  // vector needs at least as many values. Without a first example the dimension is 0.
  spec.vec_size = examples.empty() || examples[0].second.empty() ? 0 : int(examples[0].second[0].size());
  for (const auto& [name, xs] : examples) {
    const size_t dim = size_t(spec.vec_size);
    HmmGaussian g;
    g.mean.assign(dim, 0);
    g.variance.assign(dim, variance_floor);
    for (const auto& x : xs)
      for (size_t d = 0; d < dim; ++d) g.mean[d] += x[d] / float(xs.size());
    // A single example has no spread and keeps the floor. Otherwise the variance divides by the
    // count: values 1 and 3 give mean 2 and variance 1.
    for (size_t d = 0; d < dim && xs.size() > 1; ++d) {
      double v = 0;
      for (const auto& x : xs) v += (x[d] - g.mean[d]) * (x[d] - g.mean[d]);
      v /= double(xs.size());
      if (v > variance_floor) g.variance[d] = float(v);
    }
    HmmModel m;
    m.name = name;
    HmmState st;
    st.mix.push_back(g);
    m.states.push_back(st);
    m.transp = {{0, 1, 0}, {0, 0.5f, 0.5f}, {0, 0, 0}};
    spec.models.push_back(m);
  }
  return spec;
}

std::string SvmTrain(const std::string& dir, const std::vector<std::pair<int, std::vector<float>>>& samples,
                     const std::vector<std::string>& options) {
  std::ostringstream data;
  for (const auto& [label, x] : samples) {
    data << label;
    // Feature indices start at 1 in the svm-train format: label 2 with {0.5, 3} becomes "2 1:0.5
    // 2:3".
    for (size_t i = 0; i < x.size(); ++i) data << ' ' << i + 1 << ':' << x[i];
    data << '\n';
  }
  const std::string train = dir + "/svm.train", model = dir + "/svm.model";
  if (!vbx_fixtures::WriteFile(train, data.str())) return {};
  std::vector<std::string> argv = {"svm-train", "-q", "-b", "1"};
  // The caller's options follow the defaults and precede the two file names, which svm-train
  // expects last.
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(train);
  argv.push_back(model);
  if (vbx_fixtures::RunProgram(argv) != 0) return {};
  return vbx_fixtures::ReadFile(model);
}

std::string ChnToneSection(const ChnToneSpec& s) {
  // Both post-processors get this one text, so a change to a file name reaches the two of them
  // together.
  std::ostringstream post;
  post << "{use_gmm=" << s.use_gmm << ";goprec={fa_dict_fn=" << s.fa_dict_fn << ";phn_dict_fn=" << s.phn_dict_fn
       << ";hmm_list_fn=" << s.hmm_list_fn << ";hmm_fn=" << s.hmm_fn << ";phn_net_fn=" << s.phn_net_fn
       << ";fa_rec={model=1;};phn_rec={model=1;};" << s.goprec_extra << "};gmm={hmm_fn=" << s.gmm_hmm_fn << ";hmmlist_fn=" << s.gmm_list_fn
       << ";};svm={svm_fn=" << s.svm_fn << ";};}";
  std::ostringstream out;
  out << "chntone={parm={TARGETKIND=USER_D;feature_basic_cols=2;};ctone_post=" << post.str()
      << ";wtone_post=" << post.str() << ";neutone_svm={svm_fn=" << s.neutone_svm_fn << ";};" << s.extra << "};";
  return out.str();
}

}  // namespace native_resources
