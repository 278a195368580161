/*
 * Turns audio into a queue of feature records. wtk_parm_feed cuts the samples into windows, and
 * each window's record runs through the configured stages: pitch alignment, regression levels,
 * mean and variance normalisation, projection, fmpe and a network, ending in wtk_parm_output.
 * Stages may hold records back, so an utterance must be closed with wtk_parm_feed_end or the end
 * flag. Records come from a pool and are counted by use, going back when the count reaches 0.
 * wtk_parm_reset returns everything held and starts the next utterance.
 */
#include "wtk_parm.h"

#include <stdio.h>
#include <string.h>

#include "wtk_util.h"

/* ---- feature records ---- */

wtk_feature *wtk_feature_new3(int size, int xf_size, int use_fmpe, int net_size) {
  /* With a projection, fmpe shares the xf vector instead of having its own. out is an alias for
     the last stage present: the network output, else fmpe, else xf, else rv. */
  wtk_feature *f = wtk_calloc(1, sizeof(*f));
  if (!f) return NULL;
  f->rv = wtk_vector_new(size);
  f->xf = xf_size > 0 ? wtk_vector_new(xf_size) : NULL;
  f->fmpe = !use_fmpe ? NULL : f->xf ? f->xf : wtk_vector_new(size);
  f->dnn_out = net_size > 0 ? wtk_vector_new(net_size) : NULL;
  if (!f->rv || (xf_size > 0 && !f->xf) || (use_fmpe && !f->fmpe) || (net_size > 0 && !f->dnn_out)) {
    wtk_feature_delete(f);
    return NULL;
  }
  f->out = f->dnn_out ? f->dnn_out : f->fmpe ? f->fmpe : f->xf ? f->xf : f->rv;
  return f;
}

wtk_feature *wtk_feature_new2(int size, int xf_size, int net_size) { return wtk_feature_new3(size, xf_size, 0, net_size); }

wtk_feature *wtk_feature_new(int size, int xf_size) { return wtk_feature_new2(size, xf_size, 0); }

int wtk_feature_delete(wtk_feature *f) {
  if (!f) return 0;
  wtk_free(f->rv);
  /* fmpe may be the same vector as xf, which must be freed once. */
  if (f->fmpe != f->xf) wtk_free(f->fmpe);
  wtk_free(f->xf);
  wtk_free(f->dnn_out);
  wtk_free(f);
  return 0;
}

size_t wtk_feature_bytes(wtk_feature *f) {
  /* A vector shared by xf and fmpe is counted once. */
  return sizeof(*f) + wtk_vector_bytes(wtk_vector_size(f->rv)) + (f->xf ? wtk_vector_bytes(wtk_vector_size(f->xf)) : 0) +
         (f->fmpe && f->fmpe != f->xf ? wtk_vector_bytes(wtk_vector_size(f->fmpe)) : 0) +
         (f->dnn_out ? wtk_vector_bytes(wtk_vector_size(f->dnn_out)) : 0);
}

void wtk_feature_push_back(wtk_feature *f) {
  if (f->release) f->release(f->app, f);
}

void wtk_feature_release(wtk_feature *f) {
  /* The hook is called at every release; parm_push_feature ignores it until the count is 0. */
  --f->used;
  wtk_feature_push_back(f);
}

void wtk_feature_print(wtk_feature *f) {
  printf("============ feature(%p,%d) ================", (void *)f, f->index);
  wtk_vector_print(f->out);
}

void wtk_feature_print2(wtk_feature *f) {
  for (int i = 1; i <= wtk_vector_size(f->out); ++i) printf(i > 1 ? " %e" : "%e", f->out[i]);
  printf("\n");
  fflush(stdout);
}

void wtk_feature_queue_release(wtk_queue *q) {
  wtk_queue_node *n;
  while ((n = wtk_queue_pop(q)) != NULL) wtk_feature_release(wtk_data_of(n, wtk_feature, q_n));
}

/* ---- extractor ---- */

static void parm_push_feature(void *app, wtk_feature *f) {
  /* Pool hook for a record whose last use is gone. out may have been pointed at another record's
     vector, so it is set back to the record's own. reuse is cleared before the push and released
     last, which can run this function again for that other record. */
  wtk_parm *p = app;
  if (f->used != 0) return;
  /* A shared network output is given back with the record. */
  wtk_feature *r = f->reuse;
  f->reuse = NULL;
  if (f->dnn_out) f->out = f->dnn_out;
  wtk_hoard_push(&p->pool, f);
  if (r) wtk_feature_release(r);
}

