/*
 * Creates, copies, combines, prints and loads the numeric arrays that carry their own size in
 * front of the data. The constructors write that size once, and later loops and copies take their
 * bounds from it, so a wrong length word misleads every routine that reads it. Plain constructors
 * use the C heap, the _h ones take a wtk_heap, and the shared ones add a hidden header before the
 * object. The readers at the end build on the constructors and hand over a finished array only
 * when all elements were read.
 */
#include "wtk_vector.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

static size_t round_up(size_t v, size_t a) { return (v + a - 1) / a * a; }

/* One extra 4-byte slot holds the length, and the total is rounded up to 8: n = 4 needs 20 bytes
   and gets 24. */
size_t wtk_vector_bytes(int n) { return round_up(4 * (size_t)n + 4, 8); }

/* Stores the length as an int in the first four bytes, also for double vectors, whose slot 0 is
   eight bytes wide. A failed allocation passes through as NULL, so callers need only one check. */
static void *vec_init(void *p, int n) {
  if (p) *(int *)p = n;
  return p;
}

wtk_vector *wtk_vector_new(int n) { return vec_init(wtk_calloc(1, wtk_vector_bytes(n)), n); }
/* Nothing here clears the heap block, unlike the calloc variant, so write the elements before
   reading them. */
wtk_vector *wtk_vector_new_h(wtk_heap *heap, int n) { return vec_init(wtk_heap_malloc(heap, wtk_vector_bytes(n)), n); }
wtk_int_vector *wtk_int_vector_new(int n) { return vec_init(wtk_calloc(1, wtk_vector_bytes(n)), n); }

static size_t short_bytes(int n) { return round_up(2 * (size_t)n + 2, 8); }

/* The length word is itself a short, so n must not exceed 32767. */
wtk_short_vector *wtk_short_vector_new(int n) {
  short *v = wtk_calloc(1, short_bytes(n));
  if (v) v[0] = (short)n;
  return v;
}

wtk_short_vector *wtk_short_vector_new_h(wtk_heap *heap, int n) {
  short *v = wtk_heap_malloc(heap, short_bytes(n));
  if (v) v[0] = (short)n;
  return v;
}

wtk_double_vector *wtk_double_vector_new(int n) { return vec_init(wtk_calloc(1, 8 * (size_t)n + 8), n); }
wtk_double_vector *wtk_double_vector_new_h(wtk_heap *heap, int n) {
  return vec_init(wtk_heap_malloc(heap, 8 * (size_t)n + 8), n);
}

/* Shared objects: a hook pointer and a use count in front of the object. */
typedef struct {
  /* With 8-byte pointers the pad brings the header to 16 bytes, so the object behind it keeps the
     16-byte phase of the block. */
  void *hook;
  int use;
  int pad;
} shared_words;

/* Returns the address just past the header, with no hook and a use count of 0. The block therefore
   starts before the pointer that callers hold. */
static void *shared_new(wtk_heap *heap, size_t bytes) {
  shared_words *w = wtk_heap_malloc(heap, sizeof(shared_words) + bytes);
  if (!w) return NULL;
  w->hook = NULL;
  w->use = 0;
  return w + 1;
}

/* Steps back over the header, so it is valid only for objects built on shared_new; on a plain
   vector it would reach memory in front of the block. */
static shared_words *shared_of(void *obj) { return (shared_words *)obj - 1; }
void wtk_shared_set_use(void *obj, int n) { shared_of(obj)->use = n; }
void wtk_shared_inc_use(void *obj) { ++shared_of(obj)->use; }
/* Only changes the number: reaching 0 releases nothing, and the count is a plain int without
   locking. */
void wtk_shared_dec_use(void *obj) { --shared_of(obj)->use; }
int wtk_shared_get_use(void *obj) { return shared_of(obj)->use; }
void wtk_shared_set_hook(void *obj, void *hook) { shared_of(obj)->hook = hook; }
void *wtk_shared_get_hook(void *obj) { return shared_of(obj)->hook; }

wtk_vector *wtk_shared_vector_new_h(wtk_heap *heap, int n) { return vec_init(shared_new(heap, wtk_vector_bytes(n)), n); }

