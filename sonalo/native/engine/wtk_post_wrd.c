/*
 * Scores one aligned word attempt and writes the result as JSON. wrd_process fetches the alignment
 * through the shared param, runs the optional steps on it, passes its score through
 * wtk_post_wrd_reject and only then builds the details, so the JSON shows the lowered score. The
 * switches that wrd_cfg_update_local reads decide what wrd_cfg_update loads and which step objects
 * wrd_new creates, so a config has to go through both before an evaluator is made from it.
 */
#include "wtk_post_wrd.h"

#include <stdio.h>
#include <string.h>

#include "wtk_post_detail.h"
#include "wtk_pps.h"
#include "wtk_score.h"

static const wtk_cfg_key kWrdKeys[] = {
    WTK_CFG_KEY(wtk_post_wrd_cfg, use_stress, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_post_wrd_cfg, use_errdet, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_post_wrd_cfg, use_syllable, WTK_KEY_SWITCH, "0"),
};

#define WRD_NKEYS ((int)(sizeof(kWrdKeys) / sizeof(kWrdKeys[0])))

/* All three step configs are initialised whatever the switches say: the switches may still change
   in wrd_cfg_update_local, and wrd_cfg_clean cleans all three. */
static int wrd_cfg_init(void *c, void *share) {
  wtk_post_wrd_cfg *cfg = c;
  wtk_cfg_keys_init(cfg, kWrdKeys, WRD_NKEYS);
  cfg->share = share;
  wtk_errdet_cfg_init(&cfg->errdet);
  wtk_syllable_cfg_init(&cfg->syllable);
  return wtk_stress_cfg_init(&cfg->stress);
}

static int wrd_cfg_update_local(void *c, wtk_cfg_section *section) {
  wtk_post_wrd_cfg *cfg = c;
  /* The switches are read first, so a section can turn a step on and configure it in the same
     call. A step that is on but has no subsection keeps the settings from its init. */
  wtk_cfg_keys_update(cfg, kWrdKeys, WRD_NKEYS, section);
  wtk_cfg_section *s;
  if (cfg->use_stress && (s = wtk_cfg_section_s(section, "stress"))) wtk_stress_cfg_update_local(&cfg->stress, s);
  if (cfg->use_errdet && (s = wtk_cfg_section_s(section, "errdet"))) wtk_errdet_cfg_update_local(&cfg->errdet, s);
  if (cfg->use_syllable && (s = wtk_cfg_section_s(section, "syllable")))
    wtk_syllable_cfg_update_local(&cfg->syllable, s);
  return 0;
}

/* Loading stops at the first failure and returns its code. Nothing is released here; what was
   loaded before stays until wrd_cfg_clean. */
static int wrd_cfg_update(void *c, wtk_source_loader *loader) {
  wtk_post_wrd_cfg *cfg = c;
  int ret = cfg->use_stress ? wtk_stress_cfg_update(&cfg->stress, loader) : 0;
  if (ret == 0 && cfg->use_errdet) ret = wtk_errdet_cfg_update(&cfg->errdet, loader);
  if (ret == 0 && cfg->use_syllable) ret = wtk_syllable_cfg_update(&cfg->syllable, loader);
  return ret;
}

static int wrd_cfg_clean(void *c) {
  wtk_post_wrd_cfg *cfg = c;
  /* Each clean is safe on a cfg that was not loaded. */
  wtk_stress_cfg_clean(&cfg->stress);
  wtk_syllable_cfg_clean(&cfg->syllable);
  return wtk_errdet_cfg_clean(&cfg->errdet);
}

static int wrd_delete(void *p) {
  wtk_post_wrd *e = p;
  wtk_errdet_delete(e->errdet);
  wtk_stress_delete(e->stress);
  return wtk_post_head_delete(e);
}

/* The evaluator exists whole or not at all: if a switched-on step cannot be created, wrd_delete
   takes the rest down and the result is NULL. Later code tests e->stress and e->errdet rather than
   the switches; the syllable step has no object, so wrd_process tests its switch. */
static void *wrd_new(void *cfg, void *info, wtk_engsnt_param *param) {
  wtk_post_wrd *e = wtk_post_head_new(sizeof(wtk_post_wrd), cfg, info, param);
  if (e && ((e->cfg->use_errdet && !(e->errdet = wtk_errdet_new(&e->cfg->errdet, info))) ||
            (e->cfg->use_stress && !(e->stress = wtk_stress_new(&e->cfg->stress, info))))) {
    wrd_delete(e);
    return NULL;
  }
  return e;
}

static int wrd_reset(void *p) {
  wtk_post_wrd *e = p;
  e->overall = e->pron = 0;
  if (e->stress) wtk_stress_reset(e->stress);
  return 0;
}

/* From 60 up the score passes unchanged; below that it is cut to a third, and to 0 when too many
   phones are invalid. With a score of 45 and 3 phones, 1 invalid phone (0.33) gives 15 and 2
   (0.67) give 0. With 5 phones, 2 invalid ones (0.4) are already enough for 0. */
