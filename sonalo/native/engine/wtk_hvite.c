/*
 * Turns a request's reference text into a decoding grammar, runs the decoder over the queued
 * features and keeps the alignment results for later readers. Start copies the request's words
 * into a private dictionary, builds a sentence or choice lattice from them and hands it to the
 * decoder's network; feed then passes features on and, at the end, fills one of two result slots
 * according to the request type. The result struct is reached through the shared environment, so
 * it must outlive its readers. Reset has to come between two requests, because grammar, words and
 * results all belong to one request.
 */
#include "wtk_hvite.h"

#include <string.h>

#include "snl_mem.h"
#include "wtk_nd_pass.h"
#include "wtk_pps.h"

#define HVITE_HEAP_BLOCK 1024
#define HVITE_BUF_SIZE 256
#define HVITE_WORD_SLOTS 257
#define HVITE_LABEL_SLOTS 64

int wtk_hvite_cfg_init(wtk_hvite_cfg *cfg) {
  cfg->frame_dur = 0.01;
  wtk_snt_lat_cfg_init(&cfg->sntlat);
  return wtk_nd_cfg_init(&cfg->nd);
}

int wtk_hvite_cfg_update_local(wtk_hvite_cfg *cfg, wtk_cfg_section *section) {
  if (!section) return 0;
  int ret = wtk_snt_lat_cfg_update_local(&cfg->sntlat, wtk_cfg_section_s(section, "sntlat"));
  return ret == 0 ? wtk_nd_cfg_update_local(&cfg->nd, wtk_cfg_section_s(section, "nd")) : ret;
}

int wtk_hvite_cfg_update2(wtk_hvite_cfg *cfg, wtk_source_loader *loader) { return wtk_nd_cfg_update2(&cfg->nd, loader); }

int wtk_hvite_cfg_clean(wtk_hvite_cfg *cfg) { return wtk_nd_cfg_clean(&cfg->nd); }

/* These two adapt the decoder's lookups to the untyped callbacks of wtk_snt_lat_dict; nd must be
   the wtk_nd that start puts in that struct. */
static void *find_word(void *nd, const char *w, int len) { return wtk_nd_find_word(nd, w, len); }
static void *get_word(void *nd, const char *w, int len) { return wtk_nd_get_word(nd, w, len); }

/* Keeps cfg, errs and env by pointer, so they must outlive the instance. A failure at any step
   hands the half-built struct to wtk_hvite_delete, which relies on the zeroed allocation to tell
   what exists. */
wtk_hvite *wtk_hvite_new(wtk_hvite_cfg *cfg, wtk_errinfo *errs, wtk_engsnt_param *env) {
  wtk_hvite *h = wtk_calloc(1, sizeof(*h));
  if (!h) return NULL;
  h->cfg = cfg;
  h->errs = errs;
  h->env = env;
  h->heap = wtk_heap_new(HVITE_HEAP_BLOCK);
  h->buf = wtk_strbuf_new(HVITE_BUF_SIZE, 1);
  h->label = wtk_label_new(HVITE_LABEL_SLOTS);
  h->dict = h->label ? wtk_dict_new(h->label, 0) : NULL;
  h->words = wtk_str_hash_new(HVITE_WORD_SLOTS);
  int ok = h->heap && h->buf && h->dict && h->words;
  if (ok) ok = (h->nd = wtk_nd_new(errs, &cfg->nd, &env->code_q, cfg->frame_dur, h->dict, h->words)) != NULL;
  if (!ok) {
    wtk_hvite_delete(h);
    return NULL;
  }
  wtk_nd_set_features(h->nd, env->code_features);
  /* Publishes the address of the embedded result, so the struct must not be moved or copied while
     env is in use. */
  env->align = &h->result;
  return h;
}

/* The decoder lets go of the network before the lattice under it is freed. */
static void release_grammar(wtk_hvite *h) {
  wtk_nd_reset(h->nd); /* also empties the network */
  if (h->lat) {
    wtk_lat_clean(h->lat);
    h->lat = NULL;
  }
}

/* Accepts null and a partly built instance. The decoder goes before the dictionary and word table,
   since it was created with pointers to both. */
int wtk_hvite_delete(wtk_hvite *h) {
  if (!h) return 0;
  if (h->nd) release_grammar(h);
  wtk_nd_delete(h->nd);
  /* Withdraws the published address only while it is still this instance's own; another instance
     may have replaced it. */
  if (h->env && h->env->align == &h->result) h->env->align = NULL;
  wtk_strbuf_delete(h->buf);
  if (h->words) wtk_str_hash_delete(h->words);
  if (h->dict) wtk_dict_delete(h->dict);
  if (h->label) wtk_label_delete(h->label);
  if (h->heap) wtk_heap_delete(h->heap);
  wtk_free(h);
  return 0;
}