wtk_vector *wtk_vector_dup(const wtk_vector *v) {
  wtk_vector *d = wtk_vector_new(wtk_vector_size(v));
  if (d) wtk_vector_copy(v, d);
  return d;
}

wtk_vector *wtk_shared_vector_dup_h(wtk_heap *heap, const wtk_vector *v) {
  wtk_vector *d = wtk_shared_vector_new_h(heap, wtk_vector_size(v));
  if (d) wtk_vector_copy(v, d);
  return d;
}

/* Entry 0 of the table holds the row count, hence r + 1 pointers. With 8-byte pointers, r = 2
   takes 24 bytes, rounded to 32. */
static size_t table_bytes(int r) { return round_up(sizeof(void *) * ((size_t)r + 1), 16); }

/* Lays the row table and the rows out in one block. */
static void *matrix_layout(char *p, int r, int c, size_t elem) {
  if (!p) return NULL;
  void **rows = (void **)p;
  /* The stride must equal the one in matrix_bytes, or the last rows run past the block. For a 2 x
     3 float matrix on a 64-bit platform the table takes 32 bytes and each row 16, so the rows
     start at 32 and 48 and the block is 64 bytes. */
  size_t row = round_up(elem * ((size_t)c + 1), 8);
  char *at = p + table_bytes(r);
  *(int *)rows = r;
  for (int i = 1; i <= r; ++i, at += row) {
    rows[i] = at;
    *(int *)at = c;
  }
  return rows;
}

static size_t matrix_bytes(int r, int c, size_t elem) {
  return round_up(table_bytes(r) + (size_t)r * round_up(elem * ((size_t)c + 1), 8), 16);
}

/* The rows are part of the same block, so one wtk_free of the matrix pointer releases everything. */
wtk_matrix *wtk_matrix_new(int r, int c) { return matrix_layout(wtk_calloc(1, matrix_bytes(r, c, 4)), r, c, 4); }
wtk_matrix *wtk_matrix_new_h(wtk_heap *heap, int r, int c) {
  return matrix_layout(wtk_heap_malloc(heap, matrix_bytes(r, c, 4)), r, c, 4);
}
wtk_matrix *wtk_shared_matrix_new_h(wtk_heap *heap, int r, int c) {
  return matrix_layout(shared_new(heap, matrix_bytes(r, c, 4)), r, c, 4);
}
wtk_double_matrix *wtk_double_matrix_new(int r, int c) {
  return matrix_layout(wtk_calloc(1, matrix_bytes(r, c, 8)), r, c, 8);
}
wtk_double_matrix *wtk_double_matrix_new_h(wtk_heap *heap, int r, int c) {
  return matrix_layout(wtk_heap_malloc(heap, matrix_bytes(r, c, 8)), r, c, 8);
}

/* Rows whose first element lies on a 16-byte boundary, the length word just before it. */
static wtk_matrix *matrix16(int r, int c, int zero) {
  /* The 12 extra bytes put padding before the length word, so the elements begin 16 bytes into the
     row. With c = 5, 36 bytes round to a stride of 48. */
  size_t row = round_up(4 * ((size_t)c + 1) + 12, 16);
  size_t bytes = table_bytes(r) + 16 + (size_t)r * row;
  char *p = zero ? wtk_calloc(1, bytes) : wtk_malloc(bytes);
  if (!p) return NULL;
  float **rows = (float **)p;
  *(int *)rows = r;
  /* Rounds the address itself, not an offset, so alignment doesn't depend on what the allocator
     returned. The 16 spare bytes in the size cover this shift. */
  char *base = (char *)round_up((size_t)(p + table_bytes(r)), 16);
  for (int i = 1; i <= r; ++i) {
    float *first = (float *)(base + (size_t)(i - 1) * row + 16);
    rows[i] = first - 1;
    *(int *)rows[i] = c;
  }
  return rows;
}

wtk_matrix *wtk_matrix_new16(int r, int c) { return matrix16(r, c, 1); }
/* Only the row count, row pointers and row lengths are set; the elements hold indeterminate values
   until written. */
