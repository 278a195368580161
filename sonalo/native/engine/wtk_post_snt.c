/*
 * Scores a read sentence or a read paragraph and writes the totals with word details. Both
 * evaluators share one record type, with the same delete and reset, and the sentence cfg embeds
 * the paragraph cfg as its read member. The sentence evaluator runs its optional analyses on the
 * aligned sentence, scores it, keeps the five totals and writes words and phone statistics. The
 * paragraph evaluator scores sentence by sentence and forms weighted means. In both, the keys
 * reach the engine's result through wtk_post_finish, after everything before has succeeded.
 */
#include "wtk_post_snt.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wtk_post_detail.h"
#include "wtk_score.h"

/* cfg */

static int pred_cfg_init(void *c, void *share) {
  wtk_post_pred_cfg *cfg = c;
  wtk_fluency_cfg_init(&cfg->fluency);
  wtk_score_cfg_init(&cfg->score);
  cfg->share = share;
  return 0;
}

static int pred_cfg_clean(void *c) {
  wtk_post_pred_cfg *cfg = c;
  return wtk_fluency_cfg_clean(&cfg->fluency);
}

static int pred_cfg_update_local(void *c, wtk_cfg_section *section) {
  wtk_post_pred_cfg *cfg = c;
  wtk_cfg_section *s;
  /* A section that is not there leaves the values set by the init in place. */
  if ((s = wtk_cfg_section_s(section, "fluency"))) wtk_fluency_cfg_update_local(&cfg->fluency, s);
  if ((s = wtk_cfg_section_s(section, "score"))) wtk_score_cfg_update_local(&cfg->score, s);
  return 0;
}

static int pred_cfg_update(void *c, wtk_source_loader *loader) {
  wtk_post_pred_cfg *cfg = c;
  return wtk_fluency_cfg_update(&cfg->fluency, loader);
}

static const wtk_cfg_key kSntKeys[] = {
    WTK_CFG_KEY(wtk_post_snt_cfg, use_stress, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_post_snt_cfg, use_sense, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_post_snt_cfg, use_liaison, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_post_snt_cfg, use_errdet, WTK_KEY_SWITCH, "0"),
};
#define SNT_NKEYS ((int)(sizeof(kSntKeys) / sizeof(kSntKeys[0])))

static int snt_cfg_init(void *c, void *share) {
  wtk_post_snt_cfg *cfg = c;
  pred_cfg_init(&cfg->read, share);
  wtk_stress_cfg_init(&cfg->stress);
  wtk_errdet_cfg_init(&cfg->errdet);
  wtk_cfg_keys_init(cfg, kSntKeys, SNT_NKEYS);
  return wtk_liaison_cfg_init(&cfg->liaison);
}

static int snt_cfg_clean(void *c) {
  wtk_post_snt_cfg *cfg = c;
  /* Each clean is safe on a cfg that was not loaded; liaison's init already allocates. */
  wtk_stress_cfg_clean(&cfg->stress);
  wtk_liaison_cfg_clean(&cfg->liaison);
  wtk_errdet_cfg_clean(&cfg->errdet);
  return pred_cfg_clean(&cfg->read);
}

static int snt_cfg_update_local(void *c, wtk_cfg_section *section) {
  wtk_post_snt_cfg *cfg = c;
  /* The switches have to be read first, since they decide below whether the stress, liaison and
     errdet sections are looked at. */
  wtk_cfg_keys_update(cfg, kSntKeys, SNT_NKEYS, section);
  pred_cfg_update_local(&cfg->read, section);
  wtk_cfg_section *s;
  if (cfg->use_stress && (s = wtk_cfg_section_s(section, "stress"))) wtk_stress_cfg_update_local(&cfg->stress, s);
  if (cfg->use_liaison && (s = wtk_cfg_section_s(section, "liaison"))) wtk_liaison_cfg_update_local(&cfg->liaison, s);
  if (cfg->use_errdet && (s = wtk_cfg_section_s(section, "errdet"))) wtk_errdet_cfg_update_local(&cfg->errdet, s);
  return 0;
}

static int snt_cfg_update(void *c, wtk_source_loader *loader) {
  wtk_post_snt_cfg *cfg = c;
  /* Resources are loaded for the enabled analyses alone, and the first failure ends the chain and
     is returned. */
  int ret = pred_cfg_update(&cfg->read, loader);
  if (ret == 0 && cfg->use_stress) {
    ret = wtk_stress_cfg_update(&cfg->stress, loader);
  }
  if (ret == 0 && cfg->use_liaison) ret = wtk_liaison_cfg_update(&cfg->liaison, loader);
  if (ret == 0 && cfg->use_errdet) ret = wtk_errdet_cfg_update(&cfg->errdet, loader);
  return ret;
}

