/*
 * Settings are read from a configuration section, turned into one shared resource record, and used
 * by decoders that hand the recognition work to a pass object. The order is init, update_local,
 * update2, then wtk_nd_new, since a decoder builds its pass from cfg->res at creation. Per
 * utterance the calls run start, feed until the end flag, a result getter, then reset. Results and
 * frame arrays live on reset_heap and end with the reset, while the phone loop copy lives on the
 * decoder's other heap and survives it.
 */
#include "wtk_nd.h"

#include "wtk_nd_pass.h"

#include <stdio.h>
#include <string.h>

/* Defaults are given as text and apply when the section lacks the key. "hmm_fn", "phn_net_fn" and
   "dummy_wrd_phn_a" are absent here because they may be arrays, which read_names handles. */
static const wtk_cfg_key kNdKeys[] = {
    WTK_CFG_KEY(wtk_nd_cfg, hmmlist_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_nd_cfg, fst_hmmlist_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_nd_cfg, use_rec_fst, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_nd_cfg, phn_dict_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_nd_cfg, use_phn_rec, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_nd_cfg, wrd_dict_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_nd_cfg, use_wrd_db, WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY(wtk_nd_cfg, wrd_dict_db_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_nd_cfg, tts_res_dir, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_nd_cfg, xform_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_nd_cfg, gop_replace_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_nd_cfg, gop_dur_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_nd_cfg, gop_map_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_nd_cfg, use_fa_cutoff, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_nd_cfg, fa_cutoff, WTK_KEY_FLOAT, "55.0"),
    WTK_CFG_KEY(wtk_nd_cfg, use_phone_hack, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_nd_cfg, phone_fa_cutoff, WTK_KEY_FLOAT, "55.0"),
    WTK_CFG_KEY(wtk_nd_cfg, use_loop_fa, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_nd_cfg, ebnf_disable_lmlike, WTK_KEY_SWITCH, "1"),
};

/* The recogniser and network subsections. */
static const struct {
  /* Each row ties two section names to the byte offsets of the matching cfg members, so the init,
     update and clean loops need no code per recogniser. */
  const char *rec;
  const char *net;
  size_t rec_off;
  size_t net_off;
} kSubs[] = {
    {"phn_rec", "phn_net", offsetof(wtk_nd_cfg, phn_rec), offsetof(wtk_nd_cfg, phn_net)},
    {"fa_rec", "fa_net", offsetof(wtk_nd_cfg, fa_rec), offsetof(wtk_nd_cfg, fa_net)},
    {"loop_fa_rec", "loop_fa_net", offsetof(wtk_nd_cfg, loop_fa_rec), offsetof(wtk_nd_cfg, loop_fa_net)},
};
#define NSUBS ((int)(sizeof(kSubs) / sizeof(kSubs[0])))
/* The cast to char * makes the offset count in bytes; row 1 yields &cfg->fa_rec. */
#define REC_AT(cfg, i) ((wtk_rec_cfg *)((char *)(cfg) + kSubs[i].rec_off))
#define NET_AT(cfg, i) ((wtk_net_cfg *)((char *)(cfg) + kSubs[i].net_off))

int wtk_nd_cfg_init(wtk_nd_cfg *cfg) {
  /* Zeroing comes first because heap and res must start as NULL: read_names creates the heap on
     demand and update2 deletes whatever res holds. Running init on a loaded configuration would
     lose both pointers. */
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kNdKeys, (int)(sizeof(kNdKeys) / sizeof(kNdKeys[0])));
  for (int i = 0; i < NSUBS; ++i) {
    wtk_rec_cfg_init(REC_AT(cfg, i));
    wtk_net_cfg_init(NET_AT(cfg, i));
  }
  return wtk_gop_cfg_init(&cfg->gop);
}

