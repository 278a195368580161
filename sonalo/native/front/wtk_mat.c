/*
 * Provides flat matrices of several element types beside the 1-based wtk_matrix, and integer
 * arithmetic on them. Quantizing scales, rounds and clamps floats into integer matrices, whose
 * products are 32-bit. Views share another matrix's data through offsets, and the Strassen product
 * is built on them: strassen cuts its operands into blocks, strassen_square replaces eight block
 * products by seven plus additions, and plain does the small cases. Because this arithmetic wraps
 * modulo 2^32, the recursive product equals the direct one even when intermediate sums overflow.
 */
#include "wtk_mat.h"

#include <stdio.h>
#include <string.h>

/* Header first, data at the first 32-byte boundary behind it. */
static void *flat_new(size_t header, int row, int col, size_t elem) {
  if (row < 0 || col < 0) return NULL;
  /* The 31 spare bytes leave room for the alignment: a block at 1000 with a 40-byte header puts
     its data at (1000 + 71) & ~31 = 1056. */
  char *a = wtk_malloc(header + 31 + (size_t)row * (size_t)col * elem);
  if (!a) return NULL;
  /* The data address goes into the first bytes of the block, so p has to stay the first field of
     each matrix type made here. */
  void **p = (void **)a;
  *p = (void *)(((uintptr_t)a + header + 31) & ~(uintptr_t)31);
  return a;
}

/* Header and data are one block, so the delete function frees both. A view has no block of its own
   and must not be passed to it. */
#define FLAT_NEW(T, E)                                      \
  T *T##_new(int row, int col) {                            \
    T *m = flat_new(sizeof(T), row, col, sizeof(E));        \
    if (!m) return NULL;                                    \
    m->row = m->row_alloc = row;                            \
    m->col = m->col_alloc = col;                            \
    m->row_offset = m->col_offset = 0;                      \
    return m;                                               \
  }                                                         \
  void T##_delete(T *m) { wtk_free(m); }
FLAT_NEW(wtk_matc, signed char)
FLAT_NEW(wtk_matuc, unsigned char)
FLAT_NEW(wtk_mats, short)
FLAT_NEW(wtk_mati, int)

wtk_matf *wtk_matf_new(int row, int col) {
  wtk_matf *m = flat_new(sizeof(wtk_matf), row, col, sizeof(float));
  if (!m) return NULL;
  m->row = row;
  m->col = col;
  return m;
}

void wtk_matf_delete(wtk_matf *m) { wtk_free(m); }

wtk_matf *wtk_matf_new_from(wtk_matrix *src) {
  int r = wtk_matrix_rows(src), c = r > 0 ? wtk_matrix_cols(src) : 0;
  wtk_matf *m = wtk_matf_new(r, c);
  if (!m) return NULL;
  for (int i = 0; i < r; ++i) memcpy(m->p + (size_t)i * c, src[i + 1] + 1, sizeof(float) * (size_t)c);
  return m;
}

/* The cast cuts towards zero, so adding half with the value's sign rounds 2.5 to 3 and -2.5 to -3. */
static long long round_away(float x) { return (long long)(x >= 0 ? x + 0.5f : x - 0.5f); }

/* 2^shift, with the fraction of shift cut off and the exponent taken modulo 32, sign kept: 3 gives
   8, -2 gives 0.25, 33 gives 2. */
static float pow2(float shift) {
  int s = (int)shift % 32;
  return s >= 0 ? (float)(1u << s) : 1.0f / (float)(1u << -s);
}

static long long clamp(long long v, long long lo, long long hi) { return v < lo ? lo : v > hi ? hi : v; }

/* Row after row from the start of the destination; trans writes the transpose. */
#define QUANTIZE(dst, m, x, lo, hi, trans)                                          \
  do {                                                                              \
    int r_ = wtk_matrix_rows(m), c_ = r_ > 0 ? wtk_matrix_cols(m) : 0;              \
    for (int i = 0; i < r_; ++i)                                                    \
      for (int j = 0; j < c_; ++j)                                                  \
        (dst)->p[trans ? (size_t)j * r_ + i : (size_t)i * c_ + j] =                 \
            clamp(round_away((m)[i + 1][j + 1] * (x)), lo, hi);                     \
  } while (0)

