// The feature extractor: framing from any chunk size, the regression windows, the kept frames,
// dither, HLDA, mean and variance normalisation and the HTK file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "snl_mem.h"
#include "parm_fixture.h"

namespace {

using front_test::Extractor;

// Two tones, the second rising, plus noise from -200 to 199 out of a generator with a fixed seed.
// Sample i depends on i alone, so Audio(100) is the start of Audio(200) and separate calls can be
// compared. The sum stays within 3900 and fits a short; the unsigned state wraps by definition.
std::vector<short> Audio(int n) {
  std::vector<short> x(n);
  unsigned s = 7;
  for (int i = 0; i < n; ++i) {
    s = s * 1103515245u + 12345u;
    x[i] = static_cast<short>(2500 * sin(2 * M_PI * 300 * i / 16000.0) + 1200 * sin(2 * M_PI * (900 + i / 20) * i / 16000.0) +
                              static_cast<int>((s >> 16) % 400) - 200);
  }
  return x;
}

TEST(Parm, FramesFromSampleCounts) {
  // From 400 samples on the count is (samples - 400) / 160 + 1, rounded down: 559 gives 0 + 1, 560
  // gives 1 + 1, and 16000 gives 97 + 1.
  struct Case {
    int samples, frames;
  } cases[] = {{399, 0}, {400, 1}, {559, 1}, {560, 2}, {16000, 98}};
  for (const Case& c : cases) {
    Extractor e("TARGETKIND=MFCC_0;");
    ASSERT_NE(e.parm, nullptr);
    std::vector<short> x = Audio(c.samples);
    wtk_parm_feed_short(e.parm, x.data(), c.samples, 0);
    EXPECT_EQ(e.Drain().size(), static_cast<size_t>(c.frames)) << c.samples;
    // Ending the stream with no data must not turn the left-over samples into a padded frame.
    wtk_parm_feed(e.parm, nullptr, 0, 1);
    EXPECT_EQ(e.Drain().size(), 0u) << c.samples;
    EXPECT_EQ(e.parm->nframe, c.frames);
  }
}

TEST(Parm, ChunkSizeDoesNotMatter) {
  std::vector<short> x = Audio(8000);
  const char* bytes = reinterpret_cast<const char*>(x.data());
  Extractor whole("TARGETKIND=MFCC_0_D_A;");
  Extractor single("TARGETKIND=MFCC_0_D_A;");
  Extractor odd("TARGETKIND=MFCC_0_D_A;");
  ASSERT_TRUE(whole.parm && single.parm && odd.parm);
  // This feed counts bytes, so 8000 samples are 16000 bytes and give 7600 / 160 + 1 = 48 frames.
  wtk_parm_feed(whole.parm, bytes, 16000, 1);
  std::vector<std::vector<float>> a = whole.Drain(), b, c;
  // One byte per call cuts each sample in half, so the extractor has to hold the first byte until
  // its partner arrives.
  for (int i = 0; i < 16000; ++i) {
    wtk_parm_feed(single.parm, bytes + i, 1, 0);
    auto got = single.Drain();
    b.insert(b.end(), got.begin(), got.end());
  }
  wtk_parm_feed(single.parm, nullptr, 0, 1);
  auto rest = single.Drain();
  b.insert(b.end(), rest.begin(), rest.end());
  // An odd piece size moves the cut between whole and half samples. The last piece starts at 15984
  // with 16 bytes left and carries the end flag.
  for (int i = 0; i < 16000; i += 333) wtk_parm_feed(odd.parm, bytes + i, std::min(333, 16000 - i), i + 333 >= 16000);
  c = odd.Drain();
  ASSERT_EQ(a.size(), 48u);
  // Compared bit for bit: the same arithmetic has to run in the same order whatever the pieces
  // were.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
}

// Regression of a block over the records themselves, frames clamped at both ends.
float Regress(const std::vector<std::vector<float>>& f, int t, int i, int size, int w) {
  // Value i is checked against value i - size, the one it was derived from. With w = 2 the divisor
  // is 2 * (1 + 4) = 10; a ramp rising by 1 per frame gives 1 * 2 + 2 * 4 = 10, so a slope of 1.
  int n = static_cast<int>(f.size());
  double d = 0, s = 0;
  for (int j = 1; j <= w; ++j) {
    // Past an end the first or last frame stands in for the absent one, while the divisor stays
    // that of the full window.
    int a = std::min(t + j, n - 1), b = std::max(t - j, 0);
    s += j * (f[a][i - size] - f[b][i - size]);
    d += 2.0 * j * j;
  }
  return static_cast<float>(s / d);
}

TEST(Parm, RegressionWindowsAtTheEdges) {
  // Three frames and 21 frames. In the short one the middle frame's window of two reaches over
  // both ends at once.
  for (int samples : {400 + 2 * 160, 400 + 20 * 160}) {
    Extractor e("TARGETKIND=MFCC_E_D_A_T;");
    ASSERT_NE(e.parm, nullptr);
    std::vector<short> x = Audio(samples);
    wtk_parm_feed_short(e.parm, x.data(), samples, 1);
    auto f = e.Drain();
    int frames = (samples - 400) / 160 + 1;
    ASSERT_EQ(static_cast<int>(f.size()), frames);
    // Twelve cepstra and the energy. Levels 1 to 3 are the blocks at 13, 26 and 39, each regressed
    // from the block before it and not from the statics.
    const int st = 13;
    for (int t = 0; t < frames; ++t) {
      for (int level = 1; level <= 3; ++level)
        for (int i = level * st; i < (level + 1) * st; ++i)
          EXPECT_NEAR(f[t][i], Regress(f, t, i, st, 2), 1e-4) << "frame " << t << " level " << level << " i " << i;
    }
  }
  Extractor simple("TARGETKIND=MFCC_D;SIMPLEDIFFS=1;DELTAWINDOW=1;");
  ASSERT_NE(simple.parm, nullptr);
  std::vector<short> x = Audio(400 + 4 * 160);
  wtk_parm_feed_short(simple.parm, x.data(), static_cast<int>(x.size()), 1);
  auto f = simple.Drain();
  ASSERT_EQ(f.size(), 5u);
  // Without C0 or energy there are 12 statics, so position 12 is the delta of position 0, here
  // half the difference of the two neighbouring frames.
  EXPECT_NEAR(f[2][12], (f[3][0] - f[1][0]) / 2, 1e-5);
}

// Exercises the printing helpers and the timing run by parsing what they write to stdout, so the
// exact layout is part of the contract: separators, banner and line ends.
TEST(Parm, Diagnostics) {
  vbx_fixtures::TempDir dir("native_parm");
  Extractor e("TARGETKIND=MFCC_0_D;");
  ASSERT_NE(e.parm, nullptr);
  std::vector<short> x = Audio(16000);
  vbx_fixtures::WriteFile(dir / "one.raw", std::string(reinterpret_cast<const char*>(x.data()), 2 * x.size()));
  // A whole file with the end flag after a reset: 98 frames of 10 ms against the time they took.
  wtk_parm_feed_short(e.parm, x.data(), 1000, 0);
  // The 1000 samples above leave four frames counted and a remainder buffered. The 98 expected
  // after the file shows that none of it leaks into the timing run.
  e.Drain();
  testing::internal::CaptureStdout();
  ASSERT_EQ(wtk_parm_test_file(e.parm, (dir / "one.raw").c_str()), 0);
  std::string out = testing::internal::GetCapturedStdout();
  double ms = -1, rate = -1;
  char rest = 0;
  // The trailing %c proves that nothing follows the second number: a further character, even a
  // newline, would raise the result to 3.
  ASSERT_EQ(std::sscanf(out.c_str(), "time=%lf rate=%lf%c", &ms, &rate, &rest), 2) << out;
  EXPECT_GE(ms, 0);
  // The rate is processing time over audio time, 98 * 10 = 980 ms. The tolerance covers the digits
  // lost in printing.
  EXPECT_NEAR(rate, ms / 980.0, 1e-6 + ms / 980.0 * 1e-5) << out;
  EXPECT_EQ(e.parm->nframe, 98);
  EXPECT_EQ(wtk_parm_test_file(e.parm, (dir / "none.raw").c_str()), -1);

  // One record is taken off before the drain, which leaves 97, and is held through the print
  // checks until its release further down.
  wtk_queue_node* n = wtk_queue_pop(&e.out);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(e.Drain().size(), 97u);
  wtk_feature* f = wtk_data_of(n, wtk_feature, q_n);
  ASSERT_EQ(wtk_vector_size(f->out), 26);
  testing::internal::CaptureStdout();
  wtk_feature_print(f);
  out = testing::internal::GetCapturedStdout();
  char banner[96];
  std::snprintf(banner, sizeof(banner), "============ feature(%p,%d) ================", static_cast<void*>(f), f->index);
  EXPECT_EQ(out.rfind(banner, 0), 0u) << out;
  EXPECT_NE(out.find("========== vector ==========\nv[1]="), std::string::npos) << out;
  EXPECT_NE(out.find("\nv[26]="), std::string::npos) << out;
  testing::internal::CaptureStdout();
  wtk_feature_print2(f);
  out = testing::internal::GetCapturedStdout();
  std::istringstream values(out);
  std::vector<float> read;
  for (float v; values >> v;) read.push_back(v);
  // Twenty-six values with 25 spaces: they stand between values, with none before the newline.
  EXPECT_EQ(std::count(out.begin(), out.end(), ' '), 25) << out;
  EXPECT_EQ(out.back(), '\n');
  ASSERT_EQ(read.size(), 26u);
  for (int i = 0; i < 26; ++i) EXPECT_NEAR(read[i], f->out[i + 1], std::fabs(f->out[i + 1]) * 1e-5);
  wtk_feature_release(f);

  testing::internal::CaptureStdout();
  wtk_parm_cfg_print(&e.cfg);
  out = testing::internal::GetCapturedStdout();
  for (const char* line : {"target_kind=MFCC_0_D\n", "static_size=13\n", "vec_size=26\n", "frame_step=160\n",
                           "frame_dur=0.010000\n", "use_cmn=0\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in " << out;
}

// A released record normally goes back for reuse. With a kept array the extractor must hold on to
// the vectors until the reset, so frames read back at the end still equal those seen when they
// came out.
TEST(Parm, KeptFramesStayReadableAfterRelease) {
  // The cache of 4 is far below the 98 frames kept, so nothing may depend on the number of records
  // set aside at first.
  Extractor e("TARGETKIND=MFCC_0_D;cache_size=4;", true);
  ASSERT_NE(e.parm, nullptr);
  std::vector<short> x = Audio(16000);
  std::vector<std::vector<float>> seen;
  for (int i = 0; i < 16000; i += 800) {
    wtk_parm_feed_short(e.parm, x.data() + i, 800, i + 800 >= 16000);
    auto got = e.Drain();  // released at once
    seen.insert(seen.end(), got.begin(), got.end());
  }
  ASSERT_EQ(seen.size(), 98u);
  for (int n = 0; n < 98; ++n) {
    wtk_vector* v = wtk_parm_get_feature(e.parm, n);
    ASSERT_NE(v, nullptr) << n;
    EXPECT_EQ(std::vector<float>(v + 1, v + 1 + wtk_vector_size(v)), seen[n]) << n;
  }
  // Frame numbers start at 0, which makes 98 the first one past the end; it gives null, as does
  // any frame asked for after the reset.
  EXPECT_EQ(wtk_parm_get_feature(e.parm, 98), nullptr);
  wtk_parm_reset(e.parm);
  EXPECT_EQ(wtk_parm_get_feature(e.parm, 0), nullptr);
  // No record may stay in use after the reset, the kept ones included.
  EXPECT_EQ(e.parm->pool.nuse, 0);
}

TEST(Parm, DitherRepeatsAfterResetAndPerExtractor) {
  std::vector<short> x = Audio(4000);
  Extractor a("TARGETKIND=MFCC_0;ADDDITHER=1;"), b("TARGETKIND=MFCC_0;ADDDITHER=1;"), plain("TARGETKIND=MFCC_0;");
  ASSERT_TRUE(a.parm && b.parm && plain.parm);
  wtk_parm_feed_short(a.parm, x.data(), 4000, 1);
  auto first = a.Drain();
  // The reset has to restart the random sequence as well as drop the samples; if the sequence ran
  // on, the second pass would differ from the first.
  wtk_parm_reset(a.parm);
  wtk_parm_feed_short(a.parm, x.data(), 4000, 1);
  auto again = a.Drain();
  wtk_parm_feed_short(b.parm, x.data(), 4000, 1);
  auto other = b.Drain();
  wtk_parm_feed_short(plain.parm, x.data(), 4000, 1);
  auto none = plain.Drain();
  EXPECT_EQ(first, again);
  // Two extractors agree exactly, so the sequence cannot be drawn from state they share: the first
  // had already run twice.
  EXPECT_EQ(first, other);
  // Guards the equalities above, which would also hold if the dither were never applied.
  EXPECT_NE(first, none);
  // The dither is small: at most one sample step.
  for (size_t t = 0; t < first.size(); ++t) EXPECT_NEAR(first[t][12], none[t][12], 0.05) << t;
}

TEST(Parm, HldaProjectionAndHtkFile) {
  vbx_fixtures::TempDir dir("native_parm");
  std::string xform = "<XFORM> 2 26\n";
  for (int r = 0; r < 2; ++r) {
    // Row 0 has its 1 in column 12 and picks C0. Row 1 has its 1 in column 25, the delta of C0,
    // and 0.5 in column 0, the first cepstrum. A swapped or shifted matrix would give other sums.
    for (int c = 0; c < 26; ++c) xform += (c == r * 13 + 12 ? "1 " : (r == 1 && c == 0 ? "0.5 " : "0 "));
    xform += "\n";
  }
  vbx_fixtures::WriteFile(dir / "hlda", xform);
  Extractor e("TARGETKIND=MFCC_0_D;hlda_fn=" + (dir / "hlda") + ";");
  ASSERT_NE(e.parm, nullptr);
  std::vector<short> x = Audio(2000);
  wtk_parm_feed_short(e.parm, x.data(), 2000, 1);
  ASSERT_EQ(e.out.length, 11);
  // The records stay in the queue, as the loop below walks them again. The period is in HTK's unit
  // of 100 ns, so 100000 is 10 ms, and 8 is the record size of two 4-byte floats.
  ASSERT_EQ(wtk_parm_write_htk(&e.out, (dir / "f.htk").c_str(), 100000, "MFCC_0_D", 8), 0);
  std::vector<std::vector<float>> rv;
  for (wtk_queue_node* n = e.out.first; n; n = n->next) {
    wtk_feature* f = wtk_data_of(n, wtk_feature, q_n);
    EXPECT_EQ(wtk_vector_size(f->out), 2);
    // The rv vector holds the 26 values before the projection; it counts from 1 too, so column 12
    // of the matrix meets rv[13].
    EXPECT_FLOAT_EQ(f->out[1], f->rv[13]);                  // C0
    EXPECT_FLOAT_EQ(f->out[2], f->rv[26] + 0.5f * f->rv[1]);  // delta C0 + half of c1
    rv.push_back({f->out[1], f->out[2]});
  }
  // The file read back with python3 struct.
  std::string script =
      "import struct,sys\nd=open(sys.argv[1],'rb').read()\nn,p,b,k=struct.unpack('>iihh',d[:12])\n"
      "print(n,p,b,k)\nprint(' '.join(repr(v) for v in struct.unpack('>%df'%((len(d)-12)//4),d[12:])))\n";
  // Reading the file with another language's unpacker checks the byte order independently: '>iihh'
  // is the 12-byte big-endian header.
  vbx_fixtures::WriteFile(dir / "read.py", script);
  std::string out;
  vbx_fixtures::RunOptions options;
  options.output = &out;
  EXPECT_EQ(vbx_fixtures::RunPython(dir / "read.py", {dir / "f.htk"}, options), 0);
  std::istringstream s(out);
  int n, p, b, k;
  s >> n >> p >> b >> k;
  EXPECT_EQ(n, 11);
  EXPECT_EQ(p, 100000);
  EXPECT_EQ(b, 8);
  // In HTK's parameter kinds 6 is MFCC, 0x2000 marks the appended C0 and 0x100 the deltas.
  EXPECT_EQ(k, 6 | 0x2000 | 0x100);
  for (const auto& r : rv)
    for (float v : r) {
      // Python prints the unpacked float as a double with enough digits to restore it, so the cast
      // back gives the same float and the comparison can be exact.
      double got;
      s >> got;
      EXPECT_EQ(static_cast<float>(got), v);
    }
  // Hands the records back while the extractor that made them is still there.
  e.Drain();
  // A projection whose columns do not match the features is refused.
  Extractor bad("TARGETKIND=MFCC_0;hlda_fn=" + (dir / "hlda") + ";");
  // The matrix has 26 columns and MFCC_0 gives 13 values. The mismatch is refused at creation, not
  // at the first frame.
  EXPECT_EQ(bad.parm, nullptr);
  wtk_queue empty;
  wtk_queue_init(&empty);
  // An empty queue has no record to describe, and the writer reports failure.
  EXPECT_EQ(wtk_parm_write_htk(&empty, (dir / "g.htk").c_str(), 100000, "MFCC", 4), -1);
}

}  // namespace

namespace {

// Allocations on this thread while f runs: each one counts the injection counter down, and the
// counter is far from 0.
template <typename F>
int CountAllocations(F f) {
  // Three allocations inside f leave 1 << 30 minus 3 in the counter, so the result is 3. The
  // second call puts -1 in place and returns what was left.
  const int kLarge = 1 << 30;
  snl_mem_fail_thread_alloc(kLarge);
  f();
  return kLarge - snl_mem_fail_thread_alloc(-1);
}

TEST(Parm, NoAllocationPerFrameOnceWarm) {
  std::vector<short> x = Audio(160000);
  // The first 80000 samples fill pools and buffers outside the count. The counted part covers the
  // feeds, the end of the stream and the drains; the vectors that Drain builds must lie outside
  // snl_mem for a count of 0 to be possible.
  auto second_half = [&x](Extractor& e) {
    wtk_parm_feed_short(e.parm, x.data(), 80000, 0);
    e.Drain();
    return CountAllocations([&] {
      for (int i = 80000; i < 160000; i += 1000) {
        wtk_parm_feed_short(e.parm, x.data() + i, 1000, i + 1000 >= 160000);
        e.Drain();
      }
    });
  };
  // Records recycle through the pool.
  Extractor plain("TARGETKIND=MFCC_0_D_A;");
  ASSERT_NE(plain.parm, nullptr);
  EXPECT_EQ(second_half(plain), 0);
  EXPECT_EQ(plain.parm->nframe, 998);
  // Kept frames hold their records for the utterance; after one utterance the pool has them all.
  Extractor kept("TARGETKIND=MFCC_0_D_A;", true);
  ASSERT_NE(kept.parm, nullptr);
  // The utterance has 998 frames, so 2000 slots keep the array from growing and the counts show
  // the records alone.
  kept.Keep(2000);  // sized for the utterance by its owner
  // Released records stay held as kept frames, so the second half cannot reuse those of the first
  // and has to allocate.
  EXPECT_GT(second_half(kept), 0);
  // The reset returns the records to the pool, and the same utterance then runs without a new one.
  wtk_parm_reset(kept.parm);
  EXPECT_EQ(second_half(kept), 0);
}

}  // namespace

namespace {

using Frames = std::vector<std::vector<float>>;

// Samples of n frames.
int SamplesOf(int n) { return 400 + (n - 1) * 160; }

// The features before any normalisation, from the same samples the tests feed, so that expected
// values can be worked out from them.
Frames Raw(const std::string& kind, int frames) {
  Extractor e("TARGETKIND=" + kind + ";");
  std::vector<short> x = Audio(SamplesOf(frames));
  wtk_parm_feed_short(e.parm, x.data(), static_cast<int>(x.size()), 1);
  return e.Drain();
}

// The frame minus the mean of frames [from, to) in the first `dim` values.
std::vector<float> MinusMean(const Frames& f, size_t t, size_t from, size_t to, size_t dim) {
  // The range must hold at least one frame, as its length is the divisor. Values from dim on are
  // left as they are, since a constant offset does not change a delta.
  std::vector<float> out = f[t];
  for (size_t i = 0; i < dim; ++i) {
    double m = 0;
    for (size_t k = from; k < to; ++k) m += f[k][i];
    out[i] -= static_cast<float>(m / (to - from));
  }
  return out;
}

// The ASSERT leaves this helper and not the test, so a size mismatch skips the values and the test
// carries on. Absolute and relative tolerance add up: a wanted 50 allows 0.006.
void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-3 + 1e-4 * std::fabs(want[i])) << what << " value " << i;
}

}  // namespace

