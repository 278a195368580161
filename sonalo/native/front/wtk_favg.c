#include "wtk_favg.h"

#include <math.h>
#include <string.h>

static const wtk_cfg_key kFavgKeys[] = {
    WTK_CFG_KEY(wtk_favg_cfg, win, WTK_KEY_INT, "2"),
    WTK_CFG_KEY(wtk_favg_cfg, avg_prior, WTK_KEY_FLOAT, "191.7574"),
    WTK_CFG_KEY(wtk_favg_cfg, norm_avg_prior, WTK_KEY_FLOAT, "-10.6"),
    WTK_CFG_KEY(wtk_favg_cfg, norm_var_prior, WTK_KEY_FLOAT, "26.18"),
    WTK_CFG_KEY(wtk_favg_cfg, alpha, WTK_KEY_FLOAT, "0.8"),
};
WTK_CFG_KEYS_FUNCS(wtk_favg_cfg, kFavgKeys)

static int slots(const wtk_favg *a) { return 2 * (a->cfg->win > 0 ? a->cfg->win : 0) + 1; }

wtk_favg *wtk_favg_new(wtk_favg_cfg *cfg) {
  wtk_favg *a = wtk_calloc(1, sizeof(*a));
  if (!a) return NULL;
  a->cfg = cfg;
  a->ring = wtk_robin_new(slots(a));
  a->sort = wtk_calloc((size_t)slots(a), sizeof(float));
  a->pool = wtk_bit_heap_new(sizeof(wtk_avgfeat), 170, 170, 1.0f);
  if (!a->ring || !a->sort || !a->pool) {
    wtk_favg_delete(a);
    return NULL;
  }
  wtk_queue_init(&a->output);
  wtk_favg_reset(a);
  return a;
}

int wtk_favg_delete(wtk_favg *a) {
  if (!a) return 0;
  if (a->ring) wtk_robin_delete(a->ring);
  wtk_free(a->sort);
  if (a->pool) wtk_bit_heap_delete(a->pool);
  wtk_free(a);
  return 0;
}

void wtk_favg_reset(wtk_favg *a) {
  a->mean = 0;
  a->last = 0;
  a->nframe = a->nvoiced = 0;
  a->next_out = 1;
  wtk_robin_reset(a->ring);
  wtk_bit_heap_reset(a->pool);
  wtk_gauss_noise_init(&a->noise);
  wtk_queue_init(&a->output);
}

static void release(wtk_favg *a, wtk_avgfeat *f) {
  if (--f->used <= 0) wtk_bit_heap_free(a->pool, f);
}

/* Median of the window centred on ring position k (edges repeat the oldest and newest), then the
   normalisation; the record goes to the output queue. */
static void output(wtk_favg *a, int k) {
  int w = a->cfg->win > 0 ? a->cfg->win : 0, n = 2 * w + 1, used = a->ring->used;
  for (int i = 0; i < n; ++i) {
    int j = k - w + i;
    if (j < 0) j = 0;
    if (j >= used) j = used - 1;
    float v = ((wtk_avgfeat *)wtk_robin_at(a->ring, j))->f0;
    int p = i;
    while (p > 0 && a->sort[p - 1] > v) {
      a->sort[p] = a->sort[p - 1];
      --p;
    }
    a->sort[p] = v;
  }
  wtk_avgfeat *c = wtk_robin_at(a->ring, k);
  double x = a->sort[w];
  double out;
  if (x != 0) {
    int nv = a->nvoiced;
    a->mean = (x + nv * a->mean) / (nv + 1);
    a->nvoiced = nv + 1;
    double d = pow(a->cfg->alpha, nv + 1);
    out = x - (d * a->cfg->avg_prior + (1 - d) * a->mean);
  } else {
    out = wtk_gauss_noise_next_d(&a->noise, a->cfg->norm_avg_prior, a->cfg->norm_var_prior);
  }
  a->last = out;
  c->v = (float)out;
  ++c->used;
  ++a->next_out;
  wtk_queue_push(&a->output, &c->q_n);
}

int wtk_favg_feed(wtk_favg *a, float f0) {
  wtk_avgfeat *f = wtk_bit_heap_malloc(a->pool);
  if (!f) return -1;
  memset(f, 0, sizeof(*f));
  f->index = ++a->nframe;
  f->f0 = f0;
  wtk_robin_push(a->ring, f);
  ++f->used;
  int w = a->cfg->win > 0 ? a->cfg->win : 0;
  if (a->ring->used > w) {
    output(a, a->ring->used - 1 - w);
    if (a->ring->used == a->ring->nslot) release(a, wtk_robin_pop(a->ring));
  }
  return 0;
}

void wtk_favg_flush(wtk_favg *a) {
  while (a->ring->used > 0) {
    int first = ((wtk_avgfeat *)wtk_robin_at(a->ring, 0))->index;
    int k = a->next_out - first;
    if (k >= a->ring->used) break;
    output(a, k);
  }
  wtk_avgfeat *f;
  while ((f = wtk_robin_pop(a->ring)) != NULL) release(a, f);
}

void wtk_favg_push_feat(wtk_favg *a, wtk_avgfeat *f) { release(a, f); }
