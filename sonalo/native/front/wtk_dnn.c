/*
 * Runs feature records through a neural network, giving it each record together with win
 * neighbours on either side. wtk_dnn_feed keeps recent records in a ring, add_centre turns the
 * window into an input row and collects a batch, and hand_out computes the batch and passes the
 * records on in order through wtk_parm_output. With skip_frame set, only one record per period is
 * computed and the others point at the output of the last computed one. References held by the
 * ring, the batch and last keep shared records alive; wtk_dnn_flush must end a stream so that the
 * trailing records come out.
 */
#include "wtk_dnn.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "wtk_parm.h"

static const wtk_cfg_key kDnnKeys[] = {
    WTK_CFG_KEY(wtk_dnn_cfg, win, WTK_KEY_INT, "5"),
    WTK_CFG_KEY(wtk_dnn_cfg, skip_frame, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_dnn_cfg, min_flush_frame, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_dnn_cfg, use_blas, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_dnn_cfg, use_mkl, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_dnn_cfg, use_gpu, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_dnn_cfg, use_linear_output, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_dnn_cfg, attach_htk_log, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_dnn_cfg, use_lazy_out, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_dnn_cfg, is_get_fil, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY_NAMED("fil_pos", wtk_dnn_cfg, fil_pos_text, WTK_KEY_STRING, NULL),
};

int wtk_dnn_cfg_init(wtk_dnn_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kDnnKeys, (int)(sizeof(kDnnKeys) / sizeof(kDnnKeys[0])));
  return wtk_flat_cfg_init(&cfg->flat);
}

/* "q1_q2_..": up to four positions. */
static int parse_fil_pos(wtk_dnn_cfg *cfg) {
  cfg->nfil_pos = 0;
  const char *s = cfg->fil_pos_text.data;
  int len = cfg->fil_pos_text.len;
  for (int i = 0; s && i < len;) {
    int v = 0, digits = 0;
    for (; i < len && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) v = v * 10 + (s[i] - '0');
    if (!digits || cfg->nfil_pos == 4 || (i < len && s[i] != '_')) return -1;
    cfg->fil_pos[cfg->nfil_pos++] = v;
    ++i;
  }
  return 0;
}

int wtk_dnn_cfg_update_local(wtk_dnn_cfg *cfg, wtk_cfg_section *section) {
  wtk_cfg_keys_update(cfg, kDnnKeys, (int)(sizeof(kDnnKeys) / sizeof(kDnnKeys[0])), section);
  if (parse_fil_pos(cfg) != 0) {
    wtk_debug("fil_pos [%.*s] is not up to four numbers joined by _.\n", cfg->fil_pos_text.len, cfg->fil_pos_text.data);
    return -1;
  }
  if (cfg->use_blas || cfg->use_mkl || cfg->use_gpu) return 0;
  wtk_cfg_section *flat = wtk_cfg_section_s(section, "flat");
  /* The network settings may sit in a "flat" subsection or directly in this section. */
  return wtk_flat_cfg_update_local(&cfg->flat, flat ? flat : section);
}

int wtk_dnn_cfg_update(wtk_dnn_cfg *cfg, wtk_source_loader *loader) {
  /* No such back-end here: refused rather than a stage without outputs. */
  if (cfg->use_blas || cfg->use_mkl || cfg->use_gpu) {
    wtk_debug("use_blas, use_mkl and use_gpu are not available.\n");
    return -1;
  }
  if (cfg->win < 0 || cfg->skip_frame < 0) return -1;
  if (wtk_flat_cfg_update(&cfg->flat, loader) != 0) return -1;
  cfg->out_size = wtk_flat_cfg_out_size(&cfg->flat);
  /* skip_frame 2 gives a period of 3: one record computed, two reusing it. */
  cfg->period = cfg->skip_frame + 1;
  cfg->min_flush_frame *= cfg->period;
  for (int i = 0; i < cfg->nfil_pos; ++i)
    if (cfg->fil_pos[i] < 1 || cfg->fil_pos[i] > cfg->out_size) {
      wtk_debug("fil_pos %d outside the %d outputs.\n", cfg->fil_pos[i], cfg->out_size);
      return -1;
    }
  return 0;
}