TEST(Cmn, RunningMeanStartsAtTheTwelfthFrame) {
  Frames raw = Raw("MFCC_0", 14);
  Extractor e("TARGETKIND=MFCC_0_Z;use_cmn=1;zmean={start_min_frame=12;};");
  ASSERT_NE(e.parm, nullptr);
  std::vector<short> x = Audio(SamplesOf(14));
  // Eleven frames, one short of the start: they are held back and the stage does not report itself
  // ready.
  wtk_parm_feed_short(e.parm, x.data(), SamplesOf(11), 0);
  EXPECT_EQ(e.Drain().size(), 0u);
  EXPECT_EQ(wtk_parm_cmn_ready(e.parm), 0);
  // One step of 160 samples completes the twelfth frame. All twelve leave together with the same
  // mean, so the early frames are normalised with frames that came after them.
  wtk_parm_feed_short(e.parm, x.data() + SamplesOf(11), 160, 0);
  Frames got = e.Drain();
  ASSERT_EQ(got.size(), 12u);
  EXPECT_EQ(wtk_parm_cmn_ready(e.parm), 1);
  for (size_t t = 0; t < 12; ++t) ExpectNear(got[t], MinusMean(raw, t, 0, 12, 13), "frame " + std::to_string(t));
  // Later frames: the mean includes the frame itself.
  wtk_parm_feed_short(e.parm, x.data() + SamplesOf(12), 320, 1);
  got = e.Drain();
  ASSERT_EQ(got.size(), 2u);
  ExpectNear(got[0], MinusMean(raw, 12, 0, 13, 13), "frame 12");
  ExpectNear(got[1], MinusMean(raw, 13, 0, 14, 13), "frame 13");
}

