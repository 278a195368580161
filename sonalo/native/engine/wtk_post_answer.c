/*
 * Judges spoken answers in three ways and reports each verdict on the request's rank scale. The
 * choice evaluator compares the best right option with the best wrong one, the keyword evaluator
 * weighs groups of aligned phrase words, and the candidate evaluator picks one recognised text and
 * details its words. Each process function reads the alignment slots and the reference through
 * param, calls its judge or choose function, builds the keys in a separate object and hands them
 * to wtk_post_finish. The reset functions clear the verdict between utterances, and for the
 * keyword answer also the heap holding its working data.
 */
#include "wtk_post_answer.h"

#include <string.h>

#include "wtk_post_detail.h"
#include "wtk_pps.h"
#include "wtk_prongen.h"
#include "wtk_score.h"

#define PCHE_HEAP_BLOCK 4096

/* "rank", "precision" and "overall" as the reported value v. */
static int add_head(cJSON *keys, const wtk_engsnt_param *p, float v) {
  /* A NULL keys object fails here, so the process functions can pass the result of
     cJSON_CreateObject unchecked and still reach wtk_post_finish with -1. */
  if (!keys || wtk_post_add_number(keys, "rank", p->rank) || wtk_post_add_number(keys, "precision", p->precision))
    return -1;
  return wtk_post_add_number(keys, "overall", v);
}

static wtk_pps_ref *ref_of(const wtk_engsnt_param *p) { return p->reference; }

static int add_fake_words(cJSON *keys, const wtk_engsnt_param *p) {
  /* A request without a dictionary is no error: nothing is added and 0 is returned. */
  const wtk_pps_ref *r = ref_of(p);
  return r && r->prons ? wtk_fake_words_add_json(r->prons, keys) : 0;
}

/* Choice */

static const wtk_cfg_key kChocKeys[] = {
    WTK_CFG_KEY(wtk_post_choc_cfg, pos_thres, WTK_KEY_FLOAT, "50"),
    WTK_CFG_KEY(wtk_post_choc_cfg, neg_thres, WTK_KEY_FLOAT, "50"),
};

WTK_CFG_KEYS_FUNCS(wtk_post_choc_cfg, kChocKeys)

static int choc_cfg_init(void *cfg, void *share) {
  (void)share;
  return wtk_post_choc_cfg_init(cfg);
}

static int choc_cfg_update_local(void *cfg, wtk_cfg_section *s) { return wtk_post_choc_cfg_update_local(cfg, s); }

static void *choc_new(void *cfg, void *info, wtk_engsnt_param *param) {
  return wtk_post_head_new(sizeof(wtk_post_choc), cfg, info, param);
}

static int choc_reset(void *e) {
  wtk_post_choc *c = e;
  c->right_found = c->wrong_found = 0;
  c->overall = 0;
  return 0;
}

/* The overall is all or nothing: the best right option must reach pos_thres and, if some wrong
   option was recognised, the best of those must not exceed neg_thres. With both at 50, a right
   option at 72 against a wrong one at 40 gives the rank; with the wrong one at 51 it gives 0. If
   no right option was recognised the result is 0, whatever the wrong ones scored. */
float wtk_post_choc_judge(wtk_post_choc *c, wtk_gop_snt *const *alts, const double *answers, int n) {
  /* Starting at -1 lets a recognised option with score 0 still become the best of its side. */
  float best_right = -1, best_wrong = -1;
  c->right_found = c->wrong_found = 0;
  for (int i = 0; i < n; ++i) {
    if (!alts[i]) continue;
    const float s = (float)alts[i]->score;
    if (answers[i] > 0) {
      c->right_found = 1;
      if (s > best_right) best_right = s;
    } else {
      c->wrong_found = 1;
      if (s > best_wrong) best_wrong = s;
    }
  }
  const int right = c->right_found && best_right >= c->cfg->pos_thres &&
                    (!c->wrong_found || best_wrong <= c->cfg->neg_thres);
  c->overall = right ? c->param->rank : 0;
  return c->overall;
}

