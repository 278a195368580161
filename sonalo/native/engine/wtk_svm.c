/*
 * Parses a text model into the structure libsvm's own predict and free functions expect.
 * wtk_svm_load reads header keys until "SV", checks them against each other, and then has
 * read_vectors read one line per support vector. Memory gained on the way hangs on the model, so a
 * failure at any point is undone by one free_partial call. The holder receives a model only when
 * everything was read.
 */
#include "wtk_svm.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Usable only in a function with a fail label that cleans up. */
#define SVM_FAIL(...)                                \
  do {                                               \
    fprintf(stderr, "%s:%d:", __func__, __LINE__);   \
    fprintf(stderr, __VA_ARGS__);                    \
    goto fail;                                       \
  } while (0)

/* The positions equal libsvm's enum values, since the index found is stored directly as the type;
   reordering would select another type or kernel. */
static const char *const kTypes[] = {"c_svc", "nu_svc", "one_class", "epsilon_svr", "nu_svr"};
static const char *const kKernels[] = {"linear", "polynomial", "rbf", "sigmoid", "precomputed"};

static int name_index(const wtk_strbuf *b, const char *const *names, int n) {
  /* Lengths are compared first, so a mere prefix does not match. */
  for (int i = 0; i < n; ++i)
    if ((int)strlen(names[i]) == b->pos && memcmp(names[i], b->data, (size_t)b->pos) == 0) return i;
  return -1;
}

static int is_key(const wtk_strbuf *b, const char *key) {
  return (int)strlen(key) == b->pos && memcmp(key, b->data, (size_t)b->pos) == 0;
}

static int read_name(wtk_source *s, wtk_strbuf *tmp, const char *const *names, int n, int *out) {
  if (wtk_source_read_string(s, tmp) != 0) return -1;
  return (*out = name_index(tmp, names, n)) < 0 ? -1 : 0;
}

/* Signed integers (labels are negative too). */
static int read_int1(wtk_source *s, int *out) {
  double d;
  /* The number is read as a double and accepted only if converting it to int loses nothing: -1
     passes, 2.5 is refused. */
  if (wtk_source_read_double(s, &d, 1) != 0 || d != (double)(int)d) return -1;
  *out = (int)d;
  return 0;
}

static int read_ints(wtk_source *s, int **out, int n) {
  /* A filled *out means the key came twice, and n is 0 while nr_class is unknown; both are
     refused. An array read only in part stays in the model for free_partial. */
  if (n <= 0 || *out) return -1;
  if (!(*out = malloc(sizeof(int) * (size_t)n))) return -1;
  for (int i = 0; i < n; ++i)
    if (read_int1(s, *out + i) != 0) return -1;
  return 0;
}

static int read_doubles(wtk_source *s, double **out, int n) {
  if (n <= 0 || *out) return -1;
  if (!(*out = malloc(sizeof(double) * (size_t)n))) return -1;
  return wtk_source_read_double(s, *out, n);
}