TEST(Cmn, StoredMeanShortStreamAndResetHandsRecordsBack) {
  vbx_fixtures::TempDir dir("native_cmn");
  std::string mean = "<MEAN> 13";
  for (int i = 0; i < 13; ++i) mean += " " + std::to_string(i - 6);
  vbx_fixtures::WriteFile(dir / "mean", mean + "\n");
  Frames raw = Raw("MFCC_0", 5);
  {
    // The stored mean counts as 50 frames and the stream adds one, so value 0 with a stored -6 is
    // reduced by (-300 + x) / 51. Starting at the first frame makes that weighting visible.
    Extractor e("TARGETKIND=MFCC_0_Z;use_cmn=1;zmean={start_min_frame=1;cmn_fn=" + (dir / "mean") + ";};");
    ASSERT_NE(e.parm, nullptr);
    std::vector<short> x = Audio(SamplesOf(1));
    wtk_parm_feed_short(e.parm, x.data(), SamplesOf(1), 1);
    Frames got = e.Drain();
    ASSERT_EQ(got.size(), 1u);
    for (int i = 0; i < 13; ++i)
      EXPECT_NEAR(got[0][i], raw[0][i] - (50.0f * (i - 6) + raw[0][i]) / 51, 1e-3) << i;
  }
  // Shorter than start_min_frame: the mean of the whole stream at the end; a reset on the way
  // hands the held records back to the pool.
  Extractor e("TARGETKIND=MFCC_0_Z;use_cmn=1;zmean={a=1;};");
  ASSERT_NE(e.parm, nullptr);
  std::vector<short> x = Audio(SamplesOf(5));
  wtk_parm_feed_short(e.parm, x.data(), SamplesOf(5), 0);
  EXPECT_EQ(e.Drain().size(), 0u);
  // The five frames wait inside the stage and have not reached the output queue, so the drain
  // cannot have returned them.
  EXPECT_EQ(e.parm->pool.nuse, 5);
  wtk_parm_reset(e.parm);
  EXPECT_EQ(e.parm->pool.nuse, 0);
  // The end comes before the start count is reached, so the stage has to flush with what it has,
  // the mean of all five. Any sum left from before the reset would shift it.
  wtk_parm_feed_short(e.parm, x.data(), SamplesOf(5), 1);
  Frames got = e.Drain();
  ASSERT_EQ(got.size(), 5u);
  for (size_t t = 0; t < 5; ++t) ExpectNear(got[t], MinusMean(raw, t, 0, 5, 13), "frame " + std::to_string(t));
}

