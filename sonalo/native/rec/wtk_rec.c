#include "wtk_rec.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- cfg ---- */

static const wtk_cfg_key kKeys[] = {
    WTK_CFG_KEY(wtk_rec_cfg, ntok, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_rec_cfg, nbest, WTK_KEY_INT, "1"),
    WTK_CFG_KEY(wtk_rec_cfg, lmscale, WTK_KEY_FLOAT, "1.0"),
    WTK_CFG_KEY(wtk_rec_cfg, pscale, WTK_KEY_FLOAT, "1.0"),
    WTK_CFG_KEY(wtk_rec_cfg, wordpen, WTK_KEY_FLOAT, "0.0"),
    WTK_CFG_KEY(wtk_rec_cfg, gen_beam, WTK_KEY_FLOAT, "1.0e10"),
    WTK_CFG_KEY(wtk_rec_cfg, word_beam, WTK_KEY_FLOAT, "1.0e10"),
    WTK_CFG_KEY(wtk_rec_cfg, n_beam, WTK_KEY_FLOAT, "0.0"),
    WTK_CFG_KEY(wtk_rec_cfg, path_coll_thresh, WTK_KEY_INT, "1024"),
    WTK_CFG_KEY(wtk_rec_cfg, align_coll_thresh, WTK_KEY_INT, "1024"),
    WTK_CFG_KEY(wtk_rec_cfg, bit_heap_min, WTK_KEY_INT, "4096"),
    WTK_CFG_KEY(wtk_rec_cfg, bit_heap_max, WTK_KEY_INT, "40960"),
    WTK_CFG_KEY(wtk_rec_cfg, bit_heap_growf, WTK_KEY_FLOAT, "0.5"),
    WTK_CFG_KEY(wtk_rec_cfg, state, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_rec_cfg, model, WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY(wtk_rec_cfg, use_dnn, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_rec_cfg, hlda_fn, WTK_KEY_STR, NULL),
};

int wtk_rec_cfg_init(wtk_rec_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kKeys, (int)(sizeof(kKeys) / sizeof(kKeys[0])));
  return wtk_dnn_state_cfg_init(&cfg->dnn);
}

int wtk_rec_cfg_update_local(wtk_rec_cfg *cfg, wtk_cfg_section *section) {
  wtk_cfg_keys_update(cfg, kKeys, (int)(sizeof(kKeys) / sizeof(kKeys[0])), section);
  wtk_cfg_section *dnn = section ? wtk_cfg_section_s(section, "dnn") : NULL;
  if (dnn) wtk_dnn_state_cfg_update_local(&cfg->dnn, dnn);
  return 0;
}

int wtk_rec_cfg_update2(wtk_rec_cfg *cfg, wtk_source_loader *loader) {
  if (cfg->ntok > 1) cfg->n_beam = cfg->gen_beam;
  if (cfg->nbest <= 0) cfg->nbest = 1;
  int ret = 0;
  if (cfg->hlda_fn) {
    wtk_free(cfg->hlda);
    cfg->hlda = NULL;
    ret = wtk_source_loader_load(loader, &cfg->hlda, wtk_matrix_read_xform, cfg->hlda_fn);
  }
  if (ret == 0 && cfg->use_dnn) ret = wtk_dnn_state_cfg_update(&cfg->dnn, loader);
  return ret;
}

int wtk_rec_cfg_update(wtk_rec_cfg *cfg) {
  wtk_source_loader loader = {NULL, wtk_source_load_file_v};
  return wtk_rec_cfg_update2(cfg, &loader);
}

int wtk_rec_cfg_clean(wtk_rec_cfg *cfg) {
  wtk_free(cfg->hlda);
  cfg->hlda = NULL;
  return wtk_dnn_state_cfg_clean(&cfg->dnn);
}

/* ---- pools ---- */

static int pool_init(wtk_rec *r, wtk_rec_pool *p, size_t size) {
  if (size < sizeof(void *)) size = sizeof(void *);
  p->free = NULL;
  p->heap = wtk_bit_heap_new(size, r->cfg->bit_heap_min, r->cfg->bit_heap_max, r->cfg->bit_heap_growf);
  return p->heap ? 0 : -1;
}

static void *pool_get(wtk_rec_pool *p) {
  void *e = p->free;
  if (e) {
    /* The next one is read at the next request: on its way by then. */
    p->free = *(void **)e;
    if (p->free) __builtin_prefetch(p->free, 1);
    return e;
  }
  return wtk_bit_heap_malloc(p->heap);
}

static void pool_put(wtk_rec_pool *p, void *e) {
  *(void **)e = p->free;
  p->free = e;
}

/* Every element the bit heap handed out goes back on the free list: the blocks stay, so an
   utterance like the last one needs no new memory. */
static void pool_reset(wtk_rec_pool *p) {
  p->free = NULL;
  if (!p->heap) return;
  size_t size = p->heap->elem_size;
  for (wtk_bit_block *b = p->heap->blocks; b; b = b->next)
    for (int i = b->count - 1; i >= 0; --i)
      if (b->bits[i / 8] & (1u << (i % 8))) pool_put(p, b->data + (size_t)i * size);
}

static void pool_clean(wtk_rec_pool *p) {
  if (p->heap) wtk_bit_heap_delete(p->heap);
  p->heap = NULL;
}

/* ---- tokens ---- */

static const wtk_token kNullToken = {WTK_LZERO, 0, NULL, NULL, NULL, 0};
static const wtk_etoken kNullEtoken = {WTK_LZERO, 0, NULL, NULL};

static void tset_empty(wtk_rec *r, wtk_tokenset *s) {
  s->tok = kNullToken;
  if (r->cfg->ntok > 1) {
    s->n = 1;
    s->set[0] = kNullToken;
    s->set[0].like = 0;
  } else {
    s->n = 0;
  }
}

static void tset_copy(wtk_rec *r, wtk_tokenset *dst, const wtk_tokenset *src) {
  dst->tok = src->tok;
  dst->n = src->n;
  if (r->cfg->ntok > 1 && src->n > 0) memcpy(dst->set, src->set, sizeof(wtk_reltoken) * (size_t)src->n);
}

static wtk_netnode *history(const wtk_reltoken *t) {
  wtk_path *p = t->path;
  while (p && !p->node->pron) p = p->prev;
  return p ? p->node : NULL;
}