static int choc_process(void *e) {
  wtk_post_choc *c = e;
  wtk_engsnt_param *p = c->param;
  const wtk_pps_ref *r = ref_of(p);
  int n = 0;
  wtk_gop_snt **alts = wtk_post_align_list(p, &n);
  if (alts && r && r->answers) {
    /* The judge reads both arrays at the same index, so the count is cut to the shorter one;
       options without an answer value are left out. */
    if (n > r->answers->nslot) n = r->answers->nslot;
    wtk_post_choc_judge(c, alts, r->answers->slot, n);
  } else {
    choc_reset(c);
  }
  /* Full scale is the rank itself: a rank of 0 reports 0. */
  const float v = wtk_score_scale(p->rank, c->overall, p->rank, p->precision);
  cJSON *keys = cJSON_CreateObject();
  return wtk_post_finish(p, keys, add_head(keys, p, v) || add_fake_words(keys, p) ? -1 : 0);
}

const wtk_post_cfg_ops wtk_post_choc_cfg_ops = {
    sizeof(wtk_post_choc_cfg), choc_cfg_init, wtk_post_cfg_nop, choc_cfg_update_local, wtk_post_cfg_update_nop,
};
const wtk_post_ops wtk_post_choc_ops = {
    choc_new, wtk_post_head_delete, choc_reset, wtk_post_nop, wtk_post_feed_nop, choc_process,
};

/* Keyword answer */

static int pche_cfg_init(void *cfg, void *share) {
  (void)share;
  return wtk_wordnet_cfg_init(&((wtk_post_pche_cfg *)cfg)->wordnet);
}

static int pche_cfg_update_local(void *cfg, wtk_cfg_section *s) {
  wtk_cfg_section *w = s ? wtk_cfg_section_s(s, "wordnet") : NULL;
  return w ? wtk_wordnet_cfg_update_local(&((wtk_post_pche_cfg *)cfg)->wordnet, w) : 0;
}

static void *pche_new(void *cfg, void *info, wtk_engsnt_param *param) {
  wtk_post_pche *k = wtk_post_head_new(sizeof(wtk_post_pche), cfg, info, param);
  /* The heap is part of a usable record: without it the record is freed at once, so pche_reset and
     pche_delete can rely on a heap being there. */
  if (k && !(k->heap = wtk_heap_new(PCHE_HEAP_BLOCK))) {
    wtk_free(k);
    return NULL;
  }
  return k;
}

static int pche_delete(void *e) {
  wtk_post_pche *k = e;
  wtk_heap_delete(k->heap);
  wtk_free(k);
  return 0;
}

static int pche_reset(void *e) {
  wtk_post_pche *k = e;
  k->pos_found = k->neg_found = 0;
  k->overall = 0;
  /* Phrase lists, words and wordnet items of an utterance all live on this heap and are never
     freed singly. That is why pche_process may return in the middle of its work, and why a reset
     belongs between utterances: without it the blocks pile up. */
  wtk_heap_reset(k->heap);
  return 0;
}

static int is_marker(const wtk_string *t, char c) { return t->len == 2 && t->data[0] == '-' && t->data[1] == c; }

/* Each marker opens a group, and the group's value is the mean score of its matched and skipped
   items, divided by 100. Two matches with 80 and 60 give 140 / 200 = 0.7. A group counts as found
   when none of its items was skipped, while the best value is taken over all groups of the same
   marker, so the two may stem from different groups. Items ahead of the first marker are ignored. */
float wtk_post_pche_judge(wtk_post_pche *k, const wtk_wordnet_item *items, int n) {
  float best[2] = {0, 0}; /* of the "-p" and the "-n" groups */
  k->pos_found = k->neg_found = 0;
  for (int i = 0; i < n; ++i) {
    const int neg = is_marker(&items[i].text, 'n');
    if (!neg && !is_marker(&items[i].text, 'p')) continue;
    /* The group: the items up to the next marker, the phrase's words in reverse. */
    float m = 0;
    int cnt = 0, skipped = 0, j = i + 1;
    for (; j < n && !is_marker(&items[j].text, 'p') && !is_marker(&items[j].text, 'n'); ++j) {
      if (items[j].kind != WTK_WORDNET_SKIP && items[j].kind != WTK_WORDNET_MATCH) continue;
      m += items[j].score;
      ++cnt;
      if (items[j].kind == WTK_WORDNET_SKIP) ++skipped;
    }
    const float v = cnt > 0 ? m / ((float)cnt * 100) : m;
    if (v > best[neg]) best[neg] = v;
    if (skipped == 0) {
      if (neg) k->neg_found = 1;
      else k->pos_found = 1;
    }
    /* j stands on the next marker or on n; stepping back by one lets the loop's increment land on
       that marker instead of passing over it. */
    i = j - 1;
  }
  const wtk_wordnet_cfg *c = &k->cfg->wordnet;
  /* Without a found "-n" group the best "-p" value must reach pos_thres. With both found,
     neg_thres has to separate them: at 0.5, values of 0.7 and 0.4 give 100, but 0.7 and 0.6 give
     0. Without a found "-p" group the answer is 0. The thresholds are compared with values already
     divided by 100. */
  const int yes = (k->pos_found && !k->neg_found && best[0] >= c->pos_thres) ||
                  (k->pos_found && k->neg_found && best[0] >= c->neg_thres && c->neg_thres > best[1]);
  k->overall = yes ? 100 : 0;
  return k->overall;
}

