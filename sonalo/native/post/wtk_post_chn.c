/*
 * Turns an aligned sentence into scores and a JSON report for three kinds of Chinese evaluation
 * that share one configuration record and one evaluator struct. The configuration stores its kind
 * at init, and the update functions branch on it. An evaluator is created with an optional tone
 * scorer; a non-null e->tone is what later code takes as tone scoring being on. Processing fetches
 * the alignment, mixes the mean tone score T into the pronunciation score P, stores the results in
 * the evaluator and then builds the keys from them. Reset has to run between utterances, because
 * the scores stay as they were when no alignment comes back.
 */
#include "wtk_post_chn.h"

#include <string.h>

#include "wtk_post_detail.h"
#include "wtk_pps.h"
#include "wtk_prongen.h"
#include "wtk_score.h"

/* ---- cfg ---- */

static const wtk_cfg_key kUseTone[] = {
    WTK_CFG_KEY(wtk_post_chn_cfg, use_chntone, WTK_KEY_SWITCH, "1"),
};
/* Works on true arrays only; for a pointer the division would not give the element count. */
#define NKEYS(k) ((int)(sizeof(k) / sizeof(k[0])))

/* Sets up every part whatever the kind, so that chn_cfg_clean can run without looking at kind or
   use_chntone. */
static int chn_cfg_init(wtk_post_chn_cfg *c, int kind) {
  c->kind = kind;
  wtk_cfg_keys_init(c, kUseTone, NKEYS(kUseTone));
  wtk_fluency_cfg_init(&c->fluency);
  wtk_score_cfg_init(&c->score);
  wtk_post_pcha_cfg_init(&c->pcha);
  return wtk_chntone_cfg_init(&c->chntone);
}

/* The init slot of the ops table carries no kind, so each kind has a wrapper that supplies it. */
static int wrd_cfg_init(void *c, void *share) {
  (void)share;
  return chn_cfg_init(c, WTK_POST_CHN_WRD);
}
static int snt_cfg_init(void *c, void *share) {
  (void)share;
  return chn_cfg_init(c, WTK_POST_CHN_SNT);
}
static int pcha_cfg_init(void *c, void *share) {
  (void)share;
  return chn_cfg_init(c, WTK_POST_CHN_PCHA);
}

static int chn_cfg_clean(void *p) {
  wtk_post_chn_cfg *c = p;
  wtk_fluency_cfg_clean(&c->fluency);
  return wtk_chntone_cfg_clean(&c->chntone);
}

/* A null section succeeds and leaves the defaults from init. Where the tone switch is read depends
   on the kind: a sentence section with score={use_chntone=0;} turns tone off, while the other
   kinds read the key at their own top level. */
static int chn_cfg_update_local(void *p, wtk_cfg_section *section) {
  wtk_post_chn_cfg *c = p;
  if (!section) return 0;
  wtk_cfg_section *s;
  switch (c->kind) {
    case WTK_POST_CHN_SNT:
      /* The fluency section is optional; -1 comes back only when it is present and its update
         fails. */
      if ((s = wtk_cfg_section_s(section, "fluency")) && wtk_fluency_cfg_update_local(&c->fluency, s) != 0) return -1;
      /* "use_chntone" lives in the score section; without one it stays on. */
      if ((s = wtk_cfg_section_s(section, "score"))) {
        wtk_score_cfg_update_local(&c->score, s);
        wtk_cfg_keys_update(c, kUseTone, NKEYS(kUseTone), s);
      }
      break;
    case WTK_POST_CHN_PCHA:
      wtk_post_pcha_cfg_update_local(&c->pcha, section);
      wtk_cfg_keys_update(c, kUseTone, NKEYS(kUseTone), section);
      break;
    default:
      wtk_cfg_keys_update(c, kUseTone, NKEYS(kUseTone), section);
  }
  /* Has to follow the switch statement, which may just have changed use_chntone. The "chntone"
     section sits directly under the given section for every kind. */
  if (c->use_chntone && wtk_chntone_cfg_update_local(&c->chntone, wtk_cfg_section_s(section, "chntone")) != 0) return -1;
  return 0;
}

/* Loads only what the kind and the switch call for: a word configuration with use_chntone 0 loads
   nothing and returns 0. */
static int chn_cfg_update(void *p, wtk_source_loader *loader) {
  wtk_post_chn_cfg *c = p;
  if (c->kind == WTK_POST_CHN_SNT && wtk_fluency_cfg_update(&c->fluency, loader) != 0) return -1;
  return c->use_chntone ? wtk_chntone_cfg_update2(&c->chntone, loader) : 0;
}

/* The three tables differ only in their init function; the kind it stores steers the shared update
   functions. */