/* Prepares for the next request while keeping the decoder and the published result address. The
   grammar is released first because its lattice was built on the heap that is emptied last, and
   the word table is emptied before the dictionary that owns its values. */
int wtk_hvite_reset(wtk_hvite *h) {
  release_grammar(h);
  memset(&h->result, 0, sizeof(h->result));
  wtk_strbuf_reset(h->buf);
  wtk_str_hash_reset(h->words);
  wtk_dict_reset(h->dict);
  wtk_heap_reset(h->heap);
  return 0;
}

/* ---- the request's words ---- */

typedef struct {
  wtk_hvite *h;
  int failed;
} copy_walk;

/* The callback returns 0 even on failure; the failed flag carries the error to add_words, which
   checks it after the walk. */
static int copy_entry(void *data, hash_str_node_t *n) {
  copy_walk *c = data;
  const wtk_prongen_entry *e = n->value;
  wtk_dict *d = c->h->dict;
  wtk_dict_word *w;
  if (n->key.len == 5 && memcmp(n->key.data, "!NULL", 5) == 0) {
    w = d->null_word; /* so that the network and the paths know its word ends */
  } else {
    /* An entry without a word counts as a failure and makes start fail, rather than leaving a word
       out of the grammar. */
    w = e && e->word ? wtk_dict_copy_word(d, e->word, n->key.data, n->key.len) : NULL;
  }
  if (!w || wtk_str_hash_add(c->h->words, w->name->data, w->name->len, w) != 0) c->failed = 1;
  return 0;
}

/* Must run before a lattice is built, because the grammar builders look words up through the
   decoder's table, which is h->words. */
static int add_words(wtk_hvite *h, wtk_pps_ref *ref) {
  copy_walk c = {h, 0};
  if (ref->prons) wtk_str_hash_walk(ref->prons, copy_entry, &c);
  if (c.failed) return -1;
  /* The re-alignment grammar of the loop aligner frames the words with "sil". */
  if (h->cfg->nd.use_loop_fa && !wtk_str_hash_find(h->words, "sil", 3)) {
    wtk_dict_word *sil = wtk_dict_add_word_from_text(h->dict, "sil", 3, "sil", 3);
    if (!sil || wtk_str_hash_add(h->words, sil->name->data, sil->name->len, sil) != 0) return -1;
  }
  return 0;
}

/* ---- grammars ---- */

static wtk_lat *sentence_lattice(wtk_hvite *h, wtk_snt_lat_dict *d, wtk_txtparser *tp) {
  const int n = wtk_txtparser_nwords(tp);
  /* At least one element is requested, so an empty text does not turn into a zero-byte allocation
     whose result could be mistaken for a failure. */
  wtk_snt_lat_wrd *words = wtk_heap_zalloc(h->heap, sizeof(*words) * (size_t)(n > 0 ? n : 1));
  if (!words) return NULL;
  /* Needs a pass of its own: a single hash mark anywhere in the text changes the rule by which
     every word, including earlier ones, is judged as a sentence end. */
  int hash_kind = 0;
  for (int i = 0; i < n; ++i) hash_kind |= (wtk_txtparser_word_at(tp, i)->flags & WTK_TXTP_HASH) != 0;
  for (int i = 0; i < n; ++i) {
    wtk_txtparser_wrd *w = wtk_txtparser_word_at(tp, i);
    words[i].text = w->text;
    words[i].snt_end = wtk_gop_ends_sentence(w, hash_kind, i == n - 1);
  }
  const wtk_snt_lat_cfg *c = &h->cfg->sntlat;
  return wtk_snt_lat_new(d, words, n, h->heap, c->del_penalty, c->snt_del_penalty, c->fil_penalty, c->n_pocket_num);
}

/* Each slot of lm holds a pointer to the parser of one alternative; the slot order becomes the
   order of the alternatives in the grammar and of the results in feed. */
static wtk_lat *choice_lattice(wtk_hvite *h, wtk_snt_lat_dict *d, wtk_array *lm) {
  const int n = lm->nslot;
  wtk_snt_lat_alt *alts = wtk_heap_zalloc(h->heap, sizeof(*alts) * (size_t)(n > 0 ? n : 1));
  if (!alts) return NULL;
  for (int k = 0; k < n; ++k) {
    wtk_txtparser *tp = ((wtk_txtparser **)lm->slot)[k];
    const int nw = wtk_txtparser_nwords(tp);
    alts[k].n = nw;
    alts[k].words = wtk_heap_zalloc(h->heap, sizeof(wtk_string) * (size_t)(nw > 0 ? nw : 1));
    if (!alts[k].words) return NULL;
    for (int i = 0; i < nw; ++i) alts[k].words[i] = wtk_txtparser_word_at(tp, i)->text;
  }
  const wtk_snt_lat_cfg *c = &h->cfg->sntlat;
  return wtk_snt_lat_new_choice(d, alts, n, h->heap, c->del_penalty, c->fil_penalty, c->rb_penalty, c->snt_del_penalty,
                                c->snt_rb_penalty);
}