float wtk_post_wrd_reject(const wtk_gop_snt *s) {
  float S = (float)s->score;
  if (S >= 60) return S;
  float pron = S / 3;
  int kept = 0, counted = 0, unspoken = 0;
  for (int i = 0; i < s->nword; ++i) {
    const wtk_gop_wrd *w = &s->words[i];
    if (!wtk_post_is_word(w, WTK_POST_DP_NORM_DEL)) continue;
    /* One syllable of two or more phones scored above 80 rules out the 0, but not the cut to a
       third. A single-phone syllable does not count for this, however high its score. */
    for (int k = 0; k < w->nsyls; ++k)
      if (w->syls[k].nphone >= 2 && w->syls[k].score > 80) kept = 1;
    for (int k = 0; k < w->nphone; ++k) {
      ++counted;
      if (!w->phones[k].valid) ++unspoken;
    }
  }
  /* Without counted phones there is no share to compute, and the third stands. */
  if (counted > 0 && !kept) {
    const float f = (float)unspoken / (float)counted;
    if ((counted <= 3 && f > 0.5f) || (counted > 3 && f >= 0.4f)) pron = 0;
  }
  return pron;
}

static int add_syllables(cJSON *o, const wtk_engsnt_param *p, const wtk_gop_wrd *w) {
  if (!p->syldet || w->nsyls <= 0) return 0;
  cJSON *a = cJSON_AddArrayToObject(o, "syllable");
  if (!a) return -1;
  for (int k = 0; k < w->nsyls; ++k) {
    cJSON *syl = cJSON_CreateObject();
    if (!syl) return -1;
    /* Attached before it is filled, so on a failure the half-filled object belongs to the tree and
       needs no freeing here. */
    cJSON_AddItemToArray(a, syl);
    if (wtk_post_add_text(syl, "char", w->syls[k].text.data, w->syls[k].text.len) ||
        wtk_post_add_score_int(syl, p, (float)w->syls[k].score))
      return -1;
  }
  return 0;
}

/* The syllables' stress marks of word i, when the stress step gave them. */
static int add_stress(cJSON *o, const wtk_post_wrd *e, int i) {
  /* No array means no "stress" key, which is not an error. An array that could not be attached
     still belongs to this function and is deleted here. */
  cJSON *a = e->stress ? wtk_stress_word_json(e->stress, i) : NULL;
  if (a && !cJSON_AddItemToObject(o, "stress", a)) {
    cJSON_Delete(a);
    return -1;
  }
  return 0;
}

static int add_details(cJSON *keys, const wtk_post_wrd *e, const wtk_gop_snt *s) {
  const wtk_engsnt_param *p = e->param;
  cJSON *details = cJSON_AddArrayToObject(keys, "details");
  if (!details) return -1;
  wtk_txtparser *parser = wtk_post_ref_parser(p);
  /* i runs over the aligned words and k over the ones reported, since the reference has no entry
     for skipped words. If word 0 is skipped, word 1 is paired with reference word 0, while
     add_stress still gets 1. */
  for (int i = 0, k = 0; s && i < s->nword; ++i) {
    const wtk_gop_wrd *w = &s->words[i];
    if (!wtk_post_is_word(w, WTK_POST_DP_NORM_DEL)) continue;
    cJSON *o = cJSON_CreateObject();
    if (!o) return -1;
    cJSON_AddItemToArray(details, o);
    if (wtk_post_add_char(o, p, wtk_post_ref_word(parser, k++), w) || wtk_post_add_score_int(o, p, (float)w->score) ||
        wtk_post_add_dp_type(o, w) || wtk_post_add_times(o, w) || wtk_post_add_fake_pron(o, p, w) ||
        (w->nphone > 0 && wtk_post_add_phones(o, p, w)) || add_syllables(o, p, w) || add_stress(o, e, i))
      return -1;
  }
  return 0;
}

static int wrd_process(void *e) {
  wtk_post_wrd *w = e;
  wtk_engsnt_param *p = w->param;
  wtk_gop_snt *s = wtk_post_align_snt(p);
  w->overall = w->pron = 0;
  if (s && w->stress) wtk_stress_process(w->stress, p->f0, s, wtk_post_ref_parser(p), wtk_post_ref_prons(p));
  /* This step needs both the config switch and the request's syldet, just as the letter-error step
     needs its object and phdet. */
  if (s && w->cfg->use_syllable && p->syldet) {
    const wtk_pps_ref *r = p->reference;
    const int ret = wtk_syllable_process(&w->cfg->syllable, s, r ? r->prons : NULL);
    if (ret != 0) return ret;
  }
  if (s && w->errdet && p->phdet) {
    const int ret = wtk_errdet_process(w->errdet, s);
    if (ret != 0) return ret;
  }
  if (s) {
    const float pron = wtk_post_wrd_reject(s);
    /* wtk_post_wrd_reject reads s->score, which is overwritten here, so it may be applied only
       once per alignment: 45 becomes 15, and a second pass would make it 5. */
    s->score = s->overall = pron;
    w->overall = w->pron = wtk_post_keep(p, pron);
  }
  cJSON *keys = cJSON_CreateObject();
  /* The chain stops at the first failure. Without an alignment the result is still written, with
     both scores 0 and an empty "details" array. */
  const int ret = !keys || wtk_post_add_number(keys, "forceout", s ? s->forced_out : 4) ||
                  wtk_post_add_number(keys, "rank", p->rank) || wtk_post_add_number(keys, "precision", p->precision) ||
                  wtk_post_add_kept(keys, "pron", p, w->pron) || wtk_post_add_kept(keys, "overall", p, w->overall) ||
                  add_details(keys, w, s);
  return wtk_post_finish(p, keys, ret ? -1 : 0);
}

const wtk_post_cfg_ops wtk_post_wrd_cfg_ops = {
    sizeof(wtk_post_wrd_cfg), wrd_cfg_init, wrd_cfg_clean, wrd_cfg_update_local, wrd_cfg_update,
};
const wtk_post_ops wtk_post_wrd_ops = {
    wrd_new, wrd_delete, wrd_reset, wtk_post_nop, wtk_post_feed_nop, wrd_process,
};
