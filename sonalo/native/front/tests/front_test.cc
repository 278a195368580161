// Vectors and matrices, signal-processing primitives, the float sample buffer and the feature
// kinds and extraction configuration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sonalo/native/toolkit/tests/str_source.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "wtk_float_buffer.h"
#include "wtk_parm_cfg.h"
#include "wtk_sigp.h"

namespace {

using native_test::StrSource;

// Sixteen bytes for three floats is four 4-byte slots: the elements sit at 1 to 3 and slot 0 is
// left for the header, so raw copies of elements in this test start at v + 1.
TEST(Vector, LayoutsAndOperations) {
  EXPECT_EQ(wtk_vector_bytes(3), 16u);
  wtk_vector* v = wtk_vector_new(3);
  EXPECT_EQ(wtk_vector_size(v), 3);
  v[1] = 0.25f, v[2] = -0.25f, v[3] = 1.04f;
  // Quantising works in place: afterwards the float slots hold ints, which is why they are read
  // with memcpy. With a scale of 10, 0.25 becomes 2.5 and rounds to 3, -2.5 rounds to -3, and 10.4
  // rounds to 10, so halves go away from zero.
  wtk_vector_quantize(v, 10);
  int q[3];
  memcpy(q, v + 1, sizeof(q));
  EXPECT_EQ(q[0], 3);
  EXPECT_EQ(q[1], -3);
  EXPECT_EQ(q[2], 10);
  wtk_free(v);
  wtk_matrix* m = wtk_matrix_new(2, 3);
  EXPECT_EQ(wtk_matrix_rows(m), 2);
  EXPECT_EQ(wtk_matrix_cols(m), 3);
  m[1][1] = -1e10f, m[1][2] = 4, m[2][3] = -6;
  // Scaling by 0.5 halves 4 and -6 but must leave an element of -1e10 as it is, so -1e10 and not
  // -5e9 enters the product below.
  wtk_matrix_scale(m, 0.5f);
  EXPECT_EQ(m[1][1], -1e10f);
  EXPECT_EQ(m[1][2], 2);
  EXPECT_EQ(m[2][3], -3);
  wtk_vector* x = wtk_vector_new(3);
  x[1] = 1, x[2] = 2, x[3] = 3;
  wtk_vector* y = wtk_vector_new(2);
  // Row 2 gives 0 * 1 + 0 * 2 + -3 * 3 = -9. The zeros were not assigned here, so the expected
  // sums also rely on a new matrix starting cleared.
  wtk_matrix_mul_vector(y, m, x);
  EXPECT_FLOAT_EQ(y[1], -1e10f + 4);
  EXPECT_FLOAT_EQ(y[2], -9);
  wtk_free(x);
  wtk_free(y);
  wtk_matrix* t = wtk_matrix_transpose_new16(m);
  EXPECT_EQ(wtk_matrix_rows(t), 3);
  EXPECT_EQ(t[3][2], -3);
  // The 16-byte alignment belongs to element 1 of each row, not to the row pointer, whose slot 0
  // comes before the aligned data.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(reinterpret_cast<uintptr_t>(t[i] + 1) % 16, 0u);
  wtk_free(t);
  wtk_free(m);
  wtk_double_matrix* d = wtk_double_matrix_new(2, 3);
  // The 5 is planted so that the identity has to clear old contents. On this 2 by 3 shape it sets
  // ones at [1][1] and [2][2] and zeros elsewhere, the extra column included.
  d[1][3] = 5;
  wtk_double_matrix_identity(d);
  double want[2][3] = {{1, 0, 0}, {0, 1, 0}};
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(d[i][j], want[i - 1][j - 1]);
  wtk_free(d);
  wtk_heap* heap = wtk_heap_new(4096);
  // A shared vector starts with a use count of 0 and a null hook. Changing both must not disturb
  // its size, checked last. It is not freed by itself: deleting the heap releases it.
  wtk_vector* s = wtk_shared_vector_new_h(heap, 4);
  EXPECT_EQ(wtk_shared_get_use(s), 0);
  EXPECT_EQ(wtk_shared_get_hook(s), nullptr);
  wtk_shared_inc_use(s);
  wtk_shared_set_hook(s, heap);
  EXPECT_EQ(wtk_shared_get_use(s), 1);
  EXPECT_EQ(wtk_shared_get_hook(s), heap);
  EXPECT_EQ(wtk_vector_size(s), 4);
  wtk_heap_delete(heap);
}

// Products, statistics, copies and prints of one-based matrices against numpy.
TEST(Vector, MatrixOperationsAgreeWithNumpy) {
  vbx_fixtures::TempDir dir("native_vector");
  const std::string script = std::string(VBX_SOURCE_DIR) + "/sonalo/native/front/tests/vector_reference.py";
  std::mt19937 rng(115);
  std::uniform_real_distribution<float> value(-4, 4);
  // a is r by k, b is k by c and the product r by c. The first size is the degenerate 1 by 1 by 1
  // case.
  struct Size {
    int r, k, c;
  } sizes[] = {{1, 1, 1}, {2, 3, 4}, {5, 7, 3}, {16, 9, 12}};
  for (const Size& z : sizes) {
    SCOPED_TRACE(std::to_string(z.r) + "x" + std::to_string(z.k) + "x" + std::to_string(z.c));
    wtk_heap* heap = wtk_heap_new(4096);
    // a is allocated alone while b comes from the heap, so the products see both kinds of storage.
    // They are released differently at the end of the loop: a by wtk_free, b with the heap.
    wtk_matrix *a = wtk_matrix_new(z.r, z.k), *b = wtk_shared_matrix_new_h(heap, z.k, z.c);
    std::string abytes, bbytes;
    for (int i = 1; i <= z.r; ++i)
      for (int j = 1; j <= z.k; ++j) a[i][j] = value(rng), abytes.append(reinterpret_cast<char*>(&a[i][j]), 4);
    for (int i = 1; i <= z.k; ++i)
      for (int j = 1; j <= z.c; ++j) b[i][j] = value(rng), bbytes.append(reinterpret_cast<char*>(&b[i][j]), 4);
    vbx_fixtures::WriteFile(dir / "a.f32", abytes);
    vbx_fixtures::WriteFile(dir / "b.f32", bbytes);
    // The directory serves all four sizes and the print functions append, so a mine.txt left by
    // the previous size would end up in front of this size's text and break the comparison with
    // a.txt.
    std::remove((dir / "mine.txt").c_str());
    // The script gets the directory and the three dimensions. It has to have finished before the
    // reads below, which expect prod.f64, t.f32, stats.txt and a.txt in that directory.
    ASSERT_EQ(vbx_fixtures::RunPython(script, {dir.path(), std::to_string(z.r), std::to_string(z.k),
                                               std::to_string(z.c)}),
              0);
    std::string prod = vbx_fixtures::ReadFile(dir / "prod.f64");
    // The size is asserted first because ref copies raw bytes without a bounds check. For 2 by 3
    // by 4 the file must hold 8 * 2 * 4 = 64 bytes.
    ASSERT_EQ(prod.size(), 8u * z.r * z.c);
    // Maps one-based indices to a byte offset in the row-major doubles. With c = 4, ref(2, 3)
    // reads at 8 * (1 * 4 + 2) = 48.
    auto ref = [&](int i, int j) {
      double v;
      std::memcpy(&v, prod.data() + 8 * ((i - 1) * z.c + (j - 1)), 8);
      return v;
    };
    using Product = void (*)(wtk_matrix*, wtk_matrix*, wtk_matrix*);
    struct Op {
      const char* name;
      Product fn;
      bool exact;  // summed in double: the float of numpy's double sum
    } ops[] = {{"multiply", wtk_matrix_multiply, false},     {"multiply_d", wtk_matrix_multiply_d, true},
               {"multiply_f", wtk_matrix_multiply_f, false}, {"multiply_acc", wtk_matrix_multiply_acc, false},
               {"multiply_rows", wtk_matrix_multiply_rows, false}};
    for (const Op& op : ops) {
      // The result matrices come from the heap and go with it, hence no free in this loop. The
      // prefilled 1000 applies to multiply_acc too: whatever its name suggests, it must replace
      // the old contents.
      wtk_matrix* p = wtk_shared_matrix_new_h(heap, z.r, z.c);
      for (int i = 1; i <= z.r; ++i)
        for (int j = 1; j <= z.c; ++j) p[i][j] = 1000;  // overwritten, never added to
      op.fn(p, a, b);
      for (int i = 1; i <= z.r; ++i)
        for (int j = 1; j <= z.c; ++j) {
          // The float sums get a tolerance that grows with the number of terms: inputs lie within
          // 4 of zero, so one product is at most 16 in size and a sum has k of them. For k = 9
          // that allows 0.00144.
          if (op.exact)
            EXPECT_FLOAT_EQ(p[i][j], static_cast<float>(ref(i, j))) << op.name;
          else
            EXPECT_NEAR(p[i][j], ref(i, j), 1e-5 * 16 * z.k) << op.name;
        }
    }
    // Transpose, copies and sums.
    std::string t = vbx_fixtures::ReadFile(dir / "t.f32");
    wtk_matrix* pt = wtk_matrix_new(z.k, z.r);
    wtk_matrix_transpose2(pt, a);
    std::string flat;
    // Rows are gathered one at a time from element 1 on, which leaves slot 0 and any gap between
    // rows out of the bytes compared with the file.
    for (int i = 1; i <= z.k; ++i) flat.append(reinterpret_cast<char*>(pt[i] + 1), 4u * z.r);
    EXPECT_EQ(flat, t);
    wtk_matrix* copy = wtk_matrix_new(z.r, z.k);
    // Adding a to its own copy must give exactly twice a. Doubling a float of this size is exact,
    // so plain equality can be used.
    wtk_matrix_copy_rows(copy, a);
    wtk_matrix_add2(copy, a);
    for (int i = 1; i <= z.r; ++i)
      for (int j = 1; j <= z.k; ++j) EXPECT_EQ(copy[i][j], a[i][j] * 2);
    double max_abs = 0, mean_abs = 0;
    ASSERT_EQ(std::sscanf(vbx_fixtures::ReadFile(dir / "stats.txt").c_str(), "%lf %lf", &max_abs, &mean_abs), 2);
    // The largest magnitude is one of the elements, so it can be compared exactly. The mean goes
    // through a sum whose rounding depends on order, hence a tolerance that grows with the element
    // count.
    EXPECT_EQ(wtk_matrix_max_abs(a), static_cast<float>(max_abs));
    EXPECT_NEAR(wtk_matrix_mean_abs(a), mean_abs, 1e-6 * z.r * z.k);
    // Prints append to their file.
    ASSERT_EQ(wtk_matrix_print_file(a, (dir / "mine.txt").c_str()), 0);
    // A matrix row can be passed as a vector, so it must carry its own length. Printing row 1
    // after the whole matrix also shows that the second call appends.
    ASSERT_EQ(wtk_vector_print_file(a[1], (dir / "mine.txt").c_str()), 0);
    EXPECT_EQ(vbx_fixtures::ReadFile(dir / "mine.txt"), vbx_fixtures::ReadFile(dir / "a.txt"));
    wtk_free(pt);
    wtk_free(copy);
    wtk_free(a);
    wtk_heap_delete(heap);
  }
  wtk_matrix* one = wtk_matrix_new(1, 1);
  // The directory none is not created, so the file cannot be opened and both print functions must
  // report -1.
  EXPECT_EQ(wtk_matrix_print_file(one, (dir / "none/x.txt").c_str()), -1);
  EXPECT_EQ(wtk_vector_print_file(one[1], (dir / "none/x.txt").c_str()), -1);
  wtk_free(one);
}

TEST(Vector, PrintsOfRowsIntAndShortVectors) {
  wtk_matrix* m = wtk_matrix_new(2, 1);
  m[1][1] = 1.5f, m[2][1] = -2;
  testing::internal::CaptureStdout();
  wtk_matrix_print_rows(m);
  std::string out = testing::internal::GetCapturedStdout();
  wtk_free(m);
  // Searching for the heading joined to the element line requires each row to be printed under a
  // heading of its own.
  const std::string head = "========== vector ==========\n";
  EXPECT_NE(out.find(head + "v[1]=1.500000\n"), std::string::npos) << out;
  EXPECT_NE(out.find(head + "v[1]=-2.000000\n"), std::string::npos) << out;
  std::vector<int*> table(3);
  int r = 2;
  // The row count lives in the first four bytes of pointer slot 0, and the rows follow from slot
  // 1. The std::vector owns this table, so just the two int vectors are given to wtk_free.
  std::memcpy(table.data(), &r, sizeof(r));
  table[1] = wtk_int_vector_new(2);
  table[2] = wtk_int_vector_new(2);
  table[1][1] = 7, table[1][2] = -8, table[2][1] = 9, table[2][2] = 0;
  testing::internal::CaptureStdout();
  wtk_int_matrix_print(table.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "v[1][1]=7\nv[1][2]=-8\nv[2][1]=9\nv[2][2]=0\n");
  wtk_free(table[1]);
  wtk_free(table[2]);
  wtk_short_vector* s = wtk_short_vector_new(3);
  s[1] = -32768, s[2] = 0, s[3] = 32767;
  testing::internal::CaptureStdout();
  wtk_short_vector_print(s);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "-32768\n0\n32767\n");
  wtk_free(s);
}

