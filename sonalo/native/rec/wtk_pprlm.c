/*
 * Turns audio into a one-bit language decision: samples go through a voice activity detector, the
 * frames it keeps go to a feature coder, and each feature is fed to two phone recognisers. At the
 * end of the utterance, each recogniser's phone sequence is scored against two trigram tables, and
 * the weighted shares are compared. Control runs through one feed call that drains two queues in
 * turn. Configuration must be updated before a recogniser is created, because that step loads the
 * models, tables and network. Each utterance then needs start, feeds with the last one marked as
 * end, a read of the flag, and reset.
 */
#include "wtk_pprlm.h"

#include <stdio.h>
#include <string.h>

#define LMPROB_SLOTS 25007
#define RECLM_LABEL_SLOTS 1307

/* ---- phone-trigram tables ---- */

wtk_lmprob *wtk_lmprob_new(void) { return wtk_phn_table_new(LMPROB_SLOTS, 1); }

void wtk_lmprob_delete(wtk_lmprob *t) { wtk_phn_table_delete(t); }

/* The untyped first parameter matches the reader callback that load_named passes to the source
   loader. */
int wtk_lmprob_load(void *t, wtk_source *s) { return wtk_phn_table_load(t, s); }

/* Absence is told by a null pointer, not by the value, so a stored 0 is returned as 0 and not
   replaced by def. */
float wtk_lmprob_get(wtk_lmprob *t, const char *key, int len, float def) {
  float *v = wtk_phn_table_find(t, key, len);
  return v ? *v : def;
}

/* ---- one phone recogniser ---- */

static const wtk_cfg_key kReclmKeys[] = {
    WTK_CFG_KEY(wtk_reclm_cfg, hmmlist_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_reclm_cfg, hmm_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_reclm_cfg, dict_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_reclm_cfg, net_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_reclm_cfg, lmprob_en_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_reclm_cfg, lmprob_cn_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_reclm_cfg, def_lmprob, WTK_KEY_FLOAT, "-6"),
};
#define NRECLM_KEYS (int)(sizeof(kReclmKeys) / sizeof(kReclmKeys[0]))

int wtk_reclm_cfg_init(wtk_reclm_cfg *cfg) {
  /* The clearing must come first, since it would wipe the defaults that the next calls write. */
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kReclmKeys, NRECLM_KEYS);
  cfg->snt_start = (wtk_string){"<s>", 3};
  cfg->snt_end = (wtk_string){"</s>", 4};
  wtk_net_cfg_init(&cfg->net);
  return wtk_rec_cfg_init(&cfg->rec);
}

int wtk_reclm_cfg_update_local(wtk_reclm_cfg *cfg, wtk_cfg_section *section) {
  if (!section) return 0;
  wtk_cfg_section *rec = wtk_cfg_section_s(section, "rec");
  if (rec && wtk_rec_cfg_update_local(&cfg->rec, rec) != 0) return -1;
  wtk_cfg_section *net = wtk_cfg_section_s(section, "net");
  /* The "net" section serves two readers: the network settings and this recogniser's own keys,
     such as the file names and def_lmprob. */
  if (net) {
    if (wtk_net_cfg_update_local(&cfg->net, net) != 0) return -1;
    wtk_cfg_keys_update(cfg, kReclmKeys, NRECLM_KEYS, net);
  }
  return 0;
}

void wtk_reclm_res_delete(wtk_reclm_res *r) {
  if (!r) return;
  /* Teardown runs in reverse order of creation, because the later objects were built from the
     label table, model set and dictionary. It also serves a half-built object, whose remaining
     fields are null from calloc. */
  wtk_lmprob_delete(r->cn);
  wtk_lmprob_delete(r->en);
  wtk_latset_delete(r->net);
  wtk_dict_delete(r->dict);
  wtk_hmmset_delete(r->hmmset);
  wtk_label_delete(r->label);
  wtk_free(r);
}

/* Loads a named file into target; an unset name is skipped. A failure is told with the caller's
   function and line. */
static int load_named(wtk_source_loader *l, void *target, wtk_source_read_f read, const char *name, const char *func,
                      int line) {
  if (!name || wtk_source_loader_load(l, target, read, name) == 0) return 0;
  printf("%s:%d:load %s failed.\n", func, line, name);
  return -1;
}
/* Expects a variable called loader at the place of use and yields 1 on success, so calls can be
   chained with &&. */