const wtk_post_cfg_ops wtk_post_pred_cfg_ops = {sizeof(wtk_post_pred_cfg), pred_cfg_init, pred_cfg_clean,
                                                pred_cfg_update_local, pred_cfg_update};
const wtk_post_cfg_ops wtk_post_snt_cfg_ops = {sizeof(wtk_post_snt_cfg), snt_cfg_init, snt_cfg_clean,
                                               snt_cfg_update_local, snt_cfg_update};

/* evaluator frame */

static int eval_delete(void *p) {
  wtk_post_snt *e = p;
  wtk_errdet_delete(e->errdet);
  wtk_stress_delete(e->stress);
  return wtk_post_head_delete(e);
}

static void *snt_new(void *cfg, void *info, wtk_engsnt_param *param) {
  wtk_post_snt *e = wtk_post_head_new(sizeof(*e), cfg, info, param);
  if (!e) return NULL;
  e->snt = cfg;
  e->read = &e->snt->read;
  /* A part is created only when its switch is on, and a failure of either drops the whole record.
     eval_delete is then called with one or both parts missing, so members not yet set must be NULL
     when they come from wtk_post_head_new. */
  if ((e->snt->use_errdet && !(e->errdet = wtk_errdet_new(&e->snt->errdet, info))) ||
      (e->snt->use_stress && !(e->stress = wtk_stress_new(&e->snt->stress, info)))) {
    eval_delete(e);
    return NULL;
  }
  return e;
}

static void *pred_new(void *cfg, void *info, wtk_engsnt_param *param) {
  wtk_post_snt *e = wtk_post_head_new(sizeof(*e), cfg, info, param);
  /* Here cfg is the paragraph record itself, not a sentence cfg, so e->snt is left alone and the
     paragraph code has to go through e->read. */
  if (e) e->read = cfg;
  return e;
}

static int eval_reset(void *p) {
  wtk_post_snt *e = p;
  /* snt_process writes these values even when there is no aligned sentence, so without a reset the
     previous utterance's scores would be reported. */
  e->overall = e->pron = e->fluency = e->accuracy = e->integrity = 0;
  if (e->stress) wtk_stress_reset(e->stress);
  return 0;
}

/* sentence */

static int flag(int on) { return on ? 1 : 0; }

static int add_word_detail(cJSON *details, const wtk_post_snt *e, const wtk_txtparser_wrd *written, const wtk_gop_wrd *w) {
  const wtk_engsnt_param *p = e->param;
  cJSON *d = cJSON_CreateObject();
  if (!d) return -1;
  /* The object belongs to details from here on, so the error returns below need no cleanup of
     their own. */
  cJSON_AddItemToArray(details, d);
  /* The marks come from the written reference word if there is one, else from the word's own
     reference. The "ref" fields thus tell what the text asks for, the "score" fields what the
     speaker realised; the text for "char" uses the written word alone. */
  const wtk_txtparser_wrd *ref = written ? written : w->ref;
  const unsigned char marks = ref ? ref->marks : 0;
  if (wtk_post_add_char(d, p, written, w) || wtk_post_add_score_int(d, p, (float)w->score) ||
      wtk_post_add_dp_type(d, w) || wtk_post_add_is_pause(d, w) || wtk_post_add_times(d, w) ||
      wtk_post_add_reported(d, "fluency", p, w->fly) || wtk_post_add_fake_pron(d, p, w) ||
      wtk_post_add_number(d, "stressref", flag(marks & WTK_TXTP_STRESS)) ||
      wtk_post_add_number(d, "stressscore", flag(w->realised & WTK_TXTP_STRESS)) ||
      wtk_post_add_number(d, "toneref", flag(marks & WTK_TXTP_TONE)) ||
      wtk_post_add_number(d, "tonescore", flag(w->realised & WTK_TXTP_TONE)) ||
      wtk_post_add_number(d, "senseref", flag(marks & WTK_TXTP_SENSE_END)) ||
      wtk_post_add_number(d, "sensescore", flag(w->realised & WTK_TXTP_SENSE_END)) ||
      wtk_post_add_number(d, "liaisonref", ref ? ref->liaison : 0) ||
      wtk_post_add_number(d, "liaisonscore", flag(w->liaison)))
    return -1;
  return p->outputPhones && w->nphone > 0 ? wtk_post_add_phones(d, p, w) : 0;
}