TEST(Cmn, VoiceDecisions) {
  // Two frames beyond the 400 at which the stage stops waiting for speech, so the forced start and
  // ordinary frames after it are both covered.
  const int n = 402;
  Frames raw = Raw("MFCC_0", n);
  // The log holds pointers into this vector, so it is sized once and not grown afterwards.
  std::vector<wtk_vframe> decisions(n);
  std::vector<short> x = Audio(SamplesOf(n));
  struct Case {
    const char* name;
    int speech_from;  // frames from here on are speech
  } cases[] = {{"no speech", n}, {"speech from frame 10", 10}};
  for (const Case& c : cases) {
    wtk_dyn_array* log = wtk_dyn_array_new(n, sizeof(void*));
    for (int i = 0; i < n; ++i) {
      decisions[i] = wtk_vframe{};
      decisions[i].index = i;
      decisions[i].state = i >= c.speech_from ? 1 : 0;
      wtk_vframe* v = &decisions[i];
      wtk_dyn_array_push2(log, &v);
    }
    // The whole log of decisions is filled before the first feed, so each frame finds its decision
    // ready.
    Extractor e("TARGETKIND=MFCC_0_Z;use_cmn=1;use_vad=1;zmean={a=1;};", false, log);
    ASSERT_NE(e.parm, nullptr);
    // Ten frames before speech and 49 of speech, one short of the fifty required.
    wtk_parm_feed_short(e.parm, x.data(), SamplesOf(10 + 49), 0);
    EXPECT_EQ(e.Drain().size(), 0u) << c.name;
    wtk_parm_feed_short(e.parm, x.data() + SamplesOf(59), 160, 0);
    Frames got = e.Drain();
    if (c.speech_from == n) {
      EXPECT_EQ(got.size(), 0u);
      // Brings the stream to 399 frames, still without output; the next 160 samples complete the
      // 400th and force the start.
      wtk_parm_feed_short(e.parm, x.data() + SamplesOf(60), SamplesOf(399) - SamplesOf(60), 0);
      EXPECT_EQ(e.Drain().size(), 0u);
      wtk_parm_feed_short(e.parm, x.data() + SamplesOf(399), 160, 0);
      got = e.Drain();
      ASSERT_EQ(got.size(), 400u);
      // Forced: the plain mean of the 400 held.
      for (size_t t = 0; t < 400; t += 133) ExpectNear(got[t], MinusMean(raw, t, 0, 400, 13), "frame " + std::to_string(t));
    } else {
      // The 50th speech frame starts normalising with the mean of the speech frames.
      ASSERT_EQ(got.size(), 60u);
      // All 60 held frames come out, the ten silent ones too, but the mean is taken over frames 10
      // to 59 alone.
      for (size_t t = 0; t < 60; t += 7) ExpectNear(got[t], MinusMean(raw, t, 10, 60, 13), "frame " + std::to_string(t));
    }
    // Feeds what remains of the 402 frames: 2 after the forced start, 342 after the speech start.
    wtk_parm_feed_short(e.parm, x.data() + SamplesOf(got.size() == 400 ? 400 : 60),
                        static_cast<int>(x.size()) - SamplesOf(got.size() == 400 ? 400 : 60), 1);
    got = e.Drain();
    // The running mean goes on from whichever frames started it: from frame 0 after the forced
    // start, from frame 10 otherwise.
    ExpectNear(got.back(), MinusMean(raw, n - 1, c.speech_from == n ? 0 : 10, n, 13), std::string(c.name) + " last");
    wtk_parm_reset(e.parm);
    EXPECT_EQ(e.parm->pool.nuse, 0);
    wtk_dyn_array_delete(log);
  }
}