/* Relative tokens of a list with base like g into res (base f). */
static void merge_rel(wtk_rec *r, wtk_tokenset *res, const wtk_reltoken *in, int n, double g) {
  double f = res->tok.like;
  int ntok = r->cfg->ntok;
  for (int k = 0; k < n; ++k) {
    const wtk_reltoken *t = &in[k];
    if (t->like < r->n_thresh - g) break;
    wtk_netnode *h = history(t);
    int e;
    for (e = 0; e < res->n; ++e)
      if (history(&res->set[e]) == h) break;
    if (e == res->n) {
      if (res->n < ntok) {
        res->set[res->n] = kNullToken;
        ++res->n;
      } else {
        e = res->n - 1;
      }
    }
    double m = t->like - (f - g);
    if (m > res->set[e].like) {
      int p = e;
      while (p > 0 && res->set[p - 1].like < m) {
        res->set[p] = res->set[p - 1];
        --p;
      }
      res->set[p] = *t;
      res->set[p].like = m;
    }
  }
}

static void tset_merge_n(wtk_rec *r, const wtk_tokenset *src, double add, wtk_tokenset *res);

/* src with add on its like merged into res. */
static inline void tset_merge(wtk_rec *r, const wtk_tokenset *src, double add, wtk_tokenset *res) {
  if (r->cfg->ntok > 1) {
    tset_merge_n(r, src, add, res);
    return;
  }
  double a = src->tok.like + add;
  if (a > res->tok.like) {
    res->tok = src->tok;
    res->tok.like = a;
  }
}

static void tset_merge_n(wtk_rec *r, const wtk_tokenset *src, double add, wtk_tokenset *res) {
  double a = src->tok.like + add, b = res->tok.like;
  float thr = (float)r->n_thresh;
  if (a <= thr) return;
  if (a >= b) {
    if (b <= thr) {
      tset_copy(r, res, src);
      res->tok.like = a;
    } else {
      int n = res->n;
      memcpy(r->merge_rtoks, res->set, sizeof(wtk_reltoken) * (size_t)n);
      tset_copy(r, res, src);
      res->tok.like = a;
      merge_rel(r, res, r->merge_rtoks, n, b);
    }
  } else {
    merge_rel(r, res, src->set, src->n, a);
  }
}

/* ---- records ---- */

/* A path held by a record moves to used_paths at the next collection. */
static void ref_path(wtk_rec *r, wtk_path *p) {
  (void)r;
  if (p) ++p->usage;
}

/* An align held by a record leaves the fresh list at the next collection. */
static void ref_align(wtk_rec *r, wtk_align *a) {
  (void)r;
  if (a) ++a->usage;
}

/* An array of record pointers with room for alive + 1: the array, grown if need be; null when
   that fails. */
static void *room(void *a, int *cap, int alive) {
  if (alive < *cap) return a;
  int c = *cap ? 2 * *cap : 1024;
  void *g = wtk_realloc(a, sizeof(void *) * (size_t)c);
  if (g) *cap = c;
  return g;
}

/* new_paths holds each path off used_paths once and has room for every path alive. */
static void push_new_path(wtk_rec *r, wtk_path *p) {
  if (r->nnew_paths < r->new_paths_cap) r->new_paths[r->nnew_paths++] = p;
}

static void deref_path(wtk_rec *r, wtk_path *p) {
  if (p && --p->usage == 0 && p->used) {
    p->used = 0;
    wtk_queue_remove(&r->used_paths, &p->q_n);
    push_new_path(r, p);
  }
}

/* The fresh array holds each listed align once and has room for every align alive. */
static void push_fresh(wtk_rec *r, wtk_align *a) {
  if (r->nfresh >= r->fresh_cap) return;
  a->listed = 1;
  r->fresh[r->nfresh++] = a;
}

static int fresh_room(wtk_rec *r) {
  wtk_align **f = room(r->fresh, &r->fresh_cap, r->naligns);
  if (!f) return -1;
  r->fresh = f;
  return 0;
}

static int new_path_room(wtk_rec *r) {
  wtk_path **f = room(r->new_paths, &r->new_paths_cap, r->nnew_paths + r->used_paths.length);
  if (!f) return -1;
  r->new_paths = f;
  return 0;
}

static void deref_align(wtk_rec *r, wtk_align *a) {
  if (a && --a->usage == 0 && !a->listed) push_fresh(r, a);
}

static wtk_align *new_align(wtk_rec *r, wtk_align *prev, wtk_netnode *node, int state, double like, int frame) {
  wtk_align *a = fresh_room(r) == 0 ? pool_get(&r->align_pool) : NULL;
  if (!a) return prev;
  a->prev = prev;
  a->node = node;
  a->state = (short)state;
  a->like = like;
  a->frame = frame;
  a->usage = 0;
  a->mark = r->epoch;
  push_fresh(r, a);
  ++r->naligns;
  ref_align(r, prev);
  return a;
}

static void settle(wtk_rec *r, wtk_token *t, int frame) {
  if (!t->end) return;
  t->align = new_align(r, t->align, t->end, -1, t->end_like, frame);
  t->end = NULL;
}

void wtk_rec_settle(wtk_rec *r, wtk_token *t) { settle(r, t, r->frame); }

/* With one token a set, the model end is noted on the token only. */
static void model_end1(wtk_rec *r, wtk_inst *inst, wtk_token *t) {
  settle(r, t, r->frame);
  t->end = inst->node;
  t->end_like = t->like - r->cfg->lmscale * t->lm;
}

/* A model-end record on the token and each relative token. */
static void model_end(wtk_rec *r, wtk_inst *inst, wtk_tokenset *s) {
  float lms = r->cfg->lmscale;
  s->tok.align = new_align(r, s->tok.align, inst->node, -1, s->tok.like - lms * s->tok.lm, r->frame);
  for (int k = 0; k < s->n; ++k)
    s->set[k].align =
        new_align(r, s->set[k].align, inst->node, -1, s->tok.like + s->set[k].like - lms * s->set[k].lm, r->frame);
}

/* ---- state scores ---- */

/* A component of one state only is scored once a frame through the state's cache. */
static float mix_like(wtk_rec *r, wtk_mixpdf *pdf, wtk_vector *x) {
  int i = pdf->index;
  if (pdf->used > 1 && i > 0 && i <= r->nmix_cache) {
    wtk_rec_cache *c = &r->mix_cache[i];
    if (c->frame != r->frame) {
      c->frame = r->frame;
      c->score = wtk_mixpdf_calc_dia(pdf, x);
    }
    return c->score;
  }
  return wtk_mixpdf_calc_dia(pdf, x);
}

/* Up to this many states of a model are scored side by side. */
#define CHAINS 4

/* The scores of n states (at most CHAINS) into out, each summed in its own order: the log
   additions of a state wait on each other, those of the others go on beside them. */
