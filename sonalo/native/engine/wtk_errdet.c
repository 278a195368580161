#include "wtk_errdet.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wtk_post_detail.h"

#define ERRDET_SLOTS 500
#define ERRDET_ABSENT -10000000000.0
#define ERRDET_ADVANCE 0.00001
#define ERRDET_KEY_MAX 128

static const wtk_cfg_key kErrdetKeys[] = {
    WTK_CFG_KEY(wtk_errdet_cfg, ibm_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_errdet_cfg, thres_fn, WTK_KEY_STR, NULL),
};

WTK_CFG_KEYS_FUNCS(wtk_errdet_cfg, kErrdetKeys)

static int load_counted(wtk_phn_table *t, wtk_source *s, int skip_float) {
  int n = 0;
  float v;
  if (wtk_source_read_int(s, &n, 1, 0) != 0) return -1;
  if (skip_float && wtk_source_read_float(s, &v, 1, 0) != 0) return -1;
  wtk_strbuf *name = wtk_strbuf_new(64, 1);
  if (!name) return -1;
  int ret = 0;
  for (int i = 0; i < n && wtk_source_read_string(s, name) == 0 && wtk_source_read_float(s, &v, 1, 0) == 0; ++i) {
    float *dst = wtk_str_hash_malloc(t->hash, sizeof(float));
    if (!dst || wtk_str_hash_add2(t->hash, name->data, name->pos, dst) != 0) {
      ret = -1;
      break;
    }
    *dst = v;
  }
  wtk_strbuf_delete(name);
  return ret;
}

int wtk_errdet_load_thres(void *table, wtk_source *s) { return load_counted(table, s, 0); }
int wtk_errdet_load_ibm(void *table, wtk_source *s) { return load_counted(table, s, 1); }

static int load_table(wtk_source_loader *loader, const char *fn, wtk_phn_table **t, wtk_source_read_f read) {
  if (!fn) return 0;
  if (!(*t = wtk_phn_table_new(ERRDET_SLOTS, 1))) return -1;
  return wtk_source_loader_load(loader, *t, read, fn);
}

int wtk_errdet_cfg_update(wtk_errdet_cfg *cfg, wtk_source_loader *loader) {
  int ret = load_table(loader, cfg->thres_fn, &cfg->thres, wtk_errdet_load_thres);
  if (ret == 0) ret = load_table(loader, cfg->ibm_fn, &cfg->ibm, wtk_errdet_load_ibm);
  return ret;
}

int wtk_errdet_cfg_clean(wtk_errdet_cfg *cfg) {
  wtk_phn_table_delete(cfg->thres);
  wtk_phn_table_delete(cfg->ibm);
  cfg->thres = cfg->ibm = NULL;
  return 0;
}

wtk_errdet *wtk_errdet_new(wtk_errdet_cfg *cfg, void *info) {
  (void)info;
  wtk_errdet *d = calloc(1, sizeof(*d));
  if (!d) return NULL;
  d->cfg = cfg;
  if (!(d->heap = wtk_heap_new(1024))) {
    free(d);
    return NULL;
  }
  return d;
}

void wtk_errdet_delete(wtk_errdet *d) {
  if (!d) return;
  wtk_heap_delete(d->heap);
  free(d);
}

typedef struct {
  int start, len; /* characters of the word text */
} letter_group;

/* Every letter or digit starts a group; other characters join the group before (the first group
   takes any leading ones). */
static int letter_groups(const wtk_string *t, letter_group *g) {
  int n = 0, has_alnum = 0;
  for (int i = 0; i < t->len; ++i) {
    const int alnum = isalnum((unsigned char)t->data[i]) != 0;
    if (n == 0 || (alnum && has_alnum)) {
      g[n].start = i;
      g[n].len = 0;
      ++n;
      has_alnum = 0;
    }
    g[n - 1].len = i - g[n - 1].start + 1;
    has_alnum |= alnum;
  }
  return n;
}

/* The letters and digits of s appended to key at *pos. */
static void key_add(char *key, int *pos, const char *s, int len) {
  for (int i = 0; i < len && *pos < ERRDET_KEY_MAX - 1; ++i)
    if (isalnum((unsigned char)s[i])) key[(*pos)++] = s[i];
}

static double emission(const wtk_errdet_cfg *cfg, const wtk_string *t, const letter_group *g, const wtk_string *phone) {
  char key[ERRDET_KEY_MAX];
  int pos = 0;
  key_add(key, &pos, t->data + g->start, g->len);
  if (pos < ERRDET_KEY_MAX - 1) key[pos++] = '_';
  if (phone) {
    const wtk_string b = wtk_phn_base(phone);
    key_add(key, &pos, b.data, b.len);
  } else {
    key_add(key, &pos, "NULL", 4);
  }
  const float *v = wtk_phn_table_find(cfg->ibm, key, pos);
  return v && *v > 0 ? log(*v) : ERRDET_ABSENT;
}