/* A text or an array of texts; *is_array tells which. */
static int read_names(wtk_nd_cfg *cfg, wtk_cfg_section *s, const char *key, char ***out, int *n, int *is_array) {
  wtk_cfg_item *it = wtk_cfg_section_find_item(s, key, (int)strlen(key));
  /* An absent key is a success that leaves the outputs untouched, so earlier values stay in force. */
  if (!it) return 0;
  if (!cfg->heap && !(cfg->heap = wtk_heap_new(1024))) return -1;
  /* An array of three texts gives 3, a single text gives 1, and an item of another type gives an
     empty list. */
  int count = it->type == WTK_CFG_ARRAY ? it->value.array->nslot : it->type == WTK_CFG_STRING ? 1 : 0;
  /* At least one slot is requested, so an empty array does not turn into a zero-byte request whose
     NULL would look like a failure. */
  char **names = wtk_heap_malloc(cfg->heap, sizeof(char *) * (size_t)(count > 0 ? count : 1));
  if (!names) return -1;
  for (int i = 0; i < count; ++i) {
    /* Array slots are read as wtk_string pointers without a type check, so the array must hold
       texts. */
    wtk_string *v = it->type == WTK_CFG_ARRAY ? ((wtk_string **)it->value.array->slot)[i] : it->value.str;
    if (!(names[i] = wtk_heap_dup_str(cfg->heap, v->data, v->len))) return -1;
  }
  *out = names;
  *n = count;
  /* The outputs are written after every name has been duplicated; a failure on the way leaves the
     previous list in place. */
  if (is_array) *is_array = it->type == WTK_CFG_ARRAY;
  return 0;
}

int wtk_nd_cfg_update_local(wtk_nd_cfg *cfg, wtk_cfg_section *section) {
  if (!section) return 0;
  wtk_cfg_keys_update(cfg, kNdKeys, (int)(sizeof(kNdKeys) / sizeof(kNdKeys[0])), section);
  /* Bit-fields have no address, so the two flags travel through ints. They start from the current
     values because read_names does not write them when the key is absent. */
  int multi = cfg->multi, phn_array = cfg->phn_net_array, unused;
  if (read_names(cfg, section, "hmm_fn", &cfg->hmm_fns, &cfg->nhmm_fn, &multi) != 0 ||
      read_names(cfg, section, "phn_net_fn", &cfg->phn_net_fns, &cfg->nphn_net_fn, &phn_array) != 0 ||
      read_names(cfg, section, "dummy_wrd_phn_a", &cfg->dummy_wrd_phn_a, &cfg->ndummy_wrd_phn, &unused) != 0)
    return -1;
  cfg->multi = multi;
  cfg->phn_net_array = phn_array;
  wtk_cfg_section *gop = wtk_cfg_section_s(section, "gop");
  if (gop) wtk_gop_cfg_update_local(&cfg->gop, gop);
  for (int i = 0; i < NSUBS; ++i) {
    /* A missing subsection keeps the values that init or an earlier update gave that recogniser or
       network. */
    wtk_cfg_section *rec = wtk_cfg_section_find_section(section, kSubs[i].rec, (int)strlen(kSubs[i].rec));
    wtk_cfg_section *net = wtk_cfg_section_find_section(section, kSubs[i].net, (int)strlen(kSubs[i].net));
    if (rec) wtk_rec_cfg_update_local(REC_AT(cfg, i), rec);
    if (net) wtk_net_cfg_update_local(NET_AT(cfg, i), net);
  }
  return 0;
}

/* Also frees a half-built record: res_load starts from zeroed memory and raises the counts as
   entries are finished. Networks go before the model sets and dictionaries they were created over,
   and the label table goes last because those were created with it. */
static void res_delete(wtk_nd_res *r) {
  if (!r) return;
  for (int i = 0; i < r->nphn_net; ++i) wtk_latset_delete(r->phn_nets[i]);
  wtk_free(r->phn_nets);
  wtk_latset_delete(r->fa_net);
  for (int i = 0; i < r->nhmmset; ++i) wtk_hmmset_delete(r->hmmsets[i]);
  wtk_free(r->hmmsets);
  wtk_gop_replace_delete(r->replace);
  wtk_gop_replace_delete(r->dur);
  wtk_gop_map_delete(r->map);
  wtk_free(r->xform);
  wtk_dict_delete(r->phn_dict);
  wtk_dict_delete(r->wrd_dict);
  wtk_label_delete(r->label);
  wtk_free(r);
}

