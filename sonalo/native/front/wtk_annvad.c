/*
 * Cuts audio into frames and labels each as speech or silence with a small network smoothed by a
 * hangover. wtk_annvad_feed queues the frames in cut, extracts features from the same bytes,
 * classifies each feature within a window of its neighbours and passes the decision to the
 * hangover, which raises the frames in index order. A raised frame has left the detector until
 * wtk_annvad_push_frame returns it to the pool. wtk_annvad_new needs a configuration whose update
 * succeeded, and wtk_annvad_reset prepares for the next stream.
 */
#include "wtk_annvad.h"

#include <stdio.h>
#include <string.h>

/* ---- hangover ---- */

void wtk_vad_hang_init(wtk_vad_hang *h, int speechtrap, int siltrap, int (*raise)(void *, int, int), void *data) {
  memset(h, 0, sizeof(*h));
  h->speechtrap = speechtrap;
  h->siltrap = siltrap;
  h->raise = raise;
  h->data = data;
}

void wtk_vad_hang_reset(wtk_vad_hang *h) {
  h->state = 0;
  h->held = 0;
}

static int raise_held(wtk_vad_hang *h, int state) {
  int ret = 0;
  for (int i = 0; i < h->held && ret == 0; ++i) ret = h->raise(h->data, h->first_held + i, state);
  h->held = 0;
  return ret;
}

/* With speechtrap 3 in state 0, speech at frames 5 and 6 is held. Speech at 7 fills the trap and
   raises 5 to 7 as state 1; silence at 7 raises 5 and 6 as state 0 and then 7, so the order is
   kept either way. */
int wtk_vad_hang_feed(wtk_vad_hang *h, int index, int speech) {
  /* The decision that would change the state is held until its trap fills. */
  int changing = h->state == 0 ? speech : !speech;
  int trap = h->state == 0 ? h->speechtrap : h->siltrap;
  if (!changing) {
    int ret = raise_held(h, h->state);
    return ret ? ret : h->raise(h->data, index, h->state);
  }
  /* Only the first index and a count are stored, so held frames must have consecutive indexes. */
  if (h->held == 0) h->first_held = index;
  ++h->held;
  if (h->held >= trap) {
    h->state = !h->state;
    return raise_held(h, h->state);
  }
  return 0;
}

/* Frames still held at the end never filled the trap, so they get the unchanged state. */
int wtk_vad_hang_end(wtk_vad_hang *h) { return raise_held(h, h->state); }

/* ---- cfg ---- */

static const wtk_cfg_key kAnnvadKeys[] = {
    WTK_CFG_KEY(wtk_annvad_cfg, left_win, WTK_KEY_INT, "25"),
    WTK_CFG_KEY(wtk_annvad_cfg, right_win, WTK_KEY_INT, "25"),
    WTK_CFG_KEY(wtk_annvad_cfg, cache, WTK_KEY_INT, "25"),
    WTK_CFG_KEY(wtk_annvad_cfg, norm_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_annvad_cfg, weight_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_annvad_cfg, siltrap, WTK_KEY_INT, "8"),
    WTK_CFG_KEY(wtk_annvad_cfg, speechtrap, WTK_KEY_INT, "8"),
};

int wtk_annvad_cfg_init(wtk_annvad_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kAnnvadKeys, (int)(sizeof(kAnnvadKeys) / sizeof(kAnnvadKeys[0])));
  return wtk_parm_cfg_init(&cfg->parm);
}

int wtk_annvad_cfg_update_local(wtk_annvad_cfg *cfg, wtk_cfg_section *section) {
  wtk_cfg_keys_update(cfg, kAnnvadKeys, (int)(sizeof(kAnnvadKeys) / sizeof(kAnnvadKeys[0])), section);
  wtk_cfg_section *p = section ? wtk_cfg_section_s(section, "parm") : NULL;
  if (!p) return -1;
  cfg->has_parm = 1;
  return wtk_parm_cfg_update_local(&cfg->parm, p);
}