static void *pool_new(void *data) {
  wtk_parm *p = data;
  /* xf takes its size from the projection's rows, and the dnn's output size wins over the rnn's. */
  wtk_feature *f = wtk_feature_new3(p->cfg->vec_size, p->hlda ? wtk_matrix_rows(p->hlda) : 0, p->cfg->use_fmpe,
                                    p->cfg->use_dnn ? p->cfg->dnn.out_size : p->cfg->use_rnn ? p->cfg->rnn.out_size : 0);
  if (!f) return NULL;
  f->app = p;
  f->release = parm_push_feature;
  return f;
}

static int pool_delete(void *e) { return wtk_feature_delete(e); }

wtk_parm *wtk_parm_new(wtk_parm_cfg *cfg, wtk_matrix *hlda, wtk_dyn_array *vframes) {
  wtk_parm *p = wtk_calloc(1, sizeof(*p));
  if (!p) return NULL;
  p->cfg = cfg;
  /* The caller's projection wins over the configured one. It is set before the pool is initialised
     because pool_new sizes records from it. */
  p->hlda = hlda ? hlda : cfg->hlda;
  wtk_hoard_init(&p->pool, offsetof(wtk_feature, hoard_n), cfg->cache_size, pool_new, pool_delete, p);
  if (p->hlda && wtk_matrix_cols(p->hlda) != cfg->vec_size) {
    wtk_debug("hlda has %d columns for features of %d.\n", wtk_matrix_cols(p->hlda), cfg->vec_size);
    goto fail;
  }
  /* The sample buffer holds at least two windows, even for a cache size of 0 or 1. */
  int cache = cfg->cache_size > 1 ? cfg->cache_size : 2;
  p->buf = wtk_float_buffer_new(cache * cfg->window_samples);
  p->frame = wtk_vector_new(cfg->window_samples);
  if (!p->buf || !p->frame || wtk_sigp_init(&p->sigp, cfg) != 0) goto fail;
  int wins[3] = {cfg->delta_win, cfg->acc_win, cfg->third_win};
  double sig[3] = {cfg->delta_sigma, cfg->acc_sigma, cfg->third_sigma};
  int maxw = 0;
  /* Levels build on each other: acc counts only with delta, and third only with acc. */
  if (cfg->has_delta) p->nlevels = cfg->has_acc ? (cfg->has_third ? 3 : 2) : 1;
  for (int i = 0; i < p->nlevels; ++i) {
    wtk_parm_level *l = &p->levels[i];
    l->win = wins[i] > 0 ? wins[i] : 1;
    l->sigma = sig[i] > 0 ? sig[i] : 2;
    /* Vectors count from 1, and each level's block follows the one before. With 13 statics the
       blocks start at 14, 27 and 40. */
    l->offset = (i + 1) * cfg->static_size + 1;
    l->ring = wtk_robin_new(2 * l->win + 1);
    if (!l->ring) goto fail;
    if (l->win > maxw) maxw = l->win;
  }
  /* All levels share these two arrays, so they are sized for the widest: windows of 2 and 3 need 7
     places. */
  p->win_frames = wtk_calloc((size_t)(2 * maxw + 1), sizeof(float *));
  p->win_recs = wtk_calloc((size_t)(2 * maxw + 1), sizeof(wtk_feature *));
  if (!p->win_frames || !p->win_recs) goto fail;
  /* At most one mean stage exists, and cmn is taken before the utterance mean. */
  if (cfg->has_zmean && cfg->use_cmn) {
    if (!(p->cmn = wtk_cmn_new(&cfg->cmn, p, cfg->use_vad ? vframes : NULL))) goto fail;
  } else if (cfg->has_zmean && cfg->use_z) {
    if (!(p->z = wtk_utt_mean_new(p, cfg->use_vad ? vframes : NULL))) goto fail;
  }
  if (cfg->use_cvn && !(p->cvn = wtk_cvn_new(&cfg->cvn, p))) goto fail;
  wtk_queue_init(&p->f0_wait);
  /* Pitch needs its averager, because f0_align and f0_finish read their values from it. */
  if (cfg->use_f0 && (!cfg->f0.use_avg || !(p->f0 = wtk_f0_new(&cfg->f0)))) goto fail;
  if (cfg->use_fmpe) {
    /* fmpe must match the vector it is given, which is the projected one when there is a
       projection. */
    int size = p->hlda ? wtk_matrix_rows(p->hlda) : cfg->vec_size;
    if (wtk_fmpe_cfg_vsize(&cfg->fmpe) != size || !(p->fmpe = wtk_fmpe_new(&cfg->fmpe, p))) goto fail;
  }
  if (cfg->use_dnn && !(p->dnn = wtk_dnn_new(&cfg->dnn, p))) goto fail;
  if (!cfg->use_dnn && cfg->use_rnn && !(p->rnn = wtk_rnn_new(&cfg->rnn, p))) goto fail;
  wtk_queue_init(&p->done);
  /* A fixed start, repeated in wtk_parm_reset, gives the same audio the same dither in each
     utterance. */
  p->dither_state = 12345;
  return p;
fail:
  wtk_parm_delete(p);
  return NULL;
}