int wtk_dnn_cfg_clean(wtk_dnn_cfg *cfg) { return wtk_flat_cfg_clean(&cfg->flat); }

wtk_dnn *wtk_dnn_new(wtk_dnn_cfg *cfg, wtk_parm *parm) {
  wtk_dnn *d = wtk_calloc(1, sizeof(*d));
  if (!d) return NULL;
  d->cfg = cfg;
  d->parm = parm;
  int w = 2 * cfg->win + 1;
  /* A batch counts records, not rows. With cache_size 8 and period 3, 24 consecutive records need
     only 8 computed rows. */
  d->cap = cfg->flat.cache_size * (cfg->period > 0 ? cfg->period : 1);
  d->ring = wtk_robin_new(w);
  d->window = wtk_calloc((size_t)w, sizeof(*d->window));
  d->pending = wtk_calloc((size_t)d->cap, sizeof(*d->pending));
  d->row = wtk_calloc((size_t)d->cap, sizeof(*d->row));
  d->flat = wtk_flat_new(&cfg->flat);
  if (!d->ring || !d->window || !d->pending || !d->row || !d->flat) {
    wtk_dnn_delete(d);
    return NULL;
  }
  d->flat->use_linear_output = cfg->use_linear_output;
  d->flat->use_lazy_out = cfg->use_lazy_out;
  return d;
}

void wtk_dnn_delete(wtk_dnn *d) {
  if (!d) return;
  if (d->ring && d->pending) wtk_dnn_reset(d);
  wtk_robin_delete(d->ring);
  wtk_free(d->window);
  wtk_free(d->pending);
  wtk_free(d->row);
  wtk_flat_delete(d->flat);
  wtk_free(d);
}

void wtk_dnn_reset(wtk_dnn *d) {
  wtk_feature *f;
  while ((f = wtk_robin_pop(d->ring)) != NULL) wtk_feature_release(f);
  d->ring_pending = 0;
  for (int i = 0; i < d->npending; ++i) wtk_feature_release(d->pending[i]);
  d->npending = d->nrow = 0;
  if (d->last) wtk_feature_release(d->last);
  d->last = NULL;
}

static float max_of(const float *y, int from, int to) {
  float m = y[from];
  for (int i = from + 1; i <= to; ++i)
    if (y[i] > m) m = y[i];
  return m;
}

/* The output vector of a computed record (1-based, n values). */
static void post_process(wtk_dnn *d, float *y) {
  const wtk_dnn_cfg *cfg = d->cfg;
  int n = cfg->out_size;
  /* Expects outputs that are not positive, such as log values: -2 becomes 2, while a positive
     value would give NaN. */
  if (cfg->attach_htk_log)
    for (int i = 1; i <= n; ++i) y[i] = sqrtf(-2 * y[i]);
  if (!cfg->is_get_fil) return;
  if (cfg->nfil_pos == 0) {
    /* With 10 outputs, y[10] receives the largest of y[1] to y[5]; with five or fewer the range
       would be empty, so nothing changes. */
    if (n > 5) y[n] = max_of(y, 1, n - 5);
    return;
  }
  if (cfg->fil_pos[0] > 5) y[cfg->fil_pos[0]] = max_of(y, 1, cfg->fil_pos[0] - 5);
  for (int k = 1; k < cfg->nfil_pos; ++k) {
    int from = cfg->fil_pos[k - 1] + 1, to = (cfg->fil_pos[k] - 4 < n ? cfg->fil_pos[k] - 4 : n) - 1;
    if (to >= from) y[n] = max_of(y, from, to);
  }
}