static int load(wtk_source_loader *l, void *target, wtk_source_read_f read, const char *name) {
  int ret = wtk_source_loader_load(l, target, read, name);
  if (ret != 0) printf("wtk_nd_cfg_update2: load %s failed.\n", name);
  return ret;
}

/* The caller gets a completely read dictionary or NULL; a partly read one is deleted here. Its
   label table is the one shared by the whole record. */
static wtk_dict *load_dict(wtk_nd_res *r, wtk_source_loader *l, const char *name) {
  wtk_dict *d = wtk_dict_new(r->label, 0);
  if (d && load(l, d, wtk_dict_load, name) != 0) {
    wtk_dict_delete(d);
    d = NULL;
  }
  return d;
}

static wtk_hmmset *load_hmmset(wtk_nd_res *r, wtk_source_loader *l, const char *list, const char *model) {
  wtk_hmmset *set = wtk_hmmset_new(r->label);
  /* The list is read before the model, into the same set. A missing file name counts as a failure,
     so a configuration without "hmm_fn" cannot load. */
  if (set && (!list || !model || load(l, set, wtk_hmmset_load_list, list) != 0 ||
              load(l, set, wtk_hmmset_load_model, model) != 0)) {
    wtk_hmmset_delete(set);
    set = NULL;
  }
  return set;
}

/* An SLF network over the phone dictionary and set, expanded. */
static wtk_latset *load_phn_net(wtk_nd_cfg *cfg, wtk_nd_res *r, wtk_source_loader *l, wtk_hmmset *set, const char *fn) {
  wtk_latset *ls = wtk_latset_new(&cfg->phn_net, r->phn_dict, set, r->label, NULL, NULL);
  /* The order matters: the file must have produced a main network before there is anything to
     expand. */
  if (ls && (load(l, ls, wtk_latset_load, fn) != 0 || !ls->main || wtk_latset_expand(ls) != 0)) {
    wtk_latset_delete(ls);
    ls = NULL;
  }
  return ls;
}

static wtk_nd_res *res_load(wtk_nd_cfg *cfg, wtk_source_loader *l) {
  wtk_nd_res *r = wtk_calloc(1, sizeof(*r));
  /* Both failures may jump to the same label, since res_delete accepts NULL. */
  if (!r || !(r->label = wtk_label_new(125000))) goto fail;
  if (cfg->phn_dict_fn && !(r->phn_dict = load_dict(r, l, cfg->phn_dict_fn))) goto fail;
  /* With the word database switched on, which is the default, no word dictionary is loaded here
     and the pass uses the request's dictionary instead. */
  if (!cfg->use_wrd_db && cfg->wrd_dict_fn && !(r->wrd_dict = load_dict(r, l, cfg->wrd_dict_fn))) goto fail;
  /* The reader receives the address of the pointer because no matrix exists yet; the other loads
     fill an object created beforehand. */
  if (cfg->xform_fn && load(l, &r->xform, wtk_matrix_read_xform, cfg->xform_fn) != 0) goto fail;
  if (cfg->gop_replace_fn &&
      (!(r->replace = wtk_gop_replace_new()) || load(l, r->replace, wtk_gop_replace_load, cfg->gop_replace_fn) != 0))
    goto fail;
  if (cfg->gop_dur_fn && (!(r->dur = wtk_gop_replace_new()) || load(l, r->dur, wtk_gop_replace_load, cfg->gop_dur_fn) != 0))
    goto fail;
  if (cfg->gop_map_fn && (!(r->map = wtk_gop_map_new()) || load(l, r->map, wtk_gop_map_load, cfg->gop_map_fn) != 0))
    goto fail;
  /* The first name is enough, as wtk_nd_cfg_update2 has already refused an array of models. */
  const char *model = cfg->nhmm_fn > 0 ? cfg->hmm_fns[0] : NULL;
  /* Both sets read the same model file and differ in their list file. */
  int nset = cfg->use_rec_fst ? 2 : 1;
  if (!(r->hmmsets = wtk_calloc((size_t)nset, sizeof(*r->hmmsets)))) goto fail;
  for (int i = 0; i < nset; ++i) {
    if (!(r->hmmsets[i] = load_hmmset(r, l, i == 0 ? cfg->hmmlist_fn : cfg->fst_hmmlist_fn, model))) goto fail;
    /* Raised after each success: if the second set fails, nhmmset is 1 and res_delete frees just
       the first. */
    r->nhmmset = i + 1;
  }
  if (cfg->use_phn_rec) {
    /* The phone loop needs a phone dictionary and at least one network file; without either the
       whole load fails instead of running without the loop. */
    if (!r->phn_dict || cfg->nphn_net_fn < 1 || !(r->phn_nets = wtk_calloc(1, sizeof(*r->phn_nets)))) goto fail;
    if (!(r->phn_nets[0] = load_phn_net(cfg, r, l, r->hmmsets[0], cfg->phn_net_fns[0]))) goto fail;
    r->nphn_net = 1;
  }
  if (!(r->fa_net = wtk_latset_new(&cfg->fa_net, r->wrd_dict, r->hmmsets[0], r->label, NULL, NULL))) goto fail;
  return r;
fail:
  res_delete(r);
  return NULL;
}