int wtk_parm_delete(wtk_parm *p) {
  if (!p) return 0;
  /* A half-built extractor has nothing to give back. */
  if (p->buf && p->frame && p->win_recs) wtk_parm_reset(p);
  wtk_cmn_delete(p->cmn);
  wtk_utt_mean_delete(p->z);
  wtk_cvn_delete(p->cvn);
  wtk_f0_delete(p->f0);
  wtk_fmpe_delete(p->fmpe);
  wtk_dnn_delete(p->dnn);
  wtk_rnn_delete(p->rnn);
  wtk_hoard_clean(&p->pool);
  if (p->buf) wtk_sigp_clean(&p->sigp);
  /* Levels not in use have a NULL ring from the zeroed allocation. */
  for (int i = 0; i < 3; ++i) wtk_robin_delete(p->levels[i].ring);
  wtk_free(p->win_frames);
  wtk_free(p->win_recs);
  wtk_float_buffer_delete(p->buf);
  wtk_free(p->frame);
  wtk_free(p);
  return 0;
}

/* The queue is borrowed. wtk_parm_reset releases the records left in it, and wtk_parm_delete
   resets, so the queue must still exist then. */
void wtk_parm_set_output_queue(wtk_parm *p, wtk_queue *q) { p->output = q; }

static void drop_use(wtk_feature *f) { wtk_feature_release(f); }

/* Lowers the window count only; the ring's use stays for the caller to drop. */
static wtk_feature *ring_pop(wtk_parm_level *l) {
  wtk_feature *f = wtk_robin_pop(l->ring);
  if (f) --f->windows;
  return f;
}

int wtk_parm_reset(wtk_parm *p) {
  /* The stages hand their held records back before the pool is sized. */
  if (p->cmn) wtk_cmn_reset(p->cmn);
  if (p->z) wtk_utt_mean_reset(p->z);
  if (p->cvn) wtk_cvn_reset(p->cvn);
  if (p->fmpe) wtk_fmpe_reset(p->fmpe);
  if (p->dnn) wtk_dnn_reset(p->dnn);
  if (p->rnn) wtk_rnn_reset(p->rnn);
  for (int i = 0; i < p->nlevels; ++i) {
    wtk_parm_level *l = &p->levels[i];
    wtk_feature *f;
    while ((f = ring_pop(l)) != NULL) drop_use(f);
    l->pending = 0;
  }
  wtk_feature_queue_release(&p->done);
  wtk_feature_queue_release(&p->f0_wait);
  if (p->f0) wtk_f0_reset(p->f0);
  if (p->output) wtk_feature_queue_release(p->output);
  if (p->kept) {
    /* The pool keeps every record of the utterance, so the next one of that length takes no memory. */
    if (p->pool.max_free < p->kept->nslot) p->pool.max_free = p->kept->nslot;
    for (int i = 0; i < p->kept->nslot; ++i) drop_use(((wtk_feature **)p->kept->slot)[i]);
    wtk_dyn_array_reset(p->kept);
  }
  wtk_float_buffer_reset(p->buf);
  p->nframe = 0;
  p->dither_state = 12345;
  return 0;
}

/* Must be repeated whenever rv changes after projection, as in normalise_energy, or xf keeps the
   old values. */