static void res_free(wtk_annvad_res *r) {
  if (!r) return;
  void *m[] = {r->mean, r->scale, r->w1, r->w2, r->b1, r->b2};
  for (size_t i = 0; i < sizeof(m) / sizeof(m[0]); ++i) wtk_free(m[i]);
  wtk_free(r);
}

static int read_norm(void *target, wtk_source *s) {
  wtk_annvad_cfg *cfg = target;
  /* The mean record comes first, then the scale, and each count sets the size of its vector. The
     word is read to get past it but not compared. */
  wtk_vector **dst[2] = {&cfg->res->mean, &cfg->res->scale};
  for (int k = 0; k < 2; ++k) {
    char word[64];
    int n;
    wtk_strbuf *buf = wtk_strbuf_new(64, 1.0f);
    int ok = buf && wtk_source_read_string(s, buf) == 0 && buf->pos > 0;
    wtk_strbuf_delete(buf);
    (void)word;
    if (!ok || wtk_source_read_int(s, &n, 1, 0) != 0 || n <= 0) return -1;
    if (!(*dst[k] = wtk_vector_new(n)) || wtk_source_read_float(s, *dst[k] + 1, n, 0) != 0) return -1;
  }
  return 0;
}

static const char *const kWbWords[4] = {"weigvec", "weigvec", "biasvec", "biasvec"};

/* A first pass over the weight file that takes only the counts and skips records until the
   expected word appears. Counts of 4000, 80, 40 and 2 give hidden 40, output 2, input_size 4000 /
   40 = 100 and hidden2 80 / 2 = 40. */
static int read_shape(void *target, wtk_source *s) {
  wtk_annvad_cfg *cfg = target;
  int n[4];
  for (int k = 0; k < 4; ++k) {
    char word[64];
    do {
      if (wtk_ann_read_count(s, word, sizeof(word), &n[k]) != 0) return -1;
    } while (strcmp(word, kWbWords[k]) != 0);
  }
  /* The bias counts are divisors below, so zero is refused. */
  if (n[2] <= 0 || n[3] <= 0) return -1;
  cfg->hidden = n[2];
  cfg->output = n[3];
  cfg->input_size = n[0] / n[2];
  cfg->hidden2 = n[1] / n[3];
  return 0;
}

static int read_weights(void *target, wtk_source *s) {
  wtk_annvad_res *r = ((wtk_annvad_cfg *)target)->res;
  wtk_matrix *m[4] = {r->w1, r->w2, r->b1, r->b2};
  for (int k = 0; k < 4; ++k)
    if (wtk_ann_read_matrix(s, kWbWords[k], m[k]) != 0) return -1;
  return 0;
}

int wtk_annvad_cfg_update(wtk_annvad_cfg *cfg, wtk_source_loader *loader) {
  if (!cfg->has_parm || !cfg->norm_fn || !cfg->weight_fn || wtk_parm_cfg_update2(&cfg->parm, loader) != 0) return -1;
  if (!(cfg->res = wtk_calloc(1, sizeof(*cfg->res)))) return -1;
  int b = cfg->parm.static_size, w = cfg->left_win + cfg->right_win + 1;
  int ok = cfg->left_win >= 0 && cfg->right_win >= 0 &&
           wtk_source_loader_load(loader, cfg, read_norm, cfg->norm_fn) == 0 &&
           wtk_source_loader_load(loader, cfg, read_shape, cfg->weight_fn) == 0;
  /* classify copies two blocks of b values from each of w frames, hence 2 * b * w inputs and at
     least 2 * b values per feature. With 25 frames on each side and b = 13, w is 51 and the input
     1326. hidden2 and hidden are the same layer derived from different records, so they must
     agree. */
  if (ok && (cfg->parm.vec_size < 2 * b || cfg->input_size != 2 * b * w || cfg->hidden2 != cfg->hidden ||
             wtk_vector_size(cfg->res->mean) != cfg->parm.vec_size ||
             wtk_vector_size(cfg->res->scale) != cfg->parm.vec_size)) {
    wtk_debug("network input %d for %d frames of %d statics refused.\n", cfg->input_size, w, b);
    ok = 0;
  }
  if (ok) {
    wtk_annvad_res *r = cfg->res;
    ok = (r->w1 = wtk_matrix_new(cfg->input_size, cfg->hidden)) && (r->w2 = wtk_matrix_new(cfg->hidden, cfg->output)) &&
         (r->b1 = wtk_matrix_new(1, cfg->hidden)) && (r->b2 = wtk_matrix_new(1, cfg->output)) &&
         wtk_source_loader_load(loader, cfg, read_weights, cfg->weight_fn) == 0;
  }
  /* classify compares output[0] with output[1], so a network with fewer than two outputs is
     refused. */
  if (!ok || cfg->output < 2) {
    res_free(cfg->res);
    cfg->res = NULL;
    wtk_parm_cfg_clean(&cfg->parm);
    return -1;
  }
  return 0;
}

