// Flat fixed-point matrices: layout, quantisers, utilities, the Strassen product against the
// plain one and numpy, and every kernel row against the numpy reference of its definition.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "wtk_flat_kernel.h"
#include "wtk_mat.h"

namespace {

// Both numpy comparisons run this script. The first argument picks the job, matmul or mul, and the
// operands and results pass through binary files in a temporary directory.
const std::string kScript = std::string(VBX_SOURCE_DIR) + "/sonalo/native/front/tests/mat_reference.py";

// Checks that the data start on a 32-byte boundary and behind the header, then writes the whole
// data area. A failed ASSERT_NE returns from this helper alone, so the calling test goes on.
template <class M>
void ExpectAligned(M* m, size_t header, size_t bytes) {
  ASSERT_NE(m, nullptr);
  uintptr_t at = reinterpret_cast<uintptr_t>(m->p), base = reinterpret_cast<uintptr_t>(m);
  EXPECT_EQ(at % 32, 0u);
  EXPECT_GE(at, base + header);
  std::memset(m->p, 0x5a, bytes);  // the whole data area is ours (the ASan build would see otherwise)
}

TEST(FlatMat, DataOnA32ByteBoundary) {
  // Many allocations, so the data sit behind headers at every address the allocator hands out.
  std::vector<void*> keep;
  for (int n = 0; n < 64; ++n) {
    // Blocks of growing size stay allocated until the end, which keeps shifting the addresses the
    // matrices receive. The byte counts below are elements times element size, such as 3 * 5 * 2 =
    // 30 for shorts.
    keep.push_back(malloc(1 + n * 3));
    wtk_matc* c = wtk_matc_new(3, 5);
    ExpectAligned(c, sizeof(wtk_matc), 15);
    EXPECT_EQ(c->row_alloc, 3);
    EXPECT_EQ(c->col_alloc, 5);
    EXPECT_EQ(c->row_offset + c->col_offset, 0);
    wtk_matuc* uc = wtk_matuc_new(3, 5 + n);
    ExpectAligned(uc, sizeof(wtk_matuc), 15 + 3 * n);
    wtk_mats* s = wtk_mats_new(3, 5);
    ExpectAligned(s, sizeof(wtk_mats), 30);
    wtk_mati* i = wtk_mati_new(n + 1, 5);
    ExpectAligned(i, sizeof(wtk_mati), 20 * (n + 1));
    wtk_matf* f = wtk_matf_new(3, 5);
    ExpectAligned(f, sizeof(wtk_matf), 60);
    wtk_matc_delete(c);
    wtk_matuc_delete(uc);
    wtk_mats_delete(s);
    wtk_mati_delete(i);
    wtk_matf_delete(f);
  }
  for (void* p : keep) free(p);
}

// Builds a one-based matrix from zero-based rows. There must be at least one row and none longer
// than the first, whose length sets the column count. The caller releases the result with
// wtk_free.
wtk_matrix* OneBased(const std::vector<std::vector<float>>& rows) {
  wtk_matrix* m = wtk_matrix_new(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = 0; j < rows[i].size(); ++j) m[i + 1][j + 1] = rows[i][j];
  return m;
}

TEST(FlatMat, Quantisers) {
  wtk_matrix* m = OneBased({{0.5f, -0.001953125f, 0.0f}, {-0.5f / 256, 1.0f / 512, 16.0f}});
  // The argument is an exponent here: 2^8 = 256 turns 0.5 into 128 and 16 into 4096. -1/512
  // becomes -0.5 and rounds away from zero to -1.
  wtk_mati* i = wtk_mati_quantize_new(m, 8.7f);  // the shift is truncated to 8
  EXPECT_EQ(std::vector<int>(i->p, i->p + 6), (std::vector<int>{128, -1, 0, -1, 1, 4096}));
  wtk_mati_quantize(i, m, 40.0f);  // 40 modulo 32
  EXPECT_EQ(i->p[0], 128);
  // 16 at exponent 11 is 32768: saturated, not wrapped to -32768.
  wtk_mats* s = wtk_mats_new(2, 3);
  wtk_mats_quantize(s, m, 11.0f);
  EXPECT_EQ(std::vector<int>(s->p, s->p + 6), (std::vector<int>{1024, -4, 0, -4, 4, 32767}));
  wtk_matrix* neg = OneBased({{-16.0f, -17.5f}});
  wtk_mats* sn = wtk_mats_new(1, 2);
  // -16 * 2048 is exactly -32768 and just fits. -17.5 * 2048 = -35840 does not, and is held at the
  // same lower limit.
  wtk_mats_quantize(sn, neg, 11.0f);
  EXPECT_EQ(sn->p[0], -32768);
  EXPECT_EQ(sn->p[1], -32768);
  // Again an exponent, now with the limits 0 and 255: -0.5 ends at 0, 0.5 rounds up to 1, and 4096
  // is cut to 255.
  wtk_matuc* uc = wtk_matuc_quantize_new(m, 8.0f);
  EXPECT_EQ(std::vector<int>(uc->p, uc->p + 6), (std::vector<int>{128, 0, 0, 0, 1, 255}));
  // For signed bytes the argument is the multiplier itself, not an exponent: 0.5 * 100 = 50, while
  // 1600 is cut to 127.
  wtk_matc* c = wtk_matc_quantize_new(m, 100.0f);
  EXPECT_EQ(std::vector<int>(c->p, c->p + 6), (std::vector<int>{50, 0, 0, 0, 0, 127}));
  wtk_matc* ct = wtk_matc_quantize_trans_new(m, 200.0f);
  ASSERT_EQ(ct->row, 3);
  EXPECT_EQ(std::vector<int>(ct->p, ct->p + 6), (std::vector<int>{100, 0, 0, 0, 0, 127}));
  // Unlike wtk_mati_quantize_new, this transposing form takes a plain multiplier: 0.5 * 1024 =
  // 512. The output is in column order of the source, so -2 from the second row comes third.
  wtk_mati* it = wtk_mati_quantize_trans_new(m, 1024.0f);
  EXPECT_EQ(std::vector<int>(it->p, it->p + 6), (std::vector<int>{512, -2, -2, 2, 0, 16384}));
  wtk_matf* f = wtk_matf_new_from(m);
  EXPECT_EQ(std::vector<float>(f->p, f->p + 6), (std::vector<float>{0.5f, -0.001953125f, 0, -0.5f / 256, 1.0f / 512, 16}));
  wtk_mati_delete(i);
  wtk_mats_delete(s);
  wtk_mats_delete(sn);
  wtk_matuc_delete(uc);
  wtk_matc_delete(c);
  wtk_matc_delete(ct);
  wtk_mati_delete(it);
  wtk_matf_delete(f);
  wtk_free(m);
  wtk_free(neg);
}

TEST(FlatMat, ElementUtilities) {
  wtk_mati* m = wtk_mati_new(1, 5);
  const int v[] = {-3, -2, 0, 2, 5};
  std::memcpy(m->p, v, sizeof(v));
  // Both ends of the range count, so -2, 0 and 2 give 3. The zeroing below includes its ends as
  // well and clears -3 and 3.
  EXPECT_EQ(wtk_mati_count_range(m, -2, 2), 3);
  EXPECT_EQ(wtk_mati_max(m), 5);
  EXPECT_EQ(wtk_mati_min(m), -3);
  EXPECT_EQ(wtk_mati_count(m, 2), 1);
  EXPECT_EQ(wtk_mati_mean_abs(m), 2);  // 12 / 5 truncated
  wtk_mati_scale(m, 1.5f);             // -4.5 and 7.5 round away from zero
  EXPECT_EQ(std::vector<int>(m->p, m->p + 5), (std::vector<int>{-5, -3, 0, 3, 8}));
  wtk_mati_zero_range(m, -3, 3);
  EXPECT_EQ(std::vector<int>(m->p, m->p + 5), (std::vector<int>{-5, 0, 0, 0, 8}));

  wtk_mati* g = wtk_mati_new(3, 4);
  for (int i = 0; i < 12; ++i) g->p[i] = i;
  // Storage is row by row: row 2, column 1 of a 4-column matrix is index 2 * 4 + 1 = 9.
  wtk_mati_set(g, 2, 1, 99);
  EXPECT_EQ(wtk_mati_get(g, 2, 1), 99);
  EXPECT_EQ(g->p[9], 99);
  wtk_mati* t = wtk_mati_transpose_new(g);
  ASSERT_EQ(t->row, 4);
  EXPECT_EQ(wtk_mati_get(t, 1, 2), 99);
  EXPECT_EQ(wtk_mati_get(t, 3, 0), 3);
  // A view of a view adds the offsets and keeps the stride; print goes through it.
  wtk_mati v1, v2;
  // Views live on the stack and share the storage of g, so they are not deleted and must not be
  // used after g is. The second view starts at row 1 + 1 and column 1 + 0 of g and therefore shows
  // 99 and 10.
  wtk_mati_view(&v1, g, 1, 1, 2, 3);
  wtk_mati_view(&v2, &v1, 1, 0, 1, 2);
  EXPECT_EQ(v2.row_offset, 2);
  EXPECT_EQ(v2.col_offset, 1);
  EXPECT_EQ(wtk_mat_at(&v2, 0, 0), 99);
  testing::internal::CaptureStdout();
  wtk_mati_print(&v2);
  std::string out = testing::internal::GetCapturedStdout();
  // The heading contains an address, which changes between runs, so just its fixed beginning is
  // looked for.
  EXPECT_NE(out.find("============= mi=0x"), std::string::npos) << out;
  EXPECT_NE(out.find("v[0][0]=99\nv[0][1]=10\n"), std::string::npos) << out;
  wtk_mati_delete(m);
  wtk_mati_delete(g);
  wtk_mati_delete(t);
}

TEST(FlatMat, FractionBits) {
  struct Case {
    float max, min;
    int n, bits;
  } cases[] = {
      {3.5f, -1.0f, 16, 13},  // 4 covers both
      {0.4f, -0.3f, 8, 7},    // 1 covers both
      {1.0f, -0.5f, 8, 6},    // 2^i must be above the largest, not equal
      {2.0f, -7.9f, 16, 12},  // minus the smallest decides
      {200.0f, -1.0f, 8, 0},  // nothing below 2^7 covers 200: no fraction bits
  };
  // With 2^i the smallest power above both max and -min, and one bit kept for the sign, n - 1 - i
  // bits remain for the fraction. For 3.5 in 16 bits, i is 2 and 13 remain; for 1.0 in 8 bits, i
  // is 1 and 6 remain.
  for (const Case& c : cases) EXPECT_EQ(wtk_fix_frac_bits(c.max, c.min, c.n), c.bits) << c.max << " " << c.min;
}

// Temporaries counted, optionally failing after a number of creations.
struct CountingHeap {
  // live counts temporaries not yet given back and made counts successful creations. A negative
  // fail_after means no limit.
  int live = 0, made = 0, fail_after = -1;
  // The refusal comes before the counters change, so made and live cover real matrices alone. With
  // fail_after = 3 the fourth request is the first to get null.
  static wtk_mati* New(void* ths, int r, int c) {
    auto* h = static_cast<CountingHeap*>(ths);
    if (h->fail_after >= 0 && h->made >= h->fail_after) return nullptr;
    ++h->made;
    ++h->live;
    return wtk_mati_new(r, c);
  }
  static void Delete(void* ths, wtk_mati* m) {
    --static_cast<CountingHeap*>(ths)->live;
    wtk_mati_delete(m);
  }
  // The callback table keeps a pointer to this object, so a CountingHeap must stay where it was
  // built: a copy would still count into the original.
  wtk_mati_heap heap{New, Delete, this};
};

// One generator feeds all random helpers in this file. The fixed seed makes a full run repeatable,
// but the values a test gets depend on which tests drew numbers before it.
std::mt19937 rng(20261219);

// Both ends are included, so the full 32-bit range can be requested without overflow.
int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

wtk_mati* RandomI(int r, int c, int lo, int hi) {
  wtk_mati* m = wtk_mati_new(r, c);
  for (int i = 0; i < r * c; ++i) m->p[i] = Rand(lo, hi);
  return m;
}

wtk_matc* RandomC(int r, int c) {
  wtk_matc* m = wtk_matc_new(r, c);
  // Values are drawn as int and then narrowed, because the standard distribution is not defined
  // for character types.
  for (int i = 0; i < r * c; ++i) m->p[i] = static_cast<signed char>(Rand(-128, 127));
  return m;
}

struct MatIDelete {
  void operator()(wtk_mati* m) const { wtk_mati_delete(m); }
};
struct MatCDelete {
  void operator()(wtk_matc* m) const { wtk_matc_delete(m); }
};
using MatI = std::unique_ptr<wtk_mati, MatIDelete>;
using MatC = std::unique_ptr<wtk_matc, MatCDelete>;

// Copies row * col elements straight from p and ignores offsets and stride, so it suits whole
// matrices and not views.
std::vector<int> Ints(const wtk_mati* m) { return std::vector<int>(m->p, m->p + m->row * m->col); }

TEST(FlatMat, StrassenEqualsPlainAndNumpy) {
  vbx_fixtures::TempDir dir("flat_mat");
  struct Size {
    // An m by k matrix times a k by n one. The sizes mix powers of two, odd and uneven shapes, and
    // one, 5 by 3 by 2, that lies below its threshold.
    int m, k, n, threshold;
  } sizes[] = {{16, 16, 16, 4}, {17, 17, 17, 4}, {8, 8, 8, 2}, {20, 13, 27, 4}, {33, 40, 9, 3}, {64, 64, 64, 8}, {5, 3, 2, 8}};
  for (const Size& s : sizes) {
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(std::to_string(s.m) + "x" + std::to_string(s.k) + "x" + std::to_string(s.n) + " kind " +
                   std::to_string(kind));
      // 32-bit operands use the whole range, so the sums wrap.
      // Owned here, so that a failed assertion's early return leaks none of them.
      MatI ai_owned(RandomI(s.m, s.k, INT32_MIN, INT32_MAX)), bi_owned(RandomI(s.k, s.n, INT32_MIN, INT32_MAX));
      MatC ac_owned(RandomC(s.m, s.k)), bc_owned(RandomC(s.k, s.n));
      MatI plain_owned(wtk_mati_new(s.m, s.n)), fast_owned(wtk_mati_new(s.m, s.n));
      wtk_mati *ai = ai_owned.get(), *bi = bi_owned.get(), *plain = plain_owned.get(), *fast = fast_owned.get();
      wtk_matc *ac = ac_owned.get(), *bc = bc_owned.get();
      // The product takes untyped operands, so these pointers must match kind: II uses ai and bi,
      // IC uses ai and bc, CC uses ac and bc. A mismatch would not be caught by the compiler.
      void *a = kind == WTK_MATI_CC ? static_cast<void*>(ac) : ai, *b = kind == WTK_MATI_II ? static_cast<void*>(bi) : bc;
      if (kind == WTK_MATI_II) wtk_mati_multi_ii(plain, ai, bi);
      if (kind == WTK_MATI_IC) wtk_mati_multi_ic(plain, ai, bc);
      if (kind == WTK_MATI_CC) wtk_mati_multi_cc(plain, ac, bc);
      CountingHeap heap;
      ASSERT_EQ(wtk_mati_multi_strassen(fast, a, b, static_cast<wtk_mati_operands>(kind), s.threshold, &heap.heap), 0);
      // Equality holds even where sums wrap: Strassen uses additions, subtractions and products,
      // and these stay consistent modulo 2^32.
      EXPECT_EQ(Ints(fast), Ints(plain));
      EXPECT_EQ(heap.live, 0);
      // Once each dimension is at least twice the threshold, the product must split and so ask the
      // heap for temporaries. For 33 by 40 by 9 with threshold 3, the smallest dimension 9 reaches
      // 6.
      if (s.m >= s.threshold * 2 && s.k >= s.threshold * 2 && s.n >= s.threshold * 2) {
        EXPECT_GT(heap.made, 0);
      }
      // numpy of the same operands widened to 32 bits.
      std::string abytes, bbytes;
      for (int i = 0; i < s.m * s.k; ++i) {
        // Bytes are widened to int so that the script reads one element format for all three
        // operand kinds.
        int v = kind == WTK_MATI_CC ? ac->p[i] : ai->p[i];
        abytes.append(reinterpret_cast<char*>(&v), 4);
      }
      for (int i = 0; i < s.k * s.n; ++i) {
        int v = kind == WTK_MATI_II ? bi->p[i] : bc->p[i];
        bbytes.append(reinterpret_cast<char*>(&v), 4);
      }
      vbx_fixtures::WriteFile(dir / "a.bin", abytes);
      vbx_fixtures::WriteFile(dir / "b.bin", bbytes);
      ASSERT_EQ(vbx_fixtures::RunPython(kScript, {"matmul", dir.path(), std::to_string(s.m), std::to_string(s.k),
                                                  std::to_string(s.n)}),
                0);
      std::string ref = vbx_fixtures::ReadFile(dir / "c.bin");
      ASSERT_EQ(ref.size(), 4u * s.m * s.n);
      // Checking the plain product is enough, since the fast one has already been found equal to
      // it.
      EXPECT_EQ(std::memcmp(ref.data(), plain->p, ref.size()), 0);
      // A temporary that cannot be made fails the product and leaks nothing.
      CountingHeap failing;
      failing.fail_after = 3;
      // A limit of three is reached only if the product needs more than three temporaries, so
      // smaller cases are skipped. On failure the ones already made must all have been given back.
      if (heap.made > 3) {
        EXPECT_EQ(wtk_mati_multi_strassen(fast, a, b, static_cast<wtk_mati_operands>(kind), s.threshold, &failing.heap), -1);
        EXPECT_EQ(failing.live, 0);
      }
    }
  }
}