#define LOAD_NAMED(target, read, name) (load_named(loader, target, read, name, __func__, __LINE__) == 0)

wtk_reclm_res *wtk_reclm_res_new(wtk_reclm_cfg *cfg, wtk_source_loader *loader) {
  wtk_reclm_res *r = wtk_calloc(1, sizeof(*r));
  if (!r) return NULL;
  int ok = (r->label = wtk_label_new(RECLM_LABEL_SLOTS)) && (r->hmmset = wtk_hmmset_new(r->label)) &&
           (r->dict = wtk_dict_new(r->label, 0)) &&
           (r->net = wtk_latset_new(&cfg->net, r->dict, r->hmmset, r->label, NULL, NULL)) &&
           (r->en = wtk_lmprob_new()) && (r->cn = wtk_lmprob_new());
  /* The chain stops at the first failure. The model list, models and dictionary are read before
     the network, which was created with references to them. */
  ok = ok && LOAD_NAMED(r->hmmset, wtk_hmmset_load_list, cfg->hmmlist_fn) &&
       LOAD_NAMED(r->hmmset, wtk_hmmset_load_model, cfg->hmm_fn) && LOAD_NAMED(r->dict, wtk_dict_load, cfg->dict_fn) &&
       LOAD_NAMED(r->net, wtk_latset_load, cfg->net_fn) && LOAD_NAMED(r->en, wtk_lmprob_load, cfg->lmprob_en_fn) &&
       LOAD_NAMED(r->cn, wtk_lmprob_load, cfg->lmprob_cn_fn);
  /* An unset net_fn counts as a successful load, so main is tested separately before the
     expansion. */
  if (!ok || !r->net->main || wtk_latset_expand(r->net) != 0) {
    wtk_reclm_res_delete(r);
    return NULL;
  }
  return r;
}

int wtk_reclm_cfg_update(wtk_reclm_cfg *cfg, wtk_source_loader *loader) {
  if (wtk_rec_cfg_update2(&cfg->rec, loader) != 0) return -1;
  /* The old resources go before the new ones are loaded, so recognisers created from them must be
     deleted first. After a failed load res is null, and wtk_reclm_new then returns null. */
  wtk_reclm_res_delete(cfg->res);
  cfg->res = wtk_reclm_res_new(cfg, loader);
  return cfg->res ? 0 : -1;
}

int wtk_reclm_cfg_clean(wtk_reclm_cfg *cfg) {
  wtk_reclm_res_delete(cfg->res);
  cfg->res = NULL;
  return wtk_rec_cfg_clean(&cfg->rec);
}

wtk_reclm *wtk_reclm_new(wtk_reclm_cfg *cfg, double frame_dur) {
  if (!cfg->res) return NULL;
  wtk_reclm *r = wtk_calloc(1, sizeof(*r));
  if (!r) return NULL;
  r->cfg = cfg;
  /* The network is copied for each recogniser because its nodes hold the decoder's instance
     pointer. The copy lives on r->heap, so the heap must exist first and outlast the recogniser;
     wtk_reclm_delete keeps that order. */
  if (!(r->heap = wtk_heap_new(4096)) || !(r->net = wtk_lat_dup(cfg->res->net->main, r->heap)) ||
      !(r->rec = wtk_rec_new(&cfg->rec, cfg->res->hmmset, cfg->res->dict, frame_dur)) ||
      !(r->buf = wtk_strbuf_new(64, 1))) {
    wtk_reclm_delete(r);
    return NULL;
  }
  return r;
}

int wtk_reclm_delete(wtk_reclm *r) {
  if (!r) return 0;
  wtk_strbuf_delete(r->buf);
  wtk_rec_delete(r->rec);
  wtk_heap_delete(r->heap);
  wtk_free(r);
  return 0;
}

int wtk_reclm_start(wtk_reclm *r) {
  r->scored = 0;
  return wtk_rec_start(r->rec, r->net);
}

int wtk_reclm_reset(wtk_reclm *r) {
  r->scored = 0;
  /* The shares are lost here, so they must be read before a reset. */
  r->cn_sum = r->en_sum = r->cn_share = r->en_share = 0;
  return wtk_rec_reset(r->rec);
}

