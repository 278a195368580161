/*
 * Labels queued voice frames as speech or non-speech from the feature vectors queued beside them,
 * and hands them on through the raise callback. wtk_mvad_feed turns a feature and its frame into a
 * vote record, the ring smooths the votes by majority, and hang_feed holds the results back until
 * a run is long enough to change state. A record may sit in the ring and in a hold at once, so it
 * carries a use count. The models must be loaded by wtk_mvad_cfg_update before wtk_mvad_new, and a
 * last feed with end set brings out the held frames.
 */
#include "wtk_mvad.h"

#include <string.h>

/* The two file names have no default, so wtk_mvad_cfg_update fails until the configuration gives
   them. */
static const wtk_cfg_key kMvadKeys[] = {
    WTK_CFG_KEY(wtk_mvad_cfg, win, WTK_KEY_INT, "4"),
    WTK_CFG_KEY(wtk_mvad_cfg, nospeech, WTK_KEY_STR, "nonspeech"),
    WTK_CFG_KEY(wtk_mvad_cfg, speech, WTK_KEY_STR, "speech"),
    WTK_CFG_KEY(wtk_mvad_cfg, hmmlist_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_mvad_cfg, hmm_fn, WTK_KEY_STR, NULL),
};

int wtk_mvad_cfg_init(wtk_mvad_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kMvadKeys, (int)(sizeof(kMvadKeys) / sizeof(kMvadKeys[0])));
  return 0;
}

int wtk_mvad_cfg_update_local(wtk_mvad_cfg *cfg, wtk_cfg_section *section) {
  wtk_cfg_keys_update(cfg, kMvadKeys, (int)(sizeof(kMvadKeys) / sizeof(kMvadKeys[0])), section);
  return 0;
}

/* Reads index 2, so a model needs at least three states. A missing name or a shorter model gives
   NULL, which makes wtk_mvad_cfg_update fail. */
static wtk_state *first_state(wtk_hmmset *set, const char *name) {
  wtk_hmm *h = name ? wtk_hmmset_find_hmm(set, name, (int)strlen(name)) : NULL;
  return h && h->num_state > 2 ? h->states[2] : NULL;
}

int wtk_mvad_cfg_update(wtk_mvad_cfg *cfg, wtk_source_loader *loader) {
  if (!cfg->hmmlist_fn || !cfg->hmm_fn || cfg->win < 0) return -1;
  /* Order matters: the set is built on the label table, and the states are looked up last because
     they come out of the loaded set. A failure at any step undoes the whole chain. */
  if (!(cfg->label = wtk_label_new(64)) || !(cfg->set = wtk_hmmset_new(cfg->label)) ||
      wtk_source_loader_load(loader, cfg->set, wtk_hmmset_load_list, cfg->hmmlist_fn) != 0 ||
      wtk_source_loader_load(loader, cfg->set, wtk_hmmset_load_model, cfg->hmm_fn) != 0 ||
      !(cfg->nospeech_state = first_state(cfg->set, cfg->nospeech)) ||
      !(cfg->speech_state = first_state(cfg->set, cfg->speech))) {
    wtk_mvad_cfg_clean(cfg);
    return -1;
  }
  return 0;
}

int wtk_mvad_cfg_clean(wtk_mvad_cfg *cfg) {
  /* The set was made on the label table, so it goes first. The state pointers came from the set
     and are just cleared. */
  if (cfg->set) wtk_hmmset_delete(cfg->set);
  if (cfg->label) wtk_label_delete(cfg->label);
  cfg->set = NULL;
  cfg->label = NULL;
  cfg->nospeech_state = cfg->speech_state = NULL;
  return 0;
}

wtk_mvad *wtk_mvad_new(wtk_mvad_cfg *cfg, void *front, wtk_vad_raise_f raise) {
  if (!cfg->set) return NULL;
  wtk_mvad *m = wtk_calloc(1, sizeof(*m));
  if (!m) return NULL;
  m->cfg = cfg;
  m->front = front;
  m->raise = raise;
  /* Room for win votes on each side of the centre: win 4 gives 9 slots. */
  m->ring = wtk_robin_new(2 * cfg->win + 1);
  m->pool = wtk_bit_heap_new(sizeof(wtk_mvad_vote), 4096 / (int)sizeof(wtk_mvad_vote), 4096 / (int)sizeof(wtk_mvad_vote), 1.0f);
  if (!m->ring || !m->pool) {
    wtk_mvad_delete(m);
    return NULL;
  }
  wtk_mvad_reset(m);
  return m;
}