TEST(FlatMat, PlainProductsOnViews) {
  // u8 x i8 and the transposed i8 form, on views inside larger matrices.
  wtk_matuc* a = wtk_matuc_new(6, 7);
  for (int i = 0; i < 42; ++i) a->p[i] = static_cast<unsigned char>(Rand(0, 255));
  // bt is the transpose of b: its rows are the columns of b, the form wtk_mati_multi_cc_trans
  // expects for its second operand.
  wtk_matc *b = RandomC(7, 5), *bt = wtk_matc_new(5, 7);
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 5; ++j) bt->p[j * 7 + i] = b->p[i * 5 + j];
  wtk_mati *c = wtk_mati_new(6, 5), *ct = wtk_mati_new(6, 5);
  wtk_mati_multi_uc(c, a, b);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 5; ++j) {
      int s = 0;
      for (int k = 0; k < 7; ++k) s += a->p[i * 7 + k] * b->p[k * 5 + j];
      EXPECT_EQ(wtk_mat_at(c, i, j), s);
    }
  wtk_matc ac;  // the signed reading of the same rows
  wtk_matc* as = wtk_matc_new(6, 7);
  // Copying the bytes keeps their bit patterns, so values from 128 up become negative, 255 turning
  // into -1.
  std::memcpy(as->p, a->p, 42);
  wtk_matc_view(&ac, as, 1, 2, 4, 5);
  wtk_matc bv;
  wtk_matc_view(&bv, bt, 0, 2, 5, 5);
  wtk_mati cv;
  wtk_mati_view(&cv, ct, 1, 0, 4, 5);
  // Entry (i, j) is row i of the first view times row j of the second, so both need the same
  // number of columns, here 5. All three operands have offsets and a stride wider than the view,
  // or an offset row in the output's case.
  wtk_mati_multi_cc_trans(&cv, &ac, &bv);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 5; ++j) {
      int s = 0;
      for (int k = 0; k < 5; ++k) s += as->p[(i + 1) * 7 + k + 2] * bt->p[j * 7 + k + 2];
      EXPECT_EQ(wtk_mat_at(ct, i + 1, j), s);
    }
  // Sums and differences of 8-bit operands into 32 bits.
  wtk_mati* d = wtk_mati_new(4, 5);
  // A view minus itself must give 20 zeros, one for each of its 4 * 5 elements.
  wtk_mati_sub_c(d, &ac, &ac);
  EXPECT_EQ(wtk_mati_count(d, 0), 20);
  wtk_mati_add_c(d, &ac, &ac);
  // The view starts at row 1, column 2 of a 7-column matrix, which is index 9. Twice a byte can
  // reach -256, so the sum needs the wider output.
  EXPECT_EQ(wtk_mat_at(d, 0, 0), 2 * as->p[9]);
  wtk_matuc_delete(a);
  wtk_matc_delete(b);
  wtk_matc_delete(bt);
  wtk_matc_delete(as);
  wtk_mati_delete(c);
  wtk_mati_delete(ct);
  wtk_mati_delete(d);
}

