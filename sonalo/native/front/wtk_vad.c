#include "wtk_vad.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

static const wtk_cfg_key kVadKeys[] = {
    WTK_CFG_KEY(wtk_vad_cfg, window_size, WTK_KEY_FLOAT, "250000"),
    WTK_CFG_KEY(wtk_vad_cfg, window_step, WTK_KEY_FLOAT, "100000"),
    WTK_CFG_KEY(wtk_vad_cfg, src_sample_rate, WTK_KEY_FLOAT, "625"),
    WTK_CFG_KEY(wtk_vad_cfg, cache_size, WTK_KEY_INT, "100"),
    WTK_CFG_KEY(wtk_vad_cfg, nalpha, WTK_KEY_INT, "30"),
    WTK_CFG_KEY(wtk_vad_cfg, nbeta, WTK_KEY_INT, "300"),
    WTK_CFG_KEY(wtk_vad_cfg, nalpha_end, WTK_KEY_INT, "300"),
    WTK_CFG_KEY(wtk_vad_cfg, nbeta_end, WTK_KEY_INT, "1200"),
    WTK_CFG_KEY(wtk_vad_cfg, n_low_continue_frames, WTK_KEY_INT, "5"),
    WTK_CFG_KEY(wtk_vad_cfg, n_low_seek_frames, WTK_KEY_INT, "20"),
    WTK_CFG_KEY(wtk_vad_cfg, n_high_continue_frames, WTK_KEY_INT, "5"),
    WTK_CFG_KEY(wtk_vad_cfg, n_high_seek_frames, WTK_KEY_INT, "20"),
    WTK_CFG_KEY(wtk_vad_cfg, n_speech_low_high_frames, WTK_KEY_INT, "3"),
    WTK_CFG_KEY(wtk_vad_cfg, n_speech_low_seek_frames, WTK_KEY_INT, "40"),
    WTK_CFG_KEY(wtk_vad_cfg, mean_sil_frames, WTK_KEY_INT, "5"),
    WTK_CFG_KEY(wtk_vad_cfg, debug, WTK_KEY_INT, "0"),
};
#define NKEYS (int)(sizeof(kVadKeys) / sizeof(kVadKeys[0]))

static void derive(wtk_vad_cfg *cfg) {
  cfg->frame_size = cfg->src_sample_rate > 0 ? (int)(cfg->window_size / cfg->src_sample_rate) : 0;
  cfg->frame_step = cfg->src_sample_rate > 0 ? (int)(cfg->window_step / cfg->src_sample_rate) : 0;
  cfg->frame_dur = cfg->src_sample_rate * cfg->frame_step / 10000000.0f;
}

int wtk_vad_cfg_init(wtk_vad_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kVadKeys, NKEYS);
  derive(cfg);
  return 0;
}

int wtk_vad_cfg_update_local(wtk_vad_cfg *cfg, wtk_cfg_section *section) {
  wtk_cfg_keys_update(cfg, kVadKeys, NKEYS, section);
  derive(cfg);
  return 0;
}

int wtk_vad_cfg_update(wtk_vad_cfg *cfg) {
  (void)cfg;
  return 0;
}

int wtk_vad_cfg_clean(wtk_vad_cfg *cfg) {
  (void)cfg;
  return 0;
}

static int pos(int v) { return v > 0 ? v : 0; }

int wtk_vad_cfg_ring_slots(const wtk_vad_cfg *cfg) {
  int n = pos(cfg->n_high_seek_frames) + pos(cfg->n_low_seek_frames) + pos(cfg->mean_sil_frames);
  /* A speech-low run keeps up to its seek count; the silence estimate after it and a high run
     started inside the kept frames add to that. */
  int hold = pos(cfg->n_speech_low_seek_frames) + pos(cfg->mean_sil_frames) + pos(cfg->n_low_seek_frames) +
             pos(cfg->n_high_seek_frames) + pos(cfg->n_low_continue_frames) + pos(cfg->n_high_continue_frames) + 2;
  return hold > n ? hold : n;
}

/* ---- detector ---- */

static void *pool_new(void *data) {
  wtk_vad *v = data;
  return wtk_vframe_new(v->cfg->frame_size, v->cfg->frame_step);
}

static int pool_delete(void *elem) { return wtk_vframe_delete(elem); }