TEST(Vector, TransformReaders) {
  // Text before the <XFORM> tag is skipped, but the tag itself is required: the same numbers
  // without it are refused. So are two values where 2 * 3 = 6 are announced, and a negative row
  // count.
  struct Case {
    std::string text;
    int ret;
  } cases[] = {{"junk <XFORM> 2 3\n1 2 3\n4 5 6\n", 0}, {"junk 2 3 1 2 3 4 5 6", -1}, {"<XFORM> 2 3 1 2", -1},
               {"<XFORM> -2 3", -1}};
  for (const Case& c : cases) {
    StrSource s(c.text);
    wtk_matrix* m = nullptr;
    EXPECT_EQ(wtk_matrix_read_xform(&m, &s.src), c.ret) << c.text;
    if (c.ret == 0) {
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(wtk_matrix_rows(m), 2);
      EXPECT_EQ(wtk_matrix_cols(m), 3);
      EXPECT_EQ(m[2][1], 4);
      wtk_free(m);
    }
  }
  // Binary: little-endian int32 rows and columns, then float32 rows, not swapped.
  std::string bin;
  int32_t rc[2] = {2, 2};
  float vals[4] = {1.5f, -2, 3, 4.25f};
  bin.append(reinterpret_cast<char*>(rc), 8).append(reinterpret_cast<char*>(vals), 16);
  StrSource s(bin);
  wtk_matrix* m = nullptr;
  ASSERT_EQ(wtk_matrix_read_bin(&m, &s.src), 0);
  EXPECT_EQ(m[1][1], 1.5f);
  EXPECT_EQ(m[2][2], 4.25f);
  wtk_free(m);
  // Twenty bytes are the 8 of the dimensions and three of the four floats. The reader must notice
  // the missing value and leave m null, so a failed read gives the caller nothing to free.
  StrSource cut(bin.substr(0, 20));
  m = nullptr;
  EXPECT_EQ(wtk_matrix_read_bin(&m, &cut.src), -1);
  EXPECT_EQ(m, nullptr);
}

