#include "wtk_flat_kernel.h"

static void row_f32(void *out, const void *in, const void *w, int w_stride, int n, int k) {
  const float *x = in, *m = w;
  float *y = out;
  for (int j = 0; j < n; ++j, m += w_stride) {
    float s = 0;
    for (int t = 0; t < k; ++t) s += x[t] * m[t];
    y[j] = s;
  }
}

/* 32-bit sums wrap around. */
static void row_i32(void *out, const void *in, const void *w, int w_stride, int n, int k) {
  const int *x = in, *m = w;
  int *y = out;
  for (int j = 0; j < n; ++j, m += w_stride) {
    uint32_t s = 0;
    for (int t = 0; t < k; ++t) s += (uint32_t)x[t] * (uint32_t)m[t];
    y[j] = (int)s;
  }
}

static void row_i16(void *out, const void *in, const void *w, int w_stride, int n, int k) {
  const short *x = in, *m = w;
  int *y = out;
  for (int j = 0; j < n; ++j, m += w_stride) {
    uint32_t s = 0;
    for (int t = 0; t < k; ++t) s += (uint32_t)((int)x[t] * (int)m[t]);
    y[j] = (int)s;
  }
}

static int16_t sat16(int v) { return (int16_t)(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v); }

/* Adjacent products added in pairs with 16-bit saturation, the pair sums accumulated in 16 bits
   with wrap-around, the total sign-extended. */
static void row_u8i8(void *out, const void *in, const void *w, int w_stride, int n, int k) {
  const unsigned char *x = in;
  const signed char *m = w;
  int *y = out;
  for (int j = 0; j < n; ++j, m += w_stride) {
    uint16_t s = 0;
    for (int t = 0; t < k; t += 2) {
      int p = x[t] * m[t] + (t + 1 < k ? x[t + 1] * m[t + 1] : 0);
      s = (uint16_t)(s + (uint16_t)sat16(p));
    }
    y[j] = (int16_t)s;
  }
}

/* Signed inputs: each product is |x| (as unsigned 8 bits) times the weight carrying x's sign,
   that sign applied in 8 bits (a weight of -128 stays -128). */
static int signed_product(signed char x, signed char w) {
  if (x == 0) return 0;
  unsigned char mag = (unsigned char)(x < 0 ? -(int)x : x);
  signed char sw = x < 0 ? (signed char)(uint8_t)(-(int)w) : w;
  return mag * sw;
}

static void row_i8i8(void *out, const void *in, const void *w, int w_stride, int n, int k) {
  const signed char *x = in, *m = w;
  int *y = out;
  for (int j = 0; j < n; ++j, m += w_stride) {
    uint16_t s = 0;
    for (int t = 0; t < k; t += 2) {
      int p = signed_product(x[t], m[t]) + (t + 1 < k ? signed_product(x[t + 1], m[t + 1]) : 0);
      s = (uint16_t)(s + (uint16_t)sat16(p));
    }
    y[j] = (int16_t)s;
  }
}

static const wtk_flat_kernel scalar[WTK_FLAT_NTYPES] = {
    {"f32 scalar", row_f32}, {"i32 scalar", row_i32}, {"i16 scalar", row_i16},
    {"u8i8 scalar", row_u8i8}, {"i8i8 scalar", row_i8i8},
};

const wtk_flat_kernel *wtk_flat_kernels_scalar(void) { return scalar; }
const wtk_flat_kernel *wtk_flat_kernels(void) { return scalar; }

void wtk_flat_mul_f32(wtk_matrix *out, wtk_matrix *in, wtk_matrix *w) {
  int rows = wtk_matrix_rows(in), n = wtk_matrix_rows(w), k = n > 0 ? wtk_matrix_cols(w) : 0;
  if (n == 0) return;
  int stride = n > 1 ? (int)(w[2] - w[1]) : k;
  for (int i = 1; i <= rows; ++i) wtk_flat_kernels()[WTK_FLAT_F32].row(out[i] + 1, in[i] + 1, w[1] + 1, stride, n, k);
}

/* Fixed-point operands are whole matrices (no views): rows follow each other. */
#define FLAT_MUL(name, type, TI, TW)                                                         \
  void name(wtk_mati *out, TI *in, TW *w) {                                                  \
    const wtk_flat_kernel *kr = &wtk_flat_kernels()[type];                                   \
    for (int i = 0; i < in->row; ++i)                                                        \
      kr->row(&wtk_mat_at(out, i, 0), &wtk_mat_at(in, i, 0), &wtk_mat_at(w, 0, 0), w->col_alloc, w->row, w->col); \
  }
FLAT_MUL(wtk_flat_mul_i32, WTK_FLAT_I32, wtk_mati, wtk_mati)
FLAT_MUL(wtk_flat_mul_i16, WTK_FLAT_I16, wtk_mats, wtk_mats)
FLAT_MUL(wtk_flat_mul_u8i8, WTK_FLAT_U8I8, wtk_matuc, wtk_matc)
FLAT_MUL(wtk_flat_mul_i8i8, WTK_FLAT_I8I8, wtk_matc, wtk_matc)

void wtk_flat_add_bias_f32(wtk_matrix *out, wtk_vector *bias) {
  int n = wtk_vector_size(bias);
  for (int i = 1; i <= wtk_matrix_rows(out); ++i)
    for (int j = 1; j <= n; ++j) out[i][j] += bias[j];
}

void wtk_flat_add_bias_i32(wtk_mati *out, wtk_mati *bias) {
  for (int i = 0; i < out->row; ++i)
    for (int j = 0; j < out->col; ++j)
      wtk_mat_at(out, i, j) = (int)((uint32_t)wtk_mat_at(out, i, j) + (uint32_t)wtk_mat_at(bias, 0, j));
}