void wtk_parm_reproject(wtk_parm *p, wtk_feature *f) {
  if (p->hlda) wtk_matrix_mul_vector(f->xf, p->hlda, f->rv);
}

void wtk_parm_pass_scaled(wtk_parm *p, wtk_feature *f) {
  wtk_parm_reproject(p, f);
  if (p->fmpe)
    wtk_fmpe_feed(p->fmpe, f);
  else
    wtk_parm_pass_fmpe(p, f);
}

void wtk_parm_pass_fmpe(wtk_parm *p, wtk_feature *f) {
  if (p->dnn)
    wtk_dnn_feed(p->dnn, f);
  else if (p->rnn)
    wtk_rnn_feed(p->rnn, f);
  else
    wtk_parm_output(p, f);
}

void wtk_parm_output(wtk_parm *p, wtk_feature *f) {
  /* The queue and the kept array each own one use, so a record in both needs two releases. With
     neither, and no use held by an earlier stage, the record goes straight back to the pool. */
  ++f->used;
  if (p->output) {
    wtk_queue_push(p->output, &f->q_n);
  } else {
    --f->used;
  }
  if (p->kept && wtk_dyn_array_push2(p->kept, &f) == 0) ++f->used;
  if (f->used == 0) wtk_feature_push_back(f);
}

void wtk_parm_pass_normed(wtk_parm *p, wtk_feature *f) {
  /* Only online variance normalisation works record by record; the other kind runs over the whole
     output queue in wtk_parm_flush. */
  if (p->cvn && p->cfg->cvn.online)
    wtk_cvn_feed(p->cvn, f);
  else
    wtk_parm_pass_scaled(p, f);
}

/* After the statics or the last regression level. */
static void after_deltas(wtk_parm *p, wtk_feature *f) {
  /* The mean stage, when there is one, passes records on later; otherwise they continue at once. */
  if (p->cmn)
    wtk_cmn_feed(p->cmn, f);
  else if (p->z)
    wtk_utt_mean_feed(p->z, f);
  else
    wtk_parm_pass_normed(p, f);
}

/* Declared ahead because level_compute and level_push call each other. */
static void level_push(wtk_parm *p, int level, wtk_feature *f);

static void pass_done(wtk_parm *p) {
  /* Only the front is tested, so records leave in order. One with windows above 0 is still read by
     a ring and must wait before later stages get it. It is unlinked first because q_n also serves
     the output queue, and the use taken for this queue keeps it alive until after_deltas returns. */
  while (p->done.first) {
    wtk_feature *f = wtk_data_of(p->done.first, wtk_feature, q_n);
    if (f->windows > 0) break;
    wtk_queue_pop(&p->done);
    after_deltas(p, f);
    drop_use(f);
  }
}

/* A record leaves a ring once no window of that level reads it. */
static void level_pop(wtk_parm *p, wtk_parm_level *l) {
  drop_use(ring_pop(l));
  pass_done(p);
}

/* The block of the record at place `at` of the window, then the record moves on. */
static void level_compute(wtk_parm *p, int level, int at) {
  wtk_parm_level *l = &p->levels[level];
  int w = l->win;
  for (int j = 0; j <= 2 * w; ++j) p->win_frames[j] = p->win_recs[j]->rv;
  if (p->cfg->simple_diffs)
    wtk_delta_simple(p->win_frames, w, l->offset, p->cfg->static_size);
  else
    wtk_delta_regress(p->win_frames, w, l->sigma, l->offset, p->cfg->static_size);
  /* Fetched before the next level runs, since that level overwrites the shared win_recs. The next
     level gets a record only once this level's block is done, so its whole window has that block. */
  wtk_feature *f = p->win_recs[at];
  if (level + 1 < p->nlevels) {
    level_push(p, level + 1, f);
  } else {
    ++f->used;
    wtk_queue_push(&p->done, &f->q_n);
  }
}

/* Window around ring place `pos` (0 = oldest), clamped to the records the ring holds. */
static void fill_window(wtk_parm *p, wtk_parm_level *l, int pos) {
  /* With win 2 and 3 records held, pos 1 gives the places 0, 0, 1, 2, 2. */
  int used = l->ring->used;
  for (int j = -l->win; j <= l->win; ++j) {
    int k = pos + j;
    if (k < 0) k = 0;
    if (k >= used) k = used - 1;
    p->win_recs[j + l->win] = wtk_robin_at(l->ring, k);
  }
}