/* Running total of one phone name over the sentence; name shares its text with the aligned phone
   and is not freed. */
typedef struct {
  wtk_string name;
  int count;
  double sum;
} phone_stat;

/* Averages the scores of equal phones over all words, in the order in which the names first
   appear. A phone heard twice with 80 and 60 is listed with count 2 and a score reported from 140
   / 2 = 70. */
static int add_statics(cJSON *o, const wtk_engsnt_param *param, const wtk_gop_snt *s) {
  cJSON *a = cJSON_AddArrayToObject(o, "statics");
  if (!a) return -1;
  phone_stat *st = NULL;
  int n = 0, cap = 0, ret = 0;
  for (int i = 0; s && i < s->nword && ret == 0; ++i) {
    const wtk_gop_wrd *w = &s->words[i];
    if (!wtk_post_is_word(w, WTK_POST_DP_ANY)) continue;
    for (int j = 0; j < w->nphone; ++j) {
      const wtk_gop_phn *ph = &w->phones[j];
      if (ph->flags & WTK_GOP_PHN_SKIP) continue;
      /* A linear search is used; the comparison returns 0 for equal names, hence the test against
         0 to go on. k equal to n means a new name. */
      int k = 0;
      while (k < n && wtk_string_equal(&st[k].name, &ph->name) != 0) ++k;
      if (k == n) {
        if (n == cap) {
          /* The result goes to a second pointer, so that on failure the old block is still known
             and gets freed at the end. The capacity goes 32, 64, 128 and so on; the break leaves
             the phone loop, and ret then ends the word loop. */
          phone_stat *m = realloc(st, sizeof(*st) * (size_t)(cap = cap ? 2 * cap : 32));
          if (!m) {
            ret = -1;
            break;
          }
          st = m;
        }
        st[n++] = (phone_stat){ph->name, 0, 0};
      }
      /* A new entry is counted right here as well, so no count is 0 when the mean is divided by
         it. */
      ++st[k].count;
      st[k].sum += ph->gop_score;
    }
  }
  for (int k = 0; k < n && ret == 0; ++k) {
    cJSON *x = cJSON_CreateObject();
    if (!x) {
      ret = -1;
      break;
    }
    cJSON_AddItemToArray(a, x);
    if (wtk_post_add_text(x, "char", st[k].name.data, st[k].name.len) ||
        wtk_post_add_number(x, "count", st[k].count) ||
        wtk_post_add_score_int(x, param, (float)(st[k].sum / st[k].count)))
      ret = -1;
  }
  free(st);
  return ret;
}

/* Also works without a sentence: forceout is then 4, the fields read from the sentence are 0, and
   details and statics stay empty arrays. */
static int snt_keys(wtk_post_snt *e, const wtk_gop_snt *s, cJSON *o) {
  const wtk_engsnt_param *p = e->param;
  if (wtk_post_add_number(o, "forceout", s ? s->forced_out : 4) || wtk_post_add_number(o, "rank", p->rank) ||
      wtk_post_add_number(o, "precision", p->precision) || wtk_post_add_kept(o, "pron", p, e->pron) ||
      wtk_post_add_kept(o, "overall", p, e->overall) || wtk_post_add_kept(o, "accuracy", p, e->accuracy) ||
      wtk_post_add_kept(o, "integrity", p, e->integrity) || wtk_post_add_fluency(o, p, s))
    return -1;
  cJSON *r = cJSON_AddObjectToObject(o, "rhythm");
  if (!r || wtk_post_add_reported(r, "overall", p, s ? s->rhythm : 0) || wtk_post_add_reported(r, "sense", p, s ? s->sense : 0) ||
      wtk_post_add_reported(r, "stress", p, s ? s->stress : 0) || wtk_post_add_reported(r, "tone", p, s ? s->tone : 0))
    return -1;
  cJSON *details = cJSON_AddArrayToObject(o, "details");
  if (!details) return -1;
  wtk_txtparser *ref = wtk_post_ref_parser(p);
  /* k counts reference words and i aligned entries. Silences, fillers and words of other kinds do
     not advance k, so a silence between two words does not shift the pairing with the written
     text. */
  for (int i = 0, k = 0; s && i < s->nword; ++i) {
    const wtk_gop_wrd *w = &s->words[i];
    if (!wtk_post_is_word(w, WTK_POST_DP_NORM_DEL)) continue;
    if (add_word_detail(details, e, wtk_post_ref_word(ref, k++), w)) return -1;
  }
  return add_statics(o, p, s);
}