/* Key phrases as word lists on the heap; -1 when memory is refused. */
static int split_phrases(wtk_heap *heap, wtk_dyn_array *texts, wtk_wordnet_phrase **out, int *n) {
  *out = NULL;
  *n = texts ? texts->nslot : 0;
  if (*n == 0) return 0;
  if (!(*out = wtk_heap_malloc(heap, sizeof(**out) * (size_t)*n))) return -1;
  wtk_strbuf **b = texts->slot;
  for (int i = 0; i < *n; ++i) {
    wtk_array *a = wtk_array_str_split_ws(heap, b[i]->data, b[i]->pos);
    /* One spare element keeps the request above zero bytes for a phrase without words, so a NULL
       here can be read as refused memory. */
    wtk_string *words = a ? wtk_heap_malloc(heap, sizeof(*words) * (size_t)(a->nslot + 1)) : NULL;
    if (!words) return -1;
    for (int k = 0; k < a->nslot; ++k) words[k] = *((wtk_string **)a->slot)[k];
    (*out)[i].words = words;
    (*out)[i].n = a->nslot;
  }
  return 0;
}

static int pche_process(void *e) {
  wtk_post_pche *k = e;
  wtk_engsnt_param *p = k->param;
  const wtk_pps_ref *r = ref_of(p);
  const wtk_gop_snt *s = wtk_post_align_snt(p);
  k->pos_found = k->neg_found = 0;
  k->overall = 0;
  if (s && r) {
    wtk_wordnet_word *words = wtk_heap_malloc(k->heap, sizeof(*words) * (size_t)(s->nword + 1));
    wtk_wordnet_phrase *pos, *neg;
    int npos, nneg, nw = 0;
    /* A failure leaves before any key is built, so the engine's result stays untouched. */
    if (!words || split_phrases(k->heap, r->pos, &pos, &npos) || split_phrases(k->heap, r->neg, &neg, &nneg))
      return -1;
    for (int i = 0; i < s->nword; ++i) {
      const wtk_gop_wrd *w = &s->words[i];
      if (!wtk_post_is_word(w, WTK_POST_DP_ANY & ~WTK_POST_DP(WTK_GOP_DEL))) continue;
      words[nw].text = w->name;
      words[nw++].score = (float)w->score;
    }
    wtk_wordnet_item *items;
    int nitem;
    if (wtk_wordnet_align(&k->cfg->wordnet, k->heap, pos, npos, neg, nneg, words, nw, &items, &nitem) != 0) return -1;
    if (nitem > 0) wtk_post_pche_judge(k, items, nitem);
  }
  cJSON *keys = cJSON_CreateObject();
  const float v = wtk_score_scale(100, k->overall, p->rank, p->precision);
  return wtk_post_finish(p, keys, add_head(keys, p, v) || add_fake_words(keys, p) ? -1 : 0);
}

const wtk_post_cfg_ops wtk_post_pche_cfg_ops = {
    sizeof(wtk_post_pche_cfg), pche_cfg_init, wtk_post_cfg_nop, pche_cfg_update_local, wtk_post_cfg_update_nop,
};
const wtk_post_ops wtk_post_pche_ops = {
    pche_new, pche_delete, pche_reset, wtk_post_nop, wtk_post_feed_nop, pche_process,
};

/* Candidate answer */

static const wtk_cfg_key kPchaKeys[] = {
    WTK_CFG_KEY(wtk_post_pcha_cfg, thres, WTK_KEY_FLOAT, "50.0"),
};

WTK_CFG_KEYS_FUNCS(wtk_post_pcha_cfg, kPchaKeys)

static int pcha_cfg_init(void *cfg, void *share) {
  (void)share;
  return wtk_post_pcha_cfg_init(cfg);
}