wtk_matrix *wtk_matrix_new16_raw(int r, int c) { return matrix16(r, c, 0); }

wtk_matrix *wtk_matrix_transpose_new16(wtk_matrix *m) {
  /* The column count is read from row 1, so m needs at least one row. */
  int r = wtk_matrix_rows(m), c = wtk_matrix_cols(m);
  wtk_matrix *t = wtk_matrix_new16(c, r);
  if (t) wtk_matrix_transpose(t, m);
  return t;
}

/* The source's length decides how much is copied, and the destination's length word stays as it
   is. The destination must be at least as long, and the two must not overlap. */
void wtk_vector_copy(const wtk_vector *src, wtk_vector *dst) {
  memcpy(dst + 1, src + 1, sizeof(float) * (size_t)wtk_vector_size(src));
}

void wtk_double_vector_copy(const wtk_double_vector *src, wtk_double_vector *dst) {
  memcpy(dst + 1, src + 1, sizeof(double) * (size_t)wtk_double_vector_size(src));
}

void wtk_vector_zero(wtk_vector *v) { memset(v + 1, 0, sizeof(float) * (size_t)wtk_vector_size(v)); }
void wtk_double_vector_zero(wtk_double_vector *v) {
  memset(v + 1, 0, sizeof(double) * (size_t)wtk_double_vector_size(v));
}

/* Takes an ordinary zero-based array, unlike the vector routines, and reads a[0] at once, so n
   must be at least 1. */
float wtk_float_max(const float *a, int n) {
  float m = a[0];
  for (int i = 1; i < n; ++i)
    if (a[i] > m) m = a[i];
  return m;
}

/* Replaces each float by the bits of an int, so afterwards the elements must be read as ints.
   Adding or subtracting a half before the truncating cast rounds halves away from zero: with scale
   2, 1.25 becomes 3 and -1.25 becomes -3. Scaled values must fit an int. */
void wtk_vector_quantize(wtk_vector *v, float scale) {
  int n = wtk_vector_size(v);
  for (int i = 1; i <= n; ++i) {
    float x = scale * v[i];
    int q = (int)(x >= 0 ? x + 0.5f : x - 0.5f);
    memcpy(&v[i], &q, sizeof(q));
  }
}

float wtk_vector_sum(const wtk_vector *v) {
  float s = 0;
  for (int i = 1; i <= wtk_vector_size(v); ++i) s += v[i];
  return s;
}

float wtk_vector_max_abs(const wtk_vector *v) {
  /* The starting limits still give the right answer for values beyond them, because the other
     extreme then wins. An empty vector returns 10000. */
  float mx = -1e4f, mn = 1e4f;
  for (int i = 1; i <= wtk_vector_size(v); ++i) {
    if (v[i] > mx) mx = v[i];
    if (v[i] < mn) mn = v[i];
  }
  return fabsf(mx) > fabsf(mn) ? fabsf(mx) : fabsf(mn);
}

/* y must not be x, since y[i] is stored while later rows still read all of x. */
void wtk_matrix_mul_vector(wtk_vector *y, wtk_matrix *m, const wtk_vector *x) {
  int r = wtk_matrix_rows(m), c = wtk_matrix_cols(m);
  for (int i = 1; i <= r; ++i) {
    float s = 0;
    for (int j = 1; j <= c; ++j) s += m[i][j] * x[j];
    y[i] = s;
  }
}

void wtk_matrix_multiply(wtk_matrix *c, wtk_matrix *a, wtk_matrix *b) {
  int r = wtk_matrix_rows(a), k = wtk_matrix_cols(a), n = wtk_matrix_cols(b);
  for (int i = 1; i <= r; ++i) {
    /* The first product assigns, so c needs no clearing, but a must have at least one column. For
       a = [1 2] and b = [3; 4] this stores 3, and the loop below adds 8 to give 11. c must be
       neither a nor b, which are still being read. */
    for (int j = 1; j <= n; ++j) c[i][j] = a[i][1] * b[1][j];
    for (int t = 2; t <= k; ++t)
      for (int j = 1; j <= n; ++j) c[i][j] += a[i][t] * b[t][j];
  }
}