static inline void gauss_likes(wtk_rec *r, wtk_state *const *st, int n, wtk_vector *x, int cached, float *out) {
  wtk_hmmset *set = r->hmmset;
  int S = set->num_streams;
  float total[CHAINS] = {0};
  for (int s = 0, offset = 0; s < S; offset += set->stream_width[++s]) {
    int width = set->stream_width[s + 1], m = 0;
    float b[CHAINS], g[CHAINS][2 * WTK_MIX_LANES];
    for (int i = 0; i < n; ++i) {
      b[i] = WTK_LZERO;
      if (st[i]->streams[s].nmixture > m) m = st[i]->streams[s].nmixture;
    }
    for (int k = 0; k < m; ++k)
      for (int i = 0; i < n; ++i) {
        wtk_stream *str = &st[i]->streams[s];
        if (k >= str->nmixture) continue;
        float d;
        /* A group's lanes cost about one component: scored together, shared ones too. */
        if (!wtk_stream_group_score(str, width, x + offset, k, g[i], &d)) {
          wtk_mixpdf *pdf = str->mixtures[k].pdf;
          d = cached ? mix_like(r, pdf, x + offset) : wtk_mixpdf_calc_dia(pdf, x + offset);
        }
        b[i] = (float)wtk_log_add(b[i], str->mixtures[k].weight + d, WTK_MIN_LOG_DIFF);
      }
    for (int i = 0; i < n; ++i) {
      if (S == 1)
        out[i] = b[i];
      else
        total[i] += b[i] * st[i]->weight[s + 1];
    }
  }
  if (S != 1)
    for (int i = 0; i < n; ++i) out[i] = total[i];
}

static float gauss_like(wtk_rec *r, wtk_state *st, wtk_vector *x, int cached) {
  float v;
  gauss_likes(r, &st, 1, x, cached, &v);
  return v;
}

static float dnn_like(wtk_state *st, wtk_vector *x, int cached) {
  wtk_dnn_state *d = st->dnn;
  if (!d || (!cached && d->index < 1)) return x[wtk_vector_size(x)];
  return wtk_dnn_state_score(d, x);
}

static float state_score(wtk_rec *r, wtk_state *st, wtk_rec_cache *c) {
  float v = r->cfg->use_dnn ? dnn_like(st, r->obs, 1) : gauss_like(r, st, r->obs, 1);
  if (c) {
    c->frame = r->frame;
    c->score = v;
  }
  return v;
}

/* The state's place in the frame's cache; null for a state the cache does not hold. */
static inline wtk_rec_cache *state_slot(wtk_rec *r, const wtk_state *st) {
  unsigned i = (unsigned)st->index;
  return i - 1u < (unsigned)r->nstate_cache ? &r->state_cache[i] : NULL;
}

static inline float state_like(wtk_rec *r, wtk_state *st) {
  wtk_rec_cache *c = state_slot(r, st);
  if (c && c->frame == r->frame) return c->score;
  return state_score(r, st, c);
}

float wtk_rec_state_like(wtk_rec *r, wtk_vector *v, wtk_state *state) {
  return r->cfg->use_dnn ? dnn_like(state, v, 0) : gauss_like(r, state, v, 0);
}

/* ---- instances ---- */

/* The entry state's set, then the instance's other sets (more than one token a set). */
static inline wtk_tokenset *inst_state(const wtk_inst *inst) { return (wtk_tokenset *)(inst + 1); }

/* The entry's token, first in the block: alone, or the start of its set. */
static inline wtk_token *inst_entry(const wtk_inst *inst) { return (wtk_token *)(inst + 1); }

/* The exit's set, more than one token a set. */
static inline wtk_tokenset *inst_xset(const wtk_inst *inst) { return (wtk_tokenset *)inst->exit; }

static int tset_count(wtk_netnode *n) { return (n->type & WTK_NET_HMM) ? n->hmm->num_state - 1 : 1; }

static int tsets_init(wtk_rec *r, wtk_tokenset *s, int n) {
  for (int k = 0; k < n; ++k) {
    s[k].set = NULL;
    if (r->cfg->ntok > 1 && !(s[k].set = pool_get(&r->rtok_pool))) return -1;
    tset_empty(r, &s[k]);
  }
  return 0;
}

static void tsets_put(wtk_rec *r, wtk_tokenset *s, int n) {
  for (int k = 0; k < n; ++k)
    if (s[k].set) pool_put(&r->rtok_pool, s[k].set);
}

static int zero_time(wtk_netnode *n) { return (n->type & WTK_NET_WORD) != 0; }

static double look_ahead(wtk_rec *r, wtk_netnode *node) {
  double best = WTK_LZERO;
  for (int i = 0; i < node->nlinks; ++i) {
    wtk_netnode *t = node->links[i].node;
    if (!zero_time(t)) break;
    double c = r->cfg->lmscale * node->links[i].like;
    if (c <= best) continue;
    if (t->type == WTK_NET_WORD) {
      best = c;
    } else if (t->type & WTK_NET_WD0) {
      double v = c + t->hmm->transP[1][t->hmm->num_state] + look_ahead(r, t);
      if (v > best) best = v;
    }
  }
  return best;
}

static void move_to_end(wtk_rec *r, wtk_inst *inst) {
  if (r->cursor == inst) {
    wtk_queue_node *p = inst->q_n.prev;
    r->cursor = p ? wtk_data_of(p, wtk_inst, q_n) : NULL;
  }
  wtk_queue_remove(&r->active, &inst->q_n);
  wtk_queue_push(&r->active, &inst->q_n);
  inst->ooo = 1;
  inst->pxd = 0;
}

/* Every instance after those that reach it in zero time. */
static void reorder(wtk_rec *r, wtk_netnode *node) {
  wtk_inst *inst = node->inst;
  if (!inst || !inst->ooo) return;
  inst->ooo = 0;
  for (int i = 0; i < node->nlinks && zero_time(node->links[i].node); ++i)
    if (node->links[i].node->inst) move_to_end(r, node->links[i].node->inst);
  for (int i = 0; i < node->nlinks && zero_time(node->links[i].node); ++i) reorder(r, node->links[i].node);
}

static int one_token(const wtk_rec *r) { return r->cfg->ntok <= 1; }

/* The number of token sets of an instance block with more than one token a set. */
static int inst_sets(int n) { return n + 1; }

/* The size of an instance block of n state sets. */
static size_t inst_size(const wtk_rec *r, int n) {
  if (one_token(r)) return sizeof(wtk_inst) + 2 * sizeof(wtk_token) + sizeof(wtk_etoken) * (size_t)(n - 1);
  return sizeof(wtk_inst) + sizeof(wtk_tokenset) * (size_t)inst_sets(n);
}

static wtk_etoken *inst_etok(wtk_inst *inst) { return (wtk_etoken *)(inst->exit + 1); }

/* A model whose emitting states each come from the state before and themselves, and whose exit
   comes from the last: its step's sources need no search. */
static int chain_model(const wtk_hmm *h) {
  int N = h->num_state;
  if (N < 3 || !h->entry) return 0;
  for (int j = 2; j < N; ++j)
    if (h->entry[2 * j] != j - 1 || h->entry[2 * j + 1] != j || h->transP[j][j] <= WTK_LSMALL) return 0;
  return h->entry[2 * N] == N - 1 && h->entry[2 * N + 1] == N - 1;
}