int wtk_mvad_delete(wtk_mvad *m) {
  if (!m) return 0;
  if (m->ring) wtk_robin_delete(m->ring);
  if (m->pool) wtk_bit_heap_delete(m->pool);
  wtk_free(m);
  return 0;
}

void wtk_mvad_set_input(wtk_mvad *m, wtk_queue *features, wtk_queue *frames) {
  m->features = features;
  m->frames = frames;
}

int wtk_mvad_reset(wtk_mvad *m) {
  m->state = 0;
  m->onset_sil = m->onset_speech = m->offset_sil = m->offset_speech = 0;
  /* Vote records are reclaimed with the pool as a whole, and frames still held are not raised. */
  m->onset.n = m->offset.n = 0;
  wtk_robin_reset(m->ring);
  wtk_bit_heap_reset(m->pool);
  return 0;
}

int wtk_mvad_holds(wtk_mvad *m) { return m->ring->used > 0 || m->onset.n > 0 || m->offset.n > 0; }

/* The ring owns one use from the start, and a hold or a direct output takes another; the record
   returns to the pool when the last is dropped. */
static void unuse(wtk_mvad *m, wtk_mvad_vote *v) {
  if (--v->used <= 0) wtk_bit_heap_free(m->pool, v);
}

/* Consumes one use, so a caller that outputs a record straight from decide must add one first. */
static void output(wtk_mvad *m, wtk_mvad_vote *v, int state) {
  v->frame->state = state;
  m->raise(m->front, v->frame);
  unuse(m, v);
}

/* The hold must not be empty. Removing from the front keeps frames in input order. */
static wtk_mvad_vote *hold_pop(wtk_mvad_hold *h) {
  wtk_mvad_vote *v = h->r[0];
  memmove(h->r, h->r + 1, sizeof(h->r[0]) * (size_t)(--h->n));
  return v;
}

static void hold_flush(wtk_mvad *m, wtk_mvad_hold *h, int state) {
  while (h->n > 0) output(m, hold_pop(h), state);
}

/* Holds a record; a full ring outputs its oldest first, as state. */
static void hold(wtk_mvad *m, wtk_mvad_hold *h, int cap, wtk_mvad_vote *v, int state) {
  if (h->n >= cap) output(m, hold_pop(h), state);
  ++v->used;
  h->r[h->n++] = v;
}

/* Gives up the start of a doubtful onset: the leading run of speech votes and the non-speech run
   after it go out as non-speech. It tests the raw votes, not the window's decisions. Raw votes 0 0
   1 1 0 1 leave 0 1 held, and an emptied hold returns to state 0. */
static void trim_onset(wtk_mvad *m) {
  wtk_mvad_hold *h = &m->onset;
  while (h->n > 0 && h->r[0]->vote == 0) {
    output(m, hold_pop(h), 0);
    --m->onset_speech;
  }
  while (h->n > 0 && h->r[0]->vote == 1) {
    output(m, hold_pop(h), 0);
    --m->onset_sil;
  }
  if (h->n == 0) {
    m->state = 0;
    m->onset_sil = m->onset_speech = 0;
  }
}