static void level_push(wtk_parm *p, int level, wtk_feature *f) {
  /* A result lags by win records. With win 2 the third push fills the window as 0, 0, 0, 1, 2 and
     computes record 0; the fifth computes record 2 and then lets record 0 go. pending counts
     records held but not yet computed. */
  wtk_parm_level *l = &p->levels[level];
  ++f->used;
  ++f->windows;
  wtk_robin_push(l->ring, f);
  ++l->pending;
  if (l->ring->used > l->win) {
    /* The missing places at the front hold the oldest record. */
    wtk_robin_fill(l->ring, (void **)p->win_recs, 0);
    --l->pending;
    level_compute(p, level, l->win);
    if (l->ring->used == l->ring->nslot) level_pop(p, l);
  }
}

static void level_flush(wtk_parm *p, int level) {
  wtk_parm_level *l = &p->levels[level];
  while (l->pending > 0) {
    /* Uncomputed records are the newest ones. With win 2 and 4 held, 2 are pending, so positions 2
       and 3 are computed with the newest record repeated at the end. Nothing leaves the ring until
       all are done, which keeps the positions right. */
    int pos = l->ring->used - l->pending;
    fill_window(p, l, pos);
    --l->pending;
    level_compute(p, level, l->win);
  }
  while (l->ring->used > 0) level_pop(p, l);
}

/* The classic C runtime sequence, one generator per extractor. */
static float dither_u(wtk_parm *p) {
  /* Takes 15 bits of the state, giving a value from 0 to 1 with both ends included. */
  p->dither_state = p->dither_state * 214013u + 2531011u;
  return (float)((p->dither_state >> 16) & 0x7fff) / 32767.0f;
}

static void static_stage(wtk_parm *p, wtk_feature *f) {
  /* Online variance normalisation sees the statics here, before any regression or mean stage. */
  if (p->cvn && p->cfg->cvn.online) wtk_cvn_add_static(p->cvn, f);
  if (p->nlevels > 0)
    level_push(p, 0, f);
  else
    after_deltas(p, f);
}

/* The oldest averaged value goes into the record's last static element; each record takes one
   value, in frame order. */
static void take_f0(wtk_parm *p, wtk_feature *f, wtk_queue *values) {
  wtk_avgfeat *v = wtk_data_of(wtk_queue_pop(values), wtk_avgfeat, q_n);
  /* The value is remembered as last because f0_finish repeats it when values run out. values must
     not be empty. */
  f->rv[p->cfg->static_size] = v->v;
  p->f0->avg->last = v->v;
  wtk_favg_push_feat(p->f0->avg, v);
}

/* A record waits while the averager holds at most one value. */
static void f0_align(wtk_parm *p, wtk_feature *f) {
  wtk_queue *values = &p->f0->avg->output;
  if (f) {
    ++f->used;
    wtk_queue_push(&p->f0_wait, &f->q_n);
  }
  while (p->f0_wait.length > 0 && values->length > 1) {
    wtk_feature *w = wtk_data_of(wtk_queue_pop(&p->f0_wait), wtk_feature, q_n);
    /* Lowered directly, not through wtk_feature_release, which would send the record back to the
       pool while it is still needed. */
    --w->used;
    /* The pitch must be in place before the regression levels read the statics. */
    take_f0(p, w, values);
    static_stage(p, w);
  }
}

/* At the end the waiting records take the remaining values, then the last one output. */
static void f0_finish(wtk_parm *p) {
  wtk_queue *values = &p->f0->avg->output;
  /* wtk_parm_feed passes end to the pitch tracker itself; a direct call of wtk_parm_feed_end has
     not, so it is ended here. */
  if (!p->f0->dp.last) wtk_f0_feed_c(p->f0, 1, NULL, 0);
  while (p->f0_wait.length > 0) {
    wtk_feature *w = wtk_data_of(wtk_queue_pop(&p->f0_wait), wtk_feature, q_n);
    --w->used;
    if (values->length > 0)
      take_f0(p, w, values);
    else
      w->rv[p->cfg->static_size] = (float)p->f0->avg->last;
    static_stage(p, w);
  }
}