int wtk_reclm_feed(wtk_reclm *r, wtk_feature *f) { return wtk_rec_feed_feature(r->rec, f); }

static int is_symbol(const wtk_string *w) {
  static const wtk_string kSkipped[] = {{"sil", 3}, {"<s>", 3}, {"sp", 2}, {"</s>", 4}};
  for (int i = 0; i < 4; ++i)
    if (w->len == kSkipped[i].len && memcmp(w->data, kSkipped[i].data, (size_t)w->len) == 0) return 0;
  return 1;
}

/* Adds both tables' values of the trigram ending at the symbol w. */
static void add_trigram(wtk_reclm *r, const wtk_string **tri, int n, const wtk_string *w) {
  /* Slides a three-symbol window; n counts the symbols including w, and below 3 the oldest slot is
     still null. The sequence <s>, a, b, </s> therefore looks up "<s>_a_b" and "a_b_</s>". */
  tri[0] = tri[1], tri[1] = tri[2], tri[2] = w;
  if (n < 3) return;
  wtk_strbuf *b = r->buf;
  wtk_strbuf_reset(b);
  for (int i = 0; i < 3; ++i) {
    if (i) wtk_strbuf_push_s(b, "_");
    wtk_strbuf_push(b, tri[i]->data, tri[i]->len);
  }
  /* A trigram missing from a table costs def_lmprob there, so both sums always cover the same
     number of trigrams. */
  float def = r->cfg->def_lmprob;
  r->en_sum += wtk_lmprob_get(r->cfg->res->en, b->data, b->pos, def);
  r->cn_sum += wtk_lmprob_get(r->cfg->res->cn, b->data, b->pos, def);
}

int wtk_reclm_score_trans(wtk_reclm *r, wtk_transcription *t) {
  if (!t || !t->lists.first) return -1;
  wtk_lablist *l = wtk_data_of(t->lists.first, wtk_lablist, q_n);
  const wtk_string *tri[3] = {NULL, NULL, NULL};
  int n = 0;
  r->en_sum = r->cn_sum = 0;
  add_trigram(r, tri, ++n, &r->cfg->snt_start);
  for (wtk_queue_node *qn = l->labs.first; qn; qn = qn->next) {
    wtk_lab *lab = wtk_data_of(qn, wtk_lab, q_n);
    /* Null and skipped names do not advance n, so the symbols around a silence become neighbours:
       a, sil, b counts as a, b. */
    const wtk_string *w = l->naux < 2 ? lab->name : lab->aux_name[2];
    if (w && is_symbol(w)) add_trigram(r, tri, ++n, w);
  }
  add_trigram(r, tri, ++n, &r->cfg->snt_end);
  /* With no symbol between the two sentence marks n is 2 and no trigram was added. Equal sums then
     give both languages a share of 0.5. */
  if (n < 3) r->en_sum = r->cn_sum = r->cfg->def_lmprob;
  /* Log probabilities are normally negative, so the larger share marks the worse fit. Sums of -30
     for cn and -20 for en give a total of -50 and shares of 0.6 and 0.4. */
  double total = r->en_sum + r->cn_sum;
  /* Sums adding up to 0 (both 0) explain the sequence equally well. */
  r->cn_share = total != 0 ? r->cn_sum / total : 0.5;
  r->en_share = total != 0 ? r->en_sum / total : 0.5;
  r->scored = 1;
  return 0;
}

int wtk_reclm_score(wtk_reclm *r) { return wtk_reclm_score_trans(r, wtk_rec_get_trans(r->rec)); }

/* ---- the identifier ---- */

static const wtk_cfg_key kPprlmKeys[] = {
    WTK_CFG_KEY(wtk_pprlm_cfg, cn_scale, WTK_KEY_FLOAT, "0.49"),
    WTK_CFG_KEY(wtk_pprlm_cfg, en_scale, WTK_KEY_FLOAT, "0.51"),
    WTK_CFG_KEY(wtk_pprlm_cfg, only_use_chn, WTK_KEY_INT, "0"),
};
#define NPPRLM_KEYS (int)(sizeof(kPprlmKeys) / sizeof(kPprlmKeys[0]))