const wtk_post_cfg_ops wtk_post_chnwrd_cfg_ops = {sizeof(wtk_post_chn_cfg), wrd_cfg_init, chn_cfg_clean,
                                                  chn_cfg_update_local, chn_cfg_update};
const wtk_post_cfg_ops wtk_post_chnsnt_cfg_ops = {sizeof(wtk_post_chn_cfg), snt_cfg_init, chn_cfg_clean,
                                                  chn_cfg_update_local, chn_cfg_update};
const wtk_post_cfg_ops wtk_post_chnpcha_cfg_ops = {sizeof(wtk_post_chn_cfg), pcha_cfg_init, chn_cfg_clean,
                                                   chn_cfg_update_local, chn_cfg_update};

/* ---- evaluator frame ---- */

static void *chn_new(void *cfg, void *info, wtk_engsnt_param *param) {
  wtk_post_chn_cfg *c = cfg;
  wtk_post_chn *e = wtk_post_head_new(sizeof(*e), cfg, info, param);
  if (!e) return NULL;
  e->pcha.cfg = &c->pcha;
  e->pcha.info = info;
  e->pcha.param = param;
  /* Without the switch e->tone is not assigned here, so it has to be null from wtk_post_head_new.
     If the scorer can't be made, the half-built evaluator is released and the caller gets NULL. */
  if (c->use_chntone && !(e->tone = wtk_chntone_new(&c->chntone, info, param->f0, wtk_post_ref_parser(param)))) {
    wtk_post_head_delete(e);
    return NULL;
  }
  return e;
}

static int chn_delete(void *p) {
  wtk_post_chn *e = p;
  /* Goes before the head is deleted, since e must not be read after that. */
  wtk_chntone_delete(e->tone);
  return wtk_post_head_delete(e);
}

static int chn_reset(void *p) {
  wtk_post_chn *e = p;
  if (e->tone) wtk_chntone_reset(e->tone);
  /* The process functions write these only when there is an alignment, yet the sentence and word
     reports print them regardless. Without this, an utterance with no alignment would repeat the
     previous scores. */
  e->overall = e->pron = e->accuracy = e->integrity = e->fluency = e->tone_score = 0;
  e->pcha.index = 0;
  e->pcha.chosen = NULL;
  return 0;
}

/* The tone's weight is P / 300, so it grows with P up to one third at 100. P = 90 and T = 60 give
   90 * 0.7 + 60 * 0.3 = 81; T equal to P leaves P unchanged. */
float wtk_post_chn_pron(float P, float T) { return P * (1 - P / 300) + T * P / 300; }

/* Tone scores of sentence s against reference ref; the mean, 0 without the scorer. */
static float tone_mean(wtk_post_chn *e, wtk_gop_snt *s, wtk_txtparser *ref) {
  /* Callers test e->tone again before mixing, so this 0 does not count as a bad tone. */
  if (!e->tone) return 0;
  const wtk_pps_ref *r = e->param->reference;
  /* Pitch and reference are set afresh for this utterance before processing; ref may be a
     candidate's own text instead of the parameter's. */
  wtk_chntone_set_f0(e->tone, e->param->f0);
  wtk_chntone_set_ref(e->tone, ref);
  wtk_chntone_process(e->tone, s, r ? r->prons : NULL);
  return wtk_chntone_mean(e->tone);
}

/* ---- details ---- */

static int add_chn_char(cJSON *d, const wtk_engsnt_param *p, const wtk_gop_wrd *w, const wtk_string *text) {
  const wtk_txtparser_wrd *ref = w->ref;
  /* With symbols requested and a reference word at hand, the text is wrapped in that word's marks:
     "(", "ni" and ")" become "(ni)". */
  if (!p->symbol || !ref) return wtk_post_add_text(d, "chn_char", text->data, text->len);
  wtk_strbuf *b = wtk_strbuf_new(64, 1);
  if (!b) return -1;
  wtk_strbuf_push(b, ref->lsym.data, ref->lsym.len);
  wtk_strbuf_push(b, text->data, text->len);
  wtk_strbuf_push(b, ref->rsym.data, ref->rsym.len);
  /* The result is held so that the buffer is freed on success and failure alike. */
  const int ret = wtk_post_add_text(d, "chn_char", b->data, b->pos);
  wtk_strbuf_delete(b);
  return ret;
}