TEST(Sigp, FrameSteps) {
  wtk_vector* v = wtk_vector_new(3);
  v[1] = v[2] = v[3] = 1;
  // Each element loses 0.97 times its predecessor, so ones become 0.03. The first has no
  // predecessor and must come out as 0.03 too, which means it is reduced by its own value.
  wtk_vector_pre_emphasise(v, 0.97f);
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(v[i], 0.03f, 1e-6);
  v[1] = 1, v[2] = 2, v[3] = 6;
  // The mean of 1, 2 and 6 is 3, which leaves -2, -1 and 3.
  wtk_vector_zero_mean(v);
  EXPECT_FLOAT_EQ(v[1], -2);
  EXPECT_FLOAT_EQ(v[3], 3);
  wtk_free(v);
  wtk_vector* w = wtk_hamming_new(400, nullptr);
  EXPECT_NEAR(w[1], 0.08f, 1e-6);
  EXPECT_NEAR(w[400], 0.08f, 1e-5);
  // With an even length the peak falls between elements 200 and 201. Element 200 is therefore
  // about 0.00001 below 1, and the tolerance of 1e-4 covers that.
  EXPECT_NEAR(w[200], 1.0f, 1e-4);
  wtk_free(w);
}

TEST(Sigp, FftRoundTripAndRealTransform) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1000, 1000);
  for (int n : {4, 16, 512}) {
    wtk_vector* s = wtk_vector_new(n);
    std::vector<float> in(n + 1);
    for (int i = 1; i <= n; ++i) in[i] = s[i] = dist(rng);
    wtk_fft(s, 0);
    // The second call must undo the first with no scaling by the caller, so any division by the
    // length has to happen inside wtk_fft.
    wtk_fft(s, 1);
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(s[i], in[i], 1e-3) << n;
    // Real transform against a direct DFT with the kernel exp(+2 pi i jk / 2N).
    for (int i = 1; i <= n; ++i) s[i] = in[i];
    // The transform works in place. Bin k leaves its real part in s[2k + 1] and its imaginary part
    // in s[2k + 2], so n real inputs give bins 0 to n / 2 - 1.
    wtk_realft(s);
    for (int k = 0; k < n / 2; ++k) {
      double re = 0, im = 0;
      for (int j = 0; j < n; ++j) {
        re += in[j + 1] * cos(2 * M_PI * j * k / n);
        im += in[j + 1] * sin(2 * M_PI * j * k / n);
      }
      // The tolerance follows the largest possible sum, n inputs of up to 1000 each: 1.6 for n =
      // 16 and 51.2 for n = 512.
      double tol = 1e-4 * n * 1000;
      EXPECT_NEAR(s[2 * k + 1], re, tol) << n << " bin " << k;
      if (k > 0) {
        EXPECT_NEAR(s[2 * k + 2], im, tol) << n << " bin " << k;
      }
    }
    // A constant input has energy in bin 0 alone. Its real part is the sum n, and the remaining
    // slots, s[2] included, must cancel to about zero.
    for (int i = 1; i <= n; ++i) s[i] = 1;
    wtk_realft(s);
    EXPECT_FLOAT_EQ(s[1], static_cast<float>(n));
    for (int i = 2; i <= n; ++i) EXPECT_NEAR(s[i], 0, 1e-4) << n << " " << i;
    wtk_free(s);
  }
}