// One random case per kernel row; extremes are frequent so saturation and wrap-around happen.
struct KernelCase {
  // The type also serves as index into the kernel tables, and the name is passed to the numpy
  // script. The sizes are bytes per input and weight element, which differ in meaning from the
  // 32-bit outputs.
  wtk_flat_type type;
  const char* name;
  int in_size, w_size;
};

template <class T>
T Extreme(int lo, int hi) {
  // One draw in ten gives the lower limit and one in ten the upper; the rest are uniform. A plain
  // uniform draw would hardly produce the limits in the wider types.
  int r = Rand(0, 9);
  return static_cast<T>(r == 0 ? lo : r == 1 ? hi : Rand(lo, hi));
}

// Fills p with count random elements and returns the same bytes for writing to a file. The weights
// flag changes the value type just for U8I8, whose inputs are unsigned and weights signed. p must
// have room for count elements of the type.
std::string Fill(void* p, const KernelCase& c, int count, bool weights) {
  for (int i = 0; i < count; ++i) switch (c.type) {
      case WTK_FLAT_F32:
        static_cast<float*>(p)[i] = std::uniform_real_distribution<float>(-1, 1)(rng);
        break;
      case WTK_FLAT_I32:
        static_cast<int*>(p)[i] = Extreme<int>(INT32_MIN, INT32_MAX);
        break;
      case WTK_FLAT_I16:
        static_cast<short*>(p)[i] = Extreme<short>(INT16_MIN, INT16_MAX);
        break;
      case WTK_FLAT_U8I8:
        if (weights)
          static_cast<signed char*>(p)[i] = Extreme<signed char>(-128, 127);
        else
          static_cast<unsigned char*>(p)[i] = Extreme<unsigned char>(0, 255);
        break;
      default:
        static_cast<signed char*>(p)[i] = Extreme<signed char>(-128, 127);
    }
  return std::string(static_cast<char*>(p), static_cast<size_t>(count) * (weights ? c.w_size : c.in_size));
}

