/*
 * Multiplies batches of input rows by a weight matrix, one routine per number type: output j of
 * row i is the dot product of input row i with weight row j. The routines sit in tables of
 * function pointers, one scalar and, on x86, one using AVX2. The multiply functions near the end
 * turn matrices into bare pointers, strides and counts, then call their type's entry in the table
 * from wtk_flat_kernels, which picks one on first use and keeps it in a shared atomic pointer.
 * Bias is added by separate functions, after the product.
 */
#include "wtk_flat_kernel.h"

/* Float sums in the order every table keeps: eight lane sums (product t goes to lane t mod 8 up
   to the last whole eight), the lanes added as (l + l+4), then (l + l+2), then (0 + 1), then the
   remaining products one by one. */
static float lanes_total(const float l[8]) {
  /* Float addition is not associative, so another grouping could change the last bits and make the
     tables disagree. Lanes 1 to 8 give 6, 8, 10, 12, then 16, 20, then 36. */
  float a0 = l[0] + l[4], a1 = l[1] + l[5], a2 = l[2] + l[6], a3 = l[3] + l[7];
  float b0 = a0 + a2, b1 = a1 + a3;
  return b0 + b1;
}

/* The tail is added onto the running total s; summing it apart and adding it at the end would
   round differently. */
static float dot_f32(const float *x, const float *m, int from, int k, float s) {
  for (int t = from; t < k; ++t) s += x[t] * m[t];
  return s;
}

/* 32-bit sums wrap around. */
static uint32_t dot_i32(const int *x, const int *m, int from, int k, uint32_t s) {
  /* The product is taken unsigned because signed overflow is undefined in C; the low 32 bits are
     the same either way. */
  for (int t = from; t < k; ++t) s += (uint32_t)x[t] * (uint32_t)m[t];
  return s;
}

static uint32_t dot_i16(const short *x, const short *m, int from, int k, uint32_t s) {
  /* Two shorts multiply to at most 2^30 in size, so the int product cannot overflow; only the sum
     needs unsigned wrap-around. */
  for (int t = from; t < k; ++t) s += (uint32_t)((int)x[t] * (int)m[t]);
  return s;
}

static int16_t sat16(int v) { return (int16_t)(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v); }

/* Adjacent products added in pairs with 16-bit saturation, the pair sums accumulated in 16 bits
   with wrap-around (the caller sign-extends the total); from is even. */
static uint16_t dot_u8i8(const unsigned char *x, const signed char *m, int from, int k, uint16_t s) {
  for (int t = from; t < k; t += 2) {
    /* Inputs 255, 255 with weights 127, 127 make 64770, which saturates to 32767. A second such
       pair brings s to 65534, which the caller reads as -2. With an odd k the last product is
       paired with 0. */
    int p = x[t] * m[t] + (t + 1 < k ? x[t + 1] * m[t + 1] : 0);
    s = (uint16_t)(s + (uint16_t)sat16(p));
  }
  return s;
}

/* Signed inputs: each product is |x| (as unsigned 8 bits) times the weight carrying x's sign,
   that sign applied in 8 bits (a weight of -128 stays -128). */
static int signed_product(signed char x, signed char w) {
  if (x == 0) return 0;
  unsigned char mag = (unsigned char)(x < 0 ? -(int)x : x);
  /* x = -3 and w = 5 give 3 times -5, or -15. With x = -1 and w = -128 the negated weight wraps
     back to -128, so the result is -128. An x of -128 has magnitude 128, which needs the unsigned
     type. */
  signed char sw = x < 0 ? (signed char)(uint8_t)(-(int)w) : w;
  return mag * sw;
}

static uint16_t dot_i8i8(const signed char *x, const signed char *m, int from, int k, uint16_t s) {
  for (int t = from; t < k; t += 2) {
    /* A signed pair lies between -32768 and 32512, so the clamp does not alter it; only the
       running 16-bit sum can wrap. */
    int p = signed_product(x[t], m[t]) + (t + 1 < k ? signed_product(x[t + 1], m[t + 1]) : 0);
    s = (uint16_t)(s + (uint16_t)sat16(p));
  }
  return s;
}

/* The strides os, is and ws count elements, not bytes, and may exceed the row widths n and k. */
static void rows_f32(void *out, int os, const void *in, int is, int mrows, const void *w, int ws, int n, int k) {
  const int k8 = k & ~7;
  for (int i = 0; i < mrows; ++i) {
    const float *x = (const float *)in + (size_t)i * is, *m = w;
    float *y = (float *)out + (size_t)i * os;
    for (int j = 0; j < n; ++j, m += ws) {
      float l[8] = {0};
      for (int t = 0; t < k8; t += 8)
        for (int c = 0; c < 8; ++c) l[c] += x[t + c] * m[t + c];
      /* When k is below 8 the lanes stay zero and the tail does the whole sum. */
      y[j] = dot_f32(x, m, k8, k, lanes_total(l));
    }
  }
}