TEST(Sigp, Deltas) {
  // Five frames of 2 statics and 2 delta slots; statics rise by 1 per frame.
  std::vector<std::vector<float>> store(5, std::vector<float>(5));
  float* frames[5];
  for (int f = 0; f < 5; ++f) {
    store[f][1] = static_cast<float>(f);
    store[f][2] = static_cast<float>(3 * f);
    frames[f] = store[f].data();
  }
  // Frame 2 is the one frame with two neighbours on each side. Its first static gives 1 * (3 - 1)
  // + 2 * (4 - 0) = 10, and dividing by 2 * (1 + 4) = 10 yields the slope 1. The second static
  // rises three times as fast and yields 3.
  wtk_delta_regress(frames, 2, 2 * (1 + 4), 3, 2);
  EXPECT_FLOAT_EQ(frames[2][3], 1);
  EXPECT_FLOAT_EQ(frames[2][4], 3);
  // The delta slots are cleared so that the regression results cannot pass for those of the simple
  // form. On a straight line both methods must find the same slope.
  store[2][3] = store[2][4] = 0;
  wtk_delta_simple(frames, 2, 3, 2);
  EXPECT_FLOAT_EQ(frames[2][3], 1);
  EXPECT_FLOAT_EQ(frames[2][4], 3);
}