int wtk_pprlm_cfg_init(wtk_pprlm_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kPprlmKeys, NPPRLM_KEYS);
  wtk_vad2_cfg_init(&cfg->vad);
  wtk_code_cfg_init(&cfg->code);
  wtk_reclm_cfg_init(&cfg->pr1);
  return wtk_reclm_cfg_init(&cfg->pr2);
}

int wtk_pprlm_cfg_update_local(wtk_pprlm_cfg *cfg, wtk_cfg_section *section) {
  if (!section) return 0;
  wtk_cfg_keys_update(cfg, kPprlmKeys, NPPRLM_KEYS, section);
  int ret = 0;
  wtk_cfg_section *s;
  if ((s = wtk_cfg_section_s(section, "vad3"))) ret = wtk_vad2_cfg_update_local(&cfg->vad, s);
  if ((s = wtk_cfg_section_s(section, "code"))) ret = wtk_code_cfg_update_local(&cfg->code, s);
  if ((s = wtk_cfg_section_s(section, "pr1"))) ret = wtk_reclm_cfg_update_local(&cfg->pr1, s);
  if ((s = wtk_cfg_section_s(section, "pr2"))) ret = wtk_reclm_cfg_update_local(&cfg->pr2, s);
  return ret;
}

int wtk_pprlm_cfg_update(wtk_pprlm_cfg *cfg, wtk_source_loader *loader) {
  /* Stops at the first part that fails, leaving the later ones not updated. */
  if (wtk_vad2_cfg_update(&cfg->vad, loader) != 0 || wtk_code_cfg_update2(&cfg->code, loader) != 0 ||
      wtk_reclm_cfg_update(&cfg->pr1, loader) != 0 || wtk_reclm_cfg_update(&cfg->pr2, loader) != 0)
    return -1;
  return 0;
}

int wtk_pprlm_cfg_clean(wtk_pprlm_cfg *cfg) {
  wtk_vad2_cfg_clean(&cfg->vad);
  wtk_code_cfg_clean(&cfg->code);
  wtk_reclm_cfg_clean(&cfg->pr1);
  return wtk_reclm_cfg_clean(&cfg->pr2);
}

wtk_pprlm *wtk_pprlm_new(wtk_pprlm_cfg *cfg) {
  wtk_pprlm *p = wtk_calloc(1, sizeof(*p));
  if (!p) return NULL;
  p->cfg = cfg;
  wtk_queue_init(&p->vad_q);
  wtk_queue_init(&p->code_q);
  double frame_dur = 0;
  if ((p->vad = wtk_vad2_new(&cfg->vad, &p->vad_q)) && (p->code = wtk_code_new(&cfg->code, &p->code_q, NULL, NULL)))
    frame_dur = wtk_code_frame_period(p->code) / 1.0e7;
  /* Testing code alone also covers a failed detector, since code is then never created and stays
     null. Both recognisers get the same frame duration because they are fed the same features; a
     period of 100000 gives 0.01. */
  if (!p->code || !(p->pr1 = wtk_reclm_new(&cfg->pr1, frame_dur)) || !(p->pr2 = wtk_reclm_new(&cfg->pr2, frame_dur))) {
    wtk_pprlm_delete(p);
    return NULL;
  }
  return p;
}

int wtk_pprlm_delete(wtk_pprlm *p) {
  if (!p) return 0;
  /* The guards are needed because wtk_pprlm_new calls this on a partly built object. */
  if (p->vad) wtk_vad2_reset(p->vad);
  wtk_vad2_delete(p->vad);
  if (p->code) wtk_code_reset(p->code);
  wtk_code_delete(p->code);
  wtk_reclm_delete(p->pr1);
  wtk_reclm_delete(p->pr2);
  wtk_free(p);
  return 0;
}

int wtk_pprlm_start(wtk_pprlm *p) {
  p->flag = p->sil_fed = 0;
  p->nspeech = 0;
  wtk_vad2_start(p->vad);
  int ret = wtk_code_start(p->code);
  if (ret == 0) ret = wtk_reclm_start(p->pr1);
  if (ret == 0) ret = wtk_reclm_start(p->pr2);
  return ret;
}