int wtk_nd_cfg_update2(wtk_nd_cfg *cfg, wtk_source_loader *loader) {
  /* Both array forms are refused before anything is loaded, so these returns leave cfg->res as it
     was. */
  if (cfg->multi) {
    printf("wtk_nd_cfg_update2: several model files (\"hmm_fn\" an array) are not supported.\n");
    return -1;
  }
  if (cfg->phn_net_array) {
    printf("wtk_nd_cfg_update2: \"phn_net_fn\" is an array while \"hmm_fn\" is not.\n");
    return -1;
  }
  /* The forced aligner is prepared unconditionally because each pass creates one; the other two
     are prepared when their switch is on. */
  if ((cfg->use_loop_fa && wtk_rec_cfg_update2(&cfg->loop_fa_rec, loader) != 0) ||
      wtk_rec_cfg_update2(&cfg->fa_rec, loader) != 0 ||
      (cfg->use_phn_rec && wtk_rec_cfg_update2(&cfg->phn_rec, loader) != 0))
    return -1;
  wtk_gop_cfg_update(&cfg->gop);
  /* The old record goes before the new one is loaded, so a failed load leaves res NULL. Decoders
     made earlier keep pointers into the old record and must be deleted before this call. */
  res_delete(cfg->res);
  cfg->res = res_load(cfg, loader);
  return cfg->res ? 0 : -1;
}

int wtk_nd_cfg_clean(wtk_nd_cfg *cfg) {
  res_delete(cfg->res);
  cfg->res = NULL;
  for (int i = 0; i < NSUBS; ++i) wtk_rec_cfg_clean(REC_AT(cfg, i));
  /* The name lists taken by read_names live on this heap and end with it. */
  if (cfg->heap) wtk_heap_delete(cfg->heap);
  cfg->heap = NULL;
  return 0;
}

/* ---- the decoder's word look-ups ---- */

