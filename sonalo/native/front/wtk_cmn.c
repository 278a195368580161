/*
 * Subtracts a mean from feature records before handing them to wtk_parm_pass_normed, using either
 * a mean that grows as records arrive or a single mean per utterance. In the running form a record
 * enters queue B, moves to A when its turn comes, and leaves A once a usable mean exists; state
 * selects the path that feed and flush take. A queued record carries one reference, taken in feed
 * and given back after the record is passed on or at reset. Vectors are 1-based, so loops run from
 * 1 to dim.
 */
#include "wtk_cmn.h"

#include <string.h>

#include "wtk_parm.h"

static const wtk_cfg_key kCmnKeys[] = {
    WTK_CFG_KEY(wtk_cmn_cfg, cmn_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_cmn_cfg, start_min_frame, WTK_KEY_INT, "12"),
    WTK_CFG_KEY(wtk_cmn_cfg, cmn_def_cnt, WTK_KEY_INT, "50"),
    WTK_CFG_KEY(wtk_cmn_cfg, min_speech_frame, WTK_KEY_INT, "50"),
    WTK_CFG_KEY(wtk_cmn_cfg, max_wait_frame, WTK_KEY_INT, "400"),
    WTK_CFG_KEY(wtk_cmn_cfg, save_cmn, WTK_KEY_SWITCH, "0"),
};
WTK_CFG_KEYS_FUNCS(wtk_cmn_cfg, kCmnKeys)

int wtk_cmn_cfg_read_mean(void *target, wtk_source *s) {
  wtk_cmn_cfg *cfg = target;
  return wtk_vector_read_tagged(s, "<MEAN>", 1, &cfg->mean);
}

int wtk_cmn_cfg_update(wtk_cmn_cfg *cfg, wtk_source_loader *loader) {
  if (!cfg->cmn_fn) return 0;
  wtk_cmn_cfg_clean(cfg);
  return wtk_source_loader_load(loader, cfg, wtk_cmn_cfg_read_mean, cfg->cmn_fn);
}

int wtk_cmn_cfg_clean(wtk_cmn_cfg *cfg) {
  /* A mean marked WTK_SHARE_USED is owned elsewhere, so only the pointer is dropped; setting share
     back to own lets a mean loaded afterwards be freed here. */
  if (cfg->share != WTK_SHARE_USED) wtk_free(cfg->mean);
  cfg->mean = NULL;
  cfg->share = WTK_SHARE_OWN;
  return 0;
}

/* ---- running mean ---- */

wtk_cmn *wtk_cmn_new(wtk_cmn_cfg *cfg, wtk_parm *parm, wtk_dyn_array *vframes) {
  wtk_cmn *c = wtk_calloc(1, sizeof(*c));
  if (!c) return NULL;
  c->cfg = cfg;
  c->parm = parm;
  c->vframes = vframes;
  c->dim = cfg->mean ? wtk_vector_size(cfg->mean) : parm->cfg->static_size;
  wtk_queue_init(&c->a);
  wtk_queue_init(&c->b);
  c->mean = wtk_vector_new(c->dim);
  c->sum = wtk_vector_new(c->dim);
  if (!c->mean || !c->sum) {
    wtk_cmn_delete(c);
    return NULL;
  }
  c->count = 0;
  wtk_cmn_reset(c);
  return c;
}

int wtk_cmn_delete(wtk_cmn *c) {
  if (!c) return 0;
  if (c->mean && c->sum) wtk_cmn_reset(c);
  wtk_free(c->mean);
  wtk_free(c->sum);
  wtk_free(c);
  return 0;
}

/* The stored mean enters sum unweighted. cmn_add applies the weight when it sees count at 0, so
   sum and count have to be restarted together. */
static void restart_sum(wtk_cmn *c) {
  c->count = 0;
  if (c->cfg->mean)
    memcpy(c->sum + 1, c->cfg->mean + 1, sizeof(float) * (size_t)c->dim);
  else
    wtk_vector_zero(c->sum);
  wtk_vector_zero(c->mean);
}