int wtk_annvad_cfg_clean(wtk_annvad_cfg *cfg) {
  res_free(cfg->res);
  cfg->res = NULL;
  return wtk_parm_cfg_clean(&cfg->parm);
}

void wtk_annvad_forward(wtk_annvad_cfg *cfg, const float *input, float *hidden, float *output) {
  wtk_ann_affine(input, cfg->res->w1, cfg->res->b1, hidden);
  wtk_ann_layer_fsigmoid_row(hidden, cfg->hidden);
  wtk_ann_affine(hidden, cfg->res->w2, cfg->res->b2, output);
  wtk_ann_layer_fsoftmax(output, cfg->output);
}

/* ---- detector ---- */

static void *frame_new(void *data) {
  wtk_annvad *v = data;
  return wtk_vframe_new(v->cfg->parm.window_samples, v->cfg->parm.frame_step);
}
static int frame_delete(void *e) { return wtk_vframe_delete(e); }

static void *feat_new(void *data) {
  wtk_annvad *v = data;
  int n = v->cfg->parm.vec_size;
  /* The values lie in the same block behind the struct, so feat_delete frees both with one call. */
  wtk_annvad_feat *f = wtk_calloc(1, sizeof(*f) + sizeof(float) * (size_t)n);
  if (f) f->v = (float *)(f + 1);
  return f;
}
static int feat_delete(void *e) {
  wtk_free(e);
  return 0;
}

static int raise_vframe(void *data, int index, int state) {
  wtk_annvad *v = data;
  wtk_queue_node *n = v->cut.first;
  wtk_vframe *f = n ? wtk_data_of(n, wtk_vframe, q_n) : NULL;
  if (!f) return -1;
  /* The hangover knows frames only by index, so the head of cut must be the frame being raised; a
     mismatch means that frames and features are out of step. */
  if (f->index != index) {
    wtk_debug("error: index(%d,%d) not equal.", f->index, index);
    return -1;
  }
  wtk_queue_pop(&v->cut);
  f->state = state;
  v->raise(v->front, f);
  return 0;
}

