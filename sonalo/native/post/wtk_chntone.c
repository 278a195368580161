/*
 * Scores the tones of the characters in an aligned reading and writes the results as JSON fields.
 * wtk_chntone_process turns the F0 source into extractor frames and normalised tracks, makes one
 * record for each scored word, and then tries the tones of its matching pronunciations. A
 * recogniser over tone models gives the tone score, while the confidences come from that score,
 * from HMM and Gaussian posteriors joined by a support-vector model, or from a neutral-tone judge.
 * Records, tracks and scratch share one heap that lives until wtk_chntone_reset. A cfg goes
 * through init, update_local and update2 before wtk_chntone_new, and has to outlive the scorer.
 */
#include "wtk_chntone.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "wtk_nd_pass.h"
#include "wtk_prongen.h"
#include "wtk_score.h"

#define LOG_FLOOR (-23.025850929940457) /* ln 1e-10 */

/* ---- post-processor cfg ---- */

static const wtk_cfg_key kPostKeys[] = {
    WTK_CFG_KEY(wtk_chntonepost_cfg, fe_thresh, WTK_KEY_FLOAT, "20"),
    WTK_CFG_KEY(wtk_chntonepost_cfg, use_gmm, WTK_KEY_SWITCH, "1"),
};
/* The goprec names of the decoder's keys. */
static const wtk_cfg_key kGoprecKeys[] = {
    WTK_CFG_KEY_NAMED("fa_dict_fn", wtk_nd_cfg, wrd_dict_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY_NAMED("hmm_list_fn", wtk_nd_cfg, hmmlist_fn, WTK_KEY_STR, NULL),
};
/* Read from the same "goprec" section as kGoprecKeys but kept in a table of its own, because the
   offsets here are into wtk_chntonepost_cfg and not into wtk_nd_cfg. */
static const wtk_cfg_key kGoprecHint[] = {
    WTK_CFG_KEY(wtk_chntonepost_cfg, use_forceout_hint, WTK_KEY_SWITCH, "1"),
};
static const wtk_cfg_key kGmmKeys[] = {
    WTK_CFG_KEY_NAMED("hmm_fn", wtk_chntonepost_cfg, gmm_hmm_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY_NAMED("hmmlist_fn", wtk_chntonepost_cfg, gmm_hmmlist_fn, WTK_KEY_STR, NULL),
};
static const wtk_cfg_key kF0plyKeys[] = {
    WTK_CFG_KEY(wtk_f0_contour_param, minEngThd, WTK_KEY_FLOAT, "50"),
    WTK_CFG_KEY(wtk_f0_contour_param, plsFilterThd, WTK_KEY_FLOAT, "10"),
    WTK_CFG_KEY(wtk_f0_contour_param, minVoiceLen, WTK_KEY_INT, "10"),
    WTK_CFG_KEY(wtk_f0_contour_param, minUnvoiceLen, WTK_KEY_INT, "5"),
    WTK_CFG_KEY(wtk_f0_contour_param, engRatioThd, WTK_KEY_FLOAT, "0.1"),
    WTK_CFG_KEY(wtk_f0_contour_param, sylNum, WTK_KEY_INT, "1"),
    WTK_CFG_KEY(wtk_f0_contour_param, doLogNrm, WTK_KEY_INT, "0"),
};
static const wtk_cfg_key kSvmKeys[] = {
    WTK_CFG_KEY(wtk_chntonepost_cfg, svm_fn, WTK_KEY_STR, NULL),
};
#define NKEYS(k) ((int)(sizeof(k) / sizeof(k[0])))

int wtk_chntonepost_cfg_init(wtk_chntonepost_cfg *cfg) {
  /* Zeroing comes first so that the model pointers are NULL and clean can run on a cfg that was
     never loaded. */
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kPostKeys, NKEYS(kPostKeys));
  wtk_cfg_keys_init(cfg, kGoprecHint, NKEYS(kGoprecHint));
  wtk_cfg_keys_init(cfg, kGmmKeys, NKEYS(kGmmKeys));
  wtk_cfg_keys_init(&cfg->f0ply, kF0plyKeys, NKEYS(kF0plyKeys));
  wtk_cfg_keys_init(cfg, kSvmKeys, NKEYS(kSvmKeys));
  wtk_nd_cfg_init(&cfg->rec);
  cfg->rec.use_wrd_db = 0;
  return 0;
}

/* The GMM set goes before the label table it was created with. The tones entries were looked up in
   that set and are not cleared here, so they must not be used after this call. */
int wtk_chntonepost_cfg_clean(wtk_chntonepost_cfg *cfg) {
  wtk_nd_cfg_clean(&cfg->rec);
  if (cfg->gmm) wtk_hmmset_delete(cfg->gmm);
  if (cfg->gmm_label) wtk_label_delete(cfg->gmm_label);
  cfg->gmm = NULL;
  cfg->gmm_label = NULL;
  wtk_svm_clean(&cfg->svm);
  return 0;
}

/* A NULL section leaves the defaults and succeeds, which lets the scorer cfg pass on an optional
   section without a test. Subsections are optional in the same way. */
int wtk_chntonepost_cfg_update_local(wtk_chntonepost_cfg *cfg, wtk_cfg_section *section) {
  if (!section) return 0;
  wtk_cfg_keys_update(cfg, kPostKeys, NKEYS(kPostKeys), section);
  wtk_cfg_section *s = wtk_cfg_section_s(section, "goprec");
  if (s) {
    if (wtk_nd_cfg_update_local(&cfg->rec, s) != 0) return -1;
    /* Runs after the decoder's own update, so these names have the last word on the dictionary and
       model list fields they share with it. */
    wtk_cfg_keys_update(&cfg->rec, kGoprecKeys, NKEYS(kGoprecKeys), s);
    wtk_cfg_keys_update(cfg, kGoprecHint, NKEYS(kGoprecHint), s);
  }
  /* Set after the section is read, so a "goprec" section cannot switch the word database on, and
     the phone pass follows from whether any phone network file was named. */
  cfg->rec.use_wrd_db = 0;
  cfg->rec.use_phn_rec = cfg->rec.nphn_net_fn > 0;
  if ((s = wtk_cfg_section_s(section, "gmm"))) wtk_cfg_keys_update(cfg, kGmmKeys, NKEYS(kGmmKeys), s);
  if ((s = wtk_cfg_section_s(section, "f0ply"))) wtk_cfg_keys_update(&cfg->f0ply, kF0plyKeys, NKEYS(kF0plyKeys), s);
  if ((s = wtk_cfg_section_s(section, "svm"))) wtk_cfg_keys_update(cfg, kSvmKeys, NKEYS(kSvmKeys), s);
  return 0;
}

/* Drops a model loaded earlier before trying the new one, so a failed load leaves no old model in
   use. A NULL file name counts as a failure. */
static int load_svm(wtk_source_loader *l, wtk_svm *svm, const char *fn, const char *what) {
  wtk_svm_clean(svm);
  if (!fn || wtk_source_loader_load(l, svm, wtk_svm_load, fn) != 0) {
    printf("wtk_chntone: %s model %s not loaded.\n", what, fn ? fn : "(none)");
    return -1;
  }
  return 0;
}

/* The required names are checked before anything is loaded. With use_gmm off, loading ends after
   the recogniser, and neither the GMM files nor the fusion model need to be configured. */
int wtk_chntonepost_cfg_update2(wtk_chntonepost_cfg *cfg, wtk_source_loader *loader) {
  wtk_nd_cfg *r = &cfg->rec;
  if (!r->wrd_dict_fn || !r->hmmlist_fn || r->nhmm_fn < 1) {
    printf("wtk_chntonepost_cfg_update: goprec needs fa_dict_fn, hmm_list_fn and hmm_fn.\n");
    return -1;
  }
  if (wtk_nd_cfg_update2(r, loader) != 0) return -1;
  if (!cfg->use_gmm) return 0;
  if (!cfg->gmm_hmm_fn || !cfg->gmm_hmmlist_fn) {
    printf("wtk_chntonepost_cfg_update: gmm needs hmm_fn and hmmlist_fn.\n");
    return -1;
  }
  /* Both objects are stored in cfg as soon as they exist, so after a later failure
     wtk_chntonepost_cfg_clean still finds and frees them. */
  if (!(cfg->gmm_label = wtk_label_new(257)) || !(cfg->gmm = wtk_hmmset_new(cfg->gmm_label))) return -1;
  if (wtk_source_loader_load(loader, cfg->gmm, wtk_hmmset_load_list, cfg->gmm_hmmlist_fn) != 0 ||
      wtk_source_loader_load(loader, cfg->gmm, wtk_hmmset_load_model, cfg->gmm_hmm_fn) != 0) {
    printf("wtk_chntonepost_cfg_update: gmm %s not loaded.\n", cfg->gmm_hmm_fn);
    return -1;
  }
  for (int a = 0; a < 4; ++a) {
    char name[8];
    int n = snprintf(name, sizeof name, "tone%d", a + 1);
    cfg->tones[a] = wtk_hmmset_find_hmm(cfg->gmm, name, n);
    /* gmm_tone_score reads states[2] without a further test, so a model needs at least three
       states to make that index valid. */
    if (!cfg->tones[a] || cfg->tones[a]->num_state < 3) {
      printf("wtk_chntonepost_cfg_update: gmm has no %s.\n", name);
      return -1;
    }
  }
  return load_svm(loader, &cfg->svm, cfg->svm_fn, "fusion");
}

static wtk_source_loader file_loader = {NULL, wtk_source_load_file_v};

int wtk_chntonepost_cfg_update(wtk_chntonepost_cfg *cfg) { return wtk_chntonepost_cfg_update2(cfg, &file_loader); }

/* ---- scorer cfg ---- */

static const wtk_cfg_key kToneKeys[] = {
    WTK_CFG_KEY(wtk_chntone_cfg, gop_thresh, WTK_KEY_FLOAT, "70"),
    WTK_CFG_KEY(wtk_chntone_cfg, use_gop_thresh, WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY(wtk_chntone_cfg, hmm_scale, WTK_KEY_FLOAT, "0.14"),
    WTK_CFG_KEY(wtk_chntone_cfg, gmm_scale, WTK_KEY_FLOAT, "1.7"),
};
static const wtk_cfg_key kNeutoneKeys[] = {
    WTK_CFG_KEY_NAMED("svm_fn", wtk_chntone_cfg, neutone_svm_fn, WTK_KEY_STR, NULL),
};

/* The label table is the last step and the only one whose failure is reported. By then the other
   parts are initialised, so clean may follow a -1. */
int wtk_chntone_cfg_init(wtk_chntone_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kToneKeys, NKEYS(kToneKeys));
  wtk_cfg_keys_init(cfg, kNeutoneKeys, NKEYS(kNeutoneKeys));
  wtk_parm_cfg_init(&cfg->parm);
  wtk_chntonepost_cfg_init(&cfg->ctone_post);
  wtk_chntonepost_cfg_init(&cfg->wtone_post);
  return (cfg->label = wtk_label_new(25007)) ? 0 : -1;
}

int wtk_chntone_cfg_clean(wtk_chntone_cfg *cfg) {
  wtk_parm_cfg_clean(&cfg->parm);
  wtk_chntonepost_cfg_clean(&cfg->ctone_post);
  wtk_chntonepost_cfg_clean(&cfg->wtone_post);
  wtk_svm_clean(&cfg->neutone);
  if (cfg->label) wtk_label_delete(cfg->label);
  cfg->label = NULL;
  return 0;
}

int wtk_chntone_cfg_update_local(wtk_chntone_cfg *cfg, wtk_cfg_section *section) {
  if (!section) return 0;
  wtk_cfg_keys_update(cfg, kToneKeys, NKEYS(kToneKeys), section);
  wtk_cfg_section *s;
  if ((s = wtk_cfg_section_s(section, "parm")) && wtk_parm_cfg_update_local(&cfg->parm, s) != 0) return -1;
  if (wtk_chntonepost_cfg_update_local(&cfg->ctone_post, wtk_cfg_section_s(section, "ctone_post")) != 0 ||
      wtk_chntonepost_cfg_update_local(&cfg->wtone_post, wtk_cfg_section_s(section, "wtone_post")) != 0)
    return -1;
  if ((s = wtk_cfg_section_s(section, "neutone_svm"))) wtk_cfg_keys_update(cfg, kNeutoneKeys, NKEYS(kNeutoneKeys), s);
  return 0;
}

int wtk_chntone_cfg_update2(wtk_chntone_cfg *cfg, wtk_source_loader *loader) {
  if (wtk_parm_cfg_update2(&cfg->parm, loader) != 0) return -1;
  /* extract writes F0 to rv[1] and energy to rv[2] of each frame, so fewer than two static values
     would leave no room for them. */
  if (cfg->parm.static_size < 2) {
    printf("wtk_chntone_cfg_update: the tone features need two static values, not %d.\n", cfg->parm.static_size);
    return -1;
  }
  if (wtk_chntonepost_cfg_update2(&cfg->ctone_post, loader) != 0 ||
      wtk_chntonepost_cfg_update2(&cfg->wtone_post, loader) != 0)
    return -1;
  return load_svm(loader, &cfg->neutone, cfg->neutone_svm_fn, "neutral-tone");
}

int wtk_chntone_cfg_update(wtk_chntone_cfg *cfg) { return wtk_chntone_cfg_update2(cfg, &file_loader); }

/* ---- pronunciations ---- */

int wtk_chntone_display_tone(const wtk_string *d) {
  for (int i = 0; d && i < d->len; ++i)
    if (d->data[i] >= '1' && d->data[i] <= '4') return d->data[i] - '0';
  return 0;
}

static int is_sil_phone(const wtk_string *s) {
  return (s->len == 3 && (!memcmp(s->data, "sil", 3) || !memcmp(s->data, "fil", 3))) ||
         (s->len == 2 && !memcmp(s->data, "sp", 2));
}

/* Walks the two phone lists side by side, skipping silences in the aligned word and phones of
   nonzero kind in the dictionary form. Both must end together: aligned "sil m a" matches "m a",
   but against "m a n" it stops with j = 2 of 3 and fails. */
static int same_phones(const wtk_dict_pron *p, const wtk_gop_wrd *w) {
  int j = 0;
  for (int i = 0; i < w->nphone; ++i) {
    const wtk_string *a = &w->phones[i].name;
    if (is_sil_phone(a)) continue;
    while (j < p->nphones && p->phones[j]->kind != 0) ++j;
    /* The aligned word has more phones than this pronunciation. */
    if (j >= p->nphones) return 0;
    const wtk_string *b = p->phones[j++]->name;
    if (a->len != b->len || memcmp(a->data, b->data, (size_t)a->len) != 0) return 0;
  }
  while (j < p->nphones && p->phones[j]->kind != 0) ++j;
  return j == p->nphones;
}

int wtk_chntone_match_prons(wtk_str_hash *prons, const wtk_gop_wrd *w, const wtk_string **out, int max) {
  if (!prons || !w || !w->name.data) return 0;
  /* The full name is tried first, so a word whose own text contains the suffix pattern is still
     found. The base name is looked up only when it is shorter, since otherwise it would repeat the
     same search. */
  const wtk_prongen_entry *e = wtk_str_hash_find(prons, w->name.data, w->name.len);
  if (!e) {
    const wtk_string b = wtk_gop_base_name(&w->name); /* a candidate's word: "text_k" */
    if (b.len < w->name.len) e = wtk_str_hash_find(prons, b.data, b.len);
  }
  if (!e || !e->word) return 0;
  /* i counts list nodes and n counts matches: node i of pron_list belongs to display form
     prons[i], so i must advance on a mismatch too. The strings handed out still belong to the
     table entry. */
  int n = 0, i = 0;
  for (const wtk_dict_pron *p = e->word->pron_list; p && n < max; p = p->next, ++i)
    if (i < e->nprons && same_phones(p, w)) out[n++] = e->prons[i];
  return n;
}

/* ---- confidences ---- */

void wtk_chntone_gop_confidence(float T, int t, float conf[5]) {
  /* Maps T from 0..100 to 66.7..100 for the reference tone and splits the rest over the other
     three. T = 70 gives 90 and 3.33 each, which adds up to 100. */
  const float own = (T + 200) / 3, other = (100 - own) / 3;
  conf[0] = 0;
  for (int a = 1; a <= 4; ++a) conf[a] = a == t ? own : other;
}

/* What the neutral tone leaves is shared equally: T = 60 gives 60 and four times 10. */
void wtk_chntone_neutral_confidence(float T, float conf[5]) {
  conf[0] = T;
  for (int a = 1; a <= 4; ++a) conf[a] = (100 - T) / 4;
}

static void failed_confidence(float conf[5]) {
  conf[0] = 0;
  for (int a = 1; a <= 4; ++a) conf[a] = 0.25f;
}

/* ---- post-processor ---- */

static wtk_chntonepost *post_new(wtk_chntonepost_cfg *cfg, wtk_chntone *owner) {
  wtk_chntonepost *p = wtk_calloc(1, sizeof(*p));
  if (!p) return NULL;
  p->cfg = cfg;
  p->owner = owner;
  wtk_queue_init(&p->input);
  /* res comes from loading the cfg, so a cfg that has not been through update2 has no dictionary
     to offer and the constructor returns NULL. */
  wtk_nd_res *res = cfg->rec.res;
  const double frame_dur = owner->cfg->parm.frame_rate / 1e7;
  p->frames = wtk_dyn_array_new(256, sizeof(wtk_feature *));
  if (!p->frames || !res || !res->wrd_dict ||
      !(p->nd = wtk_nd_new(NULL, &cfg->rec, &p->input, frame_dur, NULL, res->wrd_dict->word_hash)) || !p->nd->pass) {
    if (p->nd) wtk_nd_delete(p->nd);
    if (p->frames) wtk_dyn_array_delete(p->frames);
    wtk_free(p);
    return NULL;
  }
  /* Called once while the array is still empty. post_run refills the same array for each run, so
     the array has to outlive the recogniser, and post_delete frees them in that order. */
  wtk_nd_set_features(p->nd, p->frames);
  return p;
}

static void post_delete(wtk_chntonepost *p) {
  if (!p) return;
  wtk_nd_delete(p->nd);
  wtk_dyn_array_delete(p->frames);
  wtk_free(p);
}

/* Only the input queue holds uses of the features. The frames array has bare pointers and is
   simply emptied. */
static void post_reset(wtk_chntonepost *p) {
  if (!p) return;
  wtk_nd_reset(p->nd);
  wtk_feature_queue_release(&p->input);
  wtk_dyn_array_reset(p->frames);
}

/* The grammar text over the record's frames: the aligner's path, or NULL. */
static wtk_transcription *post_run(wtk_chntonepost *p, const char *text, int len, const wtk_chntone_wrd *r) {
  wtk_chntone *c = p->owner;
  /* Wipes the previous run, so a path returned earlier has to be used up before the next call.
     hmm_tone_score does this by taking the score at once. */
  post_reset(p);
  wtk_nd_pass *pass = p->nd->pass;
  /* The lattice of the last run belongs to the grammar parser and was only borrowed, so it is
     detached before the network set is reset. */
  pass->net->main = NULL;
  wtk_latset_reset(pass->net);
  if (wtk_ebnf_feed(pass->ebnf, text, len) != 0) return NULL;
  if (p->cfg->rec.ebnf_disable_lmlike) wtk_lat_clear_lmlike(pass->ebnf->lat);
  pass->net->main = pass->ebnf->lat;
  pass->net->main_borrowed = 1;
  if (wtk_latset_expand(pass->net) != 0 || wtk_nd_start(p->nd, pass->net->main) != 0) return NULL;
  wtk_feature **feats = c->feats->slot;
  /* Stops at the last extractor frame: with start 10, nframe 5 and 12 frames in all, only frames
     10 and 11 are fed. A record wholly past the end feeds none and the run fails below. */
  for (int i = r->start; i < r->start + r->nframe && i < c->feats->nslot; ++i) {
    wtk_feature *f = feats[i];
    /* One more use for the input queue, beside the one c->feats holds. post_reset gives this one
       back, so the frame survives for the next tone or pronunciation. */
    ++f->used;
    wtk_queue_push(&p->input, &f->q_n);
    wtk_dyn_array_push2(p->frames, &f);
  }
  if (p->frames->nslot == 0) return NULL;
  wtk_nd_feed(p->nd, 1);
  return pass->fa_path;
}

/* Tone GOP of tone t: the GOP scorer's sentence score of "tone<t>", or -1. */
static int calc_hmm_gop(wtk_chntonepost *p, const wtk_chntone_wrd *r, int t, float *T) {
  wtk_chntone *c = p->owner;
  char word[8];
  int n = snprintf(word, sizeof word, "tone%d", t);
  /* Uses the scorer's own parser, so the reference text in c->ref is untouched. The parsed word
     has to stay in it until the sentence result below, which is scored against it. */
  wtk_txtparser_reset(c->parser);
  if (wtk_txtparser_parse(c->parser, word, n) != 0) {
    printf("%s:%d:wtk_chntonepost_calc_hmm_gop txtparser: %.*s failed.\n", __FILE__, __LINE__, n, word);
    return -1;
  }
  wtk_strbuf_reset(c->buf);
  wtk_strbuf_push_s(c->buf, "(sil ");
  wtk_txtparser_write_words(c->parser, c->buf, 0);
  wtk_strbuf_push_s(c->buf, " sil)");
  if (!post_run(p, c->buf->data, c->buf->pos, r)) return -1;
  wtk_gop_snt *s = wtk_nd_get_sentence_result(p->nd, c->parser);
  if (!s) return -1;
  *T = (float)s->score;
  return 0;
}

/* post[a] = exp(s[a] - log-sum of s). */
static void normalise(const double s[4], float post[4]) {
  /* A softmax in the log domain: subtracting the log-sum before exp avoids overflow or underflow
     of the raw scores. Four equal scores give 0.25 each. */
  double L = s[0];
  for (int a = 1; a < 4; ++a) L = wtk_log_add(L, s[a], LOG_FLOOR);
  for (int a = 0; a < 4; ++a) post[a] = (float)exp(s[a] - L);
}

/* Aligns the same frames four times, once for each tone model. One failed alignment fails the
   whole set, since the posteriors need all four scores. */
static int hmm_tone_score(wtk_chntonepost *p, const wtk_chntone_wrd *r, float post[4]) {
  double s[4];
  for (int a = 0; a < 4; ++a) {
    char g[32];
    int n = snprintf(g, sizeof g, "(sil tone%d sil)", a + 1);
    wtk_transcription *path = post_run(p, g, n, r);
    if (!path) {
      printf("wtk_chntonepost_process_hmm_tone_score goprec (%.*s) failed.\n", n, g);
      return -1;
    }
    /* The scale sets how sharp the posteriors are. At the default 0.14 a lead of 10 in log score
       becomes 1.4, or odds of about 4 to 1. */
    s[a] = wtk_transcription_score(path) * p->owner->cfg->hmm_scale;
  }
  normalise(s, post);
  return 0;
}

static int gmm_tone_score(wtk_chntonepost *p, const wtk_chntone_wrd *r, float post[4]) {
  wtk_chntone *c = p->owner;
  const int n = r->nframe, b = r->start;
  /* A span that runs past the F0 track is refused here, whereas post_run shortens it. */
  if (n <= 0 || b + n > wtk_f0_frames(c->f0)) return -1;
  /* Scratch from the shared heap, which is not given back until reset, so each call adds to it. */
  float *f = wtk_heap_malloc(c->heap, sizeof(float) * (size_t)n), *e = wtk_heap_malloc(c->heap, sizeof(float) * (size_t)n);
  if (!f || !e) return -1;
  for (int i = 0; i < n; ++i) {
    f[i] = wtk_f0_value(c->f0, b + i);
    e[i] = wtk_f0_energy(c->f0, b + i);
  }
  wtk_f0_seg *seg = wtk_f0_contour_process(c->heap, f, e, n, p->cfg->f0ply.sylNum, &p->cfg->f0ply);
  /* The shape is read from the second node of the list, so a list of one node is a failure. */
  if (!seg || !seg->next) return -1;
  wtk_vector *x = wtk_vector_new_h(c->heap, 4);
  if (!x) return -1;
  /* wtk_vector counts from 1, and the order of the four values must be the one the tone models
     were trained with. */
  x[1] = seg->next->a, x[2] = seg->next->b, x[3] = seg->next->c, x[4] = seg->next->spread;
  double s[4];
  for (int a = 0; a < 4; ++a) {
    wtk_hmm *h = p->cfg->tones[a];
    s[a] = wtk_state_calc_dia(p->cfg->gmm, h->states[2], x) * c->cfg->gmm_scale;
  }
  normalise(s, post);
  return 0;
}

/* Probabilities of the model's labels, in its label order; -1 without probability data. */
static int svm_probs(wtk_svm *svm, const float *in, int n, double *out) {
  struct svm_model *m = svm->model;
  /* The limit of 8 classes matches the prob[8] arrays of both callers, which receive one value per
     class. */
  if (!m || !svm_check_probability_model(m) || svm_get_nr_class(m) > 8) return -1;
  /* libsvm wants indices from 1 and a closing node with index -1, so 17 nodes hold at most 16
     inputs. Both callers pass 8. */
  struct svm_node x[17];
  for (int i = 0; i < n; ++i) x[i].index = i + 1, x[i].value = in[i];
  x[n].index = -1;
  svm_predict_probability(m, x, out);
  return 0;
}

/* The inputs are the four HMM posteriors followed by the four GMM ones, an order the trained model
   depends on. Output a is taken as tone a + 1, so the model's label order has to be tones 1 to 4. */
static int fusion(wtk_chntonepost *p, wtk_chntone_wrd *r) {
  if (hmm_tone_score(p, r, r->post) != 0 || gmm_tone_score(p, r, r->post + 4) != 0) return -1;
  double prob[8];
  if (svm_probs(&p->cfg->svm, r->post, 8, prob) != 0 || svm_get_nr_class(p->cfg->svm.model) != 4) return -1;
  r->conf[0] = 0;
  for (int a = 0; a < 4; ++a) r->conf[a + 1] = (float)(100 * prob[a]);
  return 0;
}

/* Lower and upper bounds of the eight neutral-tone inputs, in the order neutral_score fills them:
   mean F0, mean energy and voiced count of the character, the same three for its final, then the
   final's count relative to the utterance's mean and maximum. */
static const float kNeuLow[8] = {0, 0, 1, 0, 0, 1, 0.02f, 0.01f};
static const float kNeuHigh[8] = {2.56f, 6.32f, 110, 3.25f, 6.58f, 108, 3.06f, 1.14f};

/* Voiced frames of [b, b + n): mean F0, mean energy, count (at least 1). */
static void voiced_stats(const wtk_chntone *c, int b, int n, float out[3]) {
  double f = 0, e = 0;
  int k = 0;
  for (int i = b; i < b + n && i < c->nframe; ++i)
    if (i >= 0 && c->nf0[i] != 0) f += c->nf0[i], e += c->nen[i], ++k;
  /* Avoids division by zero. A span without voiced frames therefore yields 0, 0 and a count of 1. */
  if (k < 1) k = 1;
  out[0] = (float)(f / k), out[1] = (float)(e / k), out[2] = (float)k;
}

static int neutral_score(wtk_chntonepost *p, const wtk_chntone_wrd *r, float *T) {
  wtk_chntone *c = p->owner;
  float in[8];
  voiced_stats(c, r->start, r->nframe, in);
  voiced_stats(c, r->fstart, r->nfframe, in + 3);
  /* Relative length of the final: 20 voiced frames against a mean of 25 give 0.8. Both divisors
     come from the first pass of wtk_chntone_process, so that pass must be complete. */
  in[6] = c->final_mean > 0 ? in[5] / c->final_mean : 0;
  in[7] = c->final_max > 0 ? in[5] / c->final_max : 0;
  for (int i = 0; i < 8; ++i) {
    const float lo = kNeuLow[i], hi = kNeuHigh[i];
    /* Scales to -1..1 and clamps at the bounds. For input 2, with bounds 1 and 110, a count of
       55.5 becomes 0 and 110 or more becomes 1. */
    in[i] = in[i] <= lo ? -1 : in[i] >= hi ? 1 : 2 * (in[i] - lo) / (hi - lo) - 1;
  }
  /* The first class in the model's label order is read as neutral. */
  double prob[8];
  if (svm_probs(&c->cfg->neutone, in, 8, prob) != 0) return -1;
  *T = (float)(100 * prob[0]);
  (void)p;
  return 0;
}

/* Only the first half of post is filled; the GMM half keeps the zeros set by post_process. */
static int without_gmm(wtk_chntonepost *p, wtk_chntone_wrd *r) {
  if (hmm_tone_score(p, r, r->post) != 0) return -1;
  r->conf[0] = 0;
  for (int a = 0; a < 4; ++a) r->conf[a + 1] = 100 * r->post[a];
  return 0;
}

/* Scores record r with reference tone t: T and the confidences; 0 or -1. */
static int post_process(wtk_chntonepost *p, wtk_chntone_wrd *r, int t) {
  wtk_chntone_cfg *cfg = p->owner->cfg;
  memset(r->post, 0, sizeof(r->post));
  r->T = 0;
  r->tone = t;
  int ret;
  if (t >= 1 && t <= 4) {
    ret = calc_hmm_gop(p, r, t, &r->T);
    if (ret == 0) {
      /* A tone score at or above the threshold settles the confidences without the GMM. With the
         defaults, T = 75 gives the reference tone 91.7 and the others 2.8, while T = 60 goes to
         fusion. */
      if (!p->cfg->use_gmm)
        ret = without_gmm(p, r);
      else if (cfg->use_gop_thresh && r->T >= cfg->gop_thresh)
        wtk_chntone_gop_confidence(r->T, t, r->conf);
      else
        ret = fusion(p, r);
    }
  } else {
    /* Any t outside 1 to 4 is judged as neutral. If that score is 50 or less, fusion spreads the
       confidences over the four full tones and leaves neutral at 0, though r->tone stays t. */
    ret = neutral_score(p, r, &r->T);
    if (ret == 0) {
      if (!p->cfg->use_gmm)
        ret = without_gmm(p, r);
      else if (r->T > 50)
        wtk_chntone_neutral_confidence(r->T, r->conf);
      else
        ret = fusion(p, r);
    }
  }
  /* Only the confidences are replaced: T keeps its value when the score succeeded but a later step
     failed. */
  if (ret != 0) failed_confidence(r->conf);
  return ret;
}

/* ---- scorer ---- */

static void release_feats(wtk_chntone *c) {
  if (!c->feats) return;
  wtk_feature **f = c->feats->slot;
  for (int i = 0; i < c->feats->nslot; ++i) wtk_feature_release(f[i]);
  wtk_dyn_array_reset(c->feats);
}

wtk_chntone *wtk_chntone_new(wtk_chntone_cfg *cfg, void *info, wtk_f0 *f0, wtk_txtparser *ref) {
  wtk_chntone *c = wtk_calloc(1, sizeof(*c));
  if (!c) return NULL;
  c->cfg = cfg;
  c->info = info;
  c->f0 = f0;
  c->ref = ref;
  wtk_queue_init(&c->parm_out);
  wtk_f0_post_cfg_init(&c->post_sets);
  /* The chain stops at the first failure, and its order matters to wtk_chntone_delete. That
     function calls reset only when parm exists, and by then heap, feats and parser exist too; what
     comes after parm may be NULL and is tested there. */
  int ok = (c->heap = wtk_heap_new(4096)) && (c->buf = wtk_strbuf_new(64, 1)) &&
           (c->feats = wtk_dyn_array_new(512, sizeof(wtk_feature *))) && (c->parser = wtk_txtparser_new2()) &&
           (c->parm = wtk_parm_new(&cfg->parm, NULL, NULL)) && (c->ctone = post_new(&cfg->ctone_post, c)) &&
           (c->wtone = post_new(&cfg->wtone_post, c));
  if (ok) ok = (c->post = wtk_f0_post_new(&c->post_sets)) != NULL;
  if (!ok) {
    wtk_chntone_delete(c);
    return NULL;
  }
  wtk_parm_set_output_queue(c->parm, &c->parm_out);
  return c;
}

/* Reset comes first so that the frames are released while the extractor still exists. cfg, f0, ref
   and info are borrowed and are not freed. */
void wtk_chntone_delete(wtk_chntone *c) {
  if (!c) return;
  if (c->parm) wtk_chntone_reset(c);
  post_delete(c->ctone);
  post_delete(c->wtone);
  if (c->parm) wtk_parm_delete(c->parm);
  if (c->post) wtk_f0_post_delete(c->post);
  if (c->parser) wtk_txtparser_delete(c->parser);
  if (c->feats) wtk_dyn_array_delete(c->feats);
  if (c->buf) wtk_strbuf_delete(c->buf);
  if (c->heap) wtk_heap_delete(c->heap);
  wtk_free(c);
}

void wtk_chntone_reset(wtk_chntone *c) {
  post_reset(c->ctone);
  post_reset(c->wtone);
  release_feats(c);
  wtk_feature_queue_release(&c->parm_out);
  wtk_parm_reset(c->parm);
  if (c->post) wtk_f0_post_reset(c->post);
  wtk_txtparser_reset(c->parser);
  /* Frees the records and both tracks at once, which is why the pointers into the heap are cleared
     right after. */
  wtk_heap_reset(c->heap);
  c->wrds = NULL;
  c->nwrd = 0;
  c->nf0 = c->nen = NULL;
  c->nframe = 0;
  c->final_mean = c->final_max = 0;
}

void wtk_chntone_set_ref(wtk_chntone *c, wtk_txtparser *ref) { c->ref = ref; }

void wtk_chntone_set_f0(wtk_chntone *c, wtk_f0 *f0) { c->f0 = f0; }

static int frame_of(const wtk_chntone *c, double t) {
  const double period = c->cfg->parm.frame_rate > 0 ? c->cfg->parm.frame_rate : 100000;
  /* Start and duration are rounded separately, so their sum can differ from the rounded end: 1.4
     and 1.4 periods give 1 + 1 = 2, while 2.8 would round to 3. */
  return (int)lround(t / period);
}

/* The post path's tracks of the utterance into the tone extractor. */
static int extract(wtk_chntone *c, int syllables) {
  const int n = c->f0 ? wtk_f0_frames(c->f0) : 0;
  if (n <= 0) return -1;
  /* The source's own post path wins, and c->post serves only a source that has none. */
  wtk_f0_post *post = c->f0->post ? c->f0->post : c->post;
  if (wtk_f0_post_process(post, &wtk_f0_value(c->f0, 0), &wtk_f0_energy(c->f0, 0), n, syllables) != 0) return -1;
  for (int i = 0; i < post->n; ++i) {
    wtk_feature *f = wtk_parm_new_feature(c->parm);
    if (!f) return -1;
    f->rv[1] = (float)post->f[i];
    f->rv[2] = (float)post->e[i];
    wtk_parm_feed_feature(c->parm, f);
  }
  /* Flushed before the queue is drained, so frames the extractor is still holding back also reach
     it. */
  wtk_parm_flush(c->parm);
  wtk_queue_node *q;
  while ((q = wtk_queue_pop(&c->parm_out)) != NULL) {
    wtk_feature *f = wtk_data_of(q, wtk_feature, q_n);
    wtk_dyn_array_push2(c->feats, &f); /* the queue's use stays with the array */
  }
  return 0;
}

/* The utterance's normalised F0 and energy for the neutral-tone judge. */
static int neutral_tracks(wtk_chntone *c, float fe_thresh) {
  const int n = c->f0 ? wtk_f0_frames(c->f0) : 0;
  c->nframe = n;
  /* No F0 is not an error: with nframe 0 voiced_stats finds no voiced frames and never touches the
     NULL tracks. */
  if (n <= 0) return 0;
  c->nf0 = wtk_heap_malloc(c->heap, sizeof(float) * (size_t)n);
  c->nen = wtk_heap_malloc(c->heap, sizeof(float) * (size_t)n);
  if (!c->nf0 || !c->nen) return -1;
  /* The smallest nonzero energy serves as the noise floor; 0 means none found yet. */
  float emin = 0;
  for (int i = 0; i < n; ++i) {
    const float e = wtk_f0_energy(c->f0, i);
    if (e != 0 && (emin == 0 || e < emin)) emin = e;
  }
  double fs = 0, es = 0;
  int fk = 0, ek = 0;
  for (int i = 0; i < n; ++i) {
    float e = wtk_f0_energy(c->f0, i) - emin;
    /* With a floor of 30 and the default threshold of 20, an energy of 45 leaves 15 and becomes 0,
       while 60 leaves 30 and is kept. */
    if (e <= fe_thresh) e = 0;
    c->nen[i] = e;
    c->nf0[i] = wtk_f0_value(c->f0, i);
    if (c->nf0[i] != 0) fs += c->nf0[i], ++fk;
    if (e != 0) es += e, ++ek;
  }
  /* Means over nonzero frames only, or 1 when there are none so that the division holds. Unvoiced
     frames stay exactly 0, which voiced_stats relies on. */
  const double fm = fk > 0 && fs != 0 ? fs / fk : 1, em = ek > 0 && es != 0 ? es / ek : 1;
  for (int i = 0; i < n; ++i) {
    c->nf0[i] = (float)(c->nf0[i] / fm);
    c->nen[i] = (float)(c->nen[i] / em);
  }
  return 0;
}

static wtk_chntone_wrd *new_record(wtk_chntone *c, wtk_gop_wrd *w) {
  wtk_chntone_wrd *r = wtk_heap_zalloc(c->heap, sizeof(*r));
  if (!r) return NULL;
  r->ref = w->ref;
  r->wrd = w;
  return r;
}

int wtk_chntone_process(wtk_chntone *c, wtk_gop_snt *snt, wtk_str_hash *prons) {
  if (!c->ref || wtk_txtparser_nwords(c->ref) <= 0 || !snt) return -1;
  if (c->nwrd > 0 || c->feats->nslot > 0) wtk_chntone_reset(c); /* a second run starts afresh */
  /* A reference of one word uses the ctone models and a longer one the wtone models. */
  wtk_chntonepost *pp = wtk_txtparser_nwords(c->ref) == 1 ? c->ctone : c->wtone;
  int syllables = 0;
  for (int i = 0; i < snt->nword; ++i) {
    const wtk_gop_wrd *w = &snt->words[i];
    if ((w->kind == WTK_GOP_NORM || w->kind == WTK_GOP_DEL) && !(w->flags & (WTK_GOP_WRD_SIL | WTK_GOP_WRD_FIL)))
      syllables += w->nsyl > 0 ? w->nsyl : 1;
  }
  /* The result is not checked. Without extractor frames the alignments fail later, and those
     characters get the failed confidences. */
  if (syllables >= 1) extract(c, syllables);
  if (neutral_tracks(c, pp->cfg->fe_thresh) != 0) return -1;
  c->wrds = wtk_heap_malloc(c->heap, sizeof(*c->wrds) * (size_t)(snt->nword > 0 ? snt->nword : 1));
  if (!c->wrds) return -1;
  c->nwrd = 0;
  double fsum = 0;
  int fcount = 0;
  /* The first pass only collects records and the lengths of the finals. Scoring waits for a second
     pass because the neutral judge compares a final with the whole utterance. */
  for (int i = 0; i < snt->nword; ++i) {
    wtk_gop_wrd *w = &snt->words[i];
    if (w->flags & (WTK_GOP_WRD_SIL | WTK_GOP_WRD_FIL) || (w->kind != WTK_GOP_NORM && w->kind != WTK_GOP_DEL)) continue;
    wtk_chntone_wrd *r = new_record(c, w);
    if (!r) return -1;
    c->wrds[c->nwrd++] = r;
    /* A deleted character keeps its place in wrds, so indices stay in step, but it has no frames.
       It takes the tone of its first matching pronunciation, and its T stays 0. */
    if (w->kind == WTK_GOP_DEL) {
      const wtk_string *d[1];
      r->tone = wtk_chntone_match_prons(prons, w, d, 1) ? wtk_chntone_display_tone(d[0]) : 0;
      continue;
    }
    r->start = frame_of(c, w->start);
    r->nframe = frame_of(c, w->duration);
    /* The final is the second phone unless that one is missing or skipped; then the first phone
       stands in for it. */
    const wtk_gop_phn *fin = w->nphone >= 2 && !(w->phones[1].flags & WTK_GOP_PHN_SKIP) ? &w->phones[1]
                             : w->nphone >= 1                                       ? &w->phones[0]
                                                                                    : NULL;
    if (fin) {
      r->fstart = frame_of(c, fin->start);
      r->nfframe = frame_of(c, fin->duration);
    }
    float k[3];
    voiced_stats(c, r->fstart, r->nfframe, k);
    fsum += k[2];
    ++fcount;
    if (k[2] > c->final_max) c->final_max = k[2];
  }
  c->final_mean = fcount > 0 ? (float)(fsum / fcount) : 0;
  for (int i = 0; i < c->nwrd; ++i) {
    wtk_chntone_wrd *r = c->wrds[i];
    if (r->wrd->kind != WTK_GOP_NORM) continue;
    const wtk_string *d[5];
    const int nd = wtk_chntone_match_prons(prons, r->wrd, d, 5);
    wtk_chntone_wrd best;
    int have = 0;
    for (int j = 0; j < nd; ++j) {
      /* Each pronunciation is scored on a copy, so one attempt cannot disturb another. The highest
         T wins, and on a tie the earlier pronunciation stays. */
      wtk_chntone_wrd s = *r;
      if (post_process(pp, &s, wtk_chntone_display_tone(d[j])) != 0) {
        if (!have && j == 0) *r = s; /* failed confidences unless a scoring succeeds */
        continue;
      }
      if (!have || s.T > best.T) best = s;
      have = 1;
    }
    if (have) *r = best;
    /* Hands the chosen tone back to the reference word, or the first candidate's tone when all
       scorings failed. Without a matching pronunciation the reference is left alone. */
    if (r->ref && (have || nd > 0)) r->ref->chn_tone = (char)r->tone;
  }
  return 0;
}

/* Deleted and unscored characters count with T = 0: scores of 80, 0 and 70 give 50. */
float wtk_chntone_mean(wtk_chntone *c) {
  if (c->nwrd <= 0) return 0;
  double s = 0;
  for (int i = 0; i < c->nwrd; ++i) s += c->wrds[i]->T;
  return (float)(s / c->nwrd);
}

static double round_half_away(double v) { return v < 0 ? -floor(-v + 0.5) : floor(v + 0.5); }

float wtk_chntone_add_json(wtk_chntone *c, cJSON *d, int i, float s, float rank, float precision, float rate_scale) {
  cJSON_AddNumberToObject(d, "phn", wtk_score_report_int(s, rate_scale, rank, precision));
  const wtk_chntone_wrd *r = i >= 0 && i < c->nwrd ? c->wrds[i] : NULL;
  float out = s;
  double conf[5] = {0, 0, 0, 0, 0};
  int tone;
  float T = 0;
  if (r) {
    T = r->T;
    /* Equals s + s * (T - s) / 300, so the tone pulls the score by at most a third of its weight
       and T = s changes nothing. With s = 90 and T = 60 the result is 63 + 18 = 81. */
    out = s * (1 - s / 300) + s * T / 300;
    tone = r->tone;
    for (int k = 0; k < 5; ++k) conf[k] = round_half_away(r->conf[k]);
  } else {
    /* Without a record for i the combined score is s itself, the tone comes from the reference
       word, and the tone score and confidences are 0. */
    const wtk_txtparser_wrd *ref = c->ref ? wtk_txtparser_word_at(c->ref, i) : NULL;
    tone = ref ? ref->chn_tone : 0;
  }
  const int o = wtk_score_report_int(out, rate_scale, rank, precision);
  cJSON_AddNumberToObject(d, "overall", o);
  cJSON_AddNumberToObject(d, "pron", o);
  cJSON_AddNumberToObject(d, "tone", tone);
  cJSON_AddNumberToObject(d, "tonescore", r ? wtk_score_report_int(T, rate_scale, rank, precision) : 0);
  cJSON_AddItemToObject(d, "confidence", cJSON_CreateDoubleArray(conf, 5));
  return out;
}