TEST(FlatKernels, TypedProductsAgreeWithNumpy) {
  vbx_fixtures::TempDir dir("flat_kernel");
  const KernelCase cases[] = {{WTK_FLAT_F32, "f32", 4, 4},
                              {WTK_FLAT_I32, "i32", 4, 4},
                              {WTK_FLAT_I16, "i16", 2, 2},
                              {WTK_FLAT_U8I8, "u8i8", 1, 1},
                              {WTK_FLAT_I8I8, "i8i8", 1, 1}};
  const int shapes[][3] = {{10, 13, 37}, {3, 9, 1}, {1, 6, 64}};  // rows, outputs, inputs (odd and not lane multiples)
  for (const KernelCase& c : cases)
    for (const auto& sh : shapes) {
      int rows = sh[0], n = sh[1], k = sh[2];
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(rows) + "x" + std::to_string(n) + "x" + std::to_string(k));
      // Four bytes per element fit the widest type, so one buffer size serves all cases; narrower
      // types use the front part.
      std::vector<char> in(static_cast<size_t>(rows) * k * 4), w(static_cast<size_t>(n) * k * 4);
      std::vector<char> out(static_cast<size_t>(rows) * n * 4);
      // Fill generates the operands as a side effect of this call, so the file for numpy and the
      // buffer for the kernel hold identical bytes.
      vbx_fixtures::WriteFile(dir / "in.bin", Fill(in.data(), c, rows * k, false));
      vbx_fixtures::WriteFile(dir / "w.bin", Fill(w.data(), c, n * k, true));
      // Through the typed products (whole matrices) for the fixed-point rows, the table row for float.
      if (c.type == WTK_FLAT_F32) {
        wtk_matrix *x = wtk_matrix_new16(rows, k), *wm = wtk_matrix_new16(n, k), *y = wtk_matrix_new16(rows, n);
        for (int i = 0; i < rows; ++i) std::memcpy(x[i + 1] + 1, in.data() + 4 * i * k, 4 * k);
        // The weights have one row per output, each as long as an input row, so output (i, j) is
        // the dot product of input row i and weight row j.
        for (int j = 0; j < n; ++j) std::memcpy(wm[j + 1] + 1, w.data() + 4 * j * k, 4 * k);
        wtk_flat_mul_f32(y, x, wm);
        for (int i = 0; i < rows; ++i) std::memcpy(out.data() + 4 * i * n, y[i + 1] + 1, 4 * n);
        wtk_free(x);
        wtk_free(wm);
        wtk_free(y);
      } else {
        wtk_mati* y = wtk_mati_new(rows, n);
// Builds both operands from the type names by token pasting, runs fn into y and releases them. It
// expands to a braced block, which is why the uses below have no semicolon.
#define RUN(TI, TW, fn)                                  \
  {                                                      \
    TI* x = TI##_new(rows, k);                           \
    TW* wm = TW##_new(n, k);                             \
    std::memcpy(x->p, in.data(), rows * k * c.in_size);  \
    std::memcpy(wm->p, w.data(), n * k * c.w_size);      \
    fn(y, x, wm);                                        \
    TI##_delete(x);                                      \
    TW##_delete(wm);                                     \
  }
        if (c.type == WTK_FLAT_I32) RUN(wtk_mati, wtk_mati, wtk_flat_mul_i32)
        if (c.type == WTK_FLAT_I16) RUN(wtk_mats, wtk_mats, wtk_flat_mul_i16)
        if (c.type == WTK_FLAT_U8I8) RUN(wtk_matuc, wtk_matc, wtk_flat_mul_u8i8)
        if (c.type == WTK_FLAT_I8I8) RUN(wtk_matc, wtk_matc, wtk_flat_mul_i8i8)
#undef RUN
        std::memcpy(out.data(), y->p, out.size());
        wtk_mati_delete(y);
      }
      ASSERT_EQ(vbx_fixtures::RunPython(kScript, {"mul", c.name, dir.path(), std::to_string(rows), std::to_string(n),
                                                  std::to_string(k)}),
                0);
      std::string ref = vbx_fixtures::ReadFile(dir / "out.bin");
      ASSERT_EQ(ref.size(), out.size());
      // Float sums depend on the order of addition and get a tolerance. The integer rows must
      // match numpy bit for bit, saturation and wrapping included.
      if (c.type == WTK_FLAT_F32) {
        for (int i = 0; i < rows * n; ++i) {
          float a, b;
          std::memcpy(&a, out.data() + 4 * i, 4);
          std::memcpy(&b, ref.data() + 4 * i, 4);
          EXPECT_NEAR(a, b, 1e-5) << i;
        }
      } else {
        EXPECT_EQ(std::memcmp(ref.data(), out.data(), out.size()), 0);
      }
    }
}

