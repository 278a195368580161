#include "wtk_gop.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#define GOP_TABLE_SLOTS 257
#define GOP_HEAP_BLOCK 4096

static const wtk_cfg_key kGopKeys[] = {
    WTK_CFG_KEY(wtk_gop_cfg, phn_alpha, WTK_KEY_FLOAT, "2.2596"),
    WTK_CFG_KEY(wtk_gop_cfg, phn_beta, WTK_KEY_FLOAT, "-0.1757"),
    WTK_CFG_KEY(wtk_gop_cfg, wrd_alpha, WTK_KEY_FLOAT, "2.2596"),
    WTK_CFG_KEY(wtk_gop_cfg, wrd_beta, WTK_KEY_FLOAT, "-0.1757"),
    WTK_CFG_KEY(wtk_gop_cfg, snt_alpha, WTK_KEY_FLOAT, "4.8097"),
    WTK_CFG_KEY(wtk_gop_cfg, snt_beta, WTK_KEY_FLOAT, "-0.6211"),
    WTK_CFG_KEY(wtk_gop_cfg, use_wrd_fusion, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_gop_cfg, wrd_fusion_threshold, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_gop_cfg, wrd_fusion_alpha, WTK_KEY_FLOAT, "0"),
    WTK_CFG_KEY(wtk_gop_cfg, wrd_fusion_beta, WTK_KEY_FLOAT, "0"),
};

WTK_CFG_KEYS_FUNCS(wtk_gop_cfg, kGopKeys)

static double scale_of(float alpha) { return 1 + exp(-(double)alpha); }

int wtk_gop_cfg_update(wtk_gop_cfg *cfg) {
  cfg->phn_scale = scale_of(cfg->phn_alpha);
  cfg->wrd_scale = scale_of(cfg->wrd_alpha);
  cfg->snt_scale = scale_of(cfg->snt_alpha);
  cfg->fusion_scale = scale_of(cfg->wrd_fusion_alpha);
  return 0;
}

/* Through (0, 0), (0.17, 55), (0.83, 85) and (1, 100). */
double wtk_gop_map(double d, double alpha, double beta, double scale) {
  const double g = scale / (1 + exp(-(alpha + beta * d)));
  if (g > 1) return 100;
  if (g >= 0.83) return 88.23529 * g + 11.7647;
  if (g >= 0.17) return 45.4545 * g + 47.2727;
  return 323.5294 * g;
}

double wtk_gop_map_phone(const wtk_gop_cfg *cfg, double d) {
  return wtk_gop_map(d, cfg->phn_alpha, cfg->phn_beta, cfg->phn_scale);
}

double wtk_gop_map_word(const wtk_gop_cfg *cfg, double d) {
  return wtk_gop_map(d, cfg->wrd_alpha, cfg->wrd_beta, cfg->wrd_scale);
}

double wtk_gop_map_fusion(const wtk_gop_cfg *cfg, double d) {
  return wtk_gop_map(d, cfg->wrd_fusion_alpha, cfg->wrd_fusion_beta, cfg->fusion_scale);
}

double wtk_gop_map_sentence(const wtk_gop_cfg *cfg, double d) {
  if (cfg->snt_alpha == 0 || cfg->snt_beta == 0) return d;
  return wtk_gop_map(d, cfg->snt_alpha, cfg->snt_beta, cfg->snt_scale);
}

/* The label table and heap both tables start with. */
static int tables_init(wtk_label **label, wtk_heap **heap) {
  *label = wtk_label_new(GOP_TABLE_SLOTS);
  *heap = wtk_heap_new(GOP_HEAP_BLOCK);
  return *label && *heap ? 0 : -1;
}

static void tables_clean(wtk_label *label, wtk_heap *heap) {
  if (label) wtk_label_delete(label);
  if (heap) wtk_heap_delete(heap);
}

static wtk_string *intern(wtk_label *label, const wtk_strbuf *tok) {
  wtk_name *n = wtk_label_find(label, tok->data, tok->pos, 1);
  return n ? n->name : NULL;
}

