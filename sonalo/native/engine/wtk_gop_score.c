/*
 * Scores a phone by setting its own per-frame log likelihood against that of its competitor phones
 * over the same frames, then maps the difference to 0-100. For a competitor GOP,
 * wtk_gop_context_model picks the model, wtk_gop_span_score runs it over the span and log_add
 * pools the results. wtk_gop_table_score does the mapping as a separate step with the table's
 * per-phone parameters. The language likelihoods reuse the same two model steps with tagged names.
 */
#include "wtk_gop_score.h"

#include <math.h>
#include <string.h>

#define LSMALL (-5.0e9)
#define MIN_LOG_DIFF (-23.0258503)

/* Viterbi pass with two rows: d[i] is the best log score of a path ending in state i. States 1 and
   n take no frames, so a model needs at least 3 states; a state count out of range or an empty
   span gives WTK_LOG_ZERO. */
double wtk_gop_span_score(wtk_hmmset *set, wtk_hmm *hmm, wtk_vector **frames, int b, int e) {
  int n = hmm->num_state;
  if (n < 3 || n > WTK_GOP_MAX_STATES || b >= e) return WTK_LOG_ZERO;
  double d[WTK_GOP_MAX_STATES + 1], nd[WTK_GOP_MAX_STATES + 1];
  wtk_matrix *a = hmm->transP;
  for (int i = 1; i <= n; ++i) d[i] = WTK_LOG_ZERO;
  d[1] = 0;
  for (int t = b; t < e; ++t) {
    for (int i = 2; i < n; ++i) {
      double best = WTK_LOG_ZERO;
      for (int j = 1; j < n; ++j) {
        double v = d[j] + a[j][i];
        if (v > best) best = v;
      }
      if (best > LSMALL) best += wtk_state_calc_dia(set, hmm->states[i], frames[t]);
      nd[i] = best;
    }
    for (int i = 2; i < n; ++i) d[i] = nd[i];
    /* The entry state is open for the first frame only, so a path has to cover the whole span from
       b. */
    d[1] = WTK_LOG_ZERO;
  }
  double best = WTK_LOG_ZERO;
  for (int i = 2; i < n; ++i) {
    double v = d[i] + a[i][n];
    if (v > best) best = v;
  }
  return best > LSMALL ? best : WTK_LOG_ZERO;
}

static int is_sil_fil(const wtk_string *c) {
  return c->len == 3 && (memcmp(c->data, "sil", 3) == 0 || memcmp(c->data, "fil", 3) == 0);
}

static int is_bare(const wtk_string *c) {
  return (c->len == 3 && (memcmp(c->data, "sil", 3) == 0 || memcmp(c->data, "fil", 3) == 0)) ||
         (c->len == 2 && memcmp(c->data, "sp", 2) == 0);
}

wtk_hmm *wtk_gop_context_model(wtk_hmmset *set, wtk_string *l, wtk_string *c, wtk_string *r) {
  if (!is_bare(c) && l && r) {
    char name[512];
    int len = snprintf(name, sizeof(name), "%.*s-%.*s+%.*s", l->len, l->data, c->len, c->data, r->len, r->data);
    wtk_hmm *h = len > 0 && len < (int)sizeof(name) ? wtk_hmmset_find_hmm(set, name, len) : NULL;
    if (h) return h;
  }
  return wtk_hmmset_find_hmm(set, c->data, c->len);
}

static double log_add(double x, double y) {
  if (x < y) {
    double t = x;
    x = y;
    y = t;
  }
  double diff = y - x;
  /* MIN_LOG_DIFF is about ln(1e-10): a term smaller than that beside x is dropped. */
  return diff < MIN_LOG_DIFF ? x : x + log(1.0 + exp(diff));
}