wtk_feature *wtk_parm_new_feature(wtk_parm *p) {
  wtk_feature *f = wtk_hoard_pop(&p->pool);
  if (!f) return NULL;
  /* Pool records are recycled, so the counts and rv are cleared. The caller gets the record with
     no use counted, and index starts at 1 after a reset. */
  f->used = 0;
  f->windows = 0;
  f->index = ++p->nframe;
  wtk_vector_zero(f->rv);
  return f;
}

/* Enters after signal processing and pitch alignment, so the caller must have filled in the
   statics, pitch included. */
void wtk_parm_feed_feature(wtk_parm *p, wtk_feature *f) { static_stage(p, f); }

static int feed_frame(wtk_parm *p) {
  wtk_feature *f = wtk_parm_new_feature(p);
  if (!f) return -1;
  /* Noise lies between -dither and +dither and goes into the frame vector, not the sample buffer,
     so samples shared with the next window get fresh noise there. */
  if (p->cfg->dither != 0)
    for (int i = 1; i <= wtk_vector_size(p->frame); ++i) p->frame[i] += (2 * dither_u(p) - 1) * p->cfg->dither;
  if (wtk_sigp_process(&p->sigp, p->frame, f->rv + 1) != 0) {
    /* No stage has seen the record yet and its use count is 0, so it goes back directly. */
    wtk_hoard_push(&p->pool, f);
    return -1;
  }
  if (p->f0)
    f0_align(p, f);
  else
    static_stage(p, f);
  return 0;
}

int wtk_parm_feed(wtk_parm *p, const char *data, int len, int end) {
  int ret = 0;
  /* Pitch gets the whole chunk first, so its values can be waiting when f0_align runs for these
     frames. An error here or in a frame is reported at the end but does not stop the rest. */
  if (p->f0 && wtk_f0_feed_c(p->f0, end, data, len) != 0) ret = -1;
  while (len > 0) {
    int used = wtk_float_buffer_push_c(p->buf, data, len);
    while (wtk_float_buffer_pop(p->buf, p->frame, 0) == 0) {
      if (feed_frame(p) != 0) ret = -1;
      /* Advances by the step, not the window: with a window of 400 and a step of 160, 240 samples
         are used again. */
      wtk_float_buffer_skip(p->buf, p->cfg->frame_step, p->cfg->window_samples);
    }
    /* The buffer may take only part of the data per pass; if it takes none, the loop would never
       end. */
    if (used <= 0) break;
    data += used;
    len -= used;
  }
  if (end) wtk_parm_feed_end(p);
  return ret;
}

int wtk_parm_feed_short(wtk_parm *p, const short *data, int n, int end) {
  /* The length is passed on in bytes, two per sample. */
  return wtk_parm_feed(p, (const char *)data, 2 * n, end);
}

/* Log energy (the last static value) against the utterance's largest, floored. */
static void normalise_energy(wtk_parm *p) {
  /* Needs the whole utterance in the output queue, as the largest value must be known before any
     is scaled. With a largest of 10, a floor of 8 and an escale of 0.1, a value of 1 is raised to
     2 and becomes 1 - 0.1 * 8 = 0.2, while the largest becomes 1. */
  int e = p->cfg->static_size;
  float max = -1e30f, floor = p->cfg->sil_floor_log;
  for (wtk_queue_node *n = p->output->first; n; n = n->next) {
    float v = wtk_data_of(n, wtk_feature, q_n)->rv[e];
    if (v > max) max = v;
  }
  for (wtk_queue_node *n = p->output->first; n; n = n->next) {
    wtk_feature *f = wtk_data_of(n, wtk_feature, q_n);
    float v = f->rv[e] > max - floor ? f->rv[e] : max - floor;
    f->rv[e] = 1 - p->cfg->escale * (max - v);
    wtk_parm_reproject(p, f);
  }
}

int wtk_parm_feed_end(wtk_parm *p) {
  /* Records waiting for pitch must enter the levels before those are flushed. */
  if (p->f0) f0_finish(p);
  return wtk_parm_flush(p);
}