/* The next token into tok: 1 when read (*nl then tells whether a line ended after it), 0 at
 * the end of the data, -1 on a read error. */
static int next_token(wtk_source *s, wtk_strbuf *tok, int *nl) {
  wtk_source_skip_sp(s, NULL);
  if (wtk_source_peek(s) < 0) return 0;
  if (wtk_source_read_string(s, tok) != 0) return -1;
  wtk_source_skip_sp(s, nl);
  return 1;
}

wtk_gop_replace *wtk_gop_replace_new(void) {
  wtk_gop_replace *r = wtk_zalloc(sizeof(*r));
  if (!r) return NULL;
  r->competitors = wtk_str_hash_new(GOP_TABLE_SLOTS);
  r->lines = wtk_str_hash_new(GOP_TABLE_SLOTS);
  if (tables_init(&r->label, &r->heap) != 0 || !r->competitors || !r->lines) {
    wtk_gop_replace_delete(r);
    return NULL;
  }
  return r;
}

void wtk_gop_replace_clean(wtk_gop_replace *r) {
  if (r->share != WTK_SHARE_USED) {
    if (r->competitors) wtk_str_hash_delete(r->competitors);
    if (r->lines) wtk_str_hash_delete(r->lines);
    tables_clean(r->label, r->heap);
  }
  r->competitors = r->lines = NULL;
  r->label = NULL;
  r->heap = NULL;
  r->share = WTK_SHARE_OWN;
}

int wtk_gop_replace_delete(wtk_gop_replace *r) {
  if (!r) return 0;
  wtk_gop_replace_clean(r);
  wtk_free(r);
  return 0;
}

static wtk_gop_competitor *competitor(wtk_gop_replace *r, wtk_string *name) {
  wtk_gop_competitor *c = wtk_str_hash_find(r->competitors, name->data, name->len);
  if (c) return c;
  c = wtk_heap_zalloc(r->heap, sizeof(*c));
  if (!c) return NULL;
  c->name = name;
  return wtk_str_hash_add(r->competitors, name->data, name->len, c) == 0 ? c : NULL;
}

static int enter_line(wtk_gop_replace *r, wtk_string **tokens, int n) {
  wtk_gop_replace_line *line = wtk_heap_zalloc(r->heap, sizeof(*line));
  if (!line) return -1;
  line->phone = tokens[0];
  line->ncompetitor = n - 1;
  if (n > 1) {
    line->competitors = wtk_heap_malloc(r->heap, sizeof(*line->competitors) * (size_t)(n - 1));
    if (!line->competitors) return -1;
    for (int i = 1; i < n; ++i)
      if (!(line->competitors[i - 1] = competitor(r, tokens[i]))) return -1;
  }
  return wtk_str_hash_add(r->lines, line->phone->data, line->phone->len, line);
}

int wtk_gop_replace_load(void *table, wtk_source *s) {
  wtk_gop_replace *r = table;
  wtk_strbuf *tok = wtk_strbuf_new(32, 1);
  wtk_string **tokens = NULL;
  int n = 0, cap = 0, ret = tok ? 0 : -1;
  while (ret == 0) {
    int nl = 0;
    const int got = next_token(s, tok, &nl);
    if (got <= 0) {
      if (got < 0) ret = -1;
      break;
    }
    if (n == cap) {
      cap = cap ? cap * 2 : 16;
      wtk_string **grown = wtk_realloc(tokens, sizeof(*tokens) * (size_t)cap);
      if (!grown) {
        ret = -1;
        break;
      }
      tokens = grown;
    }
    if (!(tokens[n++] = intern(r->label, tok))) ret = -1;
    if (ret == 0 && nl) {
      ret = enter_line(r, tokens, n);
      n = 0;
    }
  }
  if (ret == 0 && n > 0) ret = enter_line(r, tokens, n);
  wtk_free(tokens);
  if (tok) wtk_strbuf_delete(tok);
  return ret;
}

