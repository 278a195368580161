/*
 * Pairs the frames cut from the input bytes with the extractor's feature records and turns each
 * record's two outputs into a silence vote. A vote enters the ring, is decided once win newer
 * votes have come or the input ends, and waits in the decided queue until the hangover calls
 * raise_vote, which hands its frame to the callback. The ring and the decided queue share a vote
 * through its use count. Raised frames come back through wtk_dnnvad_push_frame. The cfg must be
 * updated before a detector is made from it.
 */
#include "wtk_dnnvad.h"

#include <stdio.h>
#include <string.h>

static const wtk_cfg_key kDnnvadKeys[] = {
    WTK_CFG_KEY(wtk_dnnvad_cfg, cache, WTK_KEY_INT, "100"),
    WTK_CFG_KEY(wtk_dnnvad_cfg, win, WTK_KEY_INT, "2"),
    WTK_CFG_KEY(wtk_dnnvad_cfg, siltrap, WTK_KEY_INT, "8"),
    WTK_CFG_KEY(wtk_dnnvad_cfg, speechtrap, WTK_KEY_INT, "8"),
};
#define N_KEYS ((int)(sizeof(kDnnvadKeys) / sizeof(kDnnvadKeys[0])))

int wtk_dnnvad_cfg_init(wtk_dnnvad_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kDnnvadKeys, N_KEYS);
  return wtk_parm_cfg_init(&cfg->parm);
}

int wtk_dnnvad_cfg_update_local(wtk_dnnvad_cfg *cfg, wtk_cfg_section *section) {
  wtk_cfg_keys_update(cfg, kDnnvadKeys, N_KEYS, section);
  wtk_cfg_section *p = section ? wtk_cfg_section_s(section, "parm") : NULL;
  return p ? wtk_parm_cfg_update_local(&cfg->parm, p) : 0;
}

int wtk_dnnvad_cfg_update(wtk_dnnvad_cfg *cfg, wtk_source_loader *loader) {
  /* The votes come from the extractor's network outputs: an extractor without one is refused. */
  if (cfg->win < 0 || !cfg->parm.use_dnn) {
    wtk_debug("dnn voice detector needs win >= 0 and an extractor with its network stage.\n");
    return -1;
  }
  if (wtk_parm_cfg_update2(&cfg->parm, loader) != 0) return -1;
  /* The number of outputs is known only after the extractor's cfg is updated, so this check can't
     join the ones above. The update has succeeded by now, hence the clean before refusing. */
  if (cfg->parm.dnn.out_size < 2) {
    wtk_debug("dnn voice detector: network of %d outputs refused.\n", cfg->parm.dnn.out_size);
    wtk_parm_cfg_clean(&cfg->parm);
    return -1;
  }
  /* Set last, so that wtk_dnnvad_new refuses a cfg whose update failed. */
  cfg->finished = 1;
  return 0;
}

int wtk_dnnvad_cfg_clean(wtk_dnnvad_cfg *cfg) {
  cfg->finished = 0;
  return wtk_parm_cfg_clean(&cfg->parm);
}

static void *frame_new(void *data) {
  wtk_dnnvad *v = data;
  return wtk_vframe_new(v->cfg->parm.window_samples, v->cfg->parm.frame_step);
}
static int frame_delete(void *e) { return wtk_vframe_delete(e); }
static void *vote_new(void *data) {
  (void)data;
  return wtk_calloc(1, sizeof(wtk_dnnvad_vote));
}
static int vote_delete(void *e) {
  wtk_free(e);
  return 0;
}

/* Drops one of a vote's holds. A decided vote has two, the ring's and the decided queue's, and
   goes back to the pool with the second release, whichever side lets go first. */
static void release_vote(wtk_dnnvad *v, wtk_dnnvad_vote *r) {
  if (--r->used <= 0) wtk_hoard_push(&v->vote_pool, r);
}

/* Raised by the hangover, in frame order: the oldest decided vote. */
static int raise_vote(void *data, int index, int state) {
  wtk_dnnvad *v = data;
  wtk_queue_node *n = wtk_queue_pop(&v->decided);
  wtk_dnnvad_vote *r = n ? wtk_data_of(n, wtk_dnnvad_vote, q_n) : NULL;
  if (!r || r->frame->index != index) return -1;
  wtk_vframe *f = r->frame;
  /* The ring may hold this vote for up to win more records, since it still counts in the windows
     of later frames. Clearing the pointer keeps a reset from pushing a frame that now belongs to
     the callback. */
  r->frame = NULL;
  release_vote(v, r);
  f->state = state;
  v->raise(v->front, f);
  return 0;
}