static int pcha_cfg_update_local(void *cfg, wtk_cfg_section *s) { return wtk_post_pcha_cfg_update_local(cfg, s); }

static void *pcha_new(void *cfg, void *info, wtk_engsnt_param *param) {
  return wtk_post_head_new(sizeof(wtk_post_pcha), cfg, info, param);
}

static int pcha_reset(void *e) {
  wtk_post_pcha *a = e;
  a->overall = 0;
  a->index = 0;
  a->chosen = NULL;
  return 0;
}

/* The first candidate that reaches thres wins, not the best one; if none does, the first
   recognised candidate is taken. With thres 50 and the results NULL, 30, 65, 90 the index is 3;
   with NULL, 30, 40 it is 2. When all are NULL, index stays 0 and chosen NULL. */
int wtk_post_pcha_choose(wtk_post_pcha *a, wtk_gop_snt *const *alts, int n) {
  pcha_reset(a);
  int first = 0;
  for (int i = 0; i < n && !a->index; ++i) {
    if (!alts[i]) continue;
    if (!first) first = i + 1;
    if (alts[i]->score >= a->cfg->thres) a->index = i + 1;
  }
  if (!a->index) a->index = first;
  if (a->index) {
    a->chosen = alts[a->index - 1];
    a->overall = wtk_score_clamp((float)a->chosen->score, a->param->rateScale, 0, 100);
  }
  return a->index;
}

static int pcha_details(cJSON *keys, const wtk_post_pcha *a) {
  const wtk_engsnt_param *p = a->param;
  const wtk_pps_ref *r = ref_of(p);
  wtk_txtparser *parser = NULL;
  /* The reference parsers are looked up with the candidate's 1-based index; past their end parser
     stays NULL and "char" falls back to the aligned text. */
  if (r && r->lm && a->index <= r->lm->nslot) parser = ((wtk_txtparser **)r->lm->slot)[a->index - 1];
  cJSON *details = cJSON_AddArrayToObject(keys, "details");
  if (!details) return -1;
  const wtk_gop_snt *s = a->chosen;
  for (int i = 0, k = 0; i < s->nword; ++i) {
    const wtk_gop_wrd *w = &s->words[i];
    if (!wtk_post_is_word(w, WTK_POST_DP_NORM_DEL)) continue;
    /* The copy carries the base name for "char" alone; the aligned word itself keeps its full
       name, and score and times are read from it. */
    wtk_gop_wrd plain = *w;
    plain.name = wtk_gop_base_name(&w->name);
    cJSON *o = cJSON_CreateObject();
    if (!o) return -1;
    cJSON_AddItemToArray(details, o);
    if (wtk_post_add_char(o, p, wtk_post_ref_word(parser, k++), &plain) ||
        wtk_post_add_score_int(o, p, (float)w->score) || wtk_post_add_times(o, w))
      return -1;
  }
  return 0;
}

static int pcha_process(void *e) {
  wtk_post_pcha *a = e;
  wtk_engsnt_param *p = a->param;
  int n = 0;
  wtk_gop_snt **alts = wtk_post_align_list(p, &n);
  /* Needed when there is no result list, since wtk_post_pcha_choose is then not called and the
     previous index and chosen sentence would be reported again. */
  pcha_reset(a);
  if (alts) wtk_post_pcha_choose(a, alts, n);
  const float v = a->index ? wtk_score_report(a->overall, 1, p->rank, p->precision) : 0; /* kept: no second rateScale */
  cJSON *keys = cJSON_CreateObject();
  int ret = add_head(keys, p, v) || wtk_post_add_number(keys, "index", a->index) ? -1 : 0;
  /* Without a chosen candidate the "details" key is absent altogether, while "index" is still
     written as 0. */
  if (ret == 0 && a->chosen) ret = pcha_details(keys, a);
  return wtk_post_finish(p, keys, ret);
}

const wtk_post_cfg_ops wtk_post_pcha_cfg_ops = {
    sizeof(wtk_post_pcha_cfg), pcha_cfg_init, wtk_post_cfg_nop, pcha_cfg_update_local, wtk_post_cfg_update_nop,
};
const wtk_post_ops wtk_post_pcha_ops = {
    pcha_new, wtk_post_head_delete, pcha_reset, wtk_post_nop, wtk_post_feed_nop, pcha_process,
};