TEST(Cmn, UtteranceMeanAndEnergyNormalisation) {
  const int n = 30;
  Frames raw = Raw("MFCC_E", n);
  Extractor e("TARGETKIND=MFCC_E_Z;use_z=1;ENORMALISE=1;ESCALE=0.1;SILFLOOR=50;");
  ASSERT_NE(e.parm, nullptr);
  std::vector<short> x = Audio(SamplesOf(n));
  wtk_parm_feed_short(e.parm, x.data(), SamplesOf(n), 0);
  // Both the utterance mean and the energy maximum need the whole stream, so nothing may leave
  // before the end.
  EXPECT_EQ(e.Drain().size(), 0u);
  wtk_parm_feed_end(e.parm);
  Frames got = e.Drain();
  ASSERT_EQ(got.size(), static_cast<size_t>(n));
  std::vector<float> energy(n);
  for (int t = 0; t < n; ++t) energy[t] = MinusMean(raw, t, 0, n, 13)[12];
  float max = *std::max_element(energy.begin(), energy.end());
  // SILFLOOR is in decibels and the energy is a natural logarithm: 50 * ln 10 / 10 is about 11.51.
  float floor = static_cast<float>(50 * log(10.0) / 10);
  for (int t = 0; t < n; ++t) {
    std::vector<float> want = MinusMean(raw, t, 0, n, 13);
    // The loudest frame becomes 1. Frames more than the floor below it are raised to the floor
    // first, so the lowest possible value is 1 - 0.1 * 11.51, about -0.15. The mean is subtracted
    // before this step.
    want[12] = 1 - 0.1f * (max - std::max(max - floor, energy[t]));
    ExpectNear(got[t], want, "frame " + std::to_string(t));
  }
}