wtk_dnnvad *wtk_dnnvad_new(wtk_dnnvad_cfg *cfg, void *front, wtk_vad_raise_f raise) {
  if (!cfg->finished) return NULL;
  wtk_dnnvad *v = wtk_calloc(1, sizeof(*v));
  if (!v) return NULL;
  v->cfg = cfg;
  v->front = front;
  v->raise = raise;
  int cache = cfg->cache > 1 ? cfg->cache : 1;
  wtk_queue_init(&v->parm_q);
  wtk_queue_init(&v->cut);
  wtk_queue_init(&v->decided);
  wtk_hoard_init(&v->frame_pool, offsetof(wtk_vframe, hoard_n), cache, frame_new, frame_delete, v);
  wtk_hoard_init(&v->vote_pool, offsetof(wtk_dnnvad_vote, hoard_n), cache, vote_new, vote_delete, v);
  v->parm = wtk_parm_new(&cfg->parm, NULL, NULL);
  v->buf = wtk_short_buffer_new(cache * cfg->parm.window_samples);
  v->ring = wtk_robin_new(2 * cfg->win + 1);
  if (!v->parm || !v->buf || !v->ring) {
    wtk_dnnvad_delete(v);
    return NULL;
  }
  wtk_parm_set_output_queue(v->parm, &v->parm_q);
  /* The hangover must be set up before the reset below, which resets it too. */
  wtk_vad_hang_init(&v->hang, cfg->speechtrap, cfg->siltrap, raise_vote, v);
  wtk_dnnvad_reset(v);
  return v;
}

int wtk_dnnvad_delete(wtk_dnnvad *v) {
  if (!v) return 0;
  if (v->parm) {
    wtk_dnnvad_reset(v);
    wtk_parm_delete(v->parm);
  }
  wtk_hoard_clean(&v->frame_pool);
  wtk_hoard_clean(&v->vote_pool);
  if (v->buf) wtk_short_buffer_delete(v->buf);
  if (v->ring) wtk_robin_delete(v->ring);
  wtk_free(v);
  return 0;
}

void wtk_dnnvad_push_frame(wtk_dnnvad *v, wtk_vframe *f) { wtk_hoard_push(&v->frame_pool, f); }

static void drop_vote_frame(wtk_dnnvad *v, wtk_dnnvad_vote *r) {
  if (r->frame) wtk_dnnvad_push_frame(v, r->frame);
  r->frame = NULL;
}

/* Returns the detector to its state before any input. Frames are collected first from the three
   places that hold them, the cut queue, the ring and the decided queue. The votes are then taken
   back in bulk, whatever their use counts. */
int wtk_dnnvad_reset(wtk_dnnvad *v) {
  wtk_queue_node *n;
  while ((n = wtk_queue_pop(&v->cut)) != NULL) wtk_dnnvad_push_frame(v, wtk_data_of(n, wtk_vframe, q_n));
  /* A vote that is decided but not raised sits in both the ring and the decided queue.
     drop_vote_frame clears its frame on the first visit, so the second one pushes nothing. */
  for (int i = 0; v->ring && i < v->ring->used; ++i) drop_vote_frame(v, wtk_robin_at(v->ring, i));
  while ((n = wtk_queue_pop(&v->decided)) != NULL) drop_vote_frame(v, wtk_data_of(n, wtk_dnnvad_vote, q_n));
  wtk_robin_reset(v->ring);
  wtk_hoard_reuse(&v->vote_pool);
  wtk_short_buffer_reset(v->buf);
  wtk_feature_queue_release(&v->parm_q);
  wtk_parm_reset(v->parm);
  v->nframe = 0;
  wtk_vad_hang_reset(&v->hang);
  return 0;
}

int wtk_dnnvad_cut(wtk_dnnvad *v, const char *data, int bytes) {
  return wtk_vad_cut_frames(v->buf, &v->frame_pool, &v->cut, &v->nframe,
                            v->cfg->parm.window_samples, v->cfg->parm.frame_step, data, bytes);
}

/* Decides the vote at ring position k: silence when the window's silence votes exceed half of
   its capacity (also while the window is not full). */