/* State 0 is non-speech, 1 a possible onset, 2 speech and 3 a possible end. */
static void hang_feed(wtk_mvad *m, wtk_mvad_vote *v, int speech) {
  switch (m->state) {
    case 0:
      if (speech) {
        hold(m, &m->onset, WTK_MVAD_ONSET_SIZE, v, 0);
        /* Nine speech decisions in a row are needed here; a shorter burst is flushed as non-speech
           by the next non-speech decision. */
        if (m->onset.n >= WTK_MVAD_ENTER_ONSET) {
          m->state = 1;
          m->onset_sil = 0;
          m->onset_speech = m->onset.n;
        }
      } else {
        hold_flush(m, &m->onset, 0);
        ++v->used;
        output(m, v, 0);
      }
      break;
    case 1:
      hold(m, &m->onset, WTK_MVAD_ONSET_SIZE, v, 0);
      if (speech) {
        if (++m->onset_speech >= WTK_MVAD_ONSET_CONFIRM) {
          hold_flush(m, &m->onset, 1);
          m->state = 2;
        }
      } else if (++m->onset_sil >= WTK_MVAD_ONSET_SIZE - WTK_MVAD_ONSET_CONFIRM) {
        /* The limit is 10 - 10 = 0, so the first non-speech decision in this state already trims. */
        trim_onset(m);
      }
      break;
    case 2:
      if (speech) {
        hold_flush(m, &m->offset, 1);
        ++v->used;
        output(m, v, 1);
      } else {
        hold(m, &m->offset, WTK_MVAD_OFFSET_SIZE, v, 1);
        /* The 14th non-speech decision in a row moves to state 3 and the 15th confirms the end, so
           a pause of 14 still comes out as speech. */
        if (m->offset.n >= WTK_MVAD_ENTER_OFFSET) {
          m->state = 3;
          m->offset_sil = m->offset.n;
          m->offset_speech = 0;
        }
      }
      break;
    default:
      if (speech) {
        /* Back to speech: the held records and this one are speech. */
        hold_flush(m, &m->offset, 1);
        ++v->used;
        output(m, v, 1);
        m->state = 2;
      } else {
        hold(m, &m->offset, WTK_MVAD_OFFSET_SIZE, v, 0);
        if (++m->offset_sil >= WTK_MVAD_OFFSET_CONFIRM) {
          hold_flush(m, &m->offset, 0);
          m->state = 0;
        }
      }
      break;
  }
}

static void hang_end(wtk_mvad *m) {
  /* An unconfirmed onset ends as non-speech and an unconfirmed end as speech. */
  hold_flush(m, &m->onset, 0);
  hold_flush(m, &m->offset, 1);
}

/* Decides the record at ring position k. */
static void decide(wtk_mvad *m, int k) {
  /* Votes count non-speech, and it needs more than half: 3 of 6 is 0.5 and gives speech. */
  int n = m->ring->used, sum = 0;
  for (int i = 0; i < n; ++i) sum += ((wtk_mvad_vote *)wtk_robin_at(m->ring, i))->vote;
  wtk_mvad_vote *v = wtk_robin_at(m->ring, k);
  v->decided = 1;
  hang_feed(m, v, !((double)sum / n > 0.5));
}

int wtk_mvad_feed(wtk_mvad *m, int end) {
  int win = m->cfg->win;
  while (m->features && m->frames && m->features->length > 0 && m->frames->length > 0) {
    wtk_feature *f = wtk_data_of(wtk_queue_pop(m->features), wtk_feature, q_n);
    wtk_vframe *fr = wtk_data_of(wtk_queue_pop(m->frames), wtk_vframe, q_n);
    float ns = wtk_state_calc_dia(m->cfg->set, m->cfg->nospeech_state, f->out);
    float sp = wtk_state_calc_dia(m->cfg->set, m->cfg->speech_state, f->out);
    wtk_feature_release(f);
    wtk_mvad_vote *v = wtk_bit_heap_malloc(m->pool);
    if (!v) return -1;
    v->frame = fr;
    /* Equal scores vote non-speech. */
    v->vote = ns >= sp;
    v->decided = 0;
    v->used = 1;
    wtk_robin_push(m->ring, v);
    if (m->ring->used > win) {
      /* The decision lags by win records. With win 4 the fifth push decides position 0 from 5
         votes, and the ninth decides position 4 from 9 votes, after which the oldest leaves. */
      decide(m, m->ring->used - 1 - win);
      if (m->ring->used == m->ring->nslot) unuse(m, wtk_robin_pop(m->ring));
    }
  }
  if (!end) return 0;
  /* Every record not yet decided is decided in order, from windows shrinking from the oldest
     side once the centre is win records in (a short input's records too). */
  for (int k = 0; k < m->ring->used;) {
    if (((wtk_mvad_vote *)wtk_robin_at(m->ring, k))->decided) {
      ++k;
      continue;
    }
    /* With win 4 and 8 records left, positions 0 to 3 are decided already. Position 4 is then
       decided four times, from 8, 7, 6 and 5 votes, because each pop moves the next record into
       it. */
    decide(m, k);
    if (k >= win)
      unuse(m, wtk_robin_pop(m->ring));
    else
      ++k;
  }
  wtk_mvad_vote *v;
  while ((v = wtk_robin_pop(m->ring)) != NULL) unuse(m, v);
  hang_end(m);
  return 0;
}