static void hand_out(wtk_dnn *d) {
  wtk_flat_compute(d->flat, d->nrow);
  for (int i = 0; i < d->npending; ++i) {
    wtk_feature *f = d->pending[i];
    if (d->row[i] >= 0 || !d->last) {
      if (d->row[i] >= 0) {
        memcpy(f->dnn_out + 1, wtk_flat_output_row(d->flat, d->row[i]), sizeof(float) * (size_t)d->cfg->out_size);
        post_process(d, f->dnn_out);
      }
      /* last takes its own reference because later records, possibly in the next batch, may still
         need this output. */
      if (d->last) wtk_feature_release(d->last);
      ++f->used;
      d->last = f;
      f->reuse = NULL;
      f->out = f->dnn_out;
    } else {
      /* The reference keeps last alive for as long as f->out points into its dnn_out. */
      ++d->last->used;
      f->reuse = d->last;
      f->out = d->last->dnn_out;
    }
    wtk_parm_output(d->parm, f);
    wtk_feature_release(f);
  }
  d->npending = d->nrow = 0;
}

/* The record at the window's centre joins the batch. */
static void add_centre(wtk_dnn *d) {
  int w = 2 * d->cfg->win + 1, dim = wtk_vector_size(d->window[0]->rv);
  wtk_feature *c = d->window[d->cfg->win];
  ++c->used;
  /* With period 3, records 1, 4 and 7 are computed. Row -1 marks the others, which take a place in
     the batch but no input row. */
  int computed = d->cfg->skip_frame == 0 || c->index % d->cfg->period == 1;
  d->row[d->npending] = computed ? d->nrow : -1;
  d->pending[d->npending++] = c;
  if (computed) {
    float *row = wtk_flat_input_row(d->flat, d->nrow++);
    for (int i = 0; i < w; ++i) {
      const float *v = d->window[i]->rv + 1;
      /* Either whole records follow one another, or all window values of one dimension lie
         together. In the second layout with w = 11, dimension j = 2 of window place i = 3 lands at
         2 * 11 + 3 = 25. */
      if (d->cfg->flat.use_order_fea)
        memcpy(row + i * dim, v, sizeof(float) * (size_t)dim);
      else
        for (int j = 0; j < dim; ++j) row[j * w + i] = v[j];
    }
  }
  if (d->npending == d->cap) hand_out(d);
}

void wtk_dnn_feed(wtk_dnn *d, wtk_feature *f) {
  ++f->used;
  wtk_robin_push(d->ring, f);
  ++d->ring_pending;
  /* With win 5 the sixth record makes the first one a centre, so output trails input by five
     records. */
  if (d->ring->used > d->cfg->win) {
    /* The missing places at the front hold the oldest record. */
    wtk_robin_fill(d->ring, (void **)d->window, 0);
    --d->ring_pending;
    add_centre(d);
    /* The oldest record is released only after add_centre has copied the window, which still
       points at it; this also frees a slot for the next push. */
    if (d->ring->used == d->ring->nslot) wtk_feature_release(wtk_robin_pop(d->ring));
  }
}

void wtk_dnn_flush(wtk_dnn *d) {
  int win = d->cfg->win, used = d->ring->used;
  while (d->ring_pending > 0) {
    /* ring_pending counts records that have not yet been a centre. With 10 in the ring and 5
       pending, pos runs from 5 to 9. */
    int pos = used - d->ring_pending--;
    for (int j = -win; j <= win; ++j) {
      /* Places beyond either end repeat the first or last record, so even a stream shorter than
         the window gives one output per record. */
      int k = pos + j < 0 ? 0 : pos + j >= used ? used - 1 : pos + j;
      d->window[j + win] = wtk_robin_at(d->ring, k);
    }
    add_centre(d);
  }
  if (d->npending > 0) hand_out(d);
  if (d->last) wtk_feature_release(d->last);
  d->last = NULL;
  wtk_feature *f;
  while ((f = wtk_robin_pop(d->ring)) != NULL) wtk_feature_release(f);
}