/* The support vectors: one block of nodes, each vector ended by index -1. */
static int read_vectors(wtk_svm *svm, wtk_source *s, wtk_strbuf *line) {
  struct svm_model *m = svm->model;
  /* libsvm keeps nr_class - 1 coefficients per support vector, stored by row: sv_coef[k][i] is the
     k-th of vector i. */
  const int ncoef = m->nr_class - 1, l = m->l;
  if (ncoef <= 0 || l <= 0) return -1;
  /* Zeroed, so rows not yet allocated can be passed to free. */
  if (!(m->sv_coef = calloc((size_t)ncoef, sizeof(double *)))) return -1;
  for (int k = 0; k < ncoef; ++k)
    if (!(m->sv_coef[k] = malloc(sizeof(double) * (size_t)l))) return -1;
  if (!(m->SV = calloc((size_t)l, sizeof(struct svm_node *)))) return -1;
  size_t cap = (size_t)l * 8, used = 0;
  struct svm_node *nodes = malloc(sizeof(*nodes) * cap);
  if (!nodes) return -1;
  size_t *start = malloc(sizeof(size_t) * (size_t)l);
  if (!start) {
    free(nodes);
    return -1;
  }
  int ret = -1;
  wtk_source_skip_sp(s, NULL);
  for (int i = 0; i < l; ++i) {
    int eof;
    if (wtk_source_read_line2(s, line, &eof) != 0) goto done;
    const char *p = line->data, *e = line->data + line->pos;
    /* A line starts with its coefficients, followed by index:value pairs: with two classes, "0.5
       1:0.2 3:1" gives the coefficient 0.5 and nodes for features 1 and 3. */
    for (int k = 0; k < ncoef; ++k) {
      while (p < e && (*p == ' ' || *p == '\t')) ++p;
      int used_chars = 0;
      if (wtk_text_to_double(p, (int)(e - p), &m->sv_coef[k][i], &used_chars) != 0) {
        fprintf(stderr, "%s:%d:read float failed.\n", __func__, __LINE__);
        goto done;
      }
      p += used_chars;
    }
    /* Kept as an offset, because realloc may move the block while later vectors are read. */
    start[i] = used;
    for (;;) {
      while (p < e && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
      if (p >= e) break;
      long idx = 0;
      const char *d = p;
      while (p < e && *p >= '0' && *p <= '9' && idx < 100000000) idx = idx * 10 + (*p++ - '0');
      double v;
      int used_chars = 0;
      if (p == d || p >= e || *p != ':' ||
          wtk_text_to_double(p + 1, (int)(e - p - 1), &v, &used_chars) != 0) {
        fprintf(stderr, "%s:%d:read float failed.\n", __func__, __LINE__);
        goto done;
      }
      p += 1 + used_chars;
      if (used + 2 > cap) {
        struct svm_node *n2 = realloc(nodes, sizeof(*nodes) * cap * 2);
        if (!n2) goto done;
        nodes = n2;
        cap *= 2;
      }
      nodes[used].index = (int)idx;
      nodes[used++].value = v;
      if ((int)idx > svm->max_index) svm->max_index = (int)idx;
    }
    nodes[used].index = -1;
    nodes[used++].value = 0;
    /* The source may end with the last vector's line, but not before all l vectors are read. */
    if (eof && i + 1 < l) {
      fprintf(stderr, "%s:%d:read float failed.\n", __func__, __LINE__);
      goto done;
    }
  }
  /* Pointers are set only now that the block no longer moves. start[0] is 0, so SV[0] is the block
     itself, which is what libsvm frees when free_sv is set. Clearing nodes keeps the free below
     from releasing it too. */
  for (int i = 0; i < l; ++i) m->SV[i] = nodes + start[i];
  m->free_sv = 1;
  nodes = NULL;
  ret = 0;
done:
  free(nodes);
  free(start);
  return ret;
}

/* A model the reader left half built (its vectors never in the block). */
static void free_partial(struct svm_model *m) {
  if (m->sv_coef)
    for (int k = 0; k < m->nr_class - 1; ++k) free(m->sv_coef[k]);
  free(m->sv_coef);
  free(m->SV);
  free(m->rho);
  free(m->label);
  free(m->probA);
  free(m->probB);
  free(m->nSV);
  free(m);
}

int wtk_svm_load(void *holder, wtk_source *s) {
  wtk_svm *svm = holder;
  wtk_strbuf *key = wtk_strbuf_new(64, 1), *tmp = wtk_strbuf_new(256, 1);
  struct svm_model *m = calloc(1, sizeof(*m));
  if (!key || !tmp || !m) goto fail;
  svm->model = NULL;
  svm->max_index = 0;
  /* These types apply when the header names none. */
  m->param.svm_type = C_SVC;
  m->param.kernel_type = RBF;
  for (;;) {
    if (wtk_source_read_string(s, key) != 0) SVM_FAIL("read header feaild.\n");
    if (is_key(key, "SV")) break;
    /* One value per pair of classes: 3 classes give 3, 4 give 6. Before nr_class is read it is 0,
       so rho, probA and probB are refused if they come first. */
    const int npair = m->nr_class * (m->nr_class - 1) / 2;
    int ret;
    if (is_key(key, "svm_type")) ret = read_name(s, tmp, kTypes, 5, &m->param.svm_type);
    else if (is_key(key, "kernel_type")) ret = read_name(s, tmp, kKernels, 5, &m->param.kernel_type);
    else if (is_key(key, "degree")) ret = read_int1(s, &m->param.degree);
    else if (is_key(key, "gamma")) ret = wtk_source_read_double(s, &m->param.gamma, 1);
    else if (is_key(key, "coef0")) ret = wtk_source_read_double(s, &m->param.coef0, 1);
    else if (is_key(key, "nr_class")) ret = m->nr_class ? -1 : read_int1(s, &m->nr_class) || m->nr_class < 2 || m->nr_class > 1000;
    else if (is_key(key, "total_sv")) ret = m->l ? -1 : read_int1(s, &m->l) || m->l < 1;
    else if (is_key(key, "rho")) ret = read_doubles(s, &m->rho, npair);
    else if (is_key(key, "label")) ret = read_ints(s, &m->label, m->nr_class);
    else if (is_key(key, "probA")) ret = read_doubles(s, &m->probA, npair);
    else if (is_key(key, "probB")) ret = read_doubles(s, &m->probB, npair);
    else if (is_key(key, "nr_sv")) ret = read_ints(s, &m->nSV, m->nr_class);
    else ret = -1;
    if (ret != 0) SVM_FAIL("read %.*s failed\n", key->pos, key->data);
  }
  if (!m->rho) SVM_FAIL("read %.*s failed\n", 3, "rho");
  /* The counts are optional, but libsvm uses them to find each class's vectors, so they have to
     add up to total_sv: 5 + 7 + 3 needs 15. */
  if (m->nSV) {
    long total = 0;
    for (int i = 0; i < m->nr_class; ++i) {
      if (m->nSV[i] < 0) SVM_FAIL("read %.*s failed\n", 5, "nr_sv");
      total += m->nSV[i];
    }
    if (total != m->l) SVM_FAIL("read %.*s failed\n", 5, "nr_sv");
  }
  /* read_vectors reaches the model through the holder, so it is set early and taken back on
     failure; otherwise the holder would point to freed memory. */
  svm->model = m;
  if (read_vectors(svm, s, tmp) != 0) {
    svm->model = NULL;
    goto fail;
  }
  wtk_strbuf_delete(key);
  wtk_strbuf_delete(tmp);
  return 0;
fail:
  if (m) free_partial(m);
  if (key) wtk_strbuf_delete(key);
  if (tmp) wtk_strbuf_delete(tmp);
  return -1;
}

/* libsvm also sets the pointer to NULL, so a second call finds nothing to free. */
void wtk_svm_clean(wtk_svm *svm) {
  if (svm->model) svm_free_and_destroy_model(&svm->model);
  svm->max_index = 0;
}