/* A model with one token a set goes after the others in models: the frame step takes them in
   that order, the order of active (only word ends move in it). */
static int add_model(wtk_rec *r, wtk_inst *inst) {
  if (r->nmodels == r->models_cap) {
    int c = r->models_cap ? 2 * r->models_cap : 1024;
    wtk_inst **m = wtk_realloc(r->models, sizeof(wtk_inst *) * (size_t)c);
    if (!m) return -1;
    r->models = m;
    r->models_cap = c;
  }
  inst->slot = r->nmodels;
  r->models[r->nmodels++] = inst;
  return 0;
}

static wtk_inst *attach(wtk_rec *r, wtk_netnode *node) {
  int n = tset_count(node);
  wtk_inst *inst = pool_get(&r->inst_pools[n]);
  if (!inst) return NULL;
  memset(inst, 0, sizeof(*inst));
  inst->slot = -1;
  if (one_token(r) && (node->type & WTK_NET_HMM) && add_model(r, inst) != 0) {
    pool_put(&r->inst_pools[n], inst);
    return NULL;
  }
  inst->nsets = (unsigned)n;
  if (one_token(r)) {
    inst->exit = inst_entry(inst) + 1;
    *inst_entry(inst) = *inst->exit = kNullToken;
    for (int k = 0; k < n - 1; ++k) inst_etok(inst)[k] = kNullEtoken;
  } else {
    inst->exit = &inst_state(inst)[n].tok;
    if (tsets_init(r, inst_state(inst), inst_sets(n)) != 0) return NULL;
  }
  inst->node = node;
  inst->hmm = node->hmm;
  inst->type = (unsigned)node->type;
  inst->chain = one_token(r) && !r->cfg->use_dnn && !r->cfg->state && (node->type & WTK_NET_HMM) && chain_model(node->hmm);
  node->inst = inst;
  inst->max = WTK_LZERO;
  inst->wdlk = (node->type & WTK_NET_WD0) ? look_ahead(r, node) : WTK_LZERO;
  inst->ooo = 1;
  wtk_queue_push(&r->active, &inst->q_n);
  reorder(r, node);
  return inst;
}

static void detach(wtk_rec *r, wtk_inst *inst) {
  if (one_token(r) && (inst->type & WTK_NET_HMM)) r->models[inst->slot] = NULL;
  inst->node->inst = NULL;
  wtk_queue_remove(&r->active, &inst->q_n);
  if (!one_token(r)) tsets_put(r, inst_state(inst), inst_sets(inst->nsets));
  pool_put(&r->inst_pools[inst->nsets], inst);
}

/* ---- one frame ---- */

/* The set of state j from its predecessors' sets with their transitions. */
static void state_set(wtk_rec *r, wtk_inst *inst, int j, wtk_tokenset *w) {
  wtk_hmm *h = inst->hmm;
  wtk_matrix *t = h->transP;
  int first = h->entry[2 * j], last = h->entry[2 * j + 1];
  if (first > last) {
    tset_empty(r, w);
    return;
  }
  tset_copy(r, w, &inst_state(inst)[first - 1]);
  w->tok.like += t[first][j];
  for (int i = first + 1; i <= last; ++i)
    if (t[i][j] > WTK_LSMALL) tset_merge(r, &inst_state(inst)[i - 1], t[i][j], w);
}

static void state_align(wtk_rec *r, wtk_inst *inst, int j, wtk_tokenset *w, double before) {
  float lms = r->cfg->lmscale;
  wtk_align *a = w->tok.align;
  if (!a || a->node != inst->node || a->state != j)
    w->tok.align = new_align(r, a, inst->node, j, before - lms * w->tok.lm, r->frame - 1);
  for (int k = 0; k < w->n; ++k) {
    a = w->set[k].align;
    if (!a || a->node != inst->node || a->state != j)
      w->set[k].align = new_align(r, a, inst->node, j, before + w->set[k].like - lms * w->set[k].lm, r->frame - 1);
  }
}

/* The best predecessor of state j (2..N) with its transition, 1 for the entry; 0 when none. */
static inline int best_source(const wtk_inst *inst, const wtk_etoken *et, const wtk_hmm *h, int j, double *like) {
  wtk_matrix *t = h->transP;
  int first = h->entry[2 * j], last = h->entry[2 * j + 1];
  if (first > last) return 0;
  int from = first;
  double best = (first == 1 ? inst_entry(inst)->like : et[first - 2].like) + t[first][j];
  for (int i = first + 1; i <= last; ++i) {
    if (t[i][j] <= WTK_LSMALL) continue;
    double a = et[i - 2].like + t[i][j];
    if (a > best) {
      best = a;
      from = i;
    }
  }
  *like = best;
  return from;
}

/* The token of state j from this frame's predecessors (best_source's from and like) into w, and
   in pre its align before the state's own record; c: the state's cache entry, scored in this
   frame, or null. */
static inline void state_token1(wtk_rec *r, wtk_inst *inst, const wtk_etoken *et, int j, int from, double like,
                                const wtk_rec_cache *c, wtk_etoken *w, wtk_align **pre) {
  if (!from || like <= r->gen_thresh) {
    *w = kNullEtoken;
    return;
  }
  if (from == 1) {
    /* Kept from the entry: its end's record, shared with the other states it enters. */
    wtk_token *e = inst_entry(inst);
    settle(r, e, r->frame - 1);
    w->lm = e->lm;
    w->path = e->path;
    w->align = e->align;
  } else {
    *w = et[from - 2];
  }
  w->like = like;
  w->like += c ? c->score : state_like(r, inst->hmm->states[j]);
  *pre = w->align;
  if (r->cfg->state) {
    wtk_align *a = w->align;
    if (!a || a->node != inst->node || a->state != j)
      w->align = new_align(r, a, inst->node, j, like - r->cfg->lmscale * w->lm, r->frame - 1);
  }
}

/* The scores of n states into the cache. */
static void cache_scores(wtk_rec *r, wtk_state *const *st, int n) {
  float v[CHAINS];
  gauss_likes(r, st, n, r->obs, 1, v);
  for (int k = 0; k < n; ++k) r->state_cache[st[k]->index] = (wtk_rec_cache){r->frame, v[k]};
}

/* The states of h from j on that this frame has not scored, scored side by side (at most
   CHAINS, state j first when it is one of them). */
static void cache_from(wtk_rec *r, const wtk_hmm *h, int j) {
  wtk_state *st[CHAINS];
  int n = 0;
  for (int k = j; k < h->num_state && n < CHAINS; ++k) {
    wtk_state *s = h->states[k];
    const wtk_rec_cache *c = state_slot(r, s);
    if (!c || c->frame == r->frame) continue;
    int seen = 0;
    for (int i = 0; i < n; ++i) seen |= st[i] == s;
    if (!seen) st[n++] = s;
  }
  if (n > 0) cache_scores(r, st, n);
}