TEST(FloatBuffer, BytesPeekSkipPop) {
  wtk_float_buffer* b = wtk_float_buffer_new(8);
  const char bytes[] = {1, 0, 0x34, 0x12};
  // Three bytes make one little-endian sample and a half. The odd byte counts as taken and is held
  // back until the next push completes it with 0x12, giving 0x1234.
  EXPECT_EQ(wtk_float_buffer_push_c(b, bytes, 3), 3);
  EXPECT_EQ(wtk_float_buffer_unread(b), 1);
  EXPECT_EQ(wtk_float_buffer_push_c(b, bytes + 3, 1), 1);
  ASSERT_EQ(wtk_float_buffer_unread(b), 2);
  EXPECT_EQ(b->cur[0], 1.0f);
  EXPECT_EQ(b->cur[1], static_cast<float>(0x1234));
  // Asking for more than is unread returns null and consumes nothing, as the unchanged count on
  // the next line shows.
  EXPECT_EQ(wtk_float_buffer_peek(b, 3), nullptr);
  EXPECT_EQ(wtk_float_buffer_unread(b), 2);
  short more[10] = {3, 4, 5, 6, -7, 8, 9, 10, 11, 12};
  EXPECT_EQ(wtk_float_buffer_push(b, more, 10), 6);  // as many as fit
  EXPECT_EQ(wtk_float_buffer_push_c(b, bytes, 4), 0);
  float* before = b->cur;
  wtk_float_buffer_skip(b, 2, 4);  // 6 slots left from the read position: no move
  EXPECT_EQ(b->cur, before + 2);
  // The buffer holds 8 samples and the read position is now 4, so 5 slots cannot follow it without
  // a move. The unread samples 5, 6, -7 and 8 go to the start, and pointers taken from cur earlier
  // no longer mark the read position.
  wtk_float_buffer_skip(b, 2, 5);  // 4 left: the unread samples move to the start
  EXPECT_EQ(b->cur, b->start);
  EXPECT_EQ(wtk_float_buffer_unread(b), 4);
  EXPECT_EQ(b->cur[0], 5.0f);
  EXPECT_EQ(b->cur[1], 6.0f);
  wtk_vector* v = wtk_vector_new(6);
  // Four samples are unread but the vector wants six. With a last argument of 0 the call refuses;
  // with 1 it delivers the four and fills the rest with zeros. The read that follows still starts
  // at 5, so this call did not advance the position.
  EXPECT_EQ(wtk_float_buffer_pop(b, v, 0), -1);
  EXPECT_EQ(wtk_float_buffer_pop(b, v, 1), 0);
  EXPECT_EQ(v[4], 8.0f);
  EXPECT_EQ(v[5], 0.0f);
  EXPECT_EQ(v[6], 0.0f);
  float out[2];
  EXPECT_EQ(wtk_float_buffer_read(b, out, 2), 0);
  EXPECT_EQ(out[1], 6.0f);
  wtk_free(v);
  wtk_float_buffer_delete(b);
}

