/*
 * Judges the quality of an utterance and reduces it to one tip code. Feeding stores the samples
 * and adds up the energy frames that another component appends to a shared array; the feed with
 * end set then works out signal-to-noise ratio, volume and clipping. The tip is read from those
 * results, so it is meaningful only after that feed. A reset must come before the next utterance,
 * since samples and sums pile up until then.
 */
#include "wtk_code_post.h"

#include <math.h>
#include <string.h>

#include "wtk_vframe.h"

static const wtk_cfg_key kPostKeys[] = {
    WTK_CFG_KEY(wtk_code_post_cfg, data_nslot, WTK_KEY_INT, "4096"),
    WTK_CFG_KEY(wtk_code_post_cfg, volume_thresh, WTK_KEY_FLOAT, "78.0"),
    WTK_CFG_KEY(wtk_code_post_cfg, clip_thresh, WTK_KEY_FLOAT, "0.02"),
    WTK_CFG_KEY(wtk_code_post_cfg, clip_volume_thresh, WTK_KEY_FLOAT, "100.0"),
};
/* These fields sit in the same struct as the ones above but are read from the "clip" subsection,
   hence the separate table. */
static const wtk_cfg_key kClipKeys[] = {
    WTK_CFG_KEY(wtk_code_post_cfg, w1, WTK_KEY_FLOAT, "0.85"),
    WTK_CFG_KEY(wtk_code_post_cfg, w2, WTK_KEY_FLOAT, "0.05"),
    WTK_CFG_KEY(wtk_code_post_cfg, w3, WTK_KEY_FLOAT, "0.9"),
    WTK_CFG_KEY(wtk_code_post_cfg, w4, WTK_KEY_FLOAT, "0.1"),
};
static const wtk_cfg_key kSnrKeys[] = {
    WTK_CFG_KEY(wtk_snr_cfg, snr_thresh, WTK_KEY_FLOAT, "6.5"),
    WTK_CFG_KEY(wtk_snr_cfg, max_snr, WTK_KEY_FLOAT, "40.0"),
    WTK_CFG_KEY(wtk_snr_cfg, max_volume, WTK_KEY_FLOAT, "180.0"),
};
#define N(t) ((int)(sizeof(t) / sizeof((t)[0])))

int wtk_code_post_cfg_init(wtk_code_post_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kPostKeys, N(kPostKeys));
  wtk_cfg_keys_init(cfg, kClipKeys, N(kClipKeys));
  wtk_cfg_keys_init(&cfg->snr, kSnrKeys, N(kSnrKeys));
  return 0;
}

int wtk_code_post_cfg_update_local(wtk_code_post_cfg *cfg, wtk_cfg_section *section) {
  if (!section) return 0;
  wtk_cfg_keys_update(cfg, kPostKeys, N(kPostKeys), section);
  wtk_cfg_keys_update(cfg, kClipKeys, N(kClipKeys), wtk_cfg_section_s(section, "clip"));
  wtk_cfg_keys_update(&cfg->snr, kSnrKeys, N(kSnrKeys), wtk_cfg_section_s(section, "snr"));
  return 0;
}

/* ---- signal-to-noise ratio and volume ---- */

wtk_snr *wtk_snr_new(wtk_snr_cfg *cfg, wtk_dyn_array *frames) {
  wtk_snr *s = wtk_calloc(1, sizeof(*s));
  if (!s) return NULL;
  s->cfg = cfg;
  /* The array is borrowed: it is read on each feed and not freed by the delete. */
  s->frames = frames;
  return s;
}

int wtk_snr_delete(wtk_snr *s) {
  wtk_free(s);
  return 0;
}

void wtk_snr_reset(wtk_snr *s) {
  s->next = 0;
  s->snr = s->volume = 0;
  s->sil_sum = s->speech_sum = 0;
  s->sil_count = s->speech_count = 0;
}