/* The integer rows: each output is its dot product from 0, cast to int as the type says. */
#define SCALAR_ROWS(name, TI, TW, dot, cast)                                                       \
  static void name(void *out, int os, const void *in, int is, int mrows, const void *w, int ws, int n, int k) { \
    for (int i = 0; i < mrows; ++i) {                                                              \
      const TI *x = (const TI *)in + (size_t)i * is;                                               \
      const TW *m = w;                                                                             \
      int *y = (int *)out + (size_t)i * os;                                                        \
      for (int j = 0; j < n; ++j, m += ws) y[j] = (int)(cast)dot(x, m, 0, k, 0);                   \
    }                                                                                              \
  }
/* The cast matters for the 8-bit types: their total is a uint16_t, and going through int16_t turns
   65534 into -2 before it widens to int. */
SCALAR_ROWS(rows_i32, int, int, dot_i32, int32_t)
SCALAR_ROWS(rows_i16, short, short, dot_i16, int32_t)
SCALAR_ROWS(rows_u8i8, unsigned char, signed char, dot_u8i8, int16_t)
SCALAR_ROWS(rows_i8i8, signed char, signed char, dot_i8i8, int16_t)

static const wtk_flat_kernel scalar[WTK_FLAT_NTYPES] = {
    {"f32 scalar", rows_f32}, {"i32 scalar", rows_i32}, {"i16 scalar", rows_i16},
    {"u8i8 scalar", rows_u8i8}, {"i8i8 scalar", rows_i8i8},
};

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

/* The AVX2 rows keep the scalar rows' results: the float sums go in the same lanes and order,
   the integer sums are modular (their order does not matter) and the 8-bit rows pair the same
   products with the same saturation as the multiply-add instruction. Four input rows share each
   load of a weight row; the products past the last whole vector take the scalar steps. */
#define AVX2 __attribute__((target("avx2")))
/* The target attribute permits AVX2 instructions in these functions alone, so they may run only
   after the CPU check in wtk_flat_kernels_avx2. */
#define AVX2_INLINE static inline __attribute__((always_inline, target("avx2")))
/* Also the size of each acc array, so r must not exceed it. */
#define BLOCK 4

/* Folds eight lanes to four, two and one by adding a swapped copy each time; the total ends in the
   lowest lane. */