void wtk_mati_quantize(wtk_mati *dst, wtk_matrix *m, float shift) {
  QUANTIZE(dst, m, pow2(shift), INT32_MIN, INT32_MAX, 0);
}
void wtk_mats_quantize(wtk_mats *dst, wtk_matrix *m, float shift) {
  QUANTIZE(dst, m, pow2(shift), INT16_MIN, INT16_MAX, 0);
}
void wtk_matuc_quantize(wtk_matuc *dst, wtk_matrix *m, float shift) { QUANTIZE(dst, m, pow2(shift), 0, 255, 0); }

static int rows_of(wtk_matrix *m) { return wtk_matrix_rows(m); }
static int cols_of(wtk_matrix *m) { return wtk_matrix_rows(m) > 0 ? wtk_matrix_cols(m) : 0; }

wtk_matuc *wtk_matuc_quantize_new(wtk_matrix *m, float shift) {
  wtk_matuc *d = wtk_matuc_new(rows_of(m), cols_of(m));
  if (d) wtk_matuc_quantize(d, m, shift);
  return d;
}

wtk_mati *wtk_mati_quantize_new(wtk_matrix *m, float shift) {
  wtk_mati *d = wtk_mati_new(rows_of(m), cols_of(m));
  if (d) wtk_mati_quantize(d, m, shift);
  return d;
}

/* x is the factor itself, not a power of two as shift is: x = 64 turns 0.5 into 32, and 2.0 into
   128, which is clamped to 127. */
wtk_matc *wtk_matc_quantize_new(wtk_matrix *m, float x) {
  wtk_matc *d = wtk_matc_new(rows_of(m), cols_of(m));
  if (d) QUANTIZE(d, m, x, INT8_MIN, INT8_MAX, 0);
  return d;
}

wtk_matc *wtk_matc_quantize_trans_new(wtk_matrix *m, float x) {
  wtk_matc *d = wtk_matc_new(cols_of(m), rows_of(m));
  if (d) QUANTIZE(d, m, x, INT8_MIN, INT8_MAX, 1);
  return d;
}

wtk_mati *wtk_mati_quantize_trans_new(wtk_matrix *m, float x) {
  wtk_mati *d = wtk_mati_new(cols_of(m), rows_of(m));
  if (d) QUANTIZE(d, m, x, INT32_MIN, INT32_MAX, 1);
  return d;
}

/* The loops up to count take the elements as one unbroken run from p and do not look at offsets,
   so they need a whole matrix, not a view. The same holds for wtk_mati_set and wtk_mati_get, which
   index by col. */
static size_t count(const void *m) {
  const wtk_mati *h = m;
  return (size_t)h->row * (size_t)h->col;
}

int wtk_mati_count_range(wtk_mati *m, int low, int high) {
  int n = 0;
  for (size_t i = 0; i < count(m); ++i) n += m->p[i] >= low && m->p[i] <= high;
  return n;
}

void wtk_mati_scale(wtk_mati *m, float x) {
  for (size_t i = 0; i < count(m); ++i) m->p[i] = (int)clamp(round_away(x * (float)m->p[i]), INT32_MIN, INT32_MAX);
}

void wtk_mati_set(wtk_mati *m, int row, int col, int v) { m->p[(size_t)row * m->col + col] = v; }
int wtk_mati_get(wtk_mati *m, int row, int col) { return m->p[(size_t)row * m->col + col]; }

wtk_mati *wtk_mati_transpose_new(wtk_mati *m) {
  wtk_mati *t = wtk_mati_new(m->col, m->row);
  if (!t) return NULL;
  for (int i = 0; i < m->row; ++i)
    for (int j = 0; j < m->col; ++j) t->p[(size_t)j * m->row + i] = wtk_mat_at(m, i, j);
  return t;
}

/* p[0] is read first, so the matrix must have an element; wtk_mati_min needs the same. */
int wtk_mati_max(wtk_mati *m) {
  int v = m->p[0];
  for (size_t i = 1; i < count(m); ++i)
    if (m->p[i] > v) v = m->p[i];
  return v;
}

int wtk_mati_min(wtk_mati *m) {
  int v = m->p[0];
  for (size_t i = 1; i < count(m); ++i)
    if (m->p[i] < v) v = m->p[i];
  return v;
}

int wtk_mati_count(wtk_mati *m, int v) {
  int n = 0;
  for (size_t i = 0; i < count(m); ++i) n += m->p[i] == v;
  return n;
}