wtk_nd *wtk_nd_new(wtk_errinfo *err, wtk_nd_cfg *cfg, void *input, double frame_dur, wtk_dict *dict,
                   wtk_str_hash *words) {
  wtk_nd *d = wtk_calloc(1, sizeof(*d));
  if (!d) return NULL;
  /* These pointers are borrowed: wtk_nd_delete does not free them, so they must outlive the
     decoder. */
  d->cfg = cfg;
  d->err = err;
  d->input = input;
  d->frame_dur = frame_dur;
  d->dict = dict;
  d->words = words;
  d->heap = wtk_heap_new(4096);
  d->reset_heap = wtk_heap_new(4096);
  d->buf = wtk_strbuf_new(256, 1);
  int ok = d->heap && d->reset_heap && d->buf;
  wtk_nd_res *res = cfg->res;
  /* Without loaded resources the decoder is still created, but with no pass. Word look-ups then
     work, while start and feed return -1. */
  if (ok && res && !cfg->multi && res->nhmmset > 0) {
    /* The pass reads cfg, err, dict and frame_dur from d, so those fields have to be set before
       this call. */
    ok = (d->pass = wtk_nd_pass_new(d, res->hmmsets[0])) != NULL;
    /* Each decoder duplicates the shared loop network onto its own heap, so decoders on one
       configuration do not start on the same instance. */
    if (ok && cfg->use_phn_rec && res->nphn_net > 0)
      ok = (d->phn_inst = wtk_lat_dup(res->phn_nets[0]->main, d->heap)) != NULL;
  }
  if (!ok) {
    wtk_nd_delete(d);
    return NULL;
  }
  return d;
}

int wtk_nd_delete(wtk_nd *d) {
  if (!d) return 0;
  /* The pass goes first, because its phone recogniser may have been started on phn_inst, which
     lives on d->heap. */
  wtk_nd_pass_delete(d->pass);
  if (d->heap) wtk_heap_delete(d->heap);
  if (d->reset_heap) wtk_heap_delete(d->reset_heap);
  wtk_strbuf_delete(d->buf);
  wtk_free(d);
  return 0;
}

int wtk_nd_reset(wtk_nd *d) {
  d->type_thres = 0;
  /* The recognisers let go of their paths before the heap with the results is emptied. Any result
     or frame array handed out earlier is invalid afterwards. */
  if (d->pass) wtk_nd_pass_reset(d->pass);
  wtk_heap_reset(d->reset_heap);
  return 0;
}

int wtk_nd_start(wtk_nd *d, wtk_lat *grammar) {
  if (d->cfg->multi || !d->pass) return -1;
  return wtk_nd_pass_start(d->pass, grammar, d->phn_inst);
}

int wtk_nd_feed(wtk_nd *d, int end) { return d->pass ? wtk_nd_pass_feed(d->pass, end) : -1; }

wtk_nd_pass *wtk_nd_get_pass(wtk_nd *d) { return d->pass; }

/* The list is borrowed and stays set across resets; without one, wtk_nd_frames reports zero
   frames. */
void wtk_nd_set_features(wtk_nd *d, wtk_dyn_array *features) { d->features = features; }

wtk_vector **wtk_nd_frames(wtk_nd *d, int *n) {
  wtk_dyn_array *f = d->features;
  *n = f ? f->nslot : 0;
  /* One extra slot keeps the request above zero bytes, so with no frames the caller still gets an
     array and NULL means out of memory. */
  wtk_vector **frames = wtk_heap_malloc(d->reset_heap, sizeof(wtk_vector *) * (size_t)(*n + 1));
  if (!frames) return NULL;
  /* The entries point at the features' own vectors, so the features must live as long as the array
     is used. */
  for (int i = 0; i < *n; ++i) frames[i] = ((wtk_feature **)f->slot)[i]->out;
  return frames;
}

/* Callers check d->pass first. A pass exists only if cfg->res was loaded when the decoder was
   created, which is why res is read here without a test. */
static int gop_ctx(wtk_nd *d, wtk_gop_ctx *c) {
  memset(c, 0, sizeof(*c));
  wtk_nd_cfg *cfg = d->cfg;
  c->heap = d->reset_heap;
  c->set = d->pass->set;
  c->frames = wtk_nd_frames(d, &c->nframe);
  if (!c->frames) return -1;
  c->replace = cfg->res->replace;
  c->map = cfg->res->map;
  c->dict = d->pass->dict;
  c->type_thres = d->type_thres;
  c->frame_dur = d->frame_dur;
  c->gop = &cfg->gop;
  c->use_fa_cutoff = cfg->use_fa_cutoff;
  c->fa_cutoff = cfg->fa_cutoff;
  c->use_phone_hack = cfg->use_phone_hack;
  c->phone_fa_cutoff = cfg->phone_fa_cutoff;
  /* Full coverage is the neutral factor; the sentence result replaces it when a loop aligner
     measured a real one. */
  c->coverage = 1;
  return 0;
}