static float clamp(double v, double hi) { return (float)(v < 0 ? 0 : v > hi ? hi : v); }

/* Takes up the frames added since the last call, tracked by next, and finishes the figures when
   end is set. The array may only grow during an utterance, and its frames must stay valid until
   the end, when they are all read again. */
void wtk_snr_feed(wtk_snr *s, int end) {
  int n = s->frames ? s->frames->nslot : 0;
  wtk_vframe **fr = s->frames ? (wtk_vframe **)s->frames->slot : NULL;
  for (; s->next < n; ++s->next) {
    wtk_vframe *f = fr[s->next];
    if (f->state == 1) {
      s->speech_sum += wtk_vframe_sum(f);
      s->speech_count += f->frame_step;
    } else {
      s->sil_sum += wtk_vframe_sum(f);
      s->sil_count += f->frame_step;
    }
  }
  if (!end) return;
  /* From here on the sums hold means per sample, so feeding more frames without a reset would mix
     the two meanings. */
  if (s->speech_count > 0) s->speech_sum /= s->speech_count;
  if (s->sil_count > 0) s->sil_sum /= s->sil_count;
  /* The deviations need the final means, which is why this second pass can't be merged into the
     first. Index 1 is speech, index 0 the rest. */
  double acc[2] = {0, 0};
  int frames[2] = {0, 0};
  for (int i = 0; i < n; ++i) {
    int c = fr[i]->state == 1;
    acc[c] += wtk_vframe_sqdev(fr[i], c ? s->speech_sum : s->sil_sum);
    ++frames[c];
  }
  double S = frames[1] ? acc[1] / frames[1] : 0, N = frames[0] ? acc[0] / frames[0] : 0;
  /* A floor of 1 keeps the logarithms and the division defined for digital silence or a missing
     class. */
  if (S <= 0) S = 1;
  if (N <= 0) N = 1;
  double snr = 0, volume = 0;
  /* With S 1000000 and N 1000 the ratio is 30 dB and the volume about 63 dB. */
  if (frames[1] && frames[0]) {
    snr = 10 * log10(S / N);
    volume = 10 * log10(2 * S);
  } else if (frames[1]) {
    /* Without silence frames there is no measured noise, so a fixed level of 100000 stands in: S
       of 10000000 gives 20 dB. With silence only, the ratio stays 0. */
    snr = 10 * log10(S / 100000);
    volume = 10 * log10(2 * S);
  } else if (frames[0]) {
    volume = 10 * log10(2 * N);
  }
  s->snr = clamp(snr, s->cfg->max_snr);
  s->volume = clamp(volume, s->cfg->max_volume);
}

/* ---- samples, clipping and the code ---- */

wtk_code_post *wtk_code_post_new(wtk_code_post_cfg *cfg, wtk_dyn_array *frames) {
  wtk_code_post *p = wtk_calloc(1, sizeof(*p));
  if (!p) return NULL;
  p->cfg = cfg;
  p->store = wtk_array_list_new(sizeof(short), cfg->data_nslot);
  p->snr = wtk_snr_new(&cfg->snr, frames);
  if (!p->store || !p->snr) {
    wtk_code_post_delete(p);
    return NULL;
  }
  wtk_code_post_reset(p);
  return p;
}

int wtk_code_post_delete(wtk_code_post *p) {
  if (!p) return 0;
  wtk_array_list_delete(p->store);
  wtk_snr_delete(p->snr);
  wtk_free(p);
  return 0;
}

int wtk_code_post_start(wtk_code_post *p) {
  (void)p;
  return 0;
}

void wtk_code_post_reset(wtk_code_post *p) {
  wtk_array_list_reset(p->store);
  wtk_snr_reset(p->snr);
  p->count = 0;
  p->peak = 0;
  p->shape_ratio = 0;
  p->clip_rate = 0;
  p->clip_shape = 0;
}

/* Carries results from one walk over the stored samples to the next; the walk hands over slots in
   runs, so nothing may be kept in the callbacks' locals. */