wtk_gop_replace_line *wtk_gop_replace_find(wtk_gop_replace *r, const char *phone, int len) {
  return wtk_str_hash_find(r->lines, phone, len);
}

wtk_gop_map_table *wtk_gop_map_new(void) {
  wtk_gop_map_table *t = wtk_zalloc(sizeof(*t));
  if (!t) return NULL;
  t->m_hash = wtk_str_hash_new(GOP_TABLE_SLOTS);
  t->f_hash = wtk_str_hash_new(GOP_TABLE_SLOTS);
  t->alpha_hash = wtk_str_hash_new(GOP_TABLE_SLOTS);
  t->beta_hash = wtk_str_hash_new(GOP_TABLE_SLOTS);
  if (tables_init(&t->label, &t->heap) != 0 || !t->m_hash || !t->f_hash || !t->alpha_hash || !t->beta_hash) {
    wtk_gop_map_delete(t);
    return NULL;
  }
  return t;
}

int wtk_gop_map_delete(wtk_gop_map_table *t) {
  if (!t || t->shared) return 0;
  wtk_str_hash *hashes[] = {t->m_hash, t->f_hash, t->alpha_hash, t->beta_hash};
  for (int i = 0; i < 4; ++i)
    if (hashes[i]) wtk_str_hash_delete(hashes[i]);
  tables_clean(t->label, t->heap);
  wtk_free(t);
  return 0;
}

int wtk_gop_map_load(void *table, wtk_source *s) {
  wtk_gop_map_table *t = table;
  int k = 0, n = 0;
  if (wtk_source_read_int(s, &k, 1, 0) != 0 || wtk_source_read_int(s, &n, 1, 0) != 0 || n < 1) return -1;
  t->kind = k == 0 ? WTK_GOP_MAP_FIRST : k == 1 ? WTK_GOP_MAP_SECOND : WTK_GOP_MAP_THIRD;
  if (t->kind == WTK_GOP_MAP_FIRST && wtk_source_read_float(s, &t->H, 1, 0) != 0) return -1;
  if (t->kind == WTK_GOP_MAP_SECOND &&
      (wtk_source_read_float(s, &t->beta, 1, 0) != 0 || wtk_source_read_float(s, &t->alpha, 1, 0) != 0))
    return -1;
  float **arrays[] = {&t->m, &t->f, &t->alphas, &t->betas};
  for (int i = 0; i < 4; ++i)
    if (!(*arrays[i] = wtk_heap_zalloc(t->heap, sizeof(float) * (size_t)n))) return -1;
  wtk_strbuf *tok = wtk_strbuf_new(32, 1);
  int ret = tok ? 0 : -1;
  for (int i = 0; i < n && ret == 0; ++i) {
    wtk_string *name = NULL;
    if (wtk_source_read_string(s, tok) != 0 || !(name = intern(t->label, tok)) ||
        wtk_source_read_float(s, &t->m[i], 1, 0) != 0) {
      ret = -1;
      break;
    }
    if (t->kind == WTK_GOP_MAP_THIRD) {
      if (wtk_source_read_float(s, &t->betas[i], 1, 0) != 0 || wtk_source_read_float(s, &t->alphas[i], 1, 0) != 0) {
        ret = -1;
        break;
      }
    } else {
      t->alphas[i] = t->alpha;
      t->betas[i] = t->beta;
    }
    t->f[i] = t->m[i] != 0 ? (t->H - 100) / t->m[i] : 0;
    wtk_str_hash *hashes[] = {t->m_hash, t->f_hash, t->alpha_hash, t->beta_hash};
    float *values[] = {&t->m[i], &t->f[i], &t->alphas[i], &t->betas[i]};
    for (int h = 0; h < 4 && ret == 0; ++h)
      if (wtk_str_hash_add(hashes[h], name->data, name->len, values[h]) != 0) ret = -1;
    if (ret == 0) ++t->count;
  }
  if (tok) wtk_strbuf_delete(tok);
  return ret;
}