TEST(ParmKind, Texts) {
  // Texts need not survive a round trip: printing uses one fixed spelling and order. LPDELCEP
  // comes back as LPCEPSTRA_D, _0 moves to the end, and _F is accepted but sets no bit. An unknown
  // or empty base, lower case and a trailing underscore are refused.
  struct Case {
    const char* text;
    int ret;
    unsigned code;
    const char* printed;
  } cases[] = {
      {"MFCC_E_D_A_Z", 0, 6 | 0x40 | 0x100 | 0x200 | 0x800, "MFCC_E_D_A_Z"},
      {"LPDELCEP", 0, 0x0103, "LPCEPSTRA_D"},
      {"PLP_0_D_A_T", 0, 11 | 0x2000 | 0x100 | 0x200 | 0x8000, "PLP_D_A_T_0"},
      {"FBANK", 0, 7, "FBANK"},
      {"MFCC_F_E", 0, 6 | 0x40, "MFCC_E"},
      {"PLP_X", -1, 0, nullptr},
      {"_E", -1, 0, nullptr},
      {"MF", -1, 0, nullptr},
      {"mfcc", -1, 0, nullptr},
      {"MFCC_", -1, 0, nullptr},
  };
  for (const Case& c : cases) {
    // The marker value shows that a refused text leaves the caller's code untouched.
    uint16_t code = 0xdead;
    EXPECT_EQ(wtk_parm_kind_from_string(&code, c.text, static_cast<int>(strlen(c.text))), c.ret) << c.text;
    if (c.ret != 0) {
      EXPECT_EQ(code, 0xdead) << c.text;
      continue;
    }
    EXPECT_EQ(code, c.code) << c.text;
    char buf[64];
    ASSERT_EQ(wtk_parm_kind_to_string(code, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, c.printed);
  }
}

// The cfg here has already been cleaned when a test sees it, so tests read plain numbers and flags
// from it and no loaded data.
struct Derived {
  int ret;
  wtk_parm_cfg cfg;
  std::string out;
};

// Runs a configuration text through feed, local update and full update, with the full update
// skipped if the local one fails. Standard output is captured around both updates so that refusal
// messages land in out.
Derived Derive(const std::string& text) {
  Derived d{};
  wtk_cfg_file* file = wtk_cfg_file_new();
  EXPECT_EQ(wtk_cfg_file_feed(file, text.data(), static_cast<int>(text.size())), 0) << text;
  wtk_parm_cfg_init(&d.cfg);
  testing::internal::CaptureStdout();
  d.ret = wtk_parm_cfg_update_local(&d.cfg, file->main);
  if (d.ret == 0) d.ret = wtk_parm_cfg_update(&d.cfg);
  d.out = testing::internal::GetCapturedStdout();
  // These two fields are reset before the file is deleted, so the returned struct carries nothing
  // in them that could outlast it. Cleaning also comes before the deletion.
  d.cfg.target_kind = {nullptr, 0};
  d.cfg.section = nullptr;
  wtk_parm_cfg_clean(&d.cfg);
  wtk_cfg_file_delete(file);
  return d;
}

TEST(ParmCfg, DerivedSizes) {
  // Times are in units of 100 ns. The default step of 160 samples in 0.01 s means 625 units per
  // sample, so WINDOWSIZE=200000 gives 320 samples. The full size is the static size times one
  // plus the number of derivative streams: 13 * 3 = 39 for _D_A.
  struct Case {
    std::string text;
    int window, step, static_size, full;
  } cases[] = {
      {"x=1;", 400, 160, 13, 52},
      {"TARGETKIND=FBANK_D;NUMCHANS=24;feature_basic_cols=7;", 400, 160, 24, 48},
      {"TARGETKIND=MFCC_0_D_A;SOURCERATE=1250;", 200, 80, 13, 39},
      {"TARGETKIND=MFCC_E;WINDOWSIZE=200000;TARGETRATE=50000;", 320, 80, 13, 13},
      {"TARGETKIND=MFCC_0_A;", 400, 160, 13, 26},
  };
  for (const Case& c : cases) {
    Derived d = Derive(c.text);
    ASSERT_EQ(d.ret, 0) << c.text << d.out;
    EXPECT_EQ(d.cfg.window_samples, c.window) << c.text;
    EXPECT_EQ(d.cfg.frame_step, c.step) << c.text;
    EXPECT_EQ(d.cfg.static_size, c.static_size) << c.text;
    EXPECT_EQ(d.cfg.vec_size, c.full) << c.text;
  }
  Derived d = Derive("x=1;");
  EXPECT_FLOAT_EQ(d.cfg.frame_dur, 0.01f);
  EXPECT_DOUBLE_EQ(d.cfg.delta_sigma, 10.0);
  // Energy normalisation needs an energy term: with _0 and no _E the request is dropped to 0
  // without an error, while MFCC_E below keeps it.
  Derived e = Derive("TARGETKIND=MFCC_0;ENORMALISE=1;");
  EXPECT_EQ(e.cfg.enormalise, 0);
  Derived f = Derive("TARGETKIND=MFCC_E;ENORMALISE=1;SILFLOOR=50;");
  EXPECT_EQ(f.cfg.enormalise, 1);
  // The floor is given in decibels and stored as a natural logarithm: 50 * ln(10) / 10 is about
  // 11.51.
  EXPECT_NEAR(f.cfg.sil_floor_log, 50 * log(10.0) / 10, 1e-5);
}

TEST(ParmCfg, RefusedConfigurations) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"TARGETKIND=MFCC_Q;", "TARGETKIND MFCC_Q not understood."},
      {"TARGETKIND=FBANK_0;", "FBANK has no C0."},
      {"TARGETKIND=PLP_0;NUMCEPS=14;LPCORDER=12;", "PLP needs NUMCEPS 14 at most LPCORDER 12."},
      {"use_cmn=1;", "section zmean of the cmn stage not found."},
      {"use_cmn=1;zmean={cmn_fn=/nonexistent/mean;};", "load /nonexistent/mean failed."},
      {"use_cvn=1;cvn={a=1;};", "the cvn stage needs cvn_fn."},
      {"use_cvn=1;", "section cvn of the cvn stage not found."},
      {"use_fmpe=1;", "section fmpe of the fmpe stage not found."},
      {"use_f0=1;", "the f0 stage"},
      {"use_dnn=1;", "the flat network needs net_fn and trans_fn."},
      {"use_rnn=1;", "the recurrent network needs net_fn"},
      {"hlda_fn=/nonexistent/hlda;", "load /nonexistent/hlda failed."},
  };
  for (const Case& c : cases) {
    // Derive also cleans a configuration whose update was refused, so each failure must leave the
    // struct in a state that can still be cleaned.
    Derived d = Derive(c.text);
    EXPECT_EQ(d.ret, -1) << c.text;
    EXPECT_NE(d.out.find(c.message), std::string::npos) << c.text << ": " << d.out;
  }
}