wtk_vad *wtk_vad_new(wtk_vad_cfg *cfg, wtk_queue *output) {
  if (cfg->frame_size < 1 || cfg->frame_step < 1 || cfg->frame_step > cfg->frame_size) return NULL;
  wtk_vad *v = wtk_calloc(1, sizeof(*v));
  if (!v) return NULL;
  v->cfg = cfg;
  v->output = output;
  wtk_hoard_init(&v->pool, offsetof(wtk_vframe, hoard_n), cfg->cache_size, pool_new, pool_delete, v);
  v->ring = wtk_robin_new(wtk_vad_cfg_ring_slots(cfg));
  int cache = cfg->cache_size > 1 ? cfg->cache_size : 1;
  v->buf = wtk_short_buffer_new(cache * cfg->frame_size);
  if (!v->ring || !v->buf) {
    wtk_vad_delete(v);
    return NULL;
  }
  wtk_vad_reset(v);
  return v;
}

int wtk_vad_delete(wtk_vad *v) {
  if (!v) return 0;
  wtk_hoard_clean(&v->pool);
  if (v->ring) wtk_robin_delete(v->ring);
  if (v->buf) wtk_short_buffer_delete(v->buf);
  wtk_free(v);
  return 0;
}

void wtk_vad_set_raise(wtk_vad *v, void *data, wtk_vad_raise_f raise) {
  v->raise = raise;
  v->raise_data = data;
}

void wtk_vad_start(wtk_vad *v) {
  v->state = WTK_VAD_SIL;
  v->nframe = 0;
}

wtk_vframe *wtk_vad_pop_frame(wtk_vad *v) {
  wtk_vframe *f = wtk_hoard_pop(&v->pool);
  if (!f) return NULL;
  wtk_vframe_reset(f);
  f->index = ++v->nframe;
  return f;
}

void wtk_vad_push_frame(wtk_vad *v, wtk_vframe *f) { wtk_hoard_push(&v->pool, f); }

static void raise_frame(wtk_vad *v, wtk_vframe *f) {
  if (v->raise)
    v->raise(v->raise_data, f);
  else if (v->output)
    wtk_queue_push(v->output, &f->q_n);
  else
    wtk_vad_push_frame(v, f);
}

#define RING(v, i) ((wtk_vframe *)wtk_robin_at((v)->ring, (i)))

static void flush_sil(wtk_vad *v);

static void flush_speech(wtk_vad *v) {
  while (v->ring->used > 0) {
    wtk_vframe *f = RING(v, 0);
    if (v->state == WTK_VAD_SPEECH_LOW && f->index >= v->sl_start) break;
    wtk_robin_pop(v->ring);
    if (f->index >= v->high_start) f->state = 1;
    raise_frame(v, f);
  }
}

static void flush_end(wtk_vad *v) {
  int speech = v->state == WTK_VAD_SPEECH_HIGH || v->state == WTK_VAD_SPEECH_LOW;
  wtk_vframe *f;
  while ((f = wtk_robin_pop(v->ring)) != NULL) {
    if (speech && f->index >= v->high_start && f->index <= v->sl_start) f->state = 1;
    raise_frame(v, f);
  }
}

static void feed_speech_low(wtk_vad *v, wtk_vframe *f) {
  if (v->sl_frames == 0) v->sl_start = f->index;
  ++v->sl_frames;
  flush_speech(v);
  if (f->energy > v->high_end && ++v->sl_high >= v->cfg->n_speech_low_high_frames) {
    v->state = WTK_VAD_SPEECH_HIGH;
    if (v->cfg->debug) wtk_debug("speech low to speech high: index=%d.\n", f->index);
    return;
  }
  if (v->sl_frames >= v->cfg->n_speech_low_seek_frames) {
    if (v->cfg->debug) wtk_debug("speech low to sil: index=%d.\n", f->index);
    wtk_vframe *old = wtk_robin_pop(v->ring);
    if (old) raise_frame(v, old);
    v->state = WTK_VAD_SIL;
    flush_sil(v);
  }
}

static void feed_speech_high(wtk_vad *v, wtk_vframe *f) {
  if (f->energy > v->low_end) {
    flush_speech(v);
    return;
  }
  if (v->cfg->debug) wtk_debug("speech high to speech low: index=%d.\n", f->index);
  v->sl_frames = v->sl_high = 0;
  v->state = WTK_VAD_SPEECH_LOW;
  feed_speech_low(v, f);
}

static void feed_high(wtk_vad *v, wtk_vframe *f) {
  if (v->high_frames == 0) v->high_start = f->index;
  ++v->high_frames;
  if (f->energy > v->high) {
    if (++v->high_cont >= v->cfg->n_high_continue_frames) {
      v->state = WTK_VAD_SPEECH_HIGH;
      if (v->cfg->debug) wtk_debug("high to hmm index=%d.\n", f->index);
      feed_speech_high(v, RING(v, v->ring->used - 1));
    }
  } else {
    v->high_cont = 0;
  }
  if (v->state == WTK_VAD_HIGH && v->high_frames > v->cfg->n_high_seek_frames) {
    v->state = WTK_VAD_SIL;
    if (v->cfg->debug) wtk_debug("high to sil index=%d.\n", f->index);
  }
}