/* The mean is cut to a whole number: -3 and 4 give 3. An empty matrix gives 0. */
int wtk_mati_mean_abs(wtk_mati *m) {
  float s = 0;
  for (size_t i = 0; i < count(m); ++i) s += m->p[i] < 0 ? -(float)m->p[i] : (float)m->p[i];
  return count(m) ? (int)(s / (float)count(m)) : 0;
}

void wtk_mati_zero_range(wtk_mati *m, int low, int high) {
  for (size_t i = 0; i < count(m); ++i)
    if (m->p[i] >= low && m->p[i] <= high) m->p[i] = 0;
}

/* Offsets add up, so a view of a view counts from the original data: row offset 2 inside a view at
   row 3 becomes 5. No bounds are checked, and the data must outlive the view. */
#define VIEW(v, m, ro, co, r, c)        \
  do {                                  \
    (v)->p = (m)->p;                    \
    (v)->row_alloc = (m)->row_alloc;    \
    (v)->col_alloc = (m)->col_alloc;    \
    (v)->row_offset = (m)->row_offset + (ro); \
    (v)->col_offset = (m)->col_offset + (co); \
    (v)->row = (r);                     \
    (v)->col = (c);                     \
  } while (0)

void wtk_mati_view(wtk_mati *v, wtk_mati *m, int ro, int co, int r, int c) { VIEW(v, m, ro, co, r, c); }
void wtk_matc_view(wtk_matc *v, wtk_matc *m, int ro, int co, int r, int c) { VIEW(v, m, ro, co, r, c); }

#define PRINT_INT(m)                                                                       \
  do {                                                                                     \
    printf("%s:%d:", __func__, __LINE__);                                                  \
    printf("============= mi=%p ===========\n", (void *)(m));                               \
    for (int i = 0; i < (m)->row; ++i)                                                     \
      for (int j = 0; j < (m)->col; ++j) printf("v[%d][%d]=%d\n", i, j, (int)wtk_mat_at(m, i, j)); \
  } while (0)

void wtk_matc_print(wtk_matc *m) { PRINT_INT(m); }
void wtk_matuc_print(wtk_matuc *m) { PRINT_INT(m); }
void wtk_mati_print(wtk_mati *m) { PRINT_INT(m); }

void wtk_matf_print(wtk_matf *m) {
  printf("%s:%d:", __func__, __LINE__);
  printf("============= mi=%p ===========\n", (void *)m);
  for (int i = 0; i < m->row; ++i)
    for (int j = 0; j < m->col; ++j) printf("v[%d][%d]=%f\n", i, j, m->p[(size_t)i * m->col + j]);
}

/* Finds the smallest i with 2^i above both max and -min, and leaves the rest of the n bits, less
   one for the sign, to the fraction. For 3.2, -1.5 and n = 8, i is 2 and 5 comes back. A max of
   exactly 4 needs i = 3. When no i up to n - 2 is enough, the result is 0. */
int wtk_fix_frac_bits(float max, float min, int n) {
  for (int i = 0; i < n - 1; ++i) {
    float v = (float)(1u << i);
    if (v > max && v > -min) return n - 1 - i;
  }
  return 0;
}

/* 32-bit products and sums wrap around. */
static inline int wrap_mul(int a, int b) { return (int)((uint32_t)a * (uint32_t)b); }
static inline int wrap_add(int a, int b) { return (int)((uint32_t)a + (uint32_t)b); }

/* The k = 0 pass stores and later passes add, so c needs no clearing, but a must have a column and
   c must not share data with a or b. With k outside j, the inner loop runs along rows of b and c. */
#define MULTI(name, TA, TB)                                                 \
  void name(wtk_mati *c, TA *a, TB *b) {                                    \
    for (int i = 0; i < a->row; ++i) {                                      \
      int x = wtk_mat_at(a, i, 0);                                          \
      for (int j = 0; j < b->col; ++j) wtk_mat_at(c, i, j) = wrap_mul(x, wtk_mat_at(b, 0, j)); \
      for (int k = 1; k < a->col; ++k) {                                    \
        x = wtk_mat_at(a, i, k);                                            \
        for (int j = 0; j < b->col; ++j)                                    \
          wtk_mat_at(c, i, j) = wrap_add(wtk_mat_at(c, i, j), wrap_mul(x, wtk_mat_at(b, k, j))); \
      }                                                                     \
    }                                                                       \
  }
