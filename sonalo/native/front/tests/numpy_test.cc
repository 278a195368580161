// The whole extractor on spoken, noisy and clipped audio against the numpy reference of the
// formulas, and the filter bank and C0 against sphinx_fe by correlation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "parm_fixture.h"
#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "testing/native_resources/native_resources.h"

namespace {

using Frames = std::vector<std::vector<float>>;

// Raw 16-bit files made once: espeak-ng speech, sox pink noise and the speech clipped by sox.
struct Audio {
  // The directory is declared before the paths because members are initialised in declaration
  // order and the paths are built from it.
  vbx_fixtures::TempDir dir{"native_numpy"};
  std::string speech = dir / "speech.raw", noise = dir / "noise.raw", clipped = dir / "clipped.raw";
  bool ok = false;
  Audio() {
    std::string pcm = vbx_fixtures::SpeechPcm("The quick brown fox jumps over the lazy dog, twice.", dir.path());
    // No speech leaves ok false, and the tests stop at their ASSERT on it before they read a file.
    if (pcm.empty()) return;
    vbx_fixtures::WriteFile(speech, pcm);
    const std::vector<std::string> raw = {"-t", "raw", "-r", "16000", "-b", "16", "-c", "1", "-e", "signed-integer"};
    // The -R flag makes sox seed its random generator with a fixed number, so the noise is the
    // same in each run. The raw format is spelled out twice for the clipping call, for input and
    // for output, since headerless files carry no format. The gain of 15 dB drives loud samples
    // past the 16-bit range, which is the clipping wanted.
    std::vector<std::string> make_noise = {"sox", "-R", "-n"}, clip = {"sox", "-R", "-V1"};
    make_noise.insert(make_noise.end(), raw.begin(), raw.end());
    make_noise.insert(make_noise.end(), {noise, "synth", "1.5", "pinknoise", "vol", "0.3"});
    clip.insert(clip.end(), raw.begin(), raw.end());
    clip.push_back(speech);
    clip.insert(clip.end(), raw.begin(), raw.end());
    clip.insert(clip.end(), {clipped, "gain", "15"});
    ok = vbx_fixtures::RunProgram(make_noise) == 0 && vbx_fixtures::RunProgram(clip) == 0;
  }
  static const Audio& Get() {
    // Built at the first call and shared by both tests. The directory also receives ref.f32 and
    // fe.htk, which later calls overwrite, so a result is read into memory before the next run.
    static Audio audio;
    return audio;
  }
};

Frames Ours(const std::string& cfg, const std::string& raw) {
  front_test::Extractor e(cfg);
  EXPECT_NE(e.parm, nullptr) << cfg;
  // EXPECT does not leave the function, so the null extractor needs its own return; the empty
  // result then fails the size checks of the caller.
  if (!e.parm) return {};
  std::string pcm = vbx_fixtures::ReadFile(raw);
  // Pieces of 1000 bytes are 500 samples, no multiple of the 160-sample step, so frames straddle
  // the pieces. The end is signalled separately, after the last and possibly shorter piece.
  for (size_t i = 0; i < pcm.size(); i += 1000)
    wtk_parm_feed(e.parm, pcm.data() + i, static_cast<int>(std::min<size_t>(1000, pcm.size() - i)), 0);
  wtk_parm_feed_end(e.parm);
  return e.Drain();
}

Frames ReadFrames(const std::string& bytes, size_t dim) {
  // Integer division drops an incomplete last frame: 320 bytes at 39 values are 320 / 156 = 2
  // frames. A dim of 0 yields no frames instead of a division by zero.
  Frames v(dim ? bytes.size() / (4 * dim) : 0, std::vector<float>(dim));
  for (size_t t = 0; t < v.size(); ++t) memcpy(v[t].data(), bytes.data() + 4 * t * dim, 4 * dim);
  return v;
}

Frames Numpy(const std::string& raw, const std::vector<std::string>& args, size_t dim) {
  const Audio& a = Audio::Get();
  std::vector<std::string> argv = {raw, a.dir / "ref.f32"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  vbx_fixtures::RunOptions options;
  options.output = &out;
  options.stderr_to_output = true;
  EXPECT_EQ(vbx_fixtures::RunPython(std::string(VBX_SOURCE_DIR) + "/sonalo/native/front/tests/front_numpy.py", argv, options), 0)
      << out;
  return ReadFrames(vbx_fixtures::ReadFile(a.dir / "ref.f32"), dim);
}

TEST(FrontEnd, AgreesWithNumpyOnRealAudio) {
  const Audio& a = Audio::Get();
  ASSERT_TRUE(a.ok);
  std::vector<float> mean, target, hlda;
  for (int i = 0; i < 13; ++i) mean.push_back(static_cast<float>(0.4 * i - 2));
  for (int i = 0; i < 39; ++i) target.push_back(static_cast<float>(0.5 + 0.03 * i));
  // Thirty rows of 39 columns: ones on the diagonal and small terms from -0.05 to 0.05 elsewhere,
  // for instance -0.02 at row 0, column 1. The unequal terms make a transposed or shifted matrix
  // visible, and the output shrinks to 30 values.
  for (int r = 0; r < 30; ++r)
    for (int c = 0; c < 39; ++c) hlda.push_back(static_cast<float>(r == c ? 1.0 : 0.01 * ((r * 7 + c * 3) % 11 - 5)));
  vbx_fixtures::WriteFile(a.dir / "mean", native_resources::MeanText(mean));
  vbx_fixtures::WriteFile(a.dir / "var", native_resources::VarScaleText(target));
  // The text form starts with a line that is not part of the matrix, so the reader has to search
  // for its tag. The binary file holds the same numbers.
  vbx_fixtures::WriteFile(a.dir / "hlda.txt", "junk\n" + native_resources::XformText(30, 39, hlda));
  vbx_fixtures::WriteFile(a.dir / "hlda.bin", native_resources::MatrixBinary(30, 39, hlda));
  // The inner brace stays open so that a case can add its own keys before closing it with "};".
  const std::string cvn = "use_cvn=1;cvn={cvn_fn=" + (a.dir / "var") + ";";
  struct Case {
    std::vector<std::string> keys;  // for both, as they stand
    std::string ours;               // further cfg text of the extractor
    // The reference gets numbers here that the extractor's text leaves out, such as CMNSTART=12
    // and CMNDEFCNT=50, because the extractor falls back on its defaults.
    std::vector<std::string> ref;   // further arguments of the reference
    std::vector<std::string> audio;
    size_t dim;
  } cases[] = {
      {{"TARGETKIND=MFCC_0_D_A"}, "", {}, {a.speech, a.noise, a.clipped}, 39},
      {{"TARGETKIND=MFCC_E_D_A_Z", "ENORMALISE=1", "ESCALE=0.1", "SILFLOOR=40"}, "use_z=1;", {"Z=1"}, {a.speech}, 39},
      {{"TARGETKIND=FBANK", "NUMCHANS=24"}, "", {}, {a.speech, a.noise}, 24},
      {{"TARGETKIND=PLP_0_D_A_T"}, "", {}, {a.speech, a.clipped}, 52},
      {{"TARGETKIND=MFCC_0", "LOFREQ=300", "HIFREQ=7000"}, "", {}, {a.speech}, 13},
      {{"TARGETKIND=MFCC_0_D", "WARPFREQ=1.1", "WARPLCUTOFF=300", "WARPUCUTOFF=5500"}, "", {}, {a.speech}, 26},
      {{"TARGETKIND=MFCC_E", "DOUBLEFFT=1", "USEPOWER=1", "RAWENERGY=0", "ZMEANSOURCE=1", "CEPSCALE=2"}, "", {},
       {a.speech, a.noise}, 13},
      {{"TARGETKIND=MFCC_0_D_A", "SIMPLEDIFFS=1", "DELTAWINDOW=3"}, "", {}, {a.speech}, 39},
      {{"TARGETKIND=MFCC_0_D_A_Z"}, "use_cmn=1;zmean={cmn_fn=" + (a.dir / "mean") + ";};",
       {"CMN=" + (a.dir / "mean"), "CMNSTART=12", "CMNDEFCNT=50"}, {a.speech}, 39},
      {{"TARGETKIND=MFCC_0_D_A"}, cvn + "};", {"CVN=" + (a.dir / "var")}, {a.speech, a.noise}, 39},
      {{"TARGETKIND=MFCC_0_D_A"}, cvn + "online=1;start_min_frame=20;post_update_frame=5;};",
       {"CVN=" + (a.dir / "var"), "CVNONLINE=1", "CVNSTART=20", "CVNPOST=5"}, {a.speech}, 39},
      {{"TARGETKIND=MFCC_0_D_A"}, cvn + "online=1;smooth=0;post_update_frame=10;};",
       {"CVN=" + (a.dir / "var"), "CVNONLINE=1", "CVNPOST=10", "CVNSMOOTH=0"}, {a.speech, a.clipped}, 39},
      {{"TARGETKIND=MFCC_0_D_A"}, "hlda_fn=" + (a.dir / "hlda.txt") + ";", {"HLDA=" + (a.dir / "hlda.txt")}, {a.speech}, 30},
      {{"TARGETKIND=MFCC_0_D_A"}, "use_hlda_bin=1;hlda_fn=" + (a.dir / "hlda.bin") + ";",
       {"HLDA=" + (a.dir / "hlda.bin"), "HLDABIN=1"}, {a.speech}, 30},
  };
  for (const Case& c : cases) {
    std::string cfg, name;
    for (const std::string& k : c.keys) cfg += k + ";", name += k + " ";
    cfg += c.ours;
    std::vector<std::string> args = c.keys;
    args.insert(args.end(), c.ref.begin(), c.ref.end());
    for (const std::string& raw : c.audio) {
      const std::string what = name + c.ours + " on " + raw.substr(raw.rfind('/') + 1);
      Frames got = Ours(cfg, raw), want = Numpy(raw, args, c.dim);
      // The lower bound keeps two empty results from passing as equal.
      ASSERT_GT(got.size(), 50u) << what;
      ASSERT_EQ(got.size(), want.size()) << what;
      int bad = 0;
      for (size_t t = 0; t < got.size(); ++t) {
        ASSERT_EQ(got[t].size(), c.dim) << what;
        // At most five differences are reported for one recording; a wrong formula would otherwise
        // print thousands.
        for (size_t i = 0; i < c.dim && bad < 5; ++i) {
          double w = want[t][i];
          // The relative part takes over above a magnitude of 10: a reference of 50 allows 0.005,
          // one of 2 allows 0.001.
          if (std::fabs(got[t][i] - w) > std::max(1e-3, 1e-4 * std::fabs(w))) {
            ADD_FAILURE() << what << ": frame " << t << " value " << i << ": " << got[t][i] << " against " << w;
            ++bad;
          }
        }
      }
    }
  }
}

// Pearson correlation of column ia of a with column ib of b over the first n frames, which both
// must have. It ignores gain and offset, so the two programs may scale differently. A constant
// column gives 0 / 0, and the NaN fails the EXPECT_GE of the caller.
double Correlation(const Frames& a, size_t ia, const Frames& b, size_t ib, size_t n) {
  double ma = 0, mb = 0, sab = 0, saa = 0, sbb = 0;
  for (size_t t = 0; t < n; ++t) ma += a[t][ia], mb += b[t][ib];
  ma /= n, mb /= n;
  for (size_t t = 0; t < n; ++t) {
    double x = a[t][ia] - ma, y = b[t][ib] - mb;
    sab += x * y, saa += x * x, sbb += y * y;
  }
  return sab / std::sqrt(saa * sbb);
}

// sphinx_fe's HTK file: big-endian floats after 12 bytes (its header's counts are wrong).
Frames SphinxFe(const std::string& raw, const std::vector<std::string>& extra, size_t dim) {
  const std::string out = Audio::Get().dir / "fe.htk";
  std::vector<std::string> argv = {"sphinx_fe", "-i", raw, "-o", out, "-raw", "yes", "-samprate", "16000", "-nfft", "512",
                                   "-wlen", "0.025", "-frate", "100", "-nfilt", "20", "-ncep", "13", "-lowerf", "0",
                                   "-upperf", "8000", "-transform", "htk", "-lifter", "22", "-dither", "no",
                                   "-round_filters", "no", "-unit_area", "no", "-remove_noise", "no",
                                   "-remove_silence", "no", "-ofmt", "htk"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  EXPECT_EQ(vbx_fixtures::RunProgram(argv), 0);
  std::string bytes = vbx_fixtures::ReadFile(out);
  // A file without a full header gives no frames, and the caller's size assertion reports it.
  if (bytes.size() < 12) return {};
  bytes.erase(0, 12);
  // Reverses each group of four bytes for a little-endian host: 3F 80 00 00 becomes 00 00 80 3F,
  // which reads as 1.0.
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) std::swap(bytes[i], bytes[i + 3]), std::swap(bytes[i + 1], bytes[i + 2]);
  return ReadFrames(bytes, dim);
}

// sphinx_fe pre-emphasises the signal across frames, the extractor within each frame: the log
// filter bank is compared without pre-emphasis on both sides, C0 with it.
TEST(FrontEnd, FilterBankAndC0CorrelateWithSphinxFe) {
  const Audio& a = Audio::Get();
  ASSERT_TRUE(a.ok);
  for (const std::string& raw : {a.speech, a.noise}) {
    // The extractor puts C0 after its 12 cepstra, at position 12, while sphinx_fe writes it first,
    // hence the different columns below.
    Frames c0 = Ours("TARGETKIND=MFCC_0;USEPOWER=1;NUMCEPS=12;", raw), fe = SphinxFe(raw, {}, 13);
    ASSERT_GT(c0.size(), 100u);
    // The other program may give extra frames at the end; the comparison runs over the extractor's
    // count, so it must have at least that many.
    ASSERT_GE(fe.size(), c0.size());
    EXPECT_GE(Correlation(c0, 12, fe, 0, c0.size()), 0.999) << raw;
    Frames fb = Ours("TARGETKIND=FBANK;USEPOWER=1;PREEMCOEF=0;", raw), spec = SphinxFe(raw, {"-logspec", "yes", "-alpha", "0"}, 20);
    ASSERT_GE(spec.size(), fb.size());
    for (size_t ch = 0; ch < 20; ++ch) EXPECT_GE(Correlation(fb, ch, spec, ch, fb.size()), 0.999) << raw << " channel " << ch;
  }
}

}  // namespace