static void feed_low(wtk_vad *v, wtk_vframe *f) {
  if (v->low_frames == 0) v->low_start = f->index;
  ++v->low_frames;
  if (f->energy > v->low)
    ++v->low_cont;
  else
    v->low_cont = 0;
  if (v->low_cont >= v->cfg->n_low_continue_frames) {
    double l = log(v->esil);
    double c = v->esil / ((l - 4) * (l - 11));
    v->high = c * v->cfg->nbeta;
    v->high_end = c * v->cfg->nbeta_end;
    if (v->cfg->debug)
      wtk_debug("low to high index=%d, esil=%f,high=%f,high_end=%f\n", f->index, v->esil, v->high, v->high_end);
    v->high_cont = v->high_frames = 0;
    v->state = WTK_VAD_HIGH;
    int i = v->low_frames - v->cfg->n_low_continue_frames - 1;
    if (i < 0) i = 0;
    for (; i < v->ring->used; ++i) {
      feed_high(v, RING(v, i));
      if (v->state == WTK_VAD_SIL) {
        flush_sil(v);
        return;
      }
      if (v->state != WTK_VAD_HIGH) return;
    }
    return;
  }
  if (v->low_frames >= v->cfg->n_low_seek_frames) {
    v->state = WTK_VAD_SIL;
    if (v->cfg->debug) wtk_debug("low to sil index=%d.\n", f->index);
  }
}

static void flush_sil(wtk_vad *v) {
  int n = v->cfg->mean_sil_frames;
  if (v->ring->used < n || v->ring->used < 1) return;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    wtk_vframe *f = RING(v, i);
    if (v->cfg->debug) wtk_debug("calc sil: v[%d]=%f\n", f->index, f->energy);
    sum += f->energy;
  }
  /* mean_sil_frames 0 or less: the oldest frame alone */
  v->esil = n > 0 ? sum / n : RING(v, 0)->energy;
  double a = v->esil / (log(v->esil) - 4);
  v->low = a * v->cfg->nalpha;
  v->low_end = a * v->cfg->nalpha_end;
  if (v->cfg->debug) wtk_debug("esli=%f, low=%f,low_end=%f\n", v->esil, v->low, v->low_end);
  raise_frame(v, wtk_robin_pop(v->ring));
  unsigned gen = ++v->sil_gen;
  v->low_cont = v->low_frames = 0;
  v->state = WTK_VAD_LOW;
  for (int i = 0; i < v->ring->used; ++i) {
    feed_low(v, RING(v, i));
    if (gen != v->sil_gen || v->state != WTK_VAD_LOW) break;
  }
  if (gen == v->sil_gen && v->state == WTK_VAD_SIL) flush_sil(v);
}

static void feed_frame(wtk_vad *v, wtk_vframe *f) {
  f->energy = wtk_vframe_calc_energy(f);
  if (v->cfg->debug) wtk_debug("v[%d]=%f\n", f->index, f->energy);
  wtk_robin_push(v->ring, f);
  switch (v->state) {
    case WTK_VAD_LOW: feed_low(v, f); break;
    case WTK_VAD_HIGH: feed_high(v, f); break;
    case WTK_VAD_SPEECH_HIGH: feed_speech_high(v, f); break;
    case WTK_VAD_SPEECH_LOW: feed_speech_low(v, f); break;
    default: break;
  }
  if (v->state == WTK_VAD_SIL) flush_sil(v);
}

int wtk_vad_feed(wtk_vad *v, int end, const char *data, int bytes) {
  int n = v->cfg->frame_size, m = v->cfg->frame_step;
  while (bytes > 0) {
    int used = wtk_short_buffer_push_c(v->buf, data, bytes);
    data += used;
    bytes -= used;
    while (wtk_short_buffer_unread(v->buf) >= n) {
      wtk_vframe *f = wtk_vad_pop_frame(v);
      if (!f) return -1;
      wtk_vframe_fill(f, v->buf);
      feed_frame(v, f);
      v->buf->rp += m;
      wtk_short_buffer_keep(v->buf, n);
    }
    if (used == 0) break; /* cannot happen: after the move a window always fits */
  }
  if (end) flush_end(v);
  return 0;
}

int wtk_vad_reset(wtk_vad *v) {
  if (v->pool.nuse > 0) wtk_vad_feed(v, 1, NULL, 0);
  if (v->output) {
    wtk_queue_node *qn;
    while ((qn = wtk_queue_pop(v->output)) != NULL) wtk_vad_push_frame(v, wtk_data_of(qn, wtk_vframe, q_n));
  }
  wtk_robin_reset(v->ring);
  wtk_short_buffer_reset(v->buf);
  wtk_hoard_reuse(&v->pool);
  return 0;
}