MULTI(wtk_mati_multi_uc, wtk_matuc, wtk_matc)
MULTI(wtk_mati_multi_cc, wtk_matc, wtk_matc)
MULTI(wtk_mati_multi_ic, wtk_mati, wtk_matc)
MULTI(wtk_mati_multi_ii, wtk_mati, wtk_mati)

void wtk_mati_multi_cc_trans(wtk_mati *c, wtk_matc *a, wtk_matc *b) {
  for (int i = 0; i < a->row; ++i)
    for (int j = 0; j < b->row; ++j) {
      int s = 0;
      /* b is given transposed, each of its rows serving one column of c. A product is at most
         16384 in size, so the sum fits 32 bits for fewer than 131072 columns. */
      for (int k = 0; k < a->col; ++k) s += wtk_mat_at(a, i, k) * wtk_mat_at(b, j, k);
      wtk_mat_at(c, i, j) = s;
    }
}

/* c sets the size. Both inputs are read at a position before c is written there, so c may be one
   of them, as in product_into. 32-bit values go through uint32_t to wrap; sums of 8-bit operands
   cannot overflow an int. */
#define ELEMENTWISE(name, TA, expr)                                            \
  void name(wtk_mati *c, TA *a, TA *b) {                                       \
    for (int i = 0; i < c->row; ++i)                                           \
      for (int j = 0; j < c->col; ++j) {                                       \
        int x = wtk_mat_at(a, i, j), y = wtk_mat_at(b, i, j);                  \
        wtk_mat_at(c, i, j) = (int)(expr);                                     \
      }                                                                        \
  }
ELEMENTWISE(wtk_mati_add, wtk_mati, (uint32_t)x + (uint32_t)y)
ELEMENTWISE(wtk_mati_sub, wtk_mati, (uint32_t)x - (uint32_t)y)
ELEMENTWISE(wtk_mati_add_c, wtk_matc, x + y)
ELEMENTWISE(wtk_mati_sub_c, wtk_matc, x - y)

#define COMBINE(name, s2, s3)                                                                     \
  void name(wtk_mati *c, wtk_mati *m1, wtk_mati *m2, wtk_mati *m3, wtk_mati *m4) {                \
    for (int i = 0; i < c->row; ++i)                                                              \
      for (int j = 0; j < c->col; ++j)                                                            \
        wtk_mat_at(c, i, j) = (int)((uint32_t)wtk_mat_at(m1, i, j) s2 (uint32_t)wtk_mat_at(m2, i, j) \
                                    s3 (uint32_t)wtk_mat_at(m3, i, j) + (uint32_t)wtk_mat_at(m4, i, j)); \
  }
COMBINE(wtk_mati_add_1457, +, -)
COMBINE(wtk_mati_add_1236, -, +)

static wtk_mati *heap_new(void *ths, int row, int col) {
  (void)ths;
  return wtk_mati_new(row, col);
}

static void heap_delete(void *ths, wtk_mati *m) {
  (void)ths;
  wtk_mati_delete(m);
}

const wtk_mati_heap wtk_mati_heap_default = {heap_new, heap_delete, NULL};

/* An operand of the Strassen product: a 32-bit or signed 8-bit view. */
typedef struct {
  int wide;
  wtk_mati i;
  wtk_matc c;
} operand;

static int op_rows(const operand *o) { return o->wide ? o->i.row : o->c.row; }
static int op_cols(const operand *o) { return o->wide ? o->i.col : o->c.col; }
static int op_get(const operand *o, int i, int j) { return o->wide ? wtk_mat_at(&o->i, i, j) : wtk_mat_at(&o->c, i, j); }

static operand op_view(const operand *o, int ro, int co, int r, int c) {
  operand v = *o;
  if (o->wide)
    wtk_mati_view(&v.i, (wtk_mati *)&o->i, ro, co, r, c);
  else
    wtk_matc_view(&v.c, (wtk_matc *)&o->c, ro, co, r, c);
  return v;
}

/* Sums of blocks are kept in 32 bits even for 8-bit inputs, as 127 + 127 no longer fits 8. */
static operand op_of(wtk_mati *m) {
  operand o = {1, *m, {0}};
  return o;
}