namespace {

// Frames scaled per dimension to variance 1 over frames [0, to), unscaled where it is not
// positive. On-line statistics are the float running means of x and x^2, as the stage keeps them
// (their difference loses digits for large values); batch ones are two passes.
std::vector<float> Scaled(const Frames& f, size_t t, size_t to, bool online) {
  // The values are scaled but not centred; the mean serves the variance only.
  std::vector<float> out = f[t];
  for (size_t i = 0; i < out.size(); ++i) {
    float m = 0, s = 0, var = 0;
    for (size_t k = 0; k < to; ++k) {
      float x = f[k][i], n = static_cast<float>(k);
      // With x = 2 and then 4, m goes from 2 to 3 and s from 4 to 10, so the variance is 10 - 9 =
      // 1. Both updates divide by the count including the new frame.
      if (online) m = (n * m + x) / (n + 1), s = (n * s + x * x) / (n + 1);
      else m += x / to;
    }
    if (online) {
      var = s - m * m;
    } else {
      for (size_t k = 0; k < to; ++k) var += (f[k][i] - m) * (f[k][i] - m);
      var /= to;
    }
    // One frame alone has variance 0, and rounding can push s - m * m below 0; the guard avoids a
    // division by zero or the root of a negative number.
    if (var > 0) out[i] *= std::sqrt(1 / var);
  }
  return out;
}

}  // namespace