/* The index i counts reported words, not entries of s->words, and selects the tone result. */
static int add_detail(cJSON *details, wtk_post_chn *e, const wtk_gop_wrd *w, int i) {
  const wtk_engsnt_param *p = e->param;
  const wtk_pps_ref *r = p->reference;
  wtk_str_hash *prons = r ? r->prons : NULL;
  cJSON *d = cJSON_CreateObject();
  if (!d) return -1;
  /* The array owns d from here on, so the early returns below have nothing to free. */
  cJSON_AddItemToArray(details, d);
  const wtk_string *display[1];
  const int n = wtk_chntone_match_prons(prons, w, display, 1);
  /* A candidate's words are numbered on its path. */
  const wtk_string text = e->cfg->kind == WTK_POST_CHN_PCHA ? wtk_gop_base_name(&w->name) : w->name;
  if (add_chn_char(d, p, w, &text) || wtk_post_add_text(d, "char", n ? display[0]->data : "", n ? display[0]->len : 0))
    return -1;
  const wtk_prongen_entry *entry = prons ? wtk_str_hash_find(prons, text.data, text.len) : NULL;
  /* The key appears when the character has no dictionary entry or a generated one, and is left out
     otherwise. */
  if ((!entry || entry->generated) && wtk_post_add_number(d, "fake_pron", 1)) return -1;
  float s = (float)w->score;
  /* The tone scorer takes the raw score and returns the one to report in its place. */
  if (e->tone) s = wtk_chntone_add_json(e->tone, d, i, s, p->rank, p->precision, p->rateScale);
  const int snt = e->cfg->kind == WTK_POST_CHN_SNT;
  if ((snt ? wtk_post_add_reported(d, "score", p, s) : wtk_post_add_score_int(d, p, s)) || wtk_post_add_times(d, w))
    return -1;
  if (snt && wtk_post_add_reported(d, "fluency", p, w->fly)) return -1;
  const int phones = snt ? p->outputPhones : 1;
  return phones && w->nphone > 0 ? wtk_post_add_phones(d, p, w) : 0;
}

static int add_details(cJSON *o, wtk_post_chn *e, const wtk_gop_snt *s) {
  cJSON *details = cJSON_AddArrayToObject(o, "details");
  if (!details) return -1;
  /* A null s still leaves an empty "details" array. If words 0 and 2 of four are skipped, words 1
     and 3 are reported as 0 and 1. */
  for (int i = 0, k = 0; s && i < s->nword; ++i) {
    const wtk_gop_wrd *w = &s->words[i];
    if (!wtk_post_is_word(w, WTK_POST_DP_NORM_DEL)) continue;
    if (add_detail(details, e, w, k++)) return -1;
  }
  return 0;
}

/* ---- sentences and passages ---- */

static int snt_keys(wtk_post_chn *e, const wtk_gop_snt *s, cJSON *o) {
  const wtk_engsnt_param *p = e->param;
  /* The || chain stops at the first failed add. With no alignment "forceout" is 4 and "phn" is 0. */
  if (wtk_post_add_number(o, "forceout", s ? s->forced_out : 4) || wtk_post_add_number(o, "rank", p->rank) ||
      wtk_post_add_number(o, "precision", p->precision) || wtk_post_add_kept(o, "pron", p, e->pron) ||
      wtk_post_add_kept(o, "overall", p, e->overall) || wtk_post_add_kept(o, "accuracy", p, e->accuracy) ||
      wtk_post_add_kept(o, "integrity", p, e->integrity) || wtk_post_add_kept(o, "tone", p, e->tone_score) ||
      wtk_post_add_reported(o, "phn", p, s ? (float)s->score : 0) || wtk_post_add_fluency(o, p, s))
    return -1;
  return add_details(o, e, s);
}

static int snt_process(void *p) {
  wtk_post_chn *e = p;
  wtk_post_chn_cfg *cfg = e->cfg;
  wtk_gop_snt *s = wtk_post_align_snt(e->param);
  if (s) {
    /* A failure here or in the scoring step returns before any JSON is built. */
    int ret = wtk_fluency_process(&cfg->fluency, s);
    if (ret != 0) return ret;
    const float T = tone_mean(e, s, wtk_post_ref_parser(e->param));
    if ((ret = wtk_score_snt(&cfg->score, s)) != 0) return ret;
    const float P = (float)s->score;
    float overall = s->overall, pron = P;
    if (e->tone) {
      pron = wtk_post_chn_pron(P, T);
      /* Fluency weighs at most a tenth, less for poor pronunciation: pron 80 gives w = 0.08, so
         with fluency 50 the overall is 4 + 73.6 = 77.6. Without tone the scorer's own overall
         stands. */
      const float w = 0.1f * pron / 100;
      overall = w * s->fluency + pron * (1 - w);
    }
    e->overall = wtk_post_keep(e->param, overall);
    e->pron = e->accuracy = wtk_post_keep(e->param, pron);
    e->integrity = wtk_post_keep(e->param, s->integrity);
    e->fluency = wtk_post_keep(e->param, s->fluency);
    e->tone_score = wtk_post_keep(e->param, T);
  }
  cJSON *keys = cJSON_CreateObject();
  /* wtk_post_finish is called even when filling the keys failed, and receives that status. */
  return keys ? wtk_post_finish(e->param, keys, snt_keys(e, s, keys)) : -1;
}