void wtk_matrix_multiply_d(wtk_matrix *p, wtk_matrix *q, wtk_matrix *v) {
  int r = wtk_matrix_rows(q), k = wtk_matrix_cols(q), n = wtk_matrix_cols(v);
  for (int i = 1; i <= r; ++i)
    for (int j = 1; j <= n; ++j) {
      /* Sums in double and rounds to float once per element, so results may differ in the last
         bits from the single-precision variants. */
      double s = 0;
      for (int t = 1; t <= k; ++t) s += (double)q[i][t] * v[t][j];
      p[i][j] = (float)s;
    }
}

void wtk_matrix_multiply_f(wtk_matrix *p, wtk_matrix *q, wtk_matrix *v) {
  int r = wtk_matrix_rows(q), k = wtk_matrix_cols(q), n = wtk_matrix_cols(v);
  for (int i = 1; i <= r; ++i)
    for (int j = 1; j <= n; ++j) {
      float s = 0;
      for (int t = 1; t <= k; ++t) s += q[i][t] * v[t][j];
      p[i][j] = s;
    }
}

void wtk_matrix_multiply_acc(wtk_matrix *p, wtk_matrix *q, wtk_matrix *v) {
  int r = wtk_matrix_rows(q), k = wtk_matrix_cols(q), n = wtk_matrix_cols(v);
  for (int i = 1; i <= r; ++i)
    for (int j = 1; j <= n; ++j) {
      p[i][j] = 0;
      for (int t = 1; t <= k; ++t) p[i][j] += q[i][t] * v[t][j];
    }
}

void wtk_matrix_multiply_rows(wtk_matrix *p, wtk_matrix *q, wtk_matrix *v) { wtk_matrix_multiply(p, q, v); }

void wtk_matrix_add2(wtk_matrix *p, wtk_matrix *v) { wtk_matrix_add(p, v); }

void wtk_matrix_add(wtk_matrix *a, wtk_matrix *b) {
  for (int i = 1; i <= wtk_matrix_rows(a); ++i)
    for (int j = 1; j <= wtk_matrix_cols(a); ++j) a[i][j] += b[i][j];
}

/* Elements at or below -5e9 keep their value: with f = 0.5, -4 becomes -2 while -1e10 stays. */
void wtk_matrix_scale(wtk_matrix *m, float f) {
  for (int i = 1; i <= wtk_matrix_rows(m); ++i)
    for (int j = 1; j <= wtk_vector_size(m[i]); ++j)
      if (m[i][j] > -5e9f) m[i][j] *= f;
}

/* The bounds come from the destination, so v needs at least as many columns as p has rows. Doing
   this in place would overwrite elements not yet read. */
void wtk_matrix_transpose(wtk_matrix *p, wtk_matrix *v) {
  for (int i = 1; i <= wtk_matrix_rows(p); ++i)
    for (int j = 1; j <= wtk_vector_size(p[i]); ++j) p[i][j] = v[j][i];
}

void wtk_matrix_copy(wtk_matrix *src, wtk_matrix *dst) {
  for (int i = 1; i <= wtk_matrix_rows(src); ++i) wtk_vector_copy(src[i], dst[i]);
}

void wtk_double_matrix_copy(wtk_double_matrix *src, wtk_double_matrix *dst) {
  for (int i = 1; i <= wtk_double_matrix_rows(src); ++i) wtk_double_vector_copy(src[i], dst[i]);
}

void wtk_double_matrix_zero(wtk_double_matrix *m) {
  for (int i = 1; i <= wtk_double_matrix_rows(m); ++i) wtk_double_vector_zero(m[i]);
}

void wtk_double_matrix_identity(wtk_double_matrix *m) {
  wtk_double_matrix_zero(m);
  int r = wtk_double_matrix_rows(m), c = wtk_double_matrix_cols(m);
  /* On a matrix that isn't square the ones stop at the shorter side. */
  for (int i = 1; i <= r && i <= c; ++i) m[i][i] = 1;
}