int wtk_parm_flush(wtk_parm *p) {
  /* Flushing runs from the first stage to the last, because each flush can push records into the
     next. A level flushed before the one ahead of it would be left holding records. */
  for (int i = 0; i < p->nlevels; ++i) level_flush(p, i);
  if (p->z) {
    wtk_utt_mean_flush(p->z);
    if (p->cfg->enormalise && p->output) normalise_energy(p);
  } else if (p->cmn) {
    wtk_cmn_flush(p->cmn);
  }
  if (p->cvn) {
    if (p->cfg->cvn.online)
      wtk_cvn_flush(p->cvn);
    else if (p->output)
      wtk_cvn_process_queue(p->cvn, p->output);
  }
  if (p->fmpe) wtk_fmpe_flush(p->fmpe);
  if (p->dnn) wtk_dnn_flush(p->dnn);
  if (p->rnn) wtk_rnn_flush(p->rnn);
  return 0;
}

void wtk_parm_notify_vad(wtk_parm *p, int end) {
  if (p->cmn) wtk_cmn_notify(p->cmn, end);
}

/* Without cmn there is nothing to wait for; with it, its state must have left 0. */
int wtk_parm_cmn_ready(wtk_parm *p) { return !p->cmn || p->cmn->state != 0; }

wtk_vector *wtk_parm_get_feature(wtk_parm *p, int n) {
  /* n counts from 0. Without the kept array only records still in use can be found, by their index
     of n + 1, and others give NULL. The vector belongs to its record and changes once that is
     recycled. */
  if (p->kept) return n >= 0 && n < p->kept->nslot ? ((wtk_feature **)p->kept->slot)[n]->out : NULL;
  for (wtk_hoard_link *l = p->pool.use; l; l = l->next) {
    wtk_feature *f = (wtk_feature *)((char *)l - offsetof(wtk_feature, hoard_n));
    if (f->index == n + 1) return f->out;
  }
  return NULL;
}

double wtk_parm_wave_ms(void *parm) {
  wtk_parm *p = parm;
  /* frame_rate is in units of 100 ns: 100 frames of 100000 give 1000 ms. */
  return p->nframe * (double)p->cfg->frame_rate / 10000.0;
}

static int put_be32(FILE *f, uint32_t v) {
  unsigned char b[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8), (unsigned char)v};
  return fwrite(b, 1, 4, f) == 4 ? 0 : -1;
}

int wtk_parm_write_htk(wtk_queue *q, const char *path, int sample_period, const char *kind, int kind_len) {
  uint16_t code;
  /* The first record supplies the vector size for the header, so an empty queue is refused. The
     kind is checked before the file is opened, so a bad one leaves an existing file untouched. */
  if (!q->first || wtk_parm_kind_from_string(&code, kind, kind_len) != 0) return -1;
  FILE *f = fopen(path, "wb");
  if (!f) return -1;
  wtk_feature *first = wtk_data_of(q->first, wtk_feature, q_n);
  /* The size field is in bytes per vector: 39 floats give 156. */
  wtk_htk_hdr hdr = {q->length, sample_period, (int16_t)(4 * wtk_vector_size(first->out)), (int16_t)code};
  unsigned char head[12];
  wtk_htk_hdr_encode(&hdr, head);
  int ret = fwrite(head, 1, 12, f) == 12 ? 0 : -1;
  for (wtk_queue_node *n = q->first; n && ret == 0; n = n->next) {
    wtk_vector *v = wtk_data_of(n, wtk_feature, q_n)->out;
    for (int i = 1; i <= wtk_vector_size(v) && ret == 0; ++i) {
      uint32_t bits;
      memcpy(&bits, &v[i], 4);
      ret = put_be32(f, bits);
    }
  }
  /* Buffered data may be written only on closing, so a failure here counts as a failed write. */
  if (fclose(f) != 0) ret = -1;
  return ret;
}

int wtk_parm_test_file(wtk_parm *p, const char *path) {
  int len = 0;
  char *data = wtk_file_read_buf(path, &len);
  if (!data) return -1;
  wtk_parm_reset(p);
  double t = wtk_time_get_ms();
  wtk_parm_feed(p, data, len, 1);
  t = wtk_time_get_ms() - t;
  /* Audio length in ms, so a rate below 1 is faster than real time: 50 ms spent on 1000 ms of
     audio prints 0.05. */
  double audio = p->nframe * (double)p->cfg->frame_dur * 1000.0;
  printf("time=%f rate=%f", t, audio > 0 ? t / audio : 0.0);
  fflush(stdout);
  wtk_free(data);
  return 0;
}