/* ---- characters and words ---- */

static int wrd_keys(wtk_post_chn *e, const wtk_gop_snt *s, cJSON *o) {
  const wtk_engsnt_param *p = e->param;
  if (wtk_post_add_number(o, "forceout", s ? s->forced_out : 4) || wtk_post_add_number(o, "rank", p->rank) ||
      wtk_post_add_number(o, "precision", p->precision) || wtk_post_add_kept(o, "pron", p, e->pron) ||
      wtk_post_add_kept(o, "tone", p, e->tone_score) || wtk_post_add_reported(o, "phn", p, s ? (float)s->score : 0) ||
      wtk_post_add_kept(o, "overall", p, e->overall))
    return -1;
  return add_details(o, e, s);
}

static int wrd_process(void *p) {
  wtk_post_chn *e = p;
  wtk_gop_snt *s = wtk_post_align_snt(e->param);
  if (s) {
    const float T = tone_mean(e, s, wtk_post_ref_parser(e->param));
    const float P = (float)s->score;
    /* With tone off P is kept as it is; mixing it with T = 0 would pull 90 down to 63. */
    e->overall = e->pron = wtk_post_keep(e->param, e->tone ? wtk_post_chn_pron(P, T) : P);
    e->tone_score = wtk_post_keep(e->param, T);
  }
  cJSON *keys = cJSON_CreateObject();
  return keys ? wtk_post_finish(e->param, keys, wrd_keys(e, s, keys)) : -1;
}

/* ---- candidate answers ---- */

static int pcha_process(void *p) {
  wtk_post_chn *e = p;
  const wtk_engsnt_param *par = e->param;
  int n = 0;
  wtk_gop_snt **alts = wtk_post_align_list(par, &n);
  /* The index is 1-based; 0 stands for no candidate chosen. */
  const int index = alts ? wtk_post_pcha_choose(&e->pcha, alts, n) : 0;
  wtk_gop_snt *s = index ? e->pcha.chosen : NULL;
  float P = 0, T = 0;
  if (s) {
    const wtk_pps_ref *r = par->reference;
    /* Slots count from 0, hence index - 1. The text stays null when there is no reference list or
       the index lies beyond it. */
    wtk_txtparser *text = r && r->lm && index <= r->lm->nslot ? ((wtk_txtparser **)r->lm->slot)[index - 1] : NULL;
    P = (float)s->score;
    /* The candidate's overall is the decoder's sentence score, which is also its pronunciation. */
    const float O = P;
    float overall = O;
    if (e->tone) {
      T = tone_mean(e, s, text);
      /* The same mix as wtk_post_chn_pron, as O equals P: P = 60 and T = 90 give 18 + 48 = 66. */
      overall = T * O / 300 + P * (1 - P / 300);
    }
    e->overall = wtk_post_keep(par, overall);
    e->tone_score = T;
  }
  cJSON *keys = cJSON_CreateObject();
  if (!keys) return -1;
  /* The chain yields 0 or 1, which the return turns into 0 or -1. With no candidate the scores are
     plain zeros and "details" is left out altogether. */
  int ret = wtk_post_add_number(keys, "rank", par->rank) || wtk_post_add_number(keys, "precision", par->precision) ||
            (s ? wtk_post_add_kept(keys, "overall", par, e->overall) : wtk_post_add_number(keys, "overall", 0)) ||
            (s ? wtk_post_add_kept(keys, "phn", par, P) : wtk_post_add_number(keys, "phn", 0)) ||
            (s ? wtk_post_add_kept(keys, "tone", par, T) : wtk_post_add_number(keys, "tone", 0)) ||
            wtk_post_add_number(keys, "index", index) || (s && add_details(keys, e, s));
  return wtk_post_finish(par, keys, ret ? -1 : 0);
}

/* The slots between reset and process do nothing, since the work is done in one go from the
   finished alignment. */
const wtk_post_ops wtk_post_chnwrd_ops = {chn_new, chn_delete, chn_reset, wtk_post_nop, wtk_post_feed_nop, wrd_process};
const wtk_post_ops wtk_post_chnsnt_ops = {chn_new, chn_delete, chn_reset, wtk_post_nop, wtk_post_feed_nop, snt_process};
const wtk_post_ops wtk_post_chnpcha_ops = {chn_new, chn_delete, chn_reset, wtk_post_nop, wtk_post_feed_nop,
                                           pcha_process};