float wtk_matrix_max(wtk_matrix *m) {
  /* This start value is also a floor: an empty matrix, or one whose elements all lie below it,
     returns -1e5. */
  float v = -1e5f;
  for (int i = 1; i <= wtk_matrix_rows(m); ++i)
    for (int j = 1; j <= wtk_vector_size(m[i]); ++j)
      if (m[i][j] > v) v = m[i][j];
  return v;
}

float wtk_matrix_min(wtk_matrix *m) {
  float v = 1e5f;
  for (int i = 1; i <= wtk_matrix_rows(m); ++i)
    for (int j = 1; j <= wtk_vector_size(m[i]); ++j)
      if (m[i][j] < v) v = m[i][j];
  return v;
}

float wtk_matrix_max_abs(wtk_matrix *m) {
  /* The largest magnitude sits at one of the two extremes, so for elements from -7 to 3 the result
     is 7. */
  float hi = fabsf(wtk_matrix_max(m)), lo = fabsf(wtk_matrix_min(m));
  return hi > lo ? hi : lo;
}

float wtk_matrix_mean_abs(wtk_matrix *m) {
  float s = 0;
  int n = 0;
  for (int i = 1; i <= wtk_matrix_rows(m); ++i)
    for (int j = 1; j <= wtk_vector_size(m[i]); ++j, ++n) s += fabsf(m[i][j]);
  /* With no elements the count is 0 and the result is 0 instead of a division by zero. */
  return n ? s / (float)n : 0;
}

void wtk_matrix_copy_rows(wtk_matrix *dst, wtk_matrix *src) {
  /* Here the destination sets the bounds, so a larger source is cut to fit, whereas
     wtk_matrix_copy goes by the source. */
  for (int i = 1; i <= wtk_matrix_rows(dst); ++i)
    memcpy(dst[i] + 1, src[i] + 1, sizeof(float) * (size_t)wtk_vector_size(dst[i]));
}

void wtk_matrix_transpose2(wtk_matrix *p, wtk_matrix *v) { wtk_matrix_transpose(p, v); }

void wtk_matrix_flatten(wtk_matrix *m, float *out) {
  int r = wtk_matrix_rows(m), c = wtk_matrix_cols(m);
  /* The output is one-based too: out[0] is left alone and out needs r * c + 1 floats. With c = 3,
     row 2 lands in out[4] to out[6]. */
  for (int i = 1; i <= r; ++i) memcpy(out + (size_t)(i - 1) * c + 1, m[i] + 1, sizeof(float) * (size_t)c);
}

void wtk_vector_print(const wtk_vector *v) {
  printf("%s:%d:", "wtk_vector_print", __LINE__);
  printf("========== vector ==========\n");
  for (int i = 1; i <= wtk_vector_size(v); ++i) printf("v[%d]=%f\n", i, v[i]);
  fflush(stdout);
}

void wtk_matrix_print(wtk_matrix *m) {
  for (int i = 1; i <= wtk_matrix_rows(m); ++i)
    for (int j = 1; j <= wtk_vector_size(m[i]); ++j) printf("v[%d][%d]=%f\n", i, j, m[i][j]);
  fflush(stdout);
}

int wtk_matrix_print_file(wtk_matrix *m, const char *path) {
  FILE *f = fopen(path, "a+");
  if (!f) return -1;
  for (int i = 1; i <= wtk_matrix_rows(m); ++i)
    for (int j = 1; j <= wtk_vector_size(m[i]); ++j) fprintf(f, "v[%d][%d]=%f\n", i, j, m[i][j]);
  /* Buffered text may reach the file only at the close, so a failed close also counts as an error. */
  return fclose(f) == 0 ? 0 : -1;
}

int wtk_vector_print_file(const wtk_vector *v, const char *path) {
  FILE *f = fopen(path, "a+");
  if (!f) return -1;
  for (int i = 1; i <= wtk_vector_size(v); ++i) fprintf(f, "%d\t%f\t", i, v[i]);
  fputc('\n', f);
  return fclose(f) == 0 ? 0 : -1;
}

void wtk_matrix_print_rows(wtk_matrix *m) {
  for (int i = 1; i <= wtk_matrix_rows(m); ++i) wtk_vector_print(m[i]);
}