// The table in use is the AVX2 one where the processor has it, and every AVX2 row equals its scalar
// row bit for bit: batches in and around the block of four rows, sizes around the lane widths,
// rows with padding, extremes frequent.
TEST(FlatKernels, Avx2RowsEqualTheScalarRows) {
  const wtk_flat_kernel* avx2 = wtk_flat_kernels_avx2();
  // A null AVX2 table means the processor lacks it, and the table in use must then be the scalar
  // one. The pointers themselves are compared.
  EXPECT_EQ(wtk_flat_kernels(), avx2 ? avx2 : wtk_flat_kernels_scalar());
  if (avx2 == nullptr) {
    // Nothing to compare on this processor; the scalar table serves.
    EXPECT_FALSE(__builtin_cpu_supports("avx2"));
    return;
  }
  const KernelCase cases[] = {{WTK_FLAT_F32, "f32", 4, 4},
                              {WTK_FLAT_I32, "i32", 4, 4},
                              {WTK_FLAT_I16, "i16", 2, 2},
                              {WTK_FLAT_U8I8, "u8i8", 1, 1},
                              {WTK_FLAT_I8I8, "i8i8", 1, 1}};
  for (const KernelCase& c : cases)
    for (int k : {1, 2, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 429})
      for (int m : {1, 4, 6, 9})
        for (int n : {1, 3, 13}) {
          SCOPED_TRACE(std::string(c.name) + " m " + std::to_string(m) + " n " + std::to_string(n) + " k " +
                       std::to_string(k));
          // The strides, counted in elements, are larger than the widths, so a kernel that steps
          // by k or n instead of its stride reads or writes the wrong places.
          const int is = k + 5, ws = k + 3, os = n + 2;
          std::vector<char> in(static_cast<size_t>(m) * is * 4), w(static_cast<size_t>(n) * ws * 4);
          Fill(in.data(), c, m * is, false);
          Fill(w.data(), c, n * ws, true);
          // Both outputs start with the same byte pattern and are compared as a whole, so a write
          // into the padding by one kernel and not the other shows up as well.
          std::vector<char> a(static_cast<size_t>(m) * os * 4, 1), b(a.size(), 1);
          wtk_flat_kernels_scalar()[c.type].rows(a.data(), os, in.data(), is, m, w.data(), ws, n, k);
          avx2[c.type].rows(b.data(), os, in.data(), is, m, w.data(), ws, n, k);
          EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size()), 0);
        }
  // Sums that saturate in every pair and wrap in 16 bits, across whole vectors and the tail.
  std::vector<unsigned char> x(70, 255);
  std::vector<signed char> w8(70, 127);
  int a = 0, b = 0;
  wtk_flat_kernels_scalar()[WTK_FLAT_U8I8].rows(&a, 1, x.data(), 70, 1, w8.data(), 70, 1, 70);
  avx2[WTK_FLAT_U8I8].rows(&b, 1, x.data(), 70, 1, w8.data(), 70, 1, 70);
  // Each of the 35 pairs is 2 * 255 * 127 = 64770 and saturates to 32767. Their sum 1146845 wraps
  // in 16 bits to 1146845 - 17 * 65536 = 32733. Seventy bytes are two 32-byte vectors and a tail
  // of six.
  EXPECT_EQ(a, static_cast<int16_t>(35 * 32767));
  EXPECT_EQ(b, a);
}