/* The states' tokens of a model with one token a set into the work tokens, in order from their
   best sources (a state not scored yet scored with the model's next ones side by side, the same
   scores); the best the first state of the best like. */
static void states1(wtk_rec *r, wtk_inst *inst, double *best, int *nbest, wtk_align **best_align) {
  wtk_hmm *h = inst->hmm;
  int N = h->num_state;
  wtk_etoken *et = inst_etok(inst);
  wtk_etoken *work = r->work1;
  const int gauss = !r->cfg->use_dnn;
  for (int j = 2; j < N; ++j) {
    double like;
    int from = best_source(inst, et, h, j, &like);
    const wtk_rec_cache *c = NULL;
    if (gauss && from && like > r->gen_thresh && (c = state_slot(r, h->states[j])) && c->frame != r->frame)
      cache_from(r, h, j);
    wtk_align *pre = NULL;
    state_token1(r, inst, et, j, from, like, c, &work[j], &pre);
    if (work[j].like > *best) {
      *best = work[j].like;
      *nbest = j;
      *best_align = pre;
    }
  }
}

/* states1 for a chain model (mixture scores, no state records), in place from the last state
   down, so that each state reads its sources before they change: the same tokens and the same
   best (tested from the other end). A state not scored in the frame is scored with the model's
   others side by side. */
static void chain_states1(wtk_rec *r, wtk_inst *inst, double *best, int *nbest, wtk_align **best_align) {
  wtk_hmm *h = inst->hmm;
  wtk_matrix *t = h->transP;
  wtk_etoken *et = inst_etok(inst);
  wtk_token *e = inst_entry(inst);
  for (int j = h->num_state - 1; j >= 2; --j) {
    wtk_etoken *w = &et[j - 2];
    double like = (j == 2 ? e->like : et[j - 3].like) + t[j - 1][j];
    int from = j - 1;
    double a = w->like + t[j][j];
    if (a > like) {
      like = a;
      from = j;
    }
    if (like <= r->gen_thresh) {
      *w = kNullEtoken;
      continue;
    }
    wtk_state *st = h->states[j];
    const wtk_rec_cache *c = state_slot(r, st);
    if (c && c->frame != r->frame) cache_from(r, h, 2);
    if (from == 1) {
      settle(r, e, r->frame - 1);
      w->lm = e->lm;
      w->path = e->path;
      w->align = e->align;
    } else if (from != j) {
      *w = et[from - 2];
    }
    w->like = like;
    w->like += c ? c->score : state_like(r, st);
    if (w->like > WTK_LZERO && w->like >= *best) {
      *best = w->like;
      *nbest = j;
      *best_align = w->align;
    }
  }
}

/* step_model for sets of one token: the states' tokens, then the exit. */
static void step_model1(wtk_rec *r, wtk_inst *inst) {
  wtk_hmm *h = inst->hmm;
  int N = h->num_state, nbest = 0;
  wtk_etoken *et = inst_etok(inst);
  double best = WTK_LZERO;
  wtk_align *best_align = NULL; /* before the state's record */
  if (inst->chain) {
    chain_states1(r, inst, &best, &nbest, &best_align);
  } else {
    states1(r, inst, &best, &nbest, &best_align);
    for (int j = 2; j < N; ++j) et[j - 2] = r->work1[j];
  }
  *inst_entry(inst) = kNullToken;
  if (nbest && best > r->gen_max.like) {
    const wtk_etoken *b = &et[nbest - 2];
    r->gen_max = (wtk_token){b->like, b->lm, b->path, best_align, NULL, 0};
  }
  inst->max = best;
  wtk_token *x = inst->exit;
  double like;
  int from = N - 1;
  if (inst->chain)
    like = et[N - 3].like + h->transP[N - 1][N]; /* from the last state alone */
  else
    from = best_source(inst, et, h, N, &like);
  if (from && like > WTK_LSMALL) {
    if (from == 1) {
      *x = *inst_entry(inst);
    } else {
      const wtk_etoken *b = &et[from - 2];
      *x = (wtk_token){b->like, b->lm, b->path, b->align, NULL, 0};
    }
    x->like = like;
    if (like + inst->wdlk > r->wd_max.like) {
      r->wd_max = kNullToken;
      r->wd_max.like = like + inst->wdlk;
    }
    if (r->cfg->model && (inst->type & WTK_NET_TEE) != WTK_NET_TEE) {
      x->end = inst->node;
      x->end_like = x->like - r->cfg->lmscale * x->lm;
    }
  } else {
    *x = kNullToken;
  }
}

/* The step of a model with more than one token a set. */
static void step_model(wtk_rec *r, wtk_inst *inst) {
  wtk_hmm *h = inst->hmm;
  int N = h->num_state;
  wtk_token best = kNullToken;
  for (int j = 2; j < N; ++j) {
    wtk_tokenset *w = &r->work[j];
    state_set(r, inst, j, w);
    if (w->tok.like > r->gen_thresh) {
      double before = w->tok.like;
      w->tok.like += state_like(r, h->states[j]);
      if (w->tok.like > best.like) best = w->tok;
      if (r->cfg->state) state_align(r, inst, j, w, before);
    } else {
      tset_empty(r, w);
    }
  }
  for (int j = 2; j < N; ++j) tset_copy(r, &inst_state(inst)[j - 1], &r->work[j]);
  tset_empty(r, &inst_state(inst)[0]);
  if (best.like > r->gen_max.like) r->gen_max = best;
  inst->max = best.like;
  wtk_tokenset *x = inst_xset(inst);
  state_set(r, inst, N, x);
  if (x->tok.like > WTK_LSMALL) {
    if (x->tok.like + inst->wdlk > r->wd_max.like) {
      r->wd_max = kNullToken;
      r->wd_max.like = x->tok.like + inst->wdlk;
    }
    if (r->cfg->model && (inst->type & WTK_NET_TEE) != WTK_NET_TEE) model_end(r, inst, x);
  } else {
    tset_empty(r, x);
  }
}