TEST(ParmCfg, HldaTextAndBinary) {
  vbx_fixtures::TempDir dir("native_front");
  vbx_fixtures::WriteFile(dir / "hlda.txt", "<MMF> <XFORM> 2 3\n1 0 0\n0 1 0.5\n");
  std::string bin;
  int32_t rc[2] = {1, 2};
  float vals[2] = {0.5f, 2};
  bin.append(reinterpret_cast<char*>(rc), 8).append(reinterpret_cast<char*>(vals), 8);
  vbx_fixtures::WriteFile(dir / "hlda.bin", bin);
  for (const auto& [text, rows, last] :
       {std::tuple<std::string, int, float>{"hlda_fn=" + (dir / "hlda.txt") + ";", 2, 0.5f},
        std::tuple<std::string, int, float>{"use_hlda_bin=1;hlda_fn=" + (dir / "hlda.bin") + ";", 1, 2.0f}}) {
    wtk_cfg_file* file = wtk_cfg_file_new();
    ASSERT_EQ(wtk_cfg_file_feed(file, text.data(), static_cast<int>(text.size())), 0);
    wtk_parm_cfg cfg;
    wtk_parm_cfg_init(&cfg);
    ASSERT_EQ(wtk_parm_cfg_update_local(&cfg, file->main), 0);
    ASSERT_EQ(wtk_parm_cfg_update(&cfg), 0) << text;
    ASSERT_NE(cfg.hlda, nullptr);
    EXPECT_EQ(wtk_matrix_rows(cfg.hlda), rows);
    // Indices are one-based, so [rows][cols] is the last element. It comes out right only if the
    // dimensions and the whole payload were read in order.
    EXPECT_EQ(cfg.hlda[rows][wtk_matrix_cols(cfg.hlda)], last);
    EXPECT_GT(wtk_parm_cfg_bytes(&cfg), 0u);
    wtk_parm_cfg_clean(&cfg);
    wtk_cfg_file_delete(file);
  }
}

TEST(HtkHeader, BigEndianFields) {
  // The fields take 4, 4, 2 and 2 bytes, high byte first: 100000 is 0x000186a0, 4 * 39 is 156, and
  // the kind bits combine to 0x2306.
  wtk_htk_hdr hdr = {250, 100000, 4 * 39, static_cast<int16_t>(6 | 0x2000 | 0x100 | 0x200)};
  unsigned char out[12];
  wtk_htk_hdr_encode(&hdr, out);
  const unsigned char want[12] = {0, 0, 0, 250, 0, 1, 0x86, 0xa0, 0, 156, 0x23, 0x06};
  EXPECT_EQ(memcmp(out, want, 12), 0);
}

}  // namespace
