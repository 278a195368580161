/*
 * Computes the sums, activations and softmax of the networks and reads their weight records.
 * read_head takes the word and count off a record, and its two callers must then consume exactly
 * count values, or the next record would be read from the wrong place.
 */
#include "wtk_ann_layer.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

double wtk_ann_layer_fexp(double x) {
  /* These bounds keep hi between about 13.7 million and 2.13 billion, inside int32_t with the sign
     bit clear, and the negated test also sends NaN to exp. The fast path is coarse: x = 0 gives
     about 0.971. */
  if (!(x > -700 && x < 700)) return exp(x);
  int32_t hi = (int32_t)(x * 1512775.3951951857) + 1072632447;
  uint64_t bits = (uint64_t)(uint32_t)hi << 32;
  double d;
  memcpy(&d, &bits, sizeof(d));
  return d;
}

float wtk_ann_layer_fsigmoid(float x) { return (float)(1.0 / (1.0 + wtk_ann_layer_fexp(-x))); }

void wtk_ann_layer_fsigmoid_row(float *v, int n) {
  for (int i = 0; i < n; ++i) v[i] = wtk_ann_layer_fsigmoid(v[i]);
}

void wtk_ann_layer_sigmoid_row(float *v, int n) {
  for (int i = 0; i < n; ++i) v[i] = (float)(1.0 / (1.0 + exp(-v[i])));
}

static void softmax(float *v, int n, double (*e)(double)) {
  if (n <= 0) return;
  /* Subtracting the maximum makes the largest exponent 0, so 1000 and 1000 give 0.5 each instead
     of overflowing. */
  float m = v[0];
  for (int i = 1; i < n; ++i)
    if (v[i] > m) m = v[i];
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    v[i] = (float)e(v[i] - m);
    sum += v[i];
  }
  float k = (float)(1.0 / sum);
  for (int i = 0; i < n; ++i) v[i] *= k;
}

void wtk_ann_layer_fsoftmax(float *v, int n) { softmax(v, n, wtk_ann_layer_fexp); }

void wtk_ann_layer_softmax(float *v, int n) { softmax(v, n, exp); }

void wtk_ann_layer_log_softmax(float *v, int n) {
  softmax(v, n, exp);
  for (int i = 0; i < n; ++i) v[i] = logf(v[i]);
}

static int read_head(wtk_source *s, char *word, int size, int *count) {
  wtk_strbuf *buf = wtk_strbuf_new(64, 1.0f);
  if (!buf) return -1;
  int ret = wtk_source_read_string(s, buf);
  /* The word must be shorter than size to leave room for the terminator. */
  if (ret == 0 && buf->pos > 0 && buf->pos < size) {
    memcpy(word, buf->data, (size_t)buf->pos);
    word[buf->pos] = 0;
  } else {
    ret = -1;
  }
  wtk_strbuf_delete(buf);
  if (ret != 0) return -1;
  return wtk_source_read_int(s, count, 1, 0) == 0 && *count >= 0 ? 0 : -1;
}

int wtk_ann_read_count(wtk_source *s, char *word, int size, int *count) {
  if (read_head(s, word, size, count) != 0) return -1;
  for (int k = 0; k < *count; ++k) {
    float v;
    if (wtk_source_read_float(s, &v, 1, 0) != 0) return -1;
  }
  return 0;
}

int wtk_ann_read_matrix(wtk_source *s, const char *word, wtk_matrix *m) {
  char got[64];
  int count;
  if (read_head(s, got, sizeof(got), &count) != 0) return -1;
  if (word && strcmp(got, word) != 0) return -1;
  int r = wtk_matrix_rows(m), c = wtk_matrix_cols(m);
  for (int i = 1; i <= r; ++i)
    for (int j = 1; j <= c; ++j) m[i][j] = 0;
  int fits = count == r * c;
  /* In a 2 x 3 matrix value k = 3 goes to row 2, column 2. */
  for (int k = 0; k < count; ++k) {
    float v;
    if (wtk_source_read_float(s, &v, 1, 0) != 0) return -1;
    if (fits) m[k % r + 1][k / r + 1] = v;
  }
  return 0;
}

void wtk_ann_affine(const float *x, wtk_matrix *w, wtk_matrix *b, float *y) {
  int r = wtk_matrix_rows(w), c = wtk_matrix_cols(w);
  /* y must not overlap x, which is read again for each column. */
  for (int j = 1; j <= c; ++j) {
    double s = b[1][j];
    for (int i = 1; i <= r; ++i) s += (double)x[i - 1] * w[i][j];
    y[j - 1] = (float)s;
  }
}