static void plain(wtk_mati *c, const operand *a, const operand *b) {
  if (a->wide && b->wide) {
    wtk_mati_multi_ii(c, (wtk_mati *)&a->i, (wtk_mati *)&b->i);
  } else if (a->wide) {
    wtk_mati_multi_ic(c, (wtk_mati *)&a->i, (wtk_matc *)&b->c);
  } else if (!b->wide) {
    wtk_mati_multi_cc(c, (wtk_matc *)&a->c, (wtk_matc *)&b->c);
  } else {
    /* 8-bit times 32-bit has no MULTI function. It arises in an 8-bit product when only the right
       factor was summed, as in M3 = A[0] x (B[1] - B[3]). */
    int n = op_cols(a);
    for (int i = 0; i < c->row; ++i)
      for (int j = 0; j < c->col; ++j) {
        int s = 0;
        for (int k = 0; k < n; ++k) s = wrap_add(s, wrap_mul(op_get(a, i, k), op_get(b, k, j)));
        wtk_mat_at(c, i, j) = s;
      }
  }
}

/* t = x + sign y element by element (x alone when y is NULL), in 32 bits. */
static void op_sum(wtk_mati *t, const operand *x, const operand *y, int sign) {
  for (int i = 0; i < t->row; ++i)
    for (int j = 0; j < t->col; ++j) {
      uint32_t v = (uint32_t)op_get(x, i, j);
      if (y) v = sign > 0 ? v + (uint32_t)op_get(y, i, j) : v - (uint32_t)op_get(y, i, j);
      wtk_mat_at(t, i, j) = (int)v;
    }
}

static int strassen(wtk_mati *c, const operand *a, const operand *b, int threshold, const wtk_mati_heap *heap);

/* c (+)= a x b through the recursion. */
static int product_into(wtk_mati *c, const operand *a, const operand *b, int add, int threshold,
                        const wtk_mati_heap *heap) {
  if (!add) return strassen(c, a, b, threshold, heap);
  /* strassen overwrites its target, so a product to be added needs a matrix of its own first. */
  wtk_mati *t = heap->new_f(heap->ths, c->row, c->col);
  if (!t) return -1;
  int ret = strassen(t, a, b, threshold, heap);
  if (ret == 0) wtk_mati_add(c, c, t);
  heap->delete_f(heap->ths, t);
  return ret;
}

/* Multiplies two square matrices of side 2h. Quadrants are numbered 0 to 3 as top left, top right,
   bottom left, bottom right, for a, b and c alike. */
static int strassen_square(wtk_mati *c, const operand *a, const operand *b, int h, int threshold,
                           const wtk_mati_heap *heap) {
  operand A[4], B[4];
  wtk_mati C[4];
  for (int q = 0; q < 4; ++q) {
    A[q] = op_view(a, (q / 2) * h, (q % 2) * h, h, h);
    B[q] = op_view(b, (q / 2) * h, (q % 2) * h, h, h);
    wtk_mati_view(&C[q], c, (q / 2) * h, (q % 2) * h, h, h);
  }
  /* Left and right factors of M1..M7: quadrant indices, second index -1 for none, sign. */
  static const int left[7][3] = {{0, 3, 1}, {2, 3, 1}, {0, -1, 0}, {3, -1, 0}, {0, 1, 1}, {2, 0, -1}, {1, 3, -1}};
  /* Read row by row together with left: row 1 makes M2 = (A[2] + A[3]) x B[0], row 5 makes M6 =
     (A[2] - A[0]) x (B[0] + B[1]). */
  static const int right[7][3] = {{0, 3, 1}, {0, -1, 0}, {1, 3, -1}, {2, 0, -1}, {3, -1, 0}, {0, 1, 1}, {2, 3, 1}};
  /* t[0] to t[6] take the seven products; t[7] and t[8] hold the summed factors and are
     overwritten from round to round, once strassen has used them. */
  wtk_mati *t[9] = {0};
  int ret = 0;
  for (int k = 0; k < 9 && ret == 0; ++k)
    if (!(t[k] = heap->new_f(heap->ths, h, h))) ret = -1;
  for (int m = 0; m < 7 && ret == 0; ++m) {
    operand l = A[left[m][0]], r = B[right[m][0]];
    if (left[m][1] >= 0) {
      op_sum(t[7], &A[left[m][0]], &A[left[m][1]], left[m][2]);
      l = op_of(t[7]);
    }
    if (right[m][1] >= 0) {
      op_sum(t[8], &B[right[m][0]], &B[right[m][1]], right[m][2]);
      r = op_of(t[8]);
    }
    ret = strassen(t[m], &l, &r, threshold, heap);
  }
  /* c is written after all seven products exist, so a failed allocation leaves this block as it
     was. */
  if (ret == 0) {
    /* Traced with 1 x 1 quadrants, A = 1, 2, 3, 4 and B = 5, 6, 7, 8: the products are 65, 35, -2,
       8, 24, 22, -30, so C[0] = 65 + 8 - 24 - 30 = 19 and C[3] = 65 - 35 - 2 + 22 = 50. */
    wtk_mati_add_1457(&C[0], t[0], t[3], t[4], t[6]);
    wtk_mati_add(&C[1], t[2], t[4]);
    wtk_mati_add(&C[2], t[1], t[3]);
    wtk_mati_add_1236(&C[3], t[0], t[1], t[2], t[5]);
  }
  for (int k = 0; k < 9; ++k)
    if (t[k]) heap->delete_f(heap->ths, t[k]);
  return ret;
}