typedef struct {
  double peak;
  int clipped;
  double a, loud_sum;
  int loud;
  double lo, hi;
  int at_lo, at_hi;
} clip_scan;

/* Widening to int first lets -32768 become 32768, which a short can't hold. */
static int mag(short v) { return v < 0 ? -(int)v : v; }

static void scan_peak(void *data, const void *slots, int n) {
  clip_scan *c = data;
  const short *s = slots;
  for (int i = 0; i < n; ++i) {
    int m = mag(s[i]);
    if (m > c->peak) c->peak = m;
    if (m >= 30000) ++c->clipped;
  }
}

static void scan_loud(void *data, const void *slots, int n) {
  clip_scan *c = data;
  const short *s = slots;
  for (int i = 0; i < n; ++i)
    if (mag(s[i]) >= c->a) {
      c->loud_sum += mag(s[i]);
      ++c->loud;
    }
}

static void scan_levels(void *data, const void *slots, int n) {
  clip_scan *c = data;
  const short *s = slots;
  for (int i = 0; i < n; ++i) {
    if (s[i] >= c->lo) ++c->at_lo;
    if (s[i] >= c->hi) ++c->at_hi;
  }
}

/* Three walks, each needing the result of the one before: the peak sets the loudness limit, the
   mean of the loud samples sets two levels, and the counts at those levels give the ratio. With
   the default weights, a peak of 20000 sets the limit at 17000; a loud mean of 18000 gives levels
   900 and 16200. If 1000 samples reach the lower and 150 the upper, the ratio 0.15 is at least 0.1
   and clip_shape is set. */
static void finish_clip(wtk_code_post *p) {
  clip_scan c;
  memset(&c, 0, sizeof(c));
  int n = p->store->nslot;
  wtk_array_list_walk(p->store, scan_peak, &c);
  p->peak = c.peak;
  p->clip_rate = n > 0 ? (float)c.clipped / (float)n : 0;
  if (n <= 0) return;
  c.a = p->cfg->w1 * c.peak;
  wtk_array_list_walk(p->store, scan_loud, &c);
  double m = c.loud > 0 ? c.loud_sum / c.loud : 0;
  c.lo = p->cfg->w2 * m;
  c.hi = p->cfg->w3 * m;
  wtk_array_list_walk(p->store, scan_levels, &c);
  p->shape_ratio = c.at_lo > 0 ? (float)c.at_hi / (float)c.at_lo : 0;
  p->clip_shape = p->shape_ratio >= p->cfg->w4;
}

int wtk_code_post_feed(wtk_code_post *p, int end, const short *data, int n) {
  if (n > 0) p->count += n;
  wtk_snr_feed(p->snr, end);
  /* The samples must be stored before finish_clip runs, or the last block would be left out of the
     clipping figures. */
  if (n > 0 && wtk_array_list_push(p->store, data, n) != 0) return -1;
  if (end) finish_clip(p);
  return 0;
}

/* The first test that matches wins, so a quiet recording is reported as such even if it is also
   noisy. Limits differ at equality: a volume equal to its threshold is too low, a clip rate equal
   to its threshold counts as clipped, but a ratio equal to snr_thresh passes. */
int wtk_code_post_get_tip(wtk_code_post *p) {
  const wtk_code_post_cfg *cfg = p->cfg;
  if (p->count <= 0) return WTK_TIP_NO_AUDIO;
  if (p->snr->volume <= cfg->volume_thresh) return WTK_TIP_LOW_VOLUME;
  if (p->clip_rate >= cfg->clip_thresh) return WTK_TIP_CLIPPED;
  if (p->snr->snr < cfg->snr.snr_thresh) return WTK_TIP_LOW_SNR;
  if (p->clip_shape && p->snr->volume > cfg->clip_volume_thresh) return WTK_TIP_CLIP_SHAPE;
  return 0;
}