wtk_gop_value wtk_gop_competitor_gop(wtk_hmmset *set, wtk_vector **frames, int b, int e, double x, wtk_string *l,
                                     wtk_string *r, wtk_gop_replace_line *line, int choice) {
  wtk_gop_value v = {0, 1, 0};
  int D = e - b;
  if (!line || D <= 0) return v;
  int n = line->ncompetitor < WTK_GOP_MAX_COMPETITORS ? line->ncompetitor : WTK_GOP_MAX_COMPETITORS;
  double L = 0, best = WTK_LOG_ZERO;
  wtk_string *best_name = NULL;
  for (int i = 0; i < n; ++i) {
    wtk_string *c = line->competitors[i]->name;
    wtk_hmm *h = wtk_gop_context_model(set, l, c, r);
    if (!h) continue;
    double s = wtk_gop_span_score(set, h, frames, b, e);
    /* The first competitor sets L outright, because the initial 0 is a log likelihood of 1 and
       would distort the sum. */
    L = v.scored++ ? log_add(L, s / D) : s / D;
    if (v.scored == 1 || s > best) {
      best = s;
      best_name = c;
    }
    /* With choice, a competitor other than sil or fil that beats x makes the phone invalid;
       without it, the phone is invalid when the best competitor is sil or fil. */
    if (choice && !is_sil_fil(c) && s > x) v.valid = 0;
  }
  if (!v.scored) return v;
  if (!choice && best_name && is_sil_fil(best_name)) v.valid = 0;
  /* With x = -700 over 10 frames and a single competitor at -680, the GOP is -70 - (-68) = -2. */
  v.gop = x / D - L;
  if (v.gop < WTK_GOP_FLOOR) v.gop = WTK_GOP_FLOOR;
  return v;
}

static int tagged(wtk_string *out, char *buf, int size, const wtk_string *s, const char *tag) {
  int n = snprintf(buf, (size_t)size, "%.*s%s", s->len, s->data, tag);
  if (n <= 0 || n >= size) return -1;
  wtk_string_set(out, buf, n);
  return 0;
}

void wtk_gop_lang_scores(wtk_hmmset *set, wtk_vector **frames, int b, int e, wtk_string *l, wtk_string *c,
                         wtk_string *r, float lang[3]) {
  static const char *const tags[] = {"en", "cn", "na"};
  for (int k = 0; k < 3; ++k) {
    lang[k] = (float)WTK_LOG_ZERO;
    char lb[256], cb[256], rb[256];
    wtk_string lt, ct, rt;
    if (tagged(&ct, cb, sizeof(cb), c, tags[k]) != 0 || tagged(&lt, lb, sizeof(lb), l, tags[k]) != 0 ||
        tagged(&rt, rb, sizeof(rb), r, tags[k]) != 0)
      continue;
    wtk_hmm *h = wtk_gop_context_model(set, &lt, &ct, &rt);
    if (h && b < e) lang[k] = (float)wtk_gop_span_score(set, h, frames, b, e);
  }
}

/* First-kind lines (h, a) by typeThres; h = -num / (m + add). Others use the entry's factor and 100. */
static const struct {
  int type;
  double num, add, a;
} kFirstKind[] = {{1, 100, 0, 95}, {2, 35, 0, 105}, {3, 100, 1.05, 85}, {4, 20, 0, 110}};

static double logistic(double g, double m, double alpha, double beta) {
  /* With beta 0, a g equal to m gives 50. */
  return 100.0 / (1.0 + exp(-(g - m) * alpha - beta));
}

double wtk_gop_table_score(wtk_gop_map_table *t, const char *phone, int len, double g, int type_thres, int *found) {
  float *m = t ? wtk_str_hash_find(t->m_hash, phone, len) : NULL;
  if (found) *found = m != NULL;
  if (!m) return 0;
  double s;
  if (t->kind == WTK_GOP_MAP_FIRST) {
    float *f = wtk_str_hash_find(t->f_hash, phone, len);
    double h = f ? *f : 0, a = 100;
    for (size_t i = 0; i < sizeof(kFirstKind) / sizeof(kFirstKind[0]); ++i)
      if (kFirstKind[i].type == type_thres) {
        /* For type 2 and m = -5, h is -35 / -5 = 7, so a g of -2 gives 7 * -2 + 105 = 91. */
        double den = *m + kFirstKind[i].add;
        h = den != 0 ? -kFirstKind[i].num / den : 0;
        a = kFirstKind[i].a;
      }
    s = h * g + a;
  } else if (t->kind == WTK_GOP_MAP_SECOND) {
    s = logistic(g, *m, t->alpha, t->beta);
  } else {
    float *alpha = wtk_str_hash_find(t->alpha_hash, phone, len), *beta = wtk_str_hash_find(t->beta_hash, phone, len);
    s = logistic(g, *m, alpha ? *alpha : 0, beta ? *beta : 0);
  }
  if (!(s >= 0)) s = 0; /* also NaN */
  return s > 100 ? 100 : s;
}