TEST(FlatKernels, PairSaturationAndSignRule) {
  // Hand cases of the 8-bit rows: a pair above 32767 saturates before the 16-bit sum, which wraps.
  struct Case {
    wtk_flat_type type;
    // The I8I8 row multiplies the magnitude of x by w carrying the sign of x: -1 and 5 give 1 *
    // -5. For -128 times -128 the negated weight stays -128, so a pair sums to 2 * 128 * -128 =
    // -32768. In the third case -65280 saturates to -32768 before 3 is added.
    std::vector<int> x, w;
    int out;
  } cases[] = {
      {WTK_FLAT_U8I8, {255, 255}, {127, 127}, 32767},                    // 64770 saturated
      {WTK_FLAT_U8I8, {255, 255, 255, 255}, {127, 127, 127, 127}, -2},   // 32767 + 32767 wraps
      {WTK_FLAT_U8I8, {255, 255, 3}, {-128, -128, 1}, -32765},           // the odd last product alone
      {WTK_FLAT_I8I8, {-1, 2}, {5, -3}, -11},
      {WTK_FLAT_I8I8, {-128, -128}, {-128, -128}, -32768},               // -(-128) stays -128 in 8 bits
      {WTK_FLAT_I8I8, {-128, 0}, {-127, 99}, 16256},
  };
  for (const Case& c : cases) {
    const int k = static_cast<int>(c.x.size());
    // The arrays hold 8 elements, which bounds the length of a hand case. Signed inputs are stored
    // as their byte pattern, -1 as 255, and the kernel chosen by type decides how they are read.
    unsigned char x[8];
    signed char w[8];
    for (int t = 0; t < k; ++t) {
      x[t] = static_cast<unsigned char>(c.x[t]);
      w[t] = static_cast<signed char>(c.w[t]);
    }
    int out = 0;
    wtk_flat_kernels_scalar()[c.type].rows(&out, 1, x, k, 1, w, k, 1, k);
    EXPECT_EQ(out, c.out) << wtk_flat_kernels_scalar()[c.type].name << " " << c.x[0];
  }
}

}  // namespace