static int decide(wtk_dnnvad *v, int k) {
  int sum = 0, cap = 2 * v->cfg->win + 1;
  /* With win 2 the capacity is 5: three silence votes give 6 > 5 and silence, two give 4 and
     speech. The capacity stays 5 for a window of three votes at the start, which then needs all
     three to be silence. */
  for (int i = 0; i < v->ring->used; ++i) sum += ((wtk_dnnvad_vote *)wtk_robin_at(v->ring, i))->vote;
  wtk_dnnvad_vote *r = wtk_robin_at(v->ring, k);
  r->decided = 1;
  /* The decided queue's own hold. Both it and the push must come before the hangover is fed,
     because raise_vote pops this queue and releases the vote, possibly within that call. */
  ++r->used;
  wtk_queue_push(&v->decided, &r->q_n);
  return wtk_vad_hang_feed(&v->hang, r->frame->index, !(2 * sum > cap));
}

int wtk_dnnvad_add_vote(wtk_dnnvad *v, int index, int silence) {
  wtk_queue_node *n = v->cut.first;
  wtk_vframe *f = n ? wtk_data_of(n, wtk_vframe, q_n) : NULL;
  /* A record index of 0 or less is not checked and takes the oldest cut frame. A positive one must
     match that frame's index, so a lost or doubled record is reported instead of shifting later
     votes. */
  if (!f || (index > 0 && f->index != index)) {
    wtk_debug("feature record %d finds no cut frame (next %d).\n", index, f ? f->index : -1);
    return -1;
  }
  /* Taken before the frame leaves the cut queue, so that when no vote can be had the frame stays
     where a reset finds it. */
  wtk_dnnvad_vote *r = wtk_hoard_pop(&v->vote_pool);
  if (!r) return -1;
  wtk_queue_pop(&v->cut);
  r->frame = f;
  r->used = 1;
  r->vote = silence ? 1 : 0;
  r->decided = 0;
  wtk_robin_push(v->ring, r);
  int win = v->cfg->win, ret = 0;
  /* With win 2 the third vote decides position 0, the fourth position 1 and the fifth position 2,
     the centre. The full ring then drops its oldest vote, so from there each new vote fills it
     again and decides the centre. */
  if (v->ring->used > win) {
    ret = decide(v, v->ring->used - 1 - win);
    if (v->ring->used == v->ring->nslot) release_vote(v, wtk_robin_pop(v->ring));
  }
  return ret;
}

int wtk_dnnvad_end(wtk_dnnvad *v) {
  int ret = 0, win = v->cfg->win;
  /* Each undecided vote in order, its window centred: older votes beyond win leave first. */
  while (ret == 0 && v->ring->used > 0) {
    int k = 0;
    while (k < v->ring->used && ((wtk_dnnvad_vote *)wtk_robin_at(v->ring, k))->decided) ++k;
    if (k == v->ring->used) break;
    /* With win 2 and four votes left, the first two decided, position 2 is decided over all four.
       Position 3 is next: one old vote leaves, the vote moves to position 2 and is decided over
       three. */
    for (; k > win; --k) release_vote(v, wtk_robin_pop(v->ring));
    ret = decide(v, k);
  }
  wtk_dnnvad_vote *r;
  while ((r = wtk_robin_pop(v->ring)) != NULL) release_vote(v, r);
  return ret ? ret : wtk_vad_hang_end(&v->hang);
}

static int take_features(wtk_dnnvad *v) {
  wtk_queue_node *n;
  int ret = 0;
  /* An error ends the loop with the later records still queued; a reset releases them. */
  while (ret == 0 && (n = wtk_queue_pop(&v->parm_q)) != NULL) {
    wtk_feature *f = wtk_data_of(n, wtk_feature, q_n);
    if (wtk_vector_size(f->out) < 2) {
      wtk_debug("feature vector of %d values: two needed.\n", wtk_vector_size(f->out));
      ret = -1;
    } else {
      /* The output vector counts from 1, so these are its first two values. A tie counts as
         silence. */
      ret = wtk_dnnvad_add_vote(v, f->index, f->out[1] >= f->out[2]);
    }
    wtk_feature_release(f);
  }
  return ret;
}

/* Frames are cut before the extractor runs, so that a record coming out of this call finds its
   frame waiting. The extractor may hold records back, and their frames then stay in the cut queue
   for a later call. */
int wtk_dnnvad_feed(wtk_dnnvad *v, int end, const char *data, int bytes) {
  if (wtk_dnnvad_cut(v, data, bytes) != 0) return -1;
  int ret = wtk_parm_feed(v->parm, data, bytes, end);
  if (ret != 0) return ret;
  if ((ret = take_features(v)) != 0) return ret;
  return end ? wtk_dnnvad_end(v) : 0;
}
