/*
 * Checks the steps from samples to features: peak normalisation, silence removal, the Fourier
 * transform, and ComputeFeatures with its frame count, mean subtraction and deltas. Expected
 * values are worked out from sample counts, from the definition of the transform, or by a Python
 * script run on the same samples.
 */
#include "VbxEvalCOT/recognizer/front_end.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>

#include "VbxEvalCOT/recognizer/tests/test_support.h"
#include "testing/scorer_models/scorer_models.h"

namespace recognizer {
namespace {

// The peak stands once, in the middle, over samples of half its height, so a test can read the
// gain at index n / 2.
std::vector<int16_t> Constant(int n, int16_t peak) {
  std::vector<int16_t> v(n, int16_t(peak / 2));
  v[n / 2] = peak;
  return v;
}

// The return value tells whether the recording is usable, not whether it was changed: a peak of
// 30000 gives true and stays as it is. The last part checks that one gain, here 25000 / 12500 = 2,
// applies to all samples and keeps their sign.
TEST(NormalizePeakTest, Cases) {
  struct Case {
    int count;
    int16_t peak;
    bool result;
    int16_t expected_peak;
  } cases[] = {
      {1599, 12500, false, 12500},  // too short
      {1600, 999, false, 999},      // too quiet
      {1600, 12500, true, 25000},   // doubled
      {1600, 30000, true, 30000},   // above the target: unchanged
  };
  for (const Case& c : cases) {
    std::vector<int16_t> v = Constant(c.count, c.peak);
    EXPECT_EQ(c.result, NormalizePeak(c.count, v.data())) << c.count << " " << c.peak;
    EXPECT_EQ(c.expected_peak, v[c.count / 2]);
  }
  std::vector<int16_t> v = {0, 3, -7, 12500};
  v.resize(1600, 1);
  NormalizePeak(1600, v.data());
  EXPECT_EQ(6, v[1]);
  EXPECT_EQ(-14, v[2]);
  EXPECT_EQ(2, v[4]);
}

// The first buffer holds real speech, but only 1599 samples of it are passed on; the count alone
// makes it vanish.
TEST(RemoveSilenceTest, ShortAndQuietRecordingsVanish) {
  std::vector<int16_t> shortone = scorer_models::RenderText("hello");
  EXPECT_EQ(0, RemoveSilence(shortone.data(), 1599));
  std::vector<int16_t> quiet = scorer_models::Silence(32000);
  EXPECT_EQ(0, RemoveSilence(quiet.data(), int(quiet.size())));
}

TEST(RemoveSilenceTest, PauseLosesThirtyQuietFramesAtATime) {
  scorer_models::VoiceOptions two_seconds;
  two_seconds.phone_frames = 200;
  two_seconds.gap_frames = 0;
  two_seconds.edge_frames = 0;
  // 200 frames of 160 samples give 32000 on each side of the pause, and the pause adds 16000, or
  // 100 frames. Each run of 30 removes 4800 samples, so 65600 remain.
  std::vector<int16_t> speech = scorer_models::RenderPhones({{"aa"}}, two_seconds);
  std::vector<int16_t> wave = speech;
  const std::vector<int16_t> pause = scorer_models::Silence(16000);
  wave.insert(wave.end(), pause.begin(), pause.end());
  wave.insert(wave.end(), speech.begin(), speech.end());
  ASSERT_EQ(80000u, wave.size());
  // 100 quiet frames: three runs of 30 go, 10 frames stay.
  EXPECT_EQ(80000 - 3 * 4800, RemoveSilence(wave.data(), int(wave.size())));
}

TEST(ComputeFeaturesTest, FrameCounts) {
  // Past the first 400 samples, each started step of 160 counts as a frame: 16000 samples give
  // 15600 / 160 = 97.5, so 98. Too few samples still yield a matrix, with no rows and 39 columns.
  for (auto [samples, frames] : {std::pair{400, 0}, {560, 1}, {16000, 98}, {399, 0}}) {
    WaveBuffer w;
    std::vector<int16_t> x(samples, 100);
    w.Init(x.data(), samples);
    auto f = ComputeFeatures(w, true);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(frames, f->rows()) << samples;
    EXPECT_EQ(39, f->cols());
  }
}

TEST(ComputeFeaturesTest, TooManyFramesAreRefused) {
  WaveBuffer w;
  // One sample beyond 8000240 starts frame 50000, which is refused with null; without it the 49999
  // frames pass.
  std::vector<int16_t> x(400 + 160 * 49999 + 1, 100);
  w.Init(x.data(), int(x.size()));
  EXPECT_EQ(nullptr, ComputeFeatures(w, true));
  x.resize(400 + 160 * 49999);
  w.Init(x.data(), int(x.size()));
  auto f = ComputeFeatures(w, true);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(49999, f->rows());
}

TEST(ComputeFeaturesTest, MeanSubtractionAndSingleFrameDeltas) {
  std::vector<int16_t> x = scorer_models::RenderText("hello world");
  WaveBuffer w;
  w.Init(x.data(), int(x.size()));
  auto f = ComputeFeatures(w, true);
  for (int d = 0; d < 13; ++d) {
    double sum = 0;
    for (int t = 0; t < f->rows(); ++t) sum += f->Row(t)[d];
    EXPECT_NEAR(0.0, sum / f->rows(), 1e-3) << d;
  }
  // 560 samples make exactly one frame. Mean subtraction is off here, as a single frame is its own
  // mean and would come out as zero, which would defeat the last check. The deltas are zero
  // because there is no other frame to differ from.
  w.Init(x.data() + 3000, 560);
  auto one = ComputeFeatures(w, false);
  ASSERT_EQ(1, one->rows());
  for (int d = 13; d < 39; ++d) EXPECT_EQ(0.0f, one->Row(0)[d]);
  EXPECT_NE(0.0f, one->Row(0)[12]);
}

TEST(RealFftTest, MatchesTheDefinition) {
  for (int n : {2, 8, 64, 512}) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) v[i] = float(std::sin(0.37 * i) * 100 + (i % 7));
    std::vector<float> x = v;
    ASSERT_TRUE(RealFft(x.data(), n));
    // Bin k has its real part at 2k and its imaginary part at 2k + 1. The first two values are not
    // compared, so for n = 2 only the return value is tested. The tolerance grows with n, as the
    // sums do.
    for (int k = 1; k < n / 2; ++k) {
      std::complex<double> sum = 0;
      for (int j = 0; j < n; ++j) sum += double(v[j]) * std::polar(1.0, -2 * M_PI * j * k / n);
      EXPECT_NEAR(sum.real(), x[2 * k], 1e-2 * n) << n << " " << k;
      EXPECT_NEAR(sum.imag(), x[2 * k + 1], 1e-2 * n) << n << " " << k;
    }
  }
  float odd[6] = {};
  // A length must be a power of two and at least 2.
  EXPECT_FALSE(RealFft(odd, 6));
  EXPECT_FALSE(RealFft(odd, 1));
}

