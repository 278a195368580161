// Contour segmentation and shape features, the post path's normalised tracks, the pulse filter
// example, and the pseudo-inverse against numpy.linalg.pinv.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "wtk_f0_post.h"

namespace {

const std::string kScript = std::string(VBX_SOURCE_DIR) + "/sonalo/native/front/tests/stc_reference.py";

TEST(SvdInverse, AgainstNumpyPinv) {
  std::mt19937 rng(5);
  std::normal_distribution<double> nd;
  struct Case {
    const char* what;
    int n;
    int rank;  // -1: full
  } cases[] = {{"random 3", 3, -1}, {"random 6", 6, -1}, {"rank 2 of 5", 5, 2}, {"zero 4", 4, 0}};
  for (const Case& c : cases) {
    std::vector<double> m(c.n * c.n, 0);
    if (c.rank < 0) {
      for (double& v : m) v = nd(rng);
    } else {
      for (int r = 0; r < c.rank; ++r) {
        std::vector<double> x(c.n), y(c.n);
        for (int i = 0; i < c.n; ++i) x[i] = nd(rng), y[i] = nd(rng);
        for (int i = 0; i < c.n; ++i)
          for (int j = 0; j < c.n; ++j) m[i * c.n + j] += x[i] * y[j];
      }
    }
    vbx_fixtures::TempDir dir{"native_pinv"};
    vbx_fixtures::WriteFile(dir / "m.f64", std::string(reinterpret_cast<const char*>(m.data()), m.size() * 8));
    ASSERT_EQ(vbx_fixtures::RunPython(kScript, {"pinv", dir.path(), std::to_string(c.n)}), 0);
    std::string b = vbx_fixtures::ReadFile(dir / "pinv.f64");
    ASSERT_EQ(b.size(), m.size() * 8);
    const double* want = reinterpret_cast<const double*>(b.data());
    wtk_heap* heap = wtk_heap_new(4096);
    wtk_double_matrix* a = wtk_double_matrix_new_h(heap, c.n, c.n);
    wtk_double_matrix* inv = wtk_double_matrix_new_h(heap, c.n, c.n);
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j) a[i + 1][j + 1] = m[i * c.n + j];
    wtk_svd_inverse(heap, a, inv);
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j) EXPECT_NEAR(inv[i + 1][j + 1], want[i * c.n + j], 1e-8) << c.what << " " << i << "," << j;
    wtk_heap_delete(heap);
  }
}

TEST(PulseFilter, Example) {
  // 40 over threshold 30: its left neighbour 5 and right neighbours 4, 100, 6, 7 (100 is no
  // neighbour) give the mean of 5, 4, 6 and 7.
  double v[7] = {5, 40, 4, 100, 6, 7, 3};
  wtk_f0_pulse_filter(v, 0, 6, 5, 30, 0);
  EXPECT_DOUBLE_EQ(v[1], (5 + 4 + 6 + 7) / 4.0);
  EXPECT_DOUBLE_EQ(v[0], 5);
  EXPECT_DOUBLE_EQ(v[2], 4);
}

const wtk_f0_contour_param kParam = {0, 30, 3, 3, 0.1f, 1, 1};

struct Contour {
  std::vector<float> f, e;
  Contour(size_t n, float f0) : f(n, f0), e(n, 1000) {}
  void Gap(size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) f[i] = 0;
  }
};

std::vector<std::pair<int, int>> Spans(wtk_f0_seg* head) {
  std::vector<std::pair<int, int>> v;
  for (wtk_f0_seg* s = head ? head->next : nullptr; s; s = s->next) v.emplace_back(s->start, s->end);
  return v;
}