static void word_end(wtk_rec *r, wtk_inst *inst) {
  wtk_token *in = inst_entry(inst), *out = inst->exit;
  wtk_dict_pron *pron = inst->node->pron;
  if (!pron) {
    if (one_token(r))
      *out = *in;
    else
      tset_copy(r, inst_xset(inst), inst_state(inst));
    return;
  }
  settle(r, in, r->frame);
  *out = *in;
  out->like += r->cfg->pscale * pron->prob + r->cfg->wordpen;
  wtk_path *p = new_path_room(r) == 0 ? pool_get(&r->path_pool) : NULL;
  if (!p) {
    if (one_token(r))
      *out = kNullToken;
    else
      tset_empty(r, inst_xset(inst));
    return;
  }
  *p = (wtk_path){.prev = in->path, .node = inst->node, .align = out->align, .like = out->like, .lm = out->lm, .frame = r->frame};
  push_new_path(r, p);
  ref_align(r, p->align);
  ref_path(r, p->prev);
  out->path = p;
  out->lm = 0;
  out->align = NULL;
  if (one_token(r)) return;
  wtk_tokenset *sin = inst_state(inst), *sout = inst_xset(inst);
  sout->n = 1;
  sout->set[0] = kNullToken;
  sout->set[0].like = 0;
  sout->set[0].path = p;
  wtk_nxtpath **tail = &p->chain;
  for (int k = 1; k < sin->n; ++k) {
    wtk_nxtpath *x = pool_get(&r->nxt_pool);
    if (!x) break;
    x->prev = sin->set[k].path;
    x->align = sin->set[k].align;
    x->like = sin->set[k].like + p->like;
    x->lm = sin->set[k].lm;
    x->next = NULL;
    ref_path(r, x->prev);
    ref_align(r, x->align);
    *tail = x;
    tail = &x->next;
  }
}


static void tee_path(wtk_rec *r, wtk_inst *inst) {
  wtk_hmm *h = inst->hmm;
  if (one_token(r)) {
    /* As tset_merge merges one token. */
    const wtk_token *e = inst_entry(inst);
    wtk_token *x = inst->exit;
    double a = e->like + h->transP[1][h->num_state];
    if (a > x->like) {
      *x = *e;
      x->like = a;
    }
    if (r->cfg->model && x->like > WTK_LSMALL) model_end1(r, inst, x);
    return;
  }
  wtk_tokenset *x = inst_xset(inst);
  tset_merge(r, inst_state(inst), h->transP[1][h->num_state], x);
  if (r->cfg->model && x->tok.like > WTK_LSMALL) model_end(r, inst, x);
}

static int enter(wtk_rec *r, wtk_netnode *node, const wtk_tokenset *s) {
  wtk_inst *inst = node->inst;
  if (!inst && !(inst = attach(r, node))) return -1;
  tset_merge(r, s, 0, &inst_state(inst)[0]);
  if (inst_state(inst)[0].tok.like > inst->max) inst->max = inst_state(inst)[0].tok.like;
  return 0;
}

/* propagate for sets of one token: the exit's token alone is passed on, merged as tset_merge
   merges it. */
static void propagate1(wtk_rec *r, wtk_inst *inst, wtk_netnode *node) {
  inst->pxd = 1;
  wtk_token s = *inst->exit;
  /* A word end below the word beam passes nothing on: log zero is below every threshold. */
  if (node->type == WTK_NET_WORD && s.like < r->word_thresh) return;
  /* Read once: the stores to the targets' tokens could alias them as far as the compiler knows. */
  const double like = s.like, thresh = r->gen_thresh;
  const int frame = r->frame;
  if (like <= thresh) return;
  const float lm = s.lm, lms = r->cfg->lmscale;
  const wtk_netlink *links = node->links;
  for (int i = 0, n = node->nlinks; i < n; ++i) {
    float l = links[i].like;
    s.like = like + lms * l;
    if (s.like <= thresh) continue;
    s.lm = lm + l;
    wtk_netnode *to = links[i].node;
    wtk_inst *t = to->inst;
    if (!t && !(t = attach(r, to))) continue;
    wtk_token *e = inst_entry(t);
    if (!(t->type & WTK_NET_HMM) && t->slot != frame) {
      /* A word end's first entry in the frame: what it held is from an earlier one. */
      t->slot = frame;
      t->max = WTK_LZERO;
    }
    double a = s.like + 0.0;
    /* max at log zero: nothing entered in this frame, and a word end's entry is left from an earlier one. */
    if (t->max <= WTK_LZERO || a > e->like) {
      *e = s;
      e->like = a;
    }
    if (e->like > t->max) t->max = e->like;
  }
}

static void propagate(wtk_rec *r, wtk_inst *inst) {
  wtk_netnode *node = inst->node;
  if (node->type == WTK_NET_WORD)
    word_end(r, inst);
  else if ((node->type & WTK_NET_TEE) == WTK_NET_TEE)
    tee_path(r, inst);
  if (one_token(r)) {
    propagate1(r, inst, node);
    return;
  }
  wtk_tokenset s = *inst_xset(inst);
  if (node->type == WTK_NET_WORD && s.tok.like < r->word_thresh) {
    s.tok.like = WTK_LZERO;
    s.tok.lm = 0;
  }
  inst->pxd = 1;
  if (s.tok.like <= r->gen_thresh) return;
  double like = s.tok.like;
  float lm = s.tok.lm;
  s.set = r->link_rtoks;
  for (int i = 0; i < node->nlinks; ++i) {
    float l = node->links[i].like;
    s.tok.like = like + r->cfg->lmscale * l;
    if (s.tok.like <= r->gen_thresh) continue;
    s.tok.lm = lm + l;
    for (int k = 0; k < s.n; ++k) {
      s.set[k] = inst_xset(inst)->set[k];
      s.set[k].lm += l;
    }
    /* The target may be this node's own instance on a loop: enter reads s only. */
    enter(r, node->links[i].node, &s);
  }
}

static void pass2(wtk_rec *r) {
  /* Read once (the stores to the tokens could alias them): with one token a set, a word end not
     entered in the frame holds nothing. */
  const int one = one_token(r), frame = r->frame;
  for (wtk_queue_node *qn = r->active.first; qn;) {
    wtk_inst *inst = wtk_data_of(qn, wtk_inst, q_n);
    double max = inst->max;
    if (one && !(inst->type & WTK_NET_HMM) && inst->slot != frame) max = WTK_LZERO;
    if (max < r->gen_thresh) {
      qn = qn->next;
      detach(r, inst);
      continue;
    }
    r->cursor = inst;
    propagate(r, inst);
    qn = r->cursor ? r->cursor->q_n.next : r->active.first;
  }
  r->cursor = NULL;
}

/* ---- collection ---- */

static void mark_tok(wtk_rec *r, wtk_token *t) {
  if (t->path) t->path->mark = r->epoch;
  if (t->align) t->align->mark = r->epoch;
}

static void mark_tset(wtk_rec *r, wtk_tokenset *s) {
  mark_tok(r, &s->tok);
  for (int k = 0; k < s->n; ++k) mark_tok(r, &s->set[k]);
}

static void free_path(wtk_rec *r, wtk_path *p) {
  deref_align(r, p->align);
  deref_path(r, p->prev);
  for (wtk_nxtpath *x = p->chain, *next; x; x = next) {
    next = x->next;
    deref_path(r, x->prev);
    deref_align(r, x->align);
    pool_put(&r->nxt_pool, x);
  }
  pool_put(&r->path_pool, p);
}