int wtk_cmn_reset(wtk_cmn *c) {
  wtk_feature_queue_release(&c->a);
  wtk_feature_queue_release(&c->b);
  /* With save_cmn the sum, count and mean survive into the next stream, which then starts from
     what was already learned. */
  if (!c->cfg->save_cmn || c->count == 0) restart_sum(c);
  c->state = 0;
  c->speech = 0;
  c->vidx = 0;
  return 0;
}

/* The stored mean counts as cmn_def_cnt earlier records. With a stored value of 2, cmn_def_cnt 50
   and a first record of 4, sum becomes 2 * 50 + 4 = 104 and cmn_update divides by 51, giving about
   2.04. */
static void cmn_add(wtk_cmn *c, wtk_feature *f) {
  if (c->cfg->mean && c->count == 0)
    for (int i = 1; i <= c->dim; ++i) c->sum[i] *= c->cfg->cmn_def_cnt;
  ++c->count;
  for (int i = 1; i <= c->dim; ++i) c->sum[i] += f->rv[i];
}

static void cmn_update(wtk_cmn *c) {
  if (c->count == 0) return;
  float n = (float)(c->count + (c->cfg->mean ? c->cfg->cmn_def_cnt : 0));
  for (int i = 1; i <= c->dim; ++i) c->mean[i] = c->sum[i] / n;
}

static void flush_a(wtk_cmn *c) {
  wtk_queue_node *n;
  while ((n = wtk_queue_pop(&c->a)) != NULL) {
    wtk_feature *f = wtk_data_of(n, wtk_feature, q_n);
    for (int i = 1; i <= c->dim; ++i) f->rv[i] -= c->mean[i];
    wtk_parm_pass_normed(c->parm, f);
    wtk_feature_release(f);
  }
}

static wtk_feature *move_to_a(wtk_cmn *c) {
  wtk_queue_node *n = wtk_queue_pop(&c->b);
  if (!n) return NULL;
  wtk_queue_push(&c->a, n);
  return wtk_data_of(n, wtk_feature, q_n);
}

/* Every record of B through A with the mean updated per record. */
static void run_b(wtk_cmn *c) {
  wtk_feature *f;
  while ((f = move_to_a(c)) != NULL) {
    cmn_add(c, f);
    cmn_update(c);
    flush_a(c);
  }
}

/* Gives up on speech-only statistics: the sum restarts and takes in all of A, silence included.
   State 1 then makes feed ignore voice decisions until the next reset. */
static void force_start(wtk_cmn *c) {
  restart_sum(c);
  for (wtk_queue_node *n = c->a.first; n; n = n->next) cmn_add(c, wtk_data_of(n, wtk_feature, q_n));
  cmn_update(c);
  c->state = 1;
  flush_a(c);
  run_b(c);
}

static void check_vad(wtk_cmn *c) {
  while (c->vidx < c->vframes->nslot && c->b.length > 0) {
    wtk_feature *f = move_to_a(c);
    /* Records and decisions pair up purely by order, so vidx advances exactly once per record
       moved out of B. */
    wtk_vframe *v = ((wtk_vframe **)c->vframes->slot)[c->vidx++];
    c->speech = v->state == 1;
    if (c->speech) cmn_add(c, f);
    if (c->state == 0 && c->count >= c->cfg->min_speech_frame) c->state = 2;
    if (c->state == 2) {
      /* Silence does not change the mean but is still normalised with the latest one. */
      if (c->speech) cmn_update(c);
      flush_a(c);
    }
    if (c->state == 0 && c->a.length >= c->cfg->max_wait_frame) break;
  }
  if (c->state == 0 && c->a.length >= c->cfg->max_wait_frame) force_start(c);
}

