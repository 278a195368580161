// The signal processor against an independent python3 reference of the HTK formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "wtk_fbank.h"

namespace {

// Builds deterministic test frames, runs them through the signal processor and compares each
// coefficient with a Python reference that gets the same samples and options. Processor owns one
// configured processor for its lifetime, and Reference hands the frame over as a text file. Frames
// hold a 440 Hz sine, a seed-dependent sine (1500 Hz for seed 1) and noise, rounded to integers
// below 5000 in size, so the stream's default six digits write them exactly. The second test
// checks derived set-up values and the output for silence.
std::vector<float> Frame(int n, int seed) {
  std::vector<float> x(n);
  unsigned state = static_cast<unsigned>(seed);
  for (int i = 0; i < n; ++i) {
    state = state * 214013u + 2531011u;
    double noise = ((state >> 16) & 0x7fff) / 32767.0 - 0.5;
    x[i] = static_cast<float>(std::round(3000 * sin(2 * M_PI * 440 * i / 16000.0) +
                                         1500 * sin(2 * M_PI * (1200 + 300 * seed) * i / 16000.0) + 400 * noise));
  }
  return x;
}

struct Processor {
  wtk_cfg_file* file = nullptr;
  wtk_parm_cfg cfg;
  wtk_sigp sigp;
  bool ok = false;
  explicit Processor(const std::string& text) {
    file = wtk_cfg_file_new();
    wtk_parm_cfg_init(&cfg);
    // The chain stops at the first failing step, so sigp is initialised only when ok is true.
    // Callers must check ok before Process, and the destructor cleans sigp only in that case.
    ok = wtk_cfg_file_feed(file, text.data(), static_cast<int>(text.size())) == 0 &&
         wtk_parm_cfg_update_local(&cfg, file->main) == 0 && wtk_parm_cfg_update(&cfg) == 0 &&
         wtk_sigp_init(&sigp, &cfg) == 0;
  }
  ~Processor() {
    if (ok) wtk_sigp_clean(&sigp);
    wtk_parm_cfg_clean(&cfg);
    wtk_cfg_file_delete(file);
  }
  std::vector<float> Process(const std::vector<float>& x) {
    wtk_vector* v = wtk_vector_new(static_cast<int>(x.size()));
    // The library vector counts from 1, so sample 0 goes to v[1].
    for (size_t i = 0; i < x.size(); ++i) v[i + 1] = x[i];
    std::vector<float> out(cfg.static_size);
    EXPECT_EQ(wtk_sigp_process(&sigp, v, out.data()), 0);
    wtk_free(v);
    return out;
  }
};

std::vector<double> Reference(const std::string& kind, const std::vector<std::string>& opts, const std::vector<float>& x) {
  vbx_fixtures::TempDir dir("native_sigp");
  std::ostringstream in;
  for (float v : x) in << v << "\n";
  vbx_fixtures::WriteFile(dir / "frame.txt", in.str());
  std::vector<std::string> args = {kind, dir / "frame.txt"};
  args.insert(args.end(), opts.begin(), opts.end());
  std::string out;
  vbx_fixtures::RunOptions options;
  options.output = &out;
  // Merging stderr into the output puts the script's error text into the failure message below.
  options.stderr_to_output = true;
  int status = vbx_fixtures::RunPython(std::string(VBX_SOURCE_DIR) + "/sonalo/native/front/tests/front_reference.py", args, options);
  EXPECT_EQ(status, 0) << out << " " << kind;
  std::vector<double> v;
  std::istringstream s(out);
  // Parsing stops at the first token that is not a number; a short result then fails the caller's
  // size check.
  for (double d; s >> d;) v.push_back(d);
  return v;
}

TEST(SignalProcessor, AgreesWithReference) {
  struct Case {
    std::string kind;
    std::vector<std::string> opts;
  } cases[] = {
      {"MFCC_0_E", {}},
      {"MFCC_E", {"RAWENERGY=0"}},
      {"FBANK", {"NUMCHANS=24"}},
      {"FBANK_E", {"USEPOWER=1", "NUMCHANS=26"}},
      {"MFCC_0", {"LOFREQ=300", "HIFREQ=7000"}},
      {"MFCC_0_E", {"ZMEANSOURCE=1", "DOUBLEFFT=1", "CEPSCALE=2"}},
      {"MFCC_0", {"CEPLIFTER=0", "PREEMCOEF=0", "NUMCEPS=13", "NUMCHANS=23"}},
      {"PLP_0_E", {}},
      {"PLP_0", {"NUMCEPS=10", "LPCORDER=14", "COMPRESSFACT=0.5"}},
  };
  for (const Case& c : cases) {
    std::string text = "TARGETKIND=" + c.kind + ";";
    for (const std::string& o : c.opts) text += o + ";";
    // The output width must follow the kind: channels for FBANK, cepstra otherwise. "NUMCHANS=24"
    // adds "feature_basic_cols=24;". The reference gets only the original options.
    if (c.kind.rfind("FBANK", 0) == 0) {
      for (const std::string& o : c.opts)
        if (o.rfind("NUMCHANS", 0) == 0) text += "feature_basic_cols=" + o.substr(9) + ";";
    } else {
      for (const std::string& o : c.opts)
        if (o.rfind("NUMCEPS", 0) == 0) text += "feature_basic_cols=" + o.substr(8) + ";";
    }
    Processor s(text);
    ASSERT_TRUE(s.ok) << text;
    for (int seed : {1, 2}) {
      std::vector<float> x = Frame(400, seed);
      std::vector<float> got = s.Process(x);
      std::vector<double> want = Reference(c.kind, c.opts, x);
      ASSERT_EQ(got.size(), want.size()) << text;
      // The tolerance is absolute up to a value of 10 and relative above it: 1e-3 for 5, but 5e-3
      // for 50.
      for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], std::max(1e-3, 1e-4 * std::fabs(want[i]))) << text << " coefficient " << i;
    }
  }
}

TEST(SignalProcessor, SetUpEdgesAndSilence) {
  {
    Processor s("TARGETKIND=MFCC_0_E;");
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.sigp.fbank.fft_size, 512);
    EXPECT_EQ(s.sigp.fbank.klo, 2);
    EXPECT_EQ(s.sigp.fbank.khi, 256);
    std::vector<float> out = s.Process(std::vector<float>(400, 0.0f));
    // Silence gives zero for the 12 cepstra and C0; the log energy comes last, at index 13, and
    // takes its floor value.
    for (int i = 0; i < 13; ++i) EXPECT_EQ(out[i], 0.0f) << i;
    EXPECT_EQ(out[13], -1e10f);
    s.Process(Frame(400, 3));
    ASSERT_NE(s.sigp.lifter, nullptr);
    EXPECT_FLOAT_EQ(s.sigp.lifter[1], static_cast<float>(1 + 11 * sin(M_PI / 22)));
  }
  {
    Processor s("TARGETKIND=MFCC;DOUBLEFFT=1;");
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.sigp.fbank.fft_size, 1024);
  }
  {
    Processor s("TARGETKIND=MFCC;LOFREQ=300;");
    ASSERT_TRUE(s.ok);
    // Bins are 16000 / 512 = 31.25 Hz wide, so 300 Hz lies at 9.6, and the HTK formula truncates
    // 9.6 + 2.5 to 12.
    EXPECT_EQ(s.sigp.fbank.klo, 12);
  }
}

}  // namespace