/* A collection asked for at the end of a frame marks the tokens a model holds after the next
   frame's step: its entry is empty then, as are the sets of word ends and null nodes, so what the
   step let go is not kept. Aligns the step makes carry the collection's mark. */
static void mark_inst(wtk_rec *r, wtk_inst *inst) {
  for (int k = 1; k < inst_sets(inst->nsets); ++k) mark_tset(r, &inst_state(inst)[k]);
}

/* mark_inst with one token a set. */
static void mark_inst1(wtk_rec *r, wtk_inst *inst) {
  mark_tok(r, inst->exit);
  wtk_etoken *et = inst_etok(inst);
  for (int k = 0; k < inst->nsets - 1; ++k) {
    if (et[k].path) et[k].path->mark = r->epoch;
    if (et[k].align) et[k].align->mark = r->epoch;
  }
}

/* Frees the records that neither a token (marked) nor another record holds; made: the aligns
   made since the marks, left out of the count the next collection is measured from. */
static void sweep(wtk_rec *r, int made) {
  /* Paths a freed one lets go are put after the end and looked at by the next collection. */
  int kept = 0, n = r->nnew_paths;
  for (int i = 0; i < n; ++i) {
    if (i + 8 < n) __builtin_prefetch(r->new_paths[i + 8]);
    wtk_path *p = r->new_paths[i];
    if (p->usage > 0) {
      wtk_queue_push(&r->used_paths, &p->q_n);
      p->used = 1;
    } else if (p->mark == r->epoch) {
      r->new_paths[kept++] = p;
    } else {
      free_path(r, p);
    }
  }
  if (r->nnew_paths > n) memmove(r->new_paths + kept, r->new_paths + n, sizeof(wtk_path *) * (size_t)(r->nnew_paths - n));
  r->nnew_paths = kept + r->nnew_paths - n;
  r->npath_coll = r->nnew_paths + r->used_paths.length;
  /* An align whose last hold goes with a freed one is looked at next, as if listed after it;
     each listed one frees a chain ending in at most one kept, so the kept fit in place. */
  int keep = 0;
  for (int i = 0, n = r->nfresh; i < n; ++i) {
    if (i + 8 < n) __builtin_prefetch(r->fresh[i + 8]);
    for (wtk_align *a = r->fresh[i], *next; a; a = next) {
      next = NULL;
      if (a->usage > 0) {
        a->listed = 0;
      } else if (a->mark == r->epoch) {
        r->fresh[keep++] = a;
      } else {
        wtk_align *p = a->prev;
        a->listed = 0;
        pool_put(&r->align_pool, a);
        --r->naligns;
        if (p && --p->usage == 0 && !p->listed) {
          p->listed = 1;
          next = p;
        }
      }
    }
  }
  r->nfresh = keep;
  r->nalign_coll = r->naligns - made;
}

/* ---- the decoder ---- */

wtk_rec *wtk_rec_new(wtk_rec_cfg *cfg, wtk_hmmset *set, wtk_dict *dict, double frame_dur) {
  wtk_rec *r = wtk_calloc(1, sizeof(*r));
  if (!r) return NULL;
  r->cfg = cfg;
  r->hmmset = set;
  r->dict = dict;
  r->frame_dur = frame_dur;
  wtk_queue_init(&r->active);
  wtk_queue_init(&r->used_paths);
  int ok = (r->heap = wtk_heap_new(4096)) && (r->result_heap = wtk_heap_new(4096));
  int maxs = set->max_hmm_state > 2 ? set->max_hmm_state : 2, ntok = cfg->ntok;
  r->nstate_cache = set->num_states;
  r->nmix_cache = set->mix_pdf_counter;
  ok = ok && (r->state_cache = wtk_heap_zalloc(r->heap, sizeof(wtk_rec_cache) * ((size_t)r->nstate_cache + 1))) &&
       (r->mix_cache = wtk_heap_zalloc(r->heap, sizeof(wtk_rec_cache) * ((size_t)r->nmix_cache + 1))) &&
       (r->work = wtk_heap_zalloc(r->heap, sizeof(wtk_tokenset) * ((size_t)maxs + 1))) &&
       (r->work1 = wtk_heap_zalloc(r->heap, sizeof(wtk_etoken) * ((size_t)maxs + 1)));
  for (int j = 1; ok && j <= maxs; ++j) {
    r->work[j].tok = kNullToken;
    if (ntok > 0) {
      ok = (r->work[j].set = wtk_heap_zalloc(r->heap, sizeof(wtk_reltoken) * (size_t)ntok)) != NULL;
      if (ok) r->work[j].set[0] = kNullToken;
    }
  }
  if (ok && ntok > 0)
    ok = (r->link_rtoks = wtk_heap_zalloc(r->heap, sizeof(wtk_reltoken) * (size_t)ntok)) &&
         (r->merge_rtoks = wtk_heap_zalloc(r->heap, sizeof(wtk_reltoken) * (size_t)ntok)) &&
         (r->nxt_scratch = wtk_heap_zalloc(r->heap, sizeof(wtk_nxtpath) * (size_t)ntok)) &&
         pool_init(r, &r->rtok_pool, sizeof(wtk_reltoken) * (size_t)ntok) == 0 &&
         pool_init(r, &r->nxt_pool, sizeof(wtk_nxtpath)) == 0;
  r->ninst_pools = maxs - 1;
  ok = ok && (r->inst_pools = wtk_heap_zalloc(r->heap, sizeof(wtk_rec_pool) * ((size_t)maxs + 1)));
  for (int n = 1; ok && n <= r->ninst_pools; ++n) {
    ok = pool_init(r, &r->inst_pools[n], inst_size(r, n)) == 0;
  }
  ok = ok && pool_init(r, &r->path_pool, sizeof(wtk_path)) == 0 && pool_init(r, &r->align_pool, sizeof(wtk_align)) == 0;
  if (ok && cfg->use_dnn && cfg->dnn.hash) ok = wtk_dnn_state_cfg_bind(&cfg->dnn, set) == 0;
  if (ok && cfg->hlda) ok = (r->hlda_out = wtk_vector_new(wtk_matrix_rows(cfg->hlda))) != NULL;
  r->gen_thresh = r->word_thresh = r->n_thresh = WTK_LSMALL;
  if (!ok) {
    wtk_rec_delete(r);
    return NULL;
  }
  return r;
}

int wtk_rec_delete(wtk_rec *r) {
  if (!r) return 0;
  if (r->net) {
    r->net->netstart->inst = r->net->netend->inst = NULL;
    for (wtk_netnode *n = r->net->chain; n; n = n->chain) n->inst = NULL;
  }
  if (r->inst_pools)
    for (int n = 1; n <= r->ninst_pools; ++n) pool_clean(&r->inst_pools[n]);
  pool_clean(&r->rtok_pool);
  pool_clean(&r->nxt_pool);
  pool_clean(&r->path_pool);
  pool_clean(&r->align_pool);
  wtk_free(r->hlda_out);
  wtk_free(r->fresh);
  wtk_free(r->new_paths);
  wtk_free(r->models);
  if (r->heap) wtk_heap_delete(r->heap);
  if (r->result_heap) wtk_heap_delete(r->result_heap);
  wtk_free(r);
  return 0;
}