static void mark_errors(const wtk_errdet_cfg *cfg, wtk_gop_wrd *w) {
  for (int i = 0; i < w->nphone; ++i) {
    wtk_gop_phn *p = &w->phones[i];
    const wtk_string b = wtk_phn_base(&p->name);
    const float *t = wtk_phn_table_find(cfg->thres, b.data, b.len);
    p->err = t && *t > p->gop;
  }
}

/* "1_2_3": the positions of the characters of the groups in phone state st (all groups when st < 0). */
static int positions(wtk_heap *heap, const letter_group *g, const int *state, int ngroup, int st, wtk_string *out) {
  char buf[512];
  int len = 0;
  for (int k = 0; k < ngroup; ++k) {
    if (st >= 0 && state[k] != st) continue;
    for (int c = g[k].start; c < g[k].start + g[k].len && len < (int)sizeof(buf) - 8; ++c)
      len += snprintf(buf + len, sizeof(buf) - (size_t)len, len ? "_%d" : "%d", c + 1);
  }
  out->data = NULL;
  out->len = 0;
  return len > 0 ? wtk_heap_fill_string(heap, out, buf, len) : 0;
}

static int map_letters(wtk_errdet *d, wtk_gop_wrd *w) {
  const wtk_string *t = &w->name;
  int nphone = 0;
  for (int i = 0; i < w->nphone; ++i) {
    w->phones[i].phid.data = NULL;
    w->phones[i].phid.len = 0;
    if (!(w->phones[i].flags & WTK_GOP_PHN_SKIP)) ++nphone;
  }
  if (t->len <= 0 || nphone == 0) return 0;
  letter_group *g = wtk_heap_malloc(d->heap, sizeof(*g) * (size_t)t->len);
  wtk_gop_phn **ph = wtk_heap_malloc(d->heap, sizeof(*ph) * (size_t)nphone);
  if (!g || !ph) return -1;
  for (int i = 0, j = 0; i < w->nphone; ++i)
    if (!(w->phones[i].flags & WTK_GOP_PHN_SKIP)) ph[j++] = &w->phones[i];
  const int ng = letter_groups(t, g);
  const int ns = 2 * nphone + 1; /* NULL, phone 1, NULL, ..., phone n, NULL */
  double *prev = wtk_heap_malloc(d->heap, sizeof(double) * (size_t)ns);
  double *cur = wtk_heap_malloc(d->heap, sizeof(double) * (size_t)ns);
  int *from = wtk_heap_malloc(d->heap, sizeof(int) * (size_t)ns * (size_t)ng);
  int *state = wtk_heap_malloc(d->heap, sizeof(int) * (size_t)ng);
  if (!prev || !cur || !from || !state) return -1;
  for (int s = 0; s < ns; ++s) {
    prev[s] = s <= 1 ? emission(d->cfg, t, &g[0], s & 1 ? &ph[s / 2]->name : NULL) : -INFINITY;
    from[s] = -1;
  }
  for (int k = 1; k < ng; ++k) {
    for (int s = 0; s < ns; ++s) {
      double best = prev[s];
      int b = s;
      if (s >= 1 && prev[s - 1] + ERRDET_ADVANCE > best) {
        best = prev[s - 1] + ERRDET_ADVANCE;
        b = s - 1;
      }
      if ((s & 1) && s >= 2 && prev[s - 2] > best) {
        best = prev[s - 2];
        b = s - 2;
      }
      double e = emission(d->cfg, t, &g[k], s & 1 ? &ph[s / 2]->name : NULL);
      if (e > 0) e = 0;
      cur[s] = best + e;
      from[k * ns + s] = b;
    }
    double *x = prev;
    prev = cur;
    cur = x;
  }
  int end = 0;
  for (int s = 1; s < ns; ++s)
    if (prev[s] > prev[end]) end = s;
  int in_phone = 0;
  for (int k = ng - 1, s = end; k >= 0; --k) {
    state[k] = s;
    in_phone |= s & 1;
    if (k > 0) s = from[k * ns + s];
  }
  for (int i = 0; i < nphone; ++i)
    if (positions(d->heap, g, state, ng, in_phone ? 2 * i + 1 : -1, &ph[i]->phid) != 0) return -1;
  return 0;
}

int wtk_errdet_process(wtk_errdet *d, wtk_gop_snt *s) {
  wtk_heap_reset(d->heap);
  for (int i = 0; i < s->nword; ++i) {
    wtk_gop_wrd *w = &s->words[i];
    if (!wtk_post_is_word(w, WTK_POST_DP_NORM_DEL_SUB)) continue;
    mark_errors(d->cfg, w);
    if (map_letters(d, w) != 0) return -1;
  }
  return 0;
}