TEST(Cvn, OnlineDelayedAndBatch) {
  vbx_fixtures::TempDir dir("native_cvn");
  std::string target = "<MMF> <VARSCALE> 13";
  for (int i = 0; i < 13; ++i) target += " 1";
  vbx_fixtures::WriteFile(dir / "var", target + "\n");
  // The cvn block is left open so that the parts below can add their keys before closing it.
  const std::string base = "TARGETKIND=MFCC_0;use_cvn=1;cvn={cvn_fn=" + (dir / "var") + ";";
  const int n = 12;
  Frames raw = Raw("MFCC_0", n);
  std::vector<short> x = Audio(SamplesOf(n));
  {
    // On-line, no delay: each frame with statistics up to itself; the first is left unscaled.
    Extractor e(base + "online=1;};");
    ASSERT_NE(e.parm, nullptr);
    for (int t = 0; t < n; ++t) {
      // The first frame needs 400 samples and the later ones 160. The case of t = 0 is separate
      // because SamplesOf(0) would give 240, not 0.
      wtk_parm_feed_short(e.parm, x.data() + (t ? SamplesOf(t) : 0), t ? 160 : 400, 0);
      Frames got = e.Drain();
      ASSERT_EQ(got.size(), 1u) << t;
      ExpectNear(got[0], t ? Scaled(raw, t, t + 1, true) : raw[0], "online frame " + std::to_string(t));
    }
  }
  {
    // Delay 10, smooth: the first leaves with the tenth, the last nine at the end.
    Extractor e(base + "online=1;post_update_frame=10;};");
    ASSERT_NE(e.parm, nullptr);
    // Nine frames stay inside the stage. The tenth lets frame 0 out, scaled with statistics over
    // all ten.
    wtk_parm_feed_short(e.parm, x.data(), SamplesOf(9), 0);
    EXPECT_EQ(e.Drain().size(), 0u);
    wtk_parm_feed_short(e.parm, x.data() + SamplesOf(9), 160, 0);
    Frames got = e.Drain();
    ASSERT_EQ(got.size(), 1u);
    ExpectNear(got[0], Scaled(raw, 0, 10, true), "delayed frame 0");
    // Frames 11 and 12 push out two more. Three of twelve have then left, and the end releases the
    // other nine.
    wtk_parm_feed_short(e.parm, x.data() + SamplesOf(10), 320, 0);
    EXPECT_EQ(e.Drain().size(), 2u);
    wtk_parm_feed_end(e.parm);
    got = e.Drain();
    ASSERT_EQ(got.size(), 9u);
    ExpectNear(got[8], Scaled(raw, 11, 12, true), "delayed last frame");
    // Held records go back to the pool at reset.
    wtk_parm_reset(e.parm);
    // Five frames are fewer than the delay, so all five are still held when the reset comes and
    // have to return to the pool from there.
    wtk_parm_feed_short(e.parm, x.data(), SamplesOf(5), 0);
    wtk_parm_reset(e.parm);
    EXPECT_EQ(e.parm->pool.nuse, 0);
  }
  {
    // Batch: untouched until the end, then scaled over the output queue.
    Extractor e(base + "};");
    ASSERT_NE(e.parm, nullptr);
    wtk_parm_feed_short(e.parm, x.data(), SamplesOf(n), 0);
    ASSERT_EQ(e.out.length, n);
    // The records are already in the output queue but unscaled, so a consumer that pops before the
    // end would get raw values. The end call rewrites them in place.
    wtk_vector* first = wtk_data_of(e.out.first, wtk_feature, q_n)->out;
    EXPECT_EQ(std::vector<float>(first + 1, first + 14), raw[0]);
    wtk_parm_feed_end(e.parm);
    Frames got = e.Drain();
    ASSERT_EQ(got.size(), static_cast<size_t>(n));
    for (int t = 0; t < n; t += 5) ExpectNear(got[t], Scaled(raw, t, n, false), "batch frame " + std::to_string(t));
  }
  // A target of another size than the features refuses the extractor.
  Extractor wrong("TARGETKIND=MFCC_0_D;use_cvn=1;cvn={cvn_fn=" + (dir / "var") + ";};");
  // The target has 13 values and the features 26, which creation refuses.
  EXPECT_EQ(wrong.parm, nullptr);
}

