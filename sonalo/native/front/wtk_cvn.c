/*
 * Scales each feature dimension so that its variance approaches a loaded target; the mean is used
 * for the estimate but not subtracted. On-line, wtk_cvn_add_static and wtk_cvn_feed update running
 * statistics, and records wait in start_q or delay_q until pass_queue scales them and calls
 * wtk_parm_pass_scaled. The batch path, wtk_cvn_process_queue, computes exact statistics over a
 * whole queue and scales the records in place.
 */
#include "wtk_cvn.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "wtk_parm.h"

static const wtk_cfg_key kCvnKeys[] = {
    WTK_CFG_KEY(wtk_cvn_cfg, cvn_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_cvn_cfg, online, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_cvn_cfg, smooth, WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY(wtk_cvn_cfg, start_min_frame, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_cvn_cfg, post_update_frame, WTK_KEY_INT, "0"),
};
WTK_CFG_KEYS_FUNCS(wtk_cvn_cfg, kCvnKeys)

static int read_target(void *target, wtk_source *s) { return wtk_vector_read_tagged(s, "<VARSCALE>", 0, target); }

int wtk_cvn_cfg_update(wtk_cvn_cfg *cfg, wtk_source_loader *loader) {
  if (!cfg->cvn_fn) {
    wtk_debug("the cvn stage needs cvn_fn.\n");
    return -1;
  }
  wtk_free(cfg->target);
  cfg->target = NULL;
  return wtk_source_loader_load(loader, &cfg->target, read_target, cfg->cvn_fn);
}

int wtk_cvn_cfg_clean(wtk_cvn_cfg *cfg) {
  wtk_free(cfg->target);
  cfg->target = NULL;
  return 0;
}

wtk_cvn *wtk_cvn_new(wtk_cvn_cfg *cfg, wtk_parm *parm) {
  int n = parm->cfg->vec_size;
  /* The target must cover the full feature vector, not just its static part, since normalise
     indexes it for each dimension. */
  if (!cfg->target || wtk_vector_size(cfg->target) != n) {
    wtk_debug("cvn target of %d values for features of %d.\n", cfg->target ? wtk_vector_size(cfg->target) : 0, n);
    return NULL;
  }
  wtk_cvn *c = wtk_calloc(1, sizeof(*c));
  if (!c) return NULL;
  c->cfg = cfg;
  c->parm = parm;
  wtk_queue_init(&c->start_q);
  wtk_queue_init(&c->delay_q);
  c->mean = wtk_vector_new(n);
  c->var = wtk_vector_new(n);
  c->m = wtk_vector_new(n);
  c->s = wtk_vector_new(n);
  if (!c->mean || !c->var || !c->m || !c->s) {
    wtk_cvn_delete(c);
    return NULL;
  }
  wtk_cvn_reset(c);
  return c;
}

int wtk_cvn_delete(wtk_cvn *c) {
  if (!c) return 0;
  if (c->mean && c->var && c->m && c->s) wtk_cvn_reset(c);
  wtk_free(c->mean);
  wtk_free(c->var);
  wtk_free(c->m);
  wtk_free(c->s);
  wtk_free(c);
  return 0;
}

int wtk_cvn_reset(wtk_cvn *c) {
  wtk_feature_queue_release(&c->start_q);
  wtk_feature_queue_release(&c->delay_q);
  wtk_vector_zero(c->mean);
  wtk_vector_zero(c->var);
  wtk_vector_zero(c->m);
  wtk_vector_zero(c->s);
  c->nstatic = c->ndyn = 0;
  return 0;
}

/* Keeps averages of x and x squared, from which the variance is s - m * m. Values 2 then 4 give m
   = 3 and s = 10, so the variance is 1. Static and remaining dimensions arrive through different
   calls and therefore have separate counts. */
static void add_stats(wtk_cvn *c, const float *x, int from, int to, int *count) {
  float n = (float)*count;
  for (int i = from; i <= to; ++i) {
    c->m[i] = (n * c->m[i] + x[i]) / (n + 1);
    c->s[i] = (n * c->s[i] + x[i] * x[i]) / (n + 1);
  }
  ++*count;
}

void wtk_cvn_add_static(wtk_cvn *c, wtk_feature *f) {
  add_stats(c, f->rv, 1, c->parm->cfg->static_size, &c->nstatic);
}

/* A dimension without a positive variance estimate stays unscaled. */
static float scale_of(float target, float var) { return var > 0 ? sqrtf(target / var) : 1.0f; }

/* Uses the statistics as they stand when the record leaves its queue, so records that arrived
   during the delay influence its scale. */
static void normalise(wtk_cvn *c, wtk_feature *f) {
  for (int i = 1; i <= wtk_vector_size(f->rv); ++i) f->rv[i] *= scale_of(c->cfg->target[i], c->s[i] - c->m[i] * c->m[i]);
}

/* A negative max never counts down to 0 and so drains the queue; a max of 1 passes a single
   record. */
static void pass_queue(wtk_cvn *c, wtk_queue *q, int max) {
  wtk_queue_node *n;
  while (max-- != 0 && (n = wtk_queue_pop(q)) != NULL) {
    wtk_feature *f = wtk_data_of(n, wtk_feature, q_n);
    normalise(c, f);
    wtk_parm_pass_scaled(c->parm, f);
    wtk_feature_release(f);
  }
}

void wtk_cvn_feed(wtk_cvn *c, wtk_feature *f) {
  /* Only the dimensions after the static part are added here; the static ones stay unscaled unless
     wtk_cvn_add_static has supplied their statistics. */
  add_stats(c, f->rv, c->parm->cfg->static_size + 1, wtk_vector_size(f->rv), &c->ndyn);
  ++f->used;
  if (c->ndyn < c->cfg->start_min_frame) {
    wtk_queue_push(&c->start_q, &f->q_n);
    return;
  }
  /* The record that reaches start_min_frame joins those waiting, and all leave in arrival order
     with the same statistics. */
  if (c->start_q.length > 0) {
    wtk_queue_push(&c->start_q, &f->q_n);
    wtk_cvn_flush(c);
    return;
  }
  wtk_queue_push(&c->delay_q, &f->q_n);
  /* With post_update_frame 3, smooth passes record 1 when record 3 arrives and then one per feed;
     without smooth, records leave in blocks of three sharing one scale. */
  if (c->delay_q.length >= c->cfg->post_update_frame) pass_queue(c, &c->delay_q, c->cfg->smooth ? 1 : -1);
}

void wtk_cvn_flush(wtk_cvn *c) {
  pass_queue(c, &c->start_q, -1);
  pass_queue(c, &c->delay_q, -1);
}

void wtk_cvn_process_queue(wtk_cvn *c, wtk_queue *q) {
  /* The reset also empties start_q and delay_q, so q has to be a separate queue. Its records stay
     queued afterwards. */
  wtk_cvn_reset(c);
  if (q->length == 0) return;
  int dim = wtk_vector_size(c->mean);
  float n = (float)q->length;
  for (wtk_queue_node *x = q->first; x; x = x->next) {
    float *v = wtk_data_of(x, wtk_feature, q_n)->rv;
    for (int i = 1; i <= dim; ++i) c->mean[i] += v[i];
  }
  for (int i = 1; i <= dim; ++i) c->mean[i] /= n;
  for (wtk_queue_node *x = q->first; x; x = x->next) {
    float *v = wtk_data_of(x, wtk_feature, q_n)->rv;
    for (int i = 1; i <= dim; ++i) c->var[i] += (v[i] - c->mean[i]) * (v[i] - c->mean[i]);
  }
  /* From here mean holds the scale factors, as the averages are no longer needed. */
  for (int i = 1; i <= dim; ++i) c->mean[i] = scale_of(c->cfg->target[i], c->var[i] / n);
  for (wtk_queue_node *x = q->first; x; x = x->next) {
    wtk_feature *f = wtk_data_of(x, wtk_feature, q_n);
    for (int i = 1; i <= dim; ++i) f->rv[i] *= c->mean[i];
    wtk_parm_reproject(c->parm, f);
  }
}

void wtk_cvn_debug_queue(wtk_cvn *c) {
  for (wtk_queue_node *x = c->start_q.first; x; x = x->next) {
    wtk_feature *f = wtk_data_of(x, wtk_feature, q_n);
    printf("v[%d]=%p\n", f->index, (void *)f);
  }
  fflush(stdout);
}