AVX2 static int total_i32(__m256i acc) {
  __m128i v = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

AVX2 static uint16_t total_i16(__m256i acc) {
  __m128i v = _mm_add_epi16(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  v = _mm_add_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  /* The shift brings each odd 16-bit lane onto its even neighbour; the cast below then drops the
     upper half. */
  v = _mm_add_epi16(v, _mm_srli_epi32(v, 16));
  return (uint16_t)_mm_cvtsi128_si32(v);
}

/* Unaligned load, so rows need no 32-byte alignment. */
AVX2_INLINE __m256i load(const void *p) { return _mm256_loadu_si256((const __m256i *)p); }

/* r input rows (r is BLOCK or 1, a constant after inlining) against output j. */
AVX2_INLINE void f32_block(float *y, int os, const float *x, int is, const float *m, int k, int r) {
  /* k rounded down to a multiple of 8: k = 21 gives 16 vector products and a tail of 5. */
  const int k8 = k & ~7;
  __m256 acc[BLOCK];
  for (int i = 0; i < r; ++i) acc[i] = _mm256_setzero_ps();
  for (int t = 0; t < k8; t += 8) {
    const __m256 wv = _mm256_loadu_ps(m + t);
    /* Multiply and add stay separate, since a fused step rounds once instead of twice and could
       differ from the scalar result. */
    for (int i = 0; i < r; ++i) acc[i] = _mm256_add_ps(acc[i], _mm256_mul_ps(_mm256_loadu_ps(x + i * is + t), wv));
  }
  for (int i = 0; i < r; ++i) {
    float l[8];
    _mm256_storeu_ps(l, acc[i]);
    /* y points at output j of the block's first row, so i * os reaches the same output in later
       rows. */
    y[i * os] = dot_f32(x + i * is, m, k8, k, lanes_total(l));
  }
}

AVX2_INLINE void i32_block(int *y, int os, const int *x, int is, const int *m, int k, int r) {
  const int k8 = k & ~7;
  __m256i acc[BLOCK];
  for (int i = 0; i < r; ++i) acc[i] = _mm256_setzero_si256();
  for (int t = 0; t < k8; t += 8) {
    const __m256i wv = load(m + t);
    /* mullo keeps the low 32 bits of each product, as the unsigned multiply in dot_i32 does. */
    for (int i = 0; i < r; ++i) acc[i] = _mm256_add_epi32(acc[i], _mm256_mullo_epi32(load(x + i * is + t), wv));
  }
  for (int i = 0; i < r; ++i) y[i * os] = (int)dot_i32(x + i * is, m, k8, k, (uint32_t)total_i32(acc[i]));
}

AVX2_INLINE void i16_block(int *y, int os, const short *x, int is, const short *m, int k, int r) {
  const int k16 = k & ~15;
  __m256i acc[BLOCK];
  for (int i = 0; i < r; ++i) acc[i] = _mm256_setzero_si256();
  for (int t = 0; t < k16; t += 16) {
    const __m256i wv = load(m + t);
    /* madd adds neighbouring products into 32-bit lanes. Its one overflow, four inputs of -32768
       making 2^31, wraps just as the scalar sum does. */
    for (int i = 0; i < r; ++i) acc[i] = _mm256_add_epi32(acc[i], _mm256_madd_epi16(load(x + i * is + t), wv));
  }
  for (int i = 0; i < r; ++i) y[i * os] = (int)dot_i16(x + i * is, m, k16, k, (uint32_t)total_i32(acc[i]));
}

AVX2_INLINE void u8i8_block(int *y, int os, const unsigned char *x, int is, const signed char *m, int k, int r) {
  /* A multiple of 32 is even, so the tail keeps the scalar pairing: k = 35 leaves the pair 32, 33
     and then 34 alone. */
  const int k32 = k & ~31;
  __m256i acc[BLOCK];
  for (int i = 0; i < r; ++i) acc[i] = _mm256_setzero_si256();
  for (int t = 0; t < k32; t += 32) {
    const __m256i wv = load(m + t);
    /* maddubs reads its first operand as unsigned and its second as signed, so the inputs must
       come first. */
    for (int i = 0; i < r; ++i) acc[i] = _mm256_add_epi16(acc[i], _mm256_maddubs_epi16(load(x + i * is + t), wv));
  }
  for (int i = 0; i < r; ++i) y[i * os] = (int16_t)dot_u8i8(x + i * is, m, k32, k, total_i16(acc[i]));
}

AVX2_INLINE void i8i8_block(int *y, int os, const signed char *x, int is, const signed char *m, int k, int r) {
  const int k32 = k & ~31;
  __m256i acc[BLOCK];
  for (int i = 0; i < r; ++i) acc[i] = _mm256_setzero_si256();
  for (int t = 0; t < k32; t += 32) {
    const __m256i wv = load(m + t);
    for (int i = 0; i < r; ++i) {
      const __m256i xv = load(x + i * is + t);
      /* Moves the sign of x onto the weight, as signed_product does, and zeroes the weight where x
         is 0. The absolute value of -128 keeps the bits 0x80, which maddubs reads as 128. */
      acc[i] = _mm256_add_epi16(acc[i], _mm256_maddubs_epi16(_mm256_abs_epi8(xv), _mm256_sign_epi8(wv, xv)));
    }
  }
  for (int i = 0; i < r; ++i) y[i * os] = (int16_t)dot_i8i8(x + i * is, m, k32, k, total_i16(acc[i]));
}

/* Blocks of four input rows, then the rest one at a time, against every output. */
#define AVX2_ROWS(name, TO, TI, TW, block)                                                          \
  AVX2 static void name(void *out, int os, const void *in, int is, int mrows, const void *w, int ws, int n, int k) { \
    int i = 0;                                                                                      \
    for (; i + BLOCK <= mrows; i += BLOCK)                                                          \
      for (int j = 0; j < n; ++j)                                                                   \
        block((TO *)out + (size_t)i * os + j, os, (const TI *)in + (size_t)i * is, is, (const TW *)w + (size_t)j * ws, k, BLOCK); \
    for (; i < mrows; ++i)                                                                          \
      for (int j = 0; j < n; ++j)                                                                   \
        block((TO *)out + (size_t)i * os + j, os, (const TI *)in + (size_t)i * is, is, (const TW *)w + (size_t)j * ws, k, 1); \
  }
/* Ten input rows run as two blocks of four, then rows 8 and 9 singly. */
AVX2_ROWS(rows_f32_avx2, float, float, float, f32_block)
AVX2_ROWS(rows_i32_avx2, int, int, int, i32_block)
AVX2_ROWS(rows_i16_avx2, int, short, short, i16_block)
AVX2_ROWS(rows_u8i8_avx2, int, unsigned char, signed char, u8i8_block)
AVX2_ROWS(rows_i8i8_avx2, int, signed char, signed char, i8i8_block)

static const wtk_flat_kernel avx2[WTK_FLAT_NTYPES] = {
    {"f32 avx2", rows_f32_avx2}, {"i32 avx2", rows_i32_avx2}, {"i16 avx2", rows_i16_avx2},
    {"u8i8 avx2", rows_u8i8_avx2}, {"i8i8 avx2", rows_i8i8_avx2},
};

/* NULL tells the caller that the CPU lacks AVX2. */
const wtk_flat_kernel *wtk_flat_kernels_avx2(void) { return __builtin_cpu_supports("avx2") ? avx2 : NULL; }
#else
const wtk_flat_kernel *wtk_flat_kernels_avx2(void) { return NULL; }
#endif

const wtk_flat_kernel *wtk_flat_kernels_scalar(void) { return scalar; }

/* NULL until a table is set or first needed. */
static const wtk_flat_kernel *chosen;

/* Keeps the pointer without copying, so the table must outlive its use. Passing NULL makes the
   next wtk_flat_kernels call choose again. */
void wtk_flat_kernels_set(const wtk_flat_kernel *table) { __atomic_store_n(&chosen, table, __ATOMIC_RELEASE); }

const wtk_flat_kernel *wtk_flat_kernels(void) {
  const wtk_flat_kernel *k = __atomic_load_n(&chosen, __ATOMIC_ACQUIRE);
  /* Threads that both find NULL here work out the same table, so the choice needs no lock. */
  if (k == NULL) {
    k = wtk_flat_kernels_avx2();
    if (k == NULL) k = scalar;
    __atomic_store_n(&chosen, k, __ATOMIC_RELEASE);
  }
  return k;
}

/* Every constructor lays a matrix's rows at one stride. */
void wtk_flat_mul_f32(wtk_matrix *out, wtk_matrix *in, wtk_matrix *w) {
  /* Float matrices are indexed from 1, hence the + 1 on each row pointer below. The weight columns
     are read only when there is a row. */
  int rows = wtk_matrix_rows(in), n = wtk_matrix_rows(w), k = n > 0 ? wtk_matrix_cols(w) : 0;
  if (n == 0 || rows == 0) return;
  /* The stride is the distance between the first two rows, which can include padding. A single row
     has no second pointer, and its stride is never used to reach another row, so the width stands
     in. */
  int ws = n > 1 ? (int)(w[2] - w[1]) : k;
  int is = rows > 1 ? (int)(in[2] - in[1]) : k;
  int os = rows > 1 ? (int)(out[2] - out[1]) : n;
  wtk_flat_kernels()[WTK_FLAT_F32].rows(out[1] + 1, os, in[1] + 1, is, rows, w[1] + 1, ws, n, k);
}

/* Integer matrices are indexed from 0 and carry their stride in col_alloc. The batch size comes
   from in and the other counts from w, so out needs in->row rows of w->row columns. */
#define FLAT_MUL(name, type, TI, TW)                                                                 \
  void name(wtk_mati *out, TI *in, TW *w) {                                                          \
    wtk_flat_kernels()[type].rows(&wtk_mat_at(out, 0, 0), out->col_alloc, &wtk_mat_at(in, 0, 0), in->col_alloc, in->row, \
                                  &wtk_mat_at(w, 0, 0), w->col_alloc, w->row, w->col);               \
  }
FLAT_MUL(wtk_flat_mul_i32, WTK_FLAT_I32, wtk_mati, wtk_mati)
FLAT_MUL(wtk_flat_mul_i16, WTK_FLAT_I16, wtk_mats, wtk_mats)
FLAT_MUL(wtk_flat_mul_u8i8, WTK_FLAT_U8I8, wtk_matuc, wtk_matc)
FLAT_MUL(wtk_flat_mul_i8i8, WTK_FLAT_I8I8, wtk_matc, wtk_matc)

void wtk_flat_add_bias_f32(wtk_matrix *out, wtk_vector *bias) {
  /* The bias length sets how many columns are touched, so out must have at least that many. */
  int n = wtk_vector_size(bias);
  for (int i = 1; i <= wtk_matrix_rows(out); ++i)
    for (int j = 1; j <= n; ++j) out[i][j] += bias[j];
}

/* The single bias row is added to each output row, with the same 32-bit wrap-around as the sums:
   2147483647 plus 1 gives -2147483648. */
void wtk_flat_add_bias_i32(wtk_mati *out, wtk_mati *bias) {
  for (int i = 0; i < out->row; ++i)
    for (int j = 0; j < out->col; ++j)
      wtk_mat_at(out, i, j) = (int)((uint32_t)wtk_mat_at(out, i, j) + (uint32_t)wtk_mat_at(bias, 0, j));
}