TEST(ComputeFeaturesTest, AgreesWithTheNumpyReference) {
  recognizer_test::ScratchDir dir;
  std::vector<int16_t> x = scorer_models::RenderText("the cat is big");
  for (size_t i = 0; i < x.size(); i += 97) x[i] = int16_t(x[i] + 300);  // some roughness
  {
    std::ofstream raw(dir / "in.raw", std::ios::binary);
    raw.write(reinterpret_cast<const char*>(x.data()), std::streamsize(x.size() * 2));
  }
  ASSERT_EQ("", recognizer_test::RunPython("front_end_ref.py", {dir / "in.raw", dir / "ref.f32"}, dir / "out.txt"))
      << "reference failed";
  std::ifstream in(dir / "ref.f32", std::ios::binary);
  // This first read only counts: each byte becomes one element, and a quarter of that is the
  // number of 4-byte floats. The iterator reads the buffer directly, so the stream can be rewound
  // and read again.
  std::vector<float> ref((std::istreambuf_iterator<char>(in)), {});
  in.seekg(0);
  ref.assign(ref.size() / 4, 0.0f);
  in.read(reinterpret_cast<char*>(ref.data()), std::streamsize(ref.size() * 4));
  WaveBuffer w;
  w.Init(x.data(), int(x.size()));
  auto f = ComputeFeatures(w, true);
  ASSERT_EQ(size_t(f->rows()) * 39, ref.size());
  double worst = 0;
  for (int t = 0; t < f->rows(); ++t) {
    for (int d = 0; d < 39; ++d) {
      const double r = ref[size_t(t) * 39 + d];
      // The error is absolute for small reference values and relative for large ones: a difference
      // of 0.01 at 9 counts as 0.001 and passes.
      worst = std::max(worst, std::abs(f->Row(t)[d] - r) / (1.0 + std::abs(r)));
    }
  }
  EXPECT_LT(worst, 2e-3);
}

}  // namespace
}  // namespace recognizer