wtk_gop_snt *wtk_nd_get_sentence_result(wtk_nd *d, wtk_txtparser *parser) {
  wtk_nd_pass *p = d->pass;
  wtk_gop_ctx c;
  if (!p || gop_ctx(d, &c) != 0) return NULL;
  if (p->loop_rec) {
    /* On failure the path is dropped, since it may belong to the loop aligner that the
       re-alignment has already reset. */
    if (wtk_nd_pass_realign(p, parser) != 0) p->fa_path = NULL;
    c.coverage = p->coverage;
  }
  wtk_gop_snt *s;
  if (p->phn_path) {
    s = wtk_gop_snt_build(&c, parser, p->fa_path, p->phn_path);
  } else {
    s = wtk_gop_snt_new_competitor(&c, parser, p->fa_path);
    /* With a score of 80 and half of the reference words covered, the result is 40. */
    if (s) s->score *= c.coverage;
  }
  /* Bit 0 marks a partial alignment path and bit 1 a partial phone path, so 3 means both. */
  if (s) s->forced_out = (p->fa_path && p->fa_path->partial ? 1 : 0) | (p->phn_path && p->phn_path->partial ? 2 : 0);
  return s;
}

wtk_gop_snt **wtk_nd_get_paragraph_result(wtk_nd *d, wtk_txtparser *parser, int *n) {
  wtk_gop_ctx c;
  *n = 0;
  /* Since n is cleared beforehand, a failure yields NULL together with a count of 0. */
  return d->pass && gop_ctx(d, &c) == 0 ? wtk_gop_para_new(&c, parser, d->pass->fa_path, n) : NULL;
}

wtk_gop_snt **wtk_nd_get_choice_result(wtk_nd *d, wtk_txtparser **alts, int n) {
  wtk_gop_ctx c;
  return d->pass && gop_ctx(d, &c) == 0 ? wtk_gop_choice_new(&c, alts, n, d->pass->fa_path) : NULL;
}

/* The path belongs to a recogniser in the pass and must not be used after a reset. */
wtk_transcription *wtk_nd_get_trans(wtk_nd *d) { return d->pass ? d->pass->fa_path : NULL; }

wtk_dict_word *wtk_nd_find_word(wtk_nd *d, const char *w, int len) {
  return d->words ? wtk_str_hash_find(d->words, w, len) : NULL;
}

static wtk_dict_word *copy_word(wtk_nd *d, wtk_dict_word *base, const char *w, int len) {
  wtk_dict_word *word = wtk_dict_copy_word(d->dict, base, w, len);
  /* The table key is the new word's own name, because the caller's buffer w need not outlive this
     call. */
  return word && wtk_str_hash_add(d->words, word->name->data, word->name->len, word) == 0 ? word : NULL;
}

wtk_dict_word *wtk_nd_get_word(wtk_nd *d, const char *w, int len) {
  wtk_dict_word *word = wtk_nd_find_word(d, w, len);
  /* A hit is returned at once, including copies registered by an earlier call. A miss goes on only
     if it ends in a digit and there are both a dictionary and a table to add the copy to. */
  if (word || len <= 0 || w[len - 1] < '0' || w[len - 1] > '9' || !d->dict || !d->words) return word;
  int i = len - 1;
  while (i >= 0 && w[i] >= '0' && w[i] <= '9') --i;
  /* For "12" the scan ends at -1 and for "a1" at 0; in both cases no text is left for a base word. */
  if (i <= 0) return NULL;
  /* The character at i is left out as well: "read_2" stops at i = 4, the underscore, and looks up
     the four characters "read". */
  wtk_dict_word *base = wtk_nd_find_word(d, w, i);
  return base ? copy_word(d, base, w, len) : NULL;
}
