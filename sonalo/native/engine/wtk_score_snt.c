/*
 * Derives sentence scores from a list of word entries and scores the pauses between sense groups.
 * Both scoring entry points share one pass over the words; the read sentence then adds rhythm, the
 * paragraph sentence its pronunciation. Fluency must be set before either runs, and sense, tone
 * and stress before rhythm is mixed, so the pause pass comes ahead of wtk_score_snt.
 */
#include "wtk_score_snt.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "wtk_post_detail.h"

static const wtk_cfg_key kScoreKeys[] = {
    WTK_CFG_KEY(wtk_score_cfg, gop_thresh, WTK_KEY_FLOAT, "10"),
    WTK_CFG_KEY(wtk_score_cfg, integrity_thresh, WTK_KEY_FLOAT, "40"),
};

WTK_CFG_KEYS_FUNCS(wtk_score_cfg, kScoreKeys)

static int counted_phones(const wtk_gop_wrd *w) {
  int n = 0;
  for (int i = 0; i < w->nphone; ++i)
    if (!(w->phones[i].flags & WTK_GOP_PHN_SKIP)) ++n;
  return n;
}

/* The common steps; p is the phone-weighted pronunciation, the result the weight total. */
static int score_words(const wtk_score_cfg *cfg, wtk_gop_snt *s, float *p) {
  double acc = 0, pron = 0;
  int nacc = 0, read = 0, weight = 0;
  for (int i = 0; i < s->nword; ++i) {
    const wtk_gop_wrd *w = &s->words[i];
    if (!wtk_post_is_word(w, WTK_POST_DP_NORM_DEL)) continue;
    const double v = isfinite(w->score) ? w->score : 0;
    /* Thresholds see the score rounded to two decimals: with a threshold of 10, 10.004 becomes
       10.00 and fails, 10.006 becomes 10.01 and passes. The sums keep the unrounded value. */
    const double r = (double)(long)(v * 100 + 0.5) / 100;
    if (r > cfg->gop_thresh) {
      acc += v;
      ++nacc;
    }
    if (r > cfg->integrity_thresh) ++read;
    const int n = counted_phones(w);
    pron += v * n;
    weight += n;
  }
  s->accuracy = nacc > 0 ? (float)(acc / nacc) : 0;
  /* 7 words read of a count of 9 give 100 * 8 / 10 = 80; nothing read gives 0. */
  s->integrity = read > 0 ? 100.0f * (float)(read + 1) / (float)(s->count + 1) : 0;
  *p = weight > 0 ? (float)(pron / weight) : 0;
  const float wf = 0.2f * *p / 100;
  /* Fluency weighs at most 0.2, less when pronunciation is poor: pronunciation 80 and fluency 50
     give wf 0.16 and 8 + 67.2 = 75.2. */
  s->overall = wf * s->fluency + (1 - wf) * *p;
  return weight;
}

int wtk_score_snt(wtk_score_cfg *cfg, wtk_gop_snt *s) {
  float p;
  score_words(cfg, s, &p);
  s->rhythm = 0.5f * s->sense + 0.25f * s->tone + 0.25f * s->stress;
  return 0;
}

int wtk_score_pred(wtk_score_cfg *cfg, wtk_gop_snt *s) {
  float p;
  const int weight = score_words(cfg, s, &p);
  s->score = p;
  return weight;
}

static int has_sense_mark(wtk_txtparser *ref, int k) {
  const wtk_txtparser_wrd *r = ref && k < wtk_txtparser_nwords(ref) ? wtk_txtparser_word_at(ref, k) : NULL;
  return r && (r->marks & WTK_TXTP_SENSE_END);
}

/* A silence entry after the word with a further spoken entry behind it. */
static int followed_by_pause(const wtk_gop_snt *s, int i) {
  int j = i + 1;
  while (j < s->nword && s->words[j].kind == WTK_GOP_DEL) ++j;
  /* Deleted words were skipped above, so a silence behind them still belongs to this word. Silence
     that ends the sentence is no pause. */
  if (j >= s->nword || !wtk_post_is_sil(&s->words[j])) return 0;
  for (++j; j < s->nword; ++j)
    if (!wtk_post_is_sil(&s->words[j])) return 1;
  return 0;
}

int wtk_sense_process(wtk_gop_snt *s, wtk_txtparser *ref) {
  const int nref = ref ? wtk_txtparser_nwords(ref) : 0;
  int expected = 0, unexpected = 0;
  for (int k = 0; k < nref; ++k) expected += has_sense_mark(ref, k);
  /* k is the reference word index: spoken and deleted words advance it, other entries must not, or
     the marks would shift. */
  for (int i = 0, k = 0; i < s->nword; ++i) {
    wtk_gop_wrd *w = &s->words[i];
    if (wtk_post_is_sil(w) || wtk_post_is_filler(w)) continue;
    if (w->kind == WTK_GOP_DEL) {
      ++k;
      continue;
    }
    if (w->kind != WTK_GOP_NORM) continue;
    const int pause = followed_by_pause(s, i);
    w->realised = (unsigned char)(pause ? w->realised | WTK_TXTP_SENSE_END : w->realised & ~WTK_TXTP_SENSE_END);
    if (pause && !has_sense_mark(ref, k)) ++unexpected;
    ++k;
  }
  const float v = expected > 0 ? (expected - 0.5f * unexpected) * 100 / expected : 0;
  s->sense = v > 0 ? v : 0;
  return 0;
}