wtk_annvad *wtk_annvad_new(wtk_annvad_cfg *cfg, void *front, wtk_vad_raise_f raise) {
  if (!cfg->res) return NULL;
  wtk_annvad *v = wtk_calloc(1, sizeof(*v));
  if (!v) return NULL;
  v->cfg = cfg;
  v->front = front;
  v->raise = raise;
  int w = cfg->left_win + cfg->right_win + 1, cache = cfg->cache > 1 ? cfg->cache : 1;
  wtk_queue_init(&v->parm_q);
  wtk_queue_init(&v->cut);
  wtk_hoard_init(&v->frame_pool, offsetof(wtk_vframe, hoard_n), cache, frame_new, frame_delete, v);
  wtk_hoard_init(&v->feat_pool, offsetof(wtk_annvad_feat, hoard_n), cache, feat_new, feat_delete, v);
  v->parm = wtk_parm_new(&cfg->parm, NULL, NULL);
  v->buf = wtk_short_buffer_new(cache * cfg->parm.window_samples);
  v->ring = wtk_robin_new(w);
  v->win = wtk_calloc((size_t)w, sizeof(*v->win));
  v->input = wtk_calloc((size_t)cfg->input_size, sizeof(float));
  v->hidden = wtk_calloc((size_t)cfg->hidden, sizeof(float));
  v->output = wtk_calloc((size_t)cfg->output, sizeof(float));
  if (!v->parm || !v->buf || !v->ring || !v->win || !v->input || !v->hidden || !v->output) {
    wtk_annvad_delete(v);
    return NULL;
  }
  wtk_parm_set_output_queue(v->parm, &v->parm_q);
  wtk_vad_hang_init(&v->hang, cfg->speechtrap, cfg->siltrap, raise_vframe, v);
  wtk_annvad_reset(v);
  return v;
}

int wtk_annvad_delete(wtk_annvad *v) {
  if (!v) return 0;
  if (v->parm) wtk_parm_delete(v->parm);
  wtk_hoard_clean(&v->frame_pool);
  wtk_hoard_clean(&v->feat_pool);
  if (v->buf) wtk_short_buffer_delete(v->buf);
  if (v->ring) wtk_robin_delete(v->ring);
  wtk_free(v->win);
  wtk_free(v->input);
  wtk_free(v->hidden);
  wtk_free(v->output);
  wtk_free(v);
  return 0;
}

void wtk_annvad_push_frame(wtk_annvad *v, wtk_vframe *f) { wtk_hoard_push(&v->frame_pool, f); }

int wtk_annvad_reset(wtk_annvad *v) {
  /* Frames still waiting in cut go back to the pool; those already raised are not touched and come
     back through wtk_annvad_push_frame. */
  wtk_queue_node *n;
  while ((n = wtk_queue_pop(&v->cut)) != NULL) wtk_annvad_push_frame(v, wtk_data_of(n, wtk_vframe, q_n));
  wtk_robin_reset(v->ring);
  wtk_hoard_reuse(&v->feat_pool);
  wtk_short_buffer_reset(v->buf);
  wtk_parm_reset(v->parm);
  v->nframe = 0;
  v->next = 1;
  wtk_vad_hang_reset(&v->hang);
  return 0;
}

static void release_feat(wtk_annvad *v, wtk_annvad_feat *f) {
  if (--f->used <= 0) wtk_hoard_push(&v->feat_pool, f);
}

/* Classifies the frame at ring position k. */
static int classify(wtk_annvad *v, int k) {
  wtk_annvad_cfg *cfg = v->cfg;
  int l = cfg->left_win, w = l + cfg->right_win + 1, used = v->ring->used, b = cfg->parm.static_size;
  for (int i = 0; i < w; ++i) {
    /* Positions past either end repeat the edge frame: with left_win 25 and k = 3 the first 22
       entries are clamped to position 0. */
    int j = k - l + i;
    if (j < 0) j = 0;
    if (j >= used) j = used - 1;
    v->win[i] = wtk_robin_at(v->ring, j);
  }
  float *in = v->input;
  /* The first b values of all frames come first, then the next b values of all frames. The weights
     depend on this order, so the two loops cannot be merged into one per frame. */
  for (int i = 0; i < w; ++i, in += b) memcpy(in, v->win[i]->v, sizeof(float) * (size_t)b);
  for (int i = 0; i < w; ++i, in += b) memcpy(in, v->win[i]->v + b, sizeof(float) * (size_t)b);
  wtk_annvad_forward(cfg, v->input, v->hidden, v->output);
  int index = ((wtk_annvad_feat *)wtk_robin_at(v->ring, k))->index;
  ++v->next;
  /* A tie counts as silence. */
  return wtk_vad_hang_feed(&v->hang, index, !(v->output[0] >= v->output[1]));
}