TEST(F0Contour, SegmentsAndJoins) {
  wtk_heap* heap = wtk_heap_new(4096);
  {
    // No frame in 50..550 Hz.
    Contour c(40, 600);
    testing::internal::CaptureStdout();
    EXPECT_EQ(wtk_f0_contour_process(heap, c.f.data(), c.e.data(), 40, 1, &kParam), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: can't find valid voiced segment!\n"), std::string::npos);
  }
  {
    // Two runs 2 unvoiced frames apart, minUnvoiceLen 3, target 2: one segment, the gap filled.
    Contour c(40, 200);
    c.Gap(20, 22);
    for (int i = 22; i < 40; ++i) c.f[i] = 230;
    wtk_f0_seg* h = wtk_f0_contour_process(heap, c.f.data(), c.e.data(), 40, 2, &kParam);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->len, 1);
    EXPECT_EQ(Spans(h), (std::vector<std::pair<int, int>>{{0, 39}}));
    EXPECT_NE(c.f[20], 0);
  }
  {
    // Target 1 and three segments: the two closest join first, then the remaining pair.
    Contour c(60, 200);
    c.Gap(10, 14);  // 4 apart
    c.Gap(30, 45);  // 15 apart
    wtk_f0_contour_param p = kParam;
    p.minUnvoiceLen = 0;
    testing::internal::CaptureStdout();
    wtk_f0_seg* h = wtk_f0_contour_process(heap, c.f.data(), c.e.data(), 60, 1, &p);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Spans(h), (std::vector<std::pair<int, int>>{{0, 59}}));
    EXPECT_NE(out.find("still 3 chars detected, inconsistent with 1 target chars!"), std::string::npos) << out;
  }
  {
    // A constant contour: a = b = c = 0, spread -20 with doLogNrm, 0 without.
    for (int log_nrm : {1, 0}) {
      Contour c(30, 180);
      wtk_f0_contour_param p = kParam;
      p.doLogNrm = log_nrm;
      wtk_f0_seg* h = wtk_f0_contour_process(heap, c.f.data(), c.e.data(), 30, 1, &p);
      ASSERT_NE(h, nullptr);
      wtk_f0_seg* s = h->next;
      EXPECT_NEAR(s->a, 0, 1e-6);
      EXPECT_NEAR(s->b, 0, 1e-6);
      EXPECT_NEAR(s->c, 0, 1e-6);
      EXPECT_EQ(s->spread, log_nrm ? -20.0f : 0.0f);
    }
  }
  {
    // A rising contour: positive slope coefficient.
    Contour c(40, 0);
    for (int i = 0; i < 40; ++i) c.f[i] = 150 + 3.0f * i;
    wtk_f0_seg* h = wtk_f0_contour_process(heap, c.f.data(), c.e.data(), 40, 1, &kParam);
    ASSERT_NE(h, nullptr);
    EXPECT_GT(h->next->b, 0);
  }
  wtk_heap_delete(heap);
}

TEST(F0Post, NormalisedTracksWithNoise) {
  wtk_f0_post_sets sets;
  wtk_f0_post_cfg_init(&sets);
  EXPECT_FLOAT_EQ(sets.wtone.energy_thresh, 25);
  wtk_f0_post* p = wtk_f0_post_new(&sets);
  // Energies are taken above the quietest frame's.
  std::vector<float> f(80, 0), e(80, 100);
  for (int i = 5; i < 35; ++i) f[i] = 200 + i, e[i] = 5000;
  for (int i = 45; i < 75; ++i) f[i] = 260 - i, e[i] = 4000;
  ASSERT_EQ(wtk_f0_post_process(p, f.data(), e.data(), 80, 2), 0);
  std::vector<double> first(p->f, p->f + 80);
  double voiced = 0;
  for (int i = 0; i < 80; ++i) {
    EXPECT_NE(p->f[i], -1e10) << i;
    EXPECT_TRUE(std::isfinite(p->f[i]));
  }
  // Frame 40 lies between the syllables: noise around glb_mean (variance about 0.007).
  EXPECT_NEAR(p->f[40], sets.wtone.glb_mean, 0.5);
  for (int i = 10; i < 30; ++i) voiced += p->f[i];
  EXPECT_NE(voiced, 0);
  // The same noise on every run, whatever the process-wide generator did.
  srand(99);
  ASSERT_EQ(wtk_f0_post_process(p, f.data(), e.data(), 80, 2), 0);
  EXPECT_EQ(std::vector<double>(p->f, p->f + 80), first);
  // No voiced frame: -1.
  std::vector<float> z(80, 0);
  EXPECT_EQ(wtk_f0_post_process(p, z.data(), e.data(), 80, 1), -1);
  wtk_f0_post_delete(p);
}

}  // namespace