void wtk_cmn_feed(wtk_cmn *c, wtk_feature *f) {
  ++f->used;
  wtk_queue_push(&c->b, &f->q_n);
  if (!c->vframes) {
    while ((f = move_to_a(c)) != NULL) {
      cmn_add(c, f);
      /* With the default of 12, eleven records wait in A; the twelfth sets the mean and releases
         all of them, and later records pass at once. */
      if (c->count >= c->cfg->start_min_frame) {
        cmn_update(c);
        c->state = 1;
        flush_a(c);
      }
    }
  } else if (c->state == 1) {
    run_b(c);
  } else {
    check_vad(c);
  }
}

void wtk_cmn_flush(wtk_cmn *c) {
  if (c->state == 1) return;
  if (c->state == 2) {
    check_vad(c);
  } else if (c->vframes) {
    check_vad(c);
    if (c->state == 0) force_start(c);
  } else {
    cmn_update(c);
    c->state = 1;
    flush_a(c);
  }
}

void wtk_cmn_notify(wtk_cmn *c, int end) {
  /* While still collecting, a notification that is not the end is ignored, because flushing would
     force a start on too few records. */
  if (end || c->state != 0) wtk_cmn_flush(c);
}

/* ---- utterance mean ---- */

wtk_utt_mean *wtk_utt_mean_new(wtk_parm *parm, wtk_dyn_array *vframes) {
  wtk_utt_mean *u = wtk_calloc(1, sizeof(*u));
  if (!u) return NULL;
  u->parm = parm;
  u->vframes = vframes;
  u->dim = parm->cfg->static_size;
  wtk_queue_init(&u->held);
  u->mean = wtk_vector_new(u->dim);
  if (!u->mean) {
    wtk_free(u);
    return NULL;
  }
  wtk_vector_zero(u->mean);
  return u;
}

int wtk_utt_mean_delete(wtk_utt_mean *u) {
  if (!u) return 0;
  wtk_utt_mean_reset(u);
  wtk_free(u->mean);
  wtk_free(u);
  return 0;
}

void wtk_utt_mean_feed(wtk_utt_mean *u, wtk_feature *f) {
  ++f->used;
  wtk_queue_push(&u->held, &f->q_n);
}

void wtk_utt_mean_flush(wtk_utt_mean *u) {
  if (u->held.length == 0) return;
  /* Decisions are used only when there is exactly one per held record; otherwise the mean covers
     all records. */
  wtk_vframe **v = u->vframes && u->vframes->nslot == u->held.length ? (wtk_vframe **)u->vframes->slot : NULL;
  int speech = 0;
  for (int k = 0; v && k < u->held.length; ++k) speech += v[k]->state == 1;
  if (speech == 0) v = NULL; /* no speech at all: the mean of every frame */
  int n = 0, k = 0;
  wtk_vector_zero(u->mean);
  for (wtk_queue_node *q = u->held.first; q; q = q->next, ++k) {
    if (v && v[k]->state != 1) continue;
    wtk_feature *f = wtk_data_of(q, wtk_feature, q_n);
    for (int i = 1; i <= u->dim; ++i) u->mean[i] += f->rv[i];
    ++n;
  }
  /* n cannot be 0 here: the queue is not empty, and v is kept only if at least one record is
     speech. */
  for (int i = 1; i <= u->dim; ++i) u->mean[i] /= (float)n;
  wtk_queue_node *q;
  while ((q = wtk_queue_pop(&u->held)) != NULL) {
    wtk_feature *f = wtk_data_of(q, wtk_feature, q_n);
    for (int i = 1; i <= u->dim; ++i) f->rv[i] -= u->mean[i];
    wtk_parm_pass_normed(u->parm, f);
    wtk_feature_release(f);
  }
}

int wtk_utt_mean_reset(wtk_utt_mean *u) {
  wtk_feature_queue_release(&u->held);
  wtk_vector_zero(u->mean);
  return 0;
}