static int take_features(wtk_annvad *v) {
  wtk_annvad_cfg *cfg = v->cfg;
  wtk_queue_node *n;
  while ((n = wtk_queue_pop(&v->parm_q)) != NULL) {
    wtk_feature *f = wtk_data_of(n, wtk_feature, q_n);
    wtk_annvad_feat *r = wtk_hoard_pop(&v->feat_pool);
    if (!r) {
      wtk_feature_release(f);
      return -1;
    }
    r->index = f->index;
    r->used = 1;
    const float *x = f->out + 1;
    /* The mean is subtracted here; mean and scale count from 1, r->v from 0. */
    for (int i = 0; i < cfg->parm.vec_size; ++i) r->v[i] = (x[i] - cfg->res->mean[i + 1]) * cfg->res->scale[i + 1];
    wtk_feature_release(f);
    wtk_robin_push(v->ring, r);
    /* With 25 frames on each side the 26th feature brings the first decision, at k = 0. Once the
       ring holds 51, k stays 25 and the oldest feature is dropped, but only after classify has
       read it as the left edge. */
    if (v->ring->used > cfg->right_win) {
      int ret = classify(v, v->ring->used - 1 - cfg->right_win);
      if (v->ring->used == v->ring->nslot) release_feat(v, wtk_robin_pop(v->ring));
      if (ret != 0) return ret;
    }
  }
  return 0;
}

int wtk_vad_cut_frames(wtk_short_buffer *buf, wtk_hoard *pool, wtk_queue *cut, int *nframe, int n, int m,
                       const char *data, int bytes) {
  const char *p = data;
  for (int left = bytes; left > 0;) {
    int used = wtk_short_buffer_push_c(buf, p, left);
    p += used;
    left -= used;
    while (wtk_short_buffer_unread(buf) >= n) {
      wtk_vframe *f = wtk_hoard_pop(pool);
      if (!f) return -1;
      wtk_vframe_reset(f);
      /* The numbers start at 1 after a reset and must match the feature indexes, which
         raise_vframe compares. */
      f->index = ++*nframe;
      wtk_vframe_fill(f, buf);
      wtk_queue_push(cut, &f->q_n);
      buf->rp += m;
      wtk_short_buffer_keep(buf, n);
    }
    /* If the buffer accepts no bytes, left no longer shrinks and the loop would not end. */
    if (used == 0) break;
  }
  return 0;
}

int wtk_annvad_feed(wtk_annvad *v, int end, const char *data, int bytes) {
  /* Frames are cut before features are classified, because a decision can raise its frame at once
     and raise_vframe expects to find it in cut. */
  if (wtk_vad_cut_frames(v->buf, &v->frame_pool, &v->cut, &v->nframe, v->cfg->parm.window_samples,
                         v->cfg->parm.frame_step, data, bytes) != 0)
    return -1;
  int ret = wtk_parm_feed(v->parm, data, bytes, end);
  if (ret != 0) return ret;
  if ((ret = take_features(v)) != 0) return ret;
  if (!end) return 0;
  /* With 100 frames and 25 on each side, 75 are classified by now, next is 76 and the ring holds
     frames 51 to 100. k runs from 25 to 49, and the last frame fills the missing right context. */
  while (v->ring->used > 0) {
    int k = v->next - ((wtk_annvad_feat *)wtk_robin_at(v->ring, 0))->index;
    if (k >= v->ring->used) break;
    if ((ret = classify(v, k)) != 0) return ret;
  }
  wtk_annvad_feat *f;
  while ((f = wtk_robin_pop(v->ring)) != NULL) release_feat(v, f);
  /* This must come last, since the decisions just made may have left frames held. */
  return wtk_vad_hang_end(&v->hang);
}