namespace {

// Writes the raw frames as plain floats and lets the script apply the steps in the order given.
// The raw frames must not be empty, since the width is taken from the first one.
Frames NumpyReference(const vbx_fixtures::TempDir& dir, const Frames& raw, int statics, const std::vector<std::string>& steps) {
  std::string bytes;
  for (const auto& f : raw) bytes.append(reinterpret_cast<const char*>(f.data()), 4 * f.size());
  vbx_fixtures::WriteFile(dir / "raw.f32", bytes);
  std::vector<std::string> args = {dir / "raw.f32", std::to_string(raw[0].size()), std::to_string(statics), dir / "ref.f32"};
  args.insert(args.end(), steps.begin(), steps.end());
  std::string out;
  vbx_fixtures::RunOptions options;
  options.output = &out;
  options.stderr_to_output = true;
  EXPECT_EQ(vbx_fixtures::RunPython(std::string(VBX_SOURCE_DIR) + "/sonalo/native/front/tests/norm_reference.py", args, options), 0)
      << out;
  std::string ref = vbx_fixtures::ReadFile(dir / "ref.f32");
  Frames v(raw.size(), std::vector<float>(raw[0].size()));
  // A result of the wrong size gives no frames, so the size assertion of the caller fails before
  // any value is compared.
  if (ref.size() != 4 * raw.size() * raw[0].size()) return {};
  for (size_t t = 0; t < raw.size(); ++t) memcpy(v[t].data(), ref.data() + 4 * t * raw[0].size(), 4 * raw[0].size());
  return v;
}

}  // namespace

TEST(Normalisation, AgreesWithNumpy) {
  vbx_fixtures::TempDir dir("native_norm");
  std::string mean = "<MEAN> 12", target = "<VARSCALE> 36";
  for (int i = 0; i < 12; ++i) mean += " " + std::to_string(0.5 * i - 3);
  for (int i = 0; i < 36; ++i) target += " " + std::to_string(0.25 + 0.05 * i);
  vbx_fixtures::WriteFile(dir / "mean", mean + "\n");
  vbx_fixtures::WriteFile(dir / "var", "<MMF>\n" + target + "\n");
  const std::string cvn = "use_cvn=1;cvn={cvn_fn=" + (dir / "var") + ";";
  struct Case {
    std::string cfg;
    // After "cmn" come the mean file, the frame count at the start and the weight of the stored
    // mean in frames.
    std::vector<std::string> steps;
  } cases[] = {
      {"use_z=1;" + cvn + "};", {"z", "cvn-batch", dir / "var"}},
      {"use_cmn=1;zmean={cmn_fn=" + (dir / "mean") + ";};" + cvn + "};",
       {"cmn", dir / "mean", "12", "50", "cvn-batch", dir / "var"}},
      {"use_cmn=1;zmean={start_min_frame=30;};", {"cmn", dir / "zero", "30", "0"}},
  };
  // The script's step needs a mean file even where the extractor is given none. Zeros with a
  // weight of 0 in the third case stand for having no stored mean.
  vbx_fixtures::WriteFile(dir / "zero", "<MEAN> 12 0 0 0 0 0 0 0 0 0 0 0 0\n");
  const int n = 80;
  // Twelve statics with two levels of deltas make 36 values, the size of the variance target. The
  // number 12 is passed to the script so that it can tell statics from deltas.
  Frames raw = Raw("MFCC_D_A", n);
  std::vector<short> x = Audio(SamplesOf(n));
  for (const Case& c : cases) {
    Extractor e("TARGETKIND=MFCC_D_A_Z;" + c.cfg);
    ASSERT_NE(e.parm, nullptr) << c.cfg;
    wtk_parm_feed_short(e.parm, x.data(), static_cast<int>(x.size()), 1);
    Frames got = e.Drain();
    Frames want = NumpyReference(dir, raw, 12, c.steps);
    ASSERT_EQ(got.size(), want.size()) << c.cfg;
    for (size_t t = 0; t < got.size(); ++t) ExpectNear(got[t], want[t], c.cfg + " frame " + std::to_string(t));
  }
}