/* Runs the analyses in a fixed order on the same sentence, each adding its marks to it, with the
   scoring last. The totals are read from s afterwards, so a new analysis belongs before
   wtk_score_snt. The first code other than 0, apart from the stress step, whose result is not
   looked at, returns before any key is made. */
static int snt_process(void *p) {
  wtk_post_snt *e = p;
  wtk_post_snt_cfg *cfg = e->snt;
  const wtk_post_align *al = e->param->align;
  wtk_gop_snt *s = wtk_post_align_snt(e->param);
  int ret = 0;
  if (s) {
    if (cfg->use_stress && e->stress)
      wtk_stress_process(e->stress, e->param->f0, s, wtk_post_ref_parser(e->param), wtk_post_ref_prons(e->param));
    ret = wtk_fluency_process(&cfg->read.fluency, s);
    if (ret == 0 && cfg->use_sense) ret = wtk_sense_process(s, wtk_post_ref_parser(e->param));
    /* Without the alignment's models and frames no group is linked (marks stay 0). */
    if (ret == 0 && cfg->use_liaison && al->set && al->frames && al->nframe > 0)
      ret = wtk_liaison_process(&cfg->liaison, s, al->set, al->frames, al->nframe);
    /* Needs the cfg switch and also the request's phdet, the same flag that makes
       wtk_post_add_phones write the error fields. */
    if (ret == 0 && cfg->use_errdet && e->param->phdet && e->errdet) ret = wtk_errdet_process(e->errdet, s);
    if (ret == 0) ret = wtk_score_snt(&cfg->read.score, s);
    if (ret != 0) return ret;
    e->overall = wtk_post_keep(e->param, s->overall);
    e->accuracy = wtk_post_keep(e->param, s->accuracy);
    e->integrity = wtk_post_keep(e->param, s->integrity);
    e->fluency = wtk_post_keep(e->param, s->fluency);
    e->pron = wtk_post_keep(e->param, (float)s->score);
  }
  cJSON *keys = cJSON_CreateObject();
  if (!keys) return -1;
  return wtk_post_finish(e->param, keys, snt_keys(e, s, keys));
}

/* paragraph */

static int snt_word_score(const wtk_engsnt_param *p, float s) {
  /* The kept value is not negative, so adding 0.5 and cutting rounds it: 79.5 becomes 80. Rank and
     precision are not applied, unlike for the sentence score written beside it. */
  const float v = wtk_post_keep(p, s);
  return (int)(v + 0.5f);
}

/* Writes one sentence of the paragraph: its words, the text joined from their written forms with
   single spaces, score and fluency. k is the caller's position in the reference and moves on with
   each word written; the loop ends at the last reference word, so without a reference the text is
   empty and there are no words. */
static int add_sentence(cJSON *details, const wtk_post_snt *e, const wtk_gop_snt *s, wtk_txtparser *ref, int *k) {
  const wtk_engsnt_param *p = e->param;
  const int nref = ref ? wtk_txtparser_nwords(ref) : 0;
  cJSON *words = cJSON_CreateArray();
  wtk_strbuf *text = wtk_strbuf_new(256, 1);
  int ret = words && text ? 0 : -1;
  for (int i = 0; ret == 0 && i < s->nword && *k < nref; ++i) {
    const wtk_gop_wrd *w = &s->words[i];
    if (!wtk_post_is_word(w, WTK_POST_DP_NORM_DEL_SUB)) continue;
    const wtk_txtparser_wrd *written = wtk_post_ref_word(ref, (*k)++);
    const wtk_string c = wtk_post_word_char(written ? &written->text : NULL, &w->name, p->symbol);
    if (text->pos) wtk_strbuf_push_s(text, " ");
    wtk_strbuf_push(text, c.data, c.len);
    cJSON *x = cJSON_CreateObject();
    if (!x) {
      ret = -1;
      break;
    }
    cJSON_AddItemToArray(words, x);
    if (wtk_post_add_text(x, "char", c.data, c.len) ||
        wtk_post_add_number(x, "score", snt_word_score(p, (float)w->score)) || wtk_post_add_dp_type(x, w) ||
        wtk_post_add_fake_pron(x, p, w) || wtk_post_add_is_pause(x, w))
      ret = -1;
  }
  cJSON *d = ret == 0 ? cJSON_CreateObject() : NULL;
  if (d) cJSON_AddItemToArray(details, d);
  /* A failure above leaves d NULL, and the test on it comes first, so text is not touched if it
     could not be allocated. */
  if (!d || wtk_post_add_text(d, "text", text->data, text->pos) || wtk_post_add_reported(d, "score", p, (float)s->score) ||
      wtk_post_add_fluency(d, p, s))
    ret = -1;
  if (ret == 0) {
    cJSON_AddItemToObject(d, "snt_details", words);
    /* The array now belongs to d; clearing the pointer keeps the delete below from freeing it a
       second time. On a failure the array is still owned here and is freed there. */
    words = NULL;
  }
  cJSON_Delete(words);
  wtk_strbuf_delete(text);
  return ret;
}