void wtk_int_matrix_print(wtk_int_matrix *m) {
  for (int i = 1; i <= wtk_matrix_rows(m); ++i)
    for (int j = 1; j <= wtk_vector_size(m[i]); ++j) printf("v[%d][%d]=%d\n", i, j, m[i][j]);
  fflush(stdout);
}

void wtk_short_vector_print(const wtk_short_vector *v) {
  for (int i = 1; i <= wtk_short_vector_size(v); ++i) printf("%d\n", v[i]);
  fflush(stdout);
}

int wtk_vector_read(wtk_source *s, wtk_vector *v, int bin) {
  /* The count comes from the vector itself, so its length must be set before reading. */
  return wtk_source_read_float(s, v + 1, wtk_vector_size(v), bin);
}

int wtk_matrix_read_rows(wtk_source *s, wtk_matrix *m, int bin) {
  for (int i = 1; i <= wtk_matrix_rows(m); ++i) {
    int ret = wtk_vector_read(s, m[i], bin);
    /* Stops at the first failing row; the rows before it already hold new data. */
    if (ret != 0) return ret;
  }
  return 0;
}

/* Reads tokens up to `tag`; with `first` the first token must be it. */
static int seek_tag(wtk_source *s, const char *tag, int first) {
  wtk_strbuf *b = wtk_strbuf_new(64, 1);
  if (!b) return -1;
  int ret;
  /* Leaves with 0 on a match or with the reader's nonzero result when no further token can be
     read. Both ways pass the delete below, so the token buffer is always released. */
  while ((ret = wtk_source_read_string(s, b)) == 0 && wtk_string_cmp(&(wtk_string){b->data, b->pos}, tag, (int)strlen(tag)) != 0) {
    if (first) {
      ret = -1;
      break;
    }
  }
  wtk_strbuf_delete(b);
  return ret;
}

int wtk_vector_read_tagged(wtk_source *s, const char *tag, int first, wtk_vector **out) {
  int ret = seek_tag(s, tag, first);
  if (ret != 0) return ret;
  int n;
  if ((ret = wtk_source_read_int(s, &n, 1, 0)) != 0) return ret;
  /* Bounds the count before it becomes an allocation size. */
  if (n <= 0 || n > 100000) return -1;
  wtk_vector *v = wtk_vector_new(n);
  if (!v) return -1;
  if ((ret = wtk_vector_read(s, v, 0)) != 0) {
    wtk_free(v);
    return ret;
  }
  *out = v;
  return 0;
}

int wtk_matrix_read_xform(void *target, wtk_source *s) {
  wtk_matrix **out = target;
  int ret = seek_tag(s, "<XFORM>", 0);
  if (ret != 0) return ret;
  int rc[2];
  if ((ret = wtk_source_read_int(s, rc, 2, 0)) != 0) return ret;
  if (rc[0] <= 0 || rc[1] <= 0 || rc[0] > 100000 || rc[1] > 100000) return -1;
  wtk_matrix *m = wtk_matrix_new(rc[0], rc[1]);
  if (!m) return -1;
  if ((ret = wtk_matrix_read_rows(s, m, 0)) != 0) {
    /* *out is still untouched here, so a failing call leaves the caller's pointer as it was. */
    wtk_free(m);
    return ret;
  }
  *out = m;
  return 0;
}

int wtk_matrix_read_bin(void *target, wtk_source *s) {
  wtk_matrix **out = target;
  /* Cleared before the two dimensions are read, and it stays cleared on the source after return. */
  s->swap = 0;
  int rc[2];
  int ret = wtk_source_read_int(s, rc, 2, 1);
  if (ret != 0) return ret;
  if (rc[0] <= 0 || rc[1] <= 0 || rc[0] > 100000 || rc[1] > 100000) return -1;
  wtk_matrix *m = wtk_matrix_new16(rc[0], rc[1]);
  if (!m) return -1;
  if ((ret = wtk_matrix_read_rows(s, m, 1)) != 0) {
    /* Only the rows are shifted for alignment; m is still the start of the block, so it can be
       freed directly. */
    wtk_free(m);
    return ret;
  }
  *out = m;
  return 0;
}