static int strassen(wtk_mati *c, const operand *a, const operand *b, int threshold, const wtk_mati_heap *heap) {
  int m = op_rows(a), k = op_cols(a), n = op_cols(b);
  if (m < threshold || k < threshold || n < threshold) {
    plain(c, a, b);
    return 0;
  }
  int least = m < k ? m : k;
  if (n < least) least = n;
  int h = (least / 2) & 0x7fff, g = 2 * h;
  /* Other shapes are cut into leading blocks of even side g and the rest: 5 x 7 by 7 x 6 gives h =
     2, g = 4 and remainders mr = 1, kr = 3, nr = 2. The leading product then comes back here as an
     even square, unless g is below threshold. */
  if (m == k && k == n && m == g) return strassen_square(c, a, b, h, threshold, heap);
  /* Leading g x g blocks and the remainders. */
  int mr = m - g, kr = k - g, nr = n - g, ret = 0;
  operand a11 = op_view(a, 0, 0, g, g), a12 = op_view(a, 0, g, g, kr), a21 = op_view(a, g, 0, mr, g),
          a22 = op_view(a, g, g, mr, kr);
  operand b11 = op_view(b, 0, 0, g, g), b12 = op_view(b, 0, g, g, nr), b21 = op_view(b, g, 0, kr, g),
          b22 = op_view(b, g, g, kr, nr);
  wtk_mati c11, c12, c21, c22;
  wtk_mati_view(&c11, c, 0, 0, g, g);
  wtk_mati_view(&c12, c, 0, g, g, nr);
  wtk_mati_view(&c21, c, g, 0, mr, g);
  wtk_mati_view(&c22, c, g, g, mr, nr);
  const struct {
    wtk_mati *c;
    const operand *l1, *r1, *l2, *r2;
  } blocks[4] = {{&c11, &a11, &b11, &a12, &b21}, {&c12, &a11, &b12, &a12, &b22},
                 {&c21, &a21, &b11, &a22, &b21}, {&c22, &a21, &b12, &a22, &b22}};
  for (int q = 0; q < 4 && ret == 0; ++q) {
    if (blocks[q].c->row == 0 || blocks[q].c->col == 0) continue;
    ret = product_into(blocks[q].c, blocks[q].l1, blocks[q].r1, 0, threshold, heap);
    if (ret == 0 && kr > 0) ret = product_into(blocks[q].c, blocks[q].l2, blocks[q].r2, 1, threshold, heap);
  }
  return ret;
}

int wtk_mati_multi_strassen(wtk_mati *c, void *a, void *b, wtk_mati_operands kind, int threshold,
                            const wtk_mati_heap *heap) {
  /* a and b are read as kind says: II is two 32-bit matrices, CC two 8-bit ones, otherwise 32-bit
     by 8-bit. c must not share data with them, because finished blocks are written while later
     ones still read a and b. The result is 0, or -1 when the heap gives no matrix, and c may then
     be partly written. */
  operand oa = {0}, ob = {0};
  oa.wide = kind != WTK_MATI_CC;
  ob.wide = kind == WTK_MATI_II;
  if (oa.wide)
    oa.i = *(wtk_mati *)a;
  else
    oa.c = *(wtk_matc *)a;
  if (ob.wide)
    ob.i = *(wtk_mati *)b;
  else
    ob.c = *(wtk_matc *)b;
  /* Sizes below 2 cannot be halved. */
  return strassen(c, &oa, &ob, threshold < 2 ? 2 : threshold, heap ? heap : &wtk_mati_heap_default);
}