/* Types answered by picking among alternatives. They read ref->lm, while the others read
   ref->parser, so start and feed must agree on this test. */
static int is_choice(int type) { return type == 3 || type == 5 || type == 9 || type == 10; }

/* The order is fixed: words, then lattice, then network expansion, then the decoder. On failure
   the partial state stays in place until reset or delete clears it. */
static int start(wtk_hvite *h) {
  const int type = h->env->type;
  wtk_pps_ref *ref = h->env->reference;
  wtk_nd_pass *p = wtk_nd_get_pass(h->nd);
  if (type < 0 || type > 10 || type == 4 || !ref || !p) return -1;
  if (add_words(h, ref) != 0) return -1;
  wtk_snt_lat_dict d = {find_word, get_word, h->nd};
  h->lat = is_choice(type) ? choice_lattice(h, &d, ref->lm) : sentence_lattice(h, &d, ref->parser);
  if (!h->lat) return -1;
  p->net->main = h->lat;
  /* The network only borrows the lattice; h->lat remains the owning pointer, and release_grammar
     cleans it after the decoder has let go. */
  p->net->main_borrowed = 1;
  if (wtk_latset_expand(p->net) != 0) return -1;
  return wtk_nd_start(h->nd, p->net->main);
}

/* Without end this only advances the decoder. The results are built once the last features are in,
   and a result that cannot be built is an error. */
static int feed(wtk_hvite *h, int end) {
  int ret = wtk_nd_feed(h->nd, end);
  if (ret != 0 || !end) return ret;
  const int type = h->env->type;
  wtk_pps_ref *ref = h->env->reference;
  wtk_post_align *r = &h->result;
  /* Handed over before any result is requested, so that the request's own threshold applies. */
  h->nd->type_thres = h->env->typeThres;
  /* The models and frames of the alignment, for the evaluators that score the frames again. */
  r->set = wtk_nd_get_pass(h->nd)->set;
  if (!(r->frames = wtk_nd_frames(h->nd, &r->nframe))) return -1;
  if (is_choice(type)) {
    r->snts = wtk_nd_get_choice_result(h->nd, (wtk_txtparser **)ref->lm->slot, ref->lm->nslot);
    /* The count is that of the alternatives, including those not spoken, whose entries are null;
       readers must test each entry. */
    r->nsnt = r->snts ? ref->lm->nslot : 0;
    return r->snts ? 0 : -1;
  }
  if (type == 2) {
    r->snts = wtk_nd_get_paragraph_result(h->nd, ref->parser, &r->nsnt);
    return r->snts ? 0 : -1;
  }
  if (type == 4) return 0;
  r->snt = wtk_nd_get_sentence_result(h->nd, ref->parser);
  return r->snt ? 0 : -1;
}

/* The decoder and the grammar builders take a refused allocation for "no instance", "no token"
   or "no path" in places; a refusal during start or feed is the part's error instead. */
int wtk_hvite_start(wtk_hvite *h) {
  const int failures = snl_mem_thread_failures();
  int ret = start(h);
  /* A count that went from 3 to 4 during the call turns a 0 into -1; an error from start itself is
     returned unchanged. */
  return ret == 0 && snl_mem_thread_failures() != failures ? -1 : ret;
}

int wtk_hvite_feed(wtk_hvite *h, int end) {
  const int failures = snl_mem_thread_failures();
  int ret = feed(h, end);
  return ret == 0 && snl_mem_thread_failures() != failures ? -1 : ret;
}

/* Writes the single result if there is one, otherwise the list, skipping null entries. With both
   slots empty it appends nothing and returns 0. */
int wtk_hvite_write_mlf(wtk_hvite *h, wtk_strbuf *buf) {
  wtk_post_align *r = &h->result;
  if (r->snt) return wtk_gop_snt_write_mlf(&r->snt, 1, buf);
  for (int i = 0; i < r->nsnt; ++i)
    if (r->snts[i] && wtk_gop_snt_write_mlf(&r->snts[i], 1, buf) != 0) return -1;
  return 0;
}

int wtk_hvite_write_trans(wtk_hvite *h, wtk_strbuf *buf) {
  wtk_transcription *t = wtk_nd_get_trans(h->nd);
  /* Having no path is not an error: buf is left as it is. */
  return t ? wtk_transcription_to_text(t, buf) : 0;
}