/* Leaves flag alone, so the result can still be read after a reset, until the next start clears
   it. */
int wtk_pprlm_reset(wtk_pprlm *p) {
  wtk_code_reset(p->code);
  wtk_vad2_reset(p->vad);
  wtk_reclm_reset(p->pr1);
  wtk_reclm_reset(p->pr2);
  return 0;
}

static int feed_samples(wtk_pprlm *p, int end, const short *data, int n) {
  /* The coder takes a byte count: 160 samples are passed as 320 bytes. */
  return wtk_code_feed(p->code, end, (const char *)data, n * (int)sizeof(short));
}

/* The energy detector's samples not yet cut into frames; null for the other detectors. */
static wtk_short_buffer *unread_samples(wtk_pprlm *p) {
  wtk_vad_front *f = p->vad->front;
  /* The detector pointer is untyped, so the type must be checked before the cast. */
  return f->cfg->type == WTK_VAD_TYPE_ENERGY ? ((wtk_vad *)f->det)->buf : NULL;
}

static void decide(wtk_pprlm *p) {
  /* Asking one recogniser is enough, as both receive the same features. Without any frames the
     flag is 0, whereas a failed scoring below sets it to 1. */
  if (wtk_rec_frames(p->pr1->rec) == 0) {
    p->flag = 0;
    return;
  }
  int s1 = wtk_reclm_score(p->pr1), s2 = wtk_reclm_score(p->pr2);
  if (s1 != 0 || s2 != 0) {
    p->flag = 1;
    return;
  }
  /* The second recogniser always counts; only_use_chn leaves out the first. */
  double cn = p->pr2->cn_share, en = p->pr2->en_share;
  if (!p->cfg->only_use_chn) cn += p->pr1->cn_share, en += p->pr1->en_share;
  /* Each recogniser's shares add up to 1, so with the default weights the mean cn share must
     exceed 0.51. Shares of 0.6 and 0.55 give cn 1.15 and en 0.85, and 0.5635 > 0.4335 sets the
     flag. An even split gives 0.49 against 0.51 and leaves it at 0. */
  p->flag = p->cfg->cn_scale * cn > p->cfg->en_scale * en;
}

int wtk_pprlm_feed(wtk_pprlm *p, int end, const char *data, int bytes) {
  int ret = wtk_vad2_feed(p->vad, end, data, bytes);
  wtk_queue_node *n;
  while ((n = wtk_queue_pop(&p->vad_q)) != NULL) {
    wtk_vframe *f = wtk_data_of(n, wtk_vframe, q_n);
    /* Takes every speech frame plus the first non-speech frame after speech, once per utterance.
       For states 0 0 1 1 0 0 1 the third, fourth, fifth and seventh frames are fed. */
    int take = f->state == 1 || (p->nspeech > 0 && !p->sil_fed);
    if (f->state == 1)
      ++p->nspeech;
    else if (take)
      p->sil_fed = 1;
    if (take && ret == 0) ret = feed_samples(p, 0, f->raw_data, f->frame_step);
    /* Frames go back to the detector even when unused or after an error, so the queue is always
       emptied. */
    wtk_vad2_push_frame(p->vad, f);
  }
  if (end && ret == 0) {
    /* Frames above are fed with end 0, so the coder is closed here exactly once, with the leftover
       samples if there are any to pass and otherwise with an empty block. */
    wtk_short_buffer *b = p->vad->speech_end ? unread_samples(p) : NULL;
    ret = b ? feed_samples(p, 1, b->rp, wtk_short_buffer_unread(b)) : wtk_code_feed(p->code, 1, NULL, 0);
  }
  /* Must follow the closing feed, so that the last features reach both recognisers before decide
     scores them. Each feature is released only after both have been fed. */
  while ((n = wtk_queue_pop(&p->code_q)) != NULL) {
    wtk_feature *f = wtk_data_of(n, wtk_feature, q_n);
    wtk_reclm_feed(p->pr1, f);
    wtk_reclm_feed(p->pr2, f);
    wtk_feature_release(f);
  }
  /* After an error no decision is made and flag keeps its earlier value. */
  if (end && ret == 0) decide(p);
  return ret;
}

int wtk_pprlm_get_result(wtk_pprlm *p) { return p->flag; }