static int pred_keys(wtk_post_snt *e, wtk_gop_snt **snts, int n, cJSON *o) {
  const wtk_engsnt_param *p = e->param;
  /* Accuracy repeats the pronunciation value, as pred_process forms no accuracy of its own. */
  if (wtk_post_add_number(o, "rank", p->rank) || wtk_post_add_number(o, "precision", p->precision) ||
      wtk_post_add_kept(o, "pron", p, e->pron) || wtk_post_add_kept(o, "accuracy", p, e->pron) ||
      wtk_post_add_kept(o, "overall", p, e->overall) || wtk_post_add_kept(o, "fluency", p, e->fluency) ||
      wtk_post_add_kept(o, "integrity", p, e->integrity))
    return -1;
  cJSON *details = cJSON_AddArrayToObject(o, "details");
  if (!details) return -1;
  wtk_txtparser *ref = wtk_post_ref_parser(p);
  /* One counter serves all sentences, because the reference is a single word list: if the first
     sentence uses words 0 to 6, the next one starts at word 7. */
  int k = 0;
  for (int i = 0; i < n; ++i)
    if (snts[i] && add_sentence(details, e, snts[i], ref, &k)) return -1;
  return 0;
}

/* Pronunciation and fluency are means weighted by the value wtk_score_pred returns for each
   sentence, integrity is weighted by the sentence's count. Weights of 10 and 30 with scores of 90
   and 70 give (900 + 2100) / 40 = 75. Sentences not recognised are passed over; with none left the
   sums are 0 and so are the totals. */
static int pred_process(void *p) {
  wtk_post_snt *e = p;
  int nsnt = 0;
  wtk_gop_snt **snts = wtk_post_align_list(e->param, &nsnt);
  float phones = 0, words = 0, fluency = 0, pron = 0, integrity = 0;
  for (int i = 0; i < nsnt; ++i) {
    wtk_gop_snt *s = snts[i];
    if (!s) continue;
    const int ret = wtk_fluency_process(&e->read->fluency, s);
    if (ret != 0) return ret;
    /* Has to come before s->score and the other fields are read, since the scoring call works on
       the same sentence. */
    const float c = (float)wtk_score_pred(&e->read->score, s);
    const float n = (float)s->count;
    phones += c;
    words += n;
    fluency += c * s->fluency;
    pron += c * (float)s->score;
    integrity += n * s->integrity;
  }
  const float pr = phones > 0 ? pron / phones : 0;
  const float fl = phones > 0 ? fluency / phones : 0;
  /* The share of fluency grows with pronunciation, up to 0.2 at 100, so fluent but poorly
     pronounced speech gains little. With pr 80 and fl 60, w is 0.16 and the overall 80 * 0.84 + 60
     * 0.16 = 76.8. */
  const float w = 0.2f * pr / 100;
  e->pron = wtk_post_keep(e->param, pr);
  e->fluency = wtk_post_keep(e->param, fl);
  e->integrity = wtk_post_keep(e->param, words > 0 ? integrity / words : 0);
  e->overall = wtk_post_keep(e->param, pr * (1 - w) + fl * w);
  cJSON *keys = cJSON_CreateObject();
  if (!keys) return -1;
  return wtk_post_finish(e->param, keys, pred_keys(e, snts, nsnt, keys));
}

const wtk_post_ops wtk_post_snt_ops = {
    snt_new, eval_delete, eval_reset, wtk_post_nop, wtk_post_feed_nop, snt_process,
};
const wtk_post_ops wtk_post_pred_ops = {
    pred_new, eval_delete, eval_reset, wtk_post_nop, wtk_post_feed_nop, pred_process,
};