int wtk_rec_reset(wtk_rec *r) {
  for (int n = 1; n <= r->ninst_pools; ++n) pool_reset(&r->inst_pools[n]);
  pool_reset(&r->rtok_pool);
  pool_reset(&r->nxt_pool);
  pool_reset(&r->path_pool);
  pool_reset(&r->align_pool);
  wtk_heap_reset(r->result_heap);
  wtk_queue_init(&r->active);
  wtk_queue_init(&r->used_paths);
  r->nfresh = 0;
  r->nnew_paths = 0;
  r->nmodels = 0;
  r->naligns = 0;
  r->gen_thresh = r->word_thresh = r->n_thresh = WTK_LSMALL;
  if (r->net)
    for (wtk_netnode *n = r->net->chain; n; n = n->chain) n->inst = NULL;
  r->net = NULL;
  r->cursor = NULL;
  r->trans_taken = 0;
  r->partial = 0;
  r->collect_due = 0;
  return 0;
}

/* Word ends and tee models pass tokens on in the frame they get them: such links must not
   close a cycle. Depth-first walk with an explicit stack; aux holds the colour. */
static int zero_time_cycle(wtk_lat *net) {
  int n = net->nnodes, found = 0;
  struct frame {
    wtk_netnode *node;
    int link;
  } *stack = wtk_malloc(sizeof(*stack) * (size_t)(n + 1));
  static char grey, black;
  if (!stack) return -1;
  for (wtk_netnode *s = net->netstart; s && !found; s = s == net->netstart ? net->chain : s->chain) {
    if (!zero_time(s) || s->aux) continue;
    int top = 0;
    stack[0].node = s;
    stack[0].link = 0;
    s->aux = &grey;
    while (top >= 0 && !found) {
      struct frame *f = &stack[top];
      if (f->link >= f->node->nlinks || !zero_time(f->node->links[f->link].node)) {
        f->node->aux = &black;
        --top;
        continue;
      }
      wtk_netnode *t = f->node->links[f->link++].node;
      if (t->aux == &grey) {
        found = 1;
      } else if (!t->aux && top + 1 <= n) {
        t->aux = &grey;
        ++top;
        stack[top].node = t;
        stack[top].link = 0;
      }
    }
  }
  net->netstart->aux = net->netend->aux = NULL;
  for (wtk_netnode *s = net->chain; s; s = s->chain) s->aux = NULL;
  wtk_free(stack);
  return found;
}

int wtk_rec_start(wtk_rec *r, wtk_lat *net) {
  if (!net || !net->netstart) return -1;
  if (zero_time_cycle(net) != 0) {
    wtk_debug("word ends and tee models of the network form a cycle.\n");
    return -1;
  }
  for (int i = 0; i <= r->nstate_cache; ++i) r->state_cache[i].frame = -1;
  for (int i = 0; i <= r->nmix_cache; ++i) r->mix_cache[i].frame = -1;
  r->net = net;
  r->frame = 0;
  r->npath_coll = r->nalign_coll = 0;
  /* Slots left by another decoder (or one not reset) would point at its instances. */
  net->netstart->inst = net->netend->inst = NULL;
  for (wtk_netnode *n = net->chain; n; n = n->chain) n->inst = NULL;
  wtk_inst *inst = attach(r, net->netstart);
  if (!inst) return -1;
  inst_entry(inst)->like = 0;
  inst_entry(inst)->lm = 0;
  inst->max = 0;
  inst->slot = r->frame;
  r->gen_max = r->wd_max = kNullToken;
  pass2(r);
  return 0;
}

int wtk_rec_feed(wtk_rec *r, wtk_vector *v) {
  wtk_rec_cfg *cfg = r->cfg;
  if (!r->net || r->trans_taken) return -1;
  ++r->frame;
  if (cfg->hlda) {
    wtk_matrix_mul_vector(r->hlda_out, cfg->hlda, v);
    r->obs = r->hlda_out;
  } else {
    r->obs = v;
  }
  r->gen_max = r->wd_max = kNullToken;
  const int marking = r->collect_due, before = r->naligns;
  if (marking) ++r->epoch;
  if (one_token(r)) {
    /* The models alone, those detached left out; a word end's tokens are read only after the
       pass along the links has set them. */
    int kept = 0;
    for (int k = 0, n = r->nmodels; k < n; ++k) {
      wtk_inst *inst = r->models[k];
      if (!inst) continue;
      inst->slot = kept;
      r->models[kept++] = inst;
      step_model1(r, inst);
      if (marking) mark_inst1(r, inst);
      inst->pxd = 0;
    }
    r->nmodels = kept;
  } else {
    for (wtk_queue_node *qn = r->active.first; qn; qn = qn->next) {
      wtk_inst *inst = wtk_data_of(qn, wtk_inst, q_n);
      if (inst->type & WTK_NET_HMM) {
        step_model(r, inst);
        if (marking) mark_inst(r, inst);
      } else {
        tset_empty(r, inst_state(inst));
        tset_empty(r, inst_xset(inst));
        inst->max = WTK_LZERO;
      }
      inst->pxd = 0;
    }
  }
  if (marking) {
    sweep(r, r->naligns - before);
    r->collect_due = 0;
  }
  r->word_thresh = r->wd_max.like - cfg->word_beam;
  if (r->word_thresh < WTK_LSMALL) r->word_thresh = WTK_LSMALL;
  r->gen_thresh = r->gen_max.like - cfg->gen_beam;
  if (r->gen_thresh < WTK_LSMALL) r->gen_thresh = WTK_LSMALL;
  if (cfg->ntok > 1) {
    r->n_thresh = r->gen_max.like - cfg->n_beam;
    if (r->n_thresh < WTK_LSMALL / 2) r->n_thresh = WTK_LSMALL / 2;
  }
  pass2(r);
  if (r->nnew_paths + r->used_paths.length - r->npath_coll > cfg->path_coll_thresh ||
      r->naligns - r->nalign_coll > cfg->align_coll_thresh)
    r->collect_due = 1;
  return 0;
}

int wtk_rec_feed_feature(wtk_rec *r, wtk_feature *f) { return wtk_rec_feed(r, f->out); }

void wtk_rec_print_inst(wtk_inst *inst) {
  printf("wdlik:\t%f\n", inst->wdlk);
  printf("max:\t%f\n", inst->max);
  printf("exitlike:\t%f\n", inst->exit->like);
  printf("exitlm:\t%f\n", inst->exit->lm);
}
