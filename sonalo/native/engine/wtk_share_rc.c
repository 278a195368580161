/*
 * Loads resources from one archive and lets engine objects point at them instead of holding
 * copies. The archive's own cfg lists numbered entries; each names a loader, whose build function
 * makes the object, and the item is then filed under every one of its paths. When an engine is
 * about to read such a path, the item's replace function drops what the target holds and hands it
 * the shared pointers. Those pointers are borrowed, so the shared set must outlive each object
 * that took them over.
 */
#include "wtk_share_rc.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wtk_alloc.h"
#include "wtk_cmn.h"
#include "wtk_code.h"
#include "wtk_dnn_state.h"
#include "wtk_flat.h"
#include "wtk_gop.h"
#include "wtk_hmmset.h"
#include "wtk_prongen.h"
#include "wtk_rnn.h"
#include "wtk_txtparser.h"

/* The archive reader sees an item as its first member. */
_Static_assert(offsetof(wtk_share_rc_item, e) == 0, "share entry first");

#define SHARE_RC_SLOTS 100
/* Entries numbered above this are not looked at. */
#define SHARE_RC_MAX_ENTRY 50
#define SHARE_RC_VAD_LABEL_SLOTS 1033
#define SHARE_RC_LABEL_SLOTS 125000

/* One bit per type, so an entry can serve several by adding them up: 2 + 4 covers the two names
   "eng.snt.mfcc" and "eng.pred.mfcc". The nine bits sum to 511, which is WTK_SHARE_RC_ALL; a new
   type has to raise that mask too. */
static const struct {
  const char *name;
  unsigned bit;
} kCoreTypes[] = {
    {"eng.wrd.mfcc", 1},    {"eng.snt.mfcc", 2},    {"eng.pred.mfcc", 4},
    {"eng.pche.mfcc", 8},   {"eng.pcha.mfcc", 16},  {"eng.choc.mfcc", 32},
    {"chn.wrd.mfcc", 64},   {"chn.snt.mfcc", 128},  {"chn.pcha.mfcc", 256},
};

unsigned wtk_share_rc_coretype_bit(const char *name) {
  if (!name) return 0;
  for (size_t i = 0; i < sizeof(kCoreTypes) / sizeof(kCoreTypes[0]); ++i)
    if (strcmp(name, kCoreTypes[i].name) == 0) return kCoreTypes[i].bit;
  return 0;
}

/* ---- taking over shared data, the same steps for every type ---- */

/* 0 when the target uses the shared data (or already did); take may fail, the target then owns
   nothing and answers non-zero. */
static int take_over(unsigned char *share, void *target, void *obj, void (*drop)(void *), int (*take)(void *, void *)) {
  /* A resource read in several steps reaches this once per step. The first step takes everything
     over, the later ones find the state changed and answer 0, so their read is skipped as well. */
  if (*share != WTK_SHARE_OWN) return 0;
  *share = WTK_SHARE_REPLACING;
  drop(target);
  /* The final state is written only after take: hmmset_take copies the whole record, share field
     included, and would overwrite a state set earlier. On failure the state goes back to own, so
     the engine can still load its own data into the emptied target. */
  if (take(target, obj) != 0) {
    *share = WTK_SHARE_OWN;
    return -1;
  }
  *share = WTK_SHARE_USED;
  return 0;
}

/* A replace operation of type T with its state in field share; reads other than the listed ones
   make the engine read its own copy. */
#define SHARE_REPLACE(fn, T, drop, take, reads_ok)                   \
  static int fn(void *target, void *obj, wtk_source_read_f read) { \
    (void)read;                                                    \
    if (!(reads_ok)) return -1;                                    \
    return take_over(&((T *)target)->share, target, obj, drop, take); \
  }

/* Only the exact value "1" switches a flag on; "true", "01" or a missing key count as off. */
static int has_flag(wtk_cfg_section *config, const char *key) {
  wtk_string *v = config ? wtk_cfg_section_find_str(config, key, (int)strlen(key)) : NULL;
  return v && v->len == 1 && v->data[0] == '1';
}

/* "abbrev_dict": the reference-text parser's abbreviations. */

static void *abbrev_build(wtk_share_rc_item *item, wtk_source_loader *l) {
  /* A complete parser cfg serves as the holder, because the abbreviation reader fills one. Targets
     receive just its abbrevs pointer and keep their other settings. */
  wtk_txtparser_cfg *cfg = wtk_malloc(sizeof(*cfg));
  if (!cfg) return NULL;
  wtk_txtparser_cfg_init(cfg);
  /* A read that succeeds without producing a table is treated as a failure too; otherwise targets
     would swap their own abbreviations for NULL. */
  if (wtk_source_loader_load(l, cfg, wtk_txtparser_cfg_load_abbrev, item->res_path[0]) != 0 || !cfg->abbrevs) {
    wtk_txtparser_cfg_clean(cfg);
    wtk_free(cfg);
    return NULL;
  }
  return cfg;
}

static void abbrev_free(void *obj) {
  wtk_txtparser_cfg_clean(obj);
  wtk_free(obj);
}

static void abbrev_drop(void *t) { wtk_txtparser_cfg_clean(t); }

static int abbrev_take(void *t, void *obj) {
  ((wtk_txtparser_cfg *)t)->abbrevs = ((wtk_txtparser_cfg *)obj)->abbrevs;
  return 0;
}

SHARE_REPLACE(abbrev_replace, wtk_txtparser_cfg, abbrev_drop, abbrev_take, read == wtk_txtparser_cfg_load_abbrev)

/* "hmmset_load_list_model": an HMM set on a label table of its own. */

static void *hmmset_build(wtk_share_rc_item *item, wtk_source_loader *l) {
  /* res_path is the list, res_path_1 the model; neither is of use alone. */
  if (item->npath < 2) return NULL;
  /* The label table is sized by the list's file name: a path containing "vad.hmm.list" gets 1033
     slots, any other 125000. */
  int slots = strstr(item->res_path[0], "vad.hmm.list") ? SHARE_RC_VAD_LABEL_SLOTS : SHARE_RC_LABEL_SLOTS;
  wtk_label *label = wtk_label_new(slots);
  wtk_hmmset *set = label ? wtk_hmmset_new(label) : NULL;
  if (!set) {
    if (label) wtk_label_delete(label);
    return NULL;
  }
  set->use_le = has_flag(item->config, "use_mmf_le");
  /* The list is loaded first and the model only when that worked. Either failure discards the set
     together with its label table. */
  if (wtk_source_loader_load(l, set, wtk_hmmset_load_list, item->res_path[0]) != 0 ||
      wtk_source_loader_load(l, set, wtk_hmmset_load_model, item->res_path[1]) != 0) {
    wtk_hmmset_delete(set);
    wtk_label_delete(label);
    return NULL;
  }
  return set;
}

static void hmmset_free(void *obj) {
  wtk_hmmset *set = obj;
  /* Fetched before the set is deleted, since the pointer is stored inside it. The table was
     created by hmmset_build and is released here separately. */
  wtk_label *label = set->label;
  wtk_hmmset_delete(set);
  wtk_label_delete(label);
}

static void hmmset_drop(void *t) { wtk_hmmset_clean(t); }

/* The whole record: its models are named in the shared set's label table. */
static int hmmset_take(void *t, void *obj) {
  *(wtk_hmmset *)t = *(wtk_hmmset *)obj;
  return 0;
}

/* Both reads lead here. Whichever comes first copies the complete set, list and model together,
   and the other is then answered 0 by take_over. */
SHARE_REPLACE(hmmset_replace, wtk_hmmset, hmmset_drop, hmmset_take,
              read == wtk_hmmset_load_list || read == wtk_hmmset_load_model)

/* "zmean_cmn": a stored cepstral mean. */

static void *cmn_build(wtk_share_rc_item *item, wtk_source_loader *l) {
  /* The cfg on the stack only carries the read; what is shared is the bare mean array. That is why
     cmn_take stores obj itself, where the other types copy fields out of a holder. */
  wtk_cmn_cfg cfg;
  memset(&cfg, 0, sizeof(cfg));
  if (wtk_source_loader_load(l, &cfg, wtk_cmn_cfg_read_mean, item->res_path[0]) != 0 || !cfg.mean) {
    wtk_free(cfg.mean);
    return NULL;
  }
  return cfg.mean;
}

static void cmn_free(void *obj) { wtk_free(obj); }

static void cmn_drop(void *t) { wtk_cmn_cfg_clean(t); }

static int cmn_take(void *t, void *obj) {
  ((wtk_cmn_cfg *)t)->mean = obj;
  return 0;
}

SHARE_REPLACE(cmn_replace, wtk_cmn_cfg, cmn_drop, cmn_take, read == wtk_cmn_cfg_read_mean)

/* "rec_dnn_cfg_state": the decoder's network state table. */

static void *dnn_state_build(wtk_share_rc_item *item, wtk_source_loader *l) {
  wtk_dnn_state_cfg *cfg = wtk_malloc(sizeof(*cfg));
  if (!cfg) return NULL;
  wtk_dnn_state_cfg_init(cfg);
  /* Set before the update, which picks its reader by it. The replace function accepts the text and
     the binary reader alike, so the engine's format need not match the shared one's. */
  cfg->use_bin = has_flag(item->config, "use_bin");
  cfg->state_fn = (char *)item->res_path[0];
  if (wtk_dnn_state_cfg_update(cfg, l) != 0 || !cfg->hash) {
    wtk_dnn_state_cfg_clean(cfg);
    wtk_free(cfg);
    return NULL;
  }
  return cfg;
}

static void dnn_state_free(void *obj) {
  wtk_dnn_state_cfg_clean(obj);
  wtk_free(obj);
}

static void dnn_state_drop(void *t) { wtk_dnn_state_cfg_clean(t); }

static int dnn_state_take(void *t, void *obj) {
  ((wtk_dnn_state_cfg *)t)->hash = ((wtk_dnn_state_cfg *)obj)->hash;
  return 0;
}

SHARE_REPLACE(dnn_state_replace, wtk_dnn_state_cfg, dnn_state_drop, dnn_state_take,
              read == wtk_dnn_state_cfg_read_text || read == wtk_dnn_state_cfg_read_bin)

/* "gop_replace": the GOP competitor table. */

static void *gop_build(wtk_share_rc_item *item, wtk_source_loader *l) {
  wtk_gop_replace *r = wtk_gop_replace_new();
  if (r && wtk_source_loader_load(l, r, wtk_gop_replace_load, item->res_path[0]) != 0) {
    wtk_gop_replace_delete(r);
    r = NULL;
  }
  return r;
}

static void gop_free(void *obj) { wtk_gop_replace_delete(obj); }

static void gop_drop(void *t) { wtk_gop_replace_clean(t); }

/* Fields are copied one by one, which leaves the share state to take_over. The competitor data
   goes together with the label table and heap it was loaded with. */
static int gop_take(void *t, void *obj) {
  wtk_gop_replace *r = t, *s = obj;
  r->label = s->label;
  r->heap = s->heap;
  r->competitors = s->competitors;
  r->lines = s->lines;
  return 0;
}

SHARE_REPLACE(gop_replace, wtk_gop_replace, gop_drop, gop_take, read == wtk_gop_replace_load)

/* "add_noise": noise samples of the front end. */

static void *noise_build(wtk_share_rc_item *item, wtk_source_loader *l) {
  wtk_add_noise_cfg *cfg = wtk_calloc(1, sizeof(*cfg));
  if (cfg && wtk_source_loader_load(l, cfg, wtk_add_noise_cfg_read, item->res_path[0]) != 0) {
    wtk_free(cfg->noise);
    wtk_free(cfg);
    cfg = NULL;
  }
  return cfg;
}

static void noise_free(void *obj) {
  wtk_add_noise_cfg *cfg = obj;
  wtk_free(cfg->noise);
  wtk_free(cfg);
}

/* The count is cleared along with the pointer, so an emptied target never claims samples it no
   longer has. */
static void noise_drop(void *t) {
  wtk_add_noise_cfg *cfg = t;
  wtk_free(cfg->noise);
  cfg->noise = NULL;
  cfg->nnoise = 0;
}

/* Only the samples are shared; the target's remaining noise settings stay its own. */
static int noise_take(void *t, void *obj) {
  wtk_add_noise_cfg *cfg = t, *s = obj;
  cfg->noise = s->noise;
  cfg->nnoise = s->nnoise;
  return 0;
}

SHARE_REPLACE(noise_replace, wtk_add_noise_cfg, noise_drop, noise_take, read == wtk_add_noise_cfg_read)

/* "dict_db": a pronunciation generator over a database file and a dictionary file. */

static void *dict_db_build(wtk_share_rc_item *item, wtk_source_loader *l) {
  (void)l;
  /* Opened by path, not through the loader, so there is no read function to compare. Its replace
     function therefore accepts any read, including the NULL passed by wtk_share_rc_replace_db. */
  return item->npath < 2 ? NULL : wtk_prongen_new(item->res_path[0], item->res_path[1]);
}

static void dict_db_free(void *obj) { wtk_prongen_delete(obj); }

static void dict_db_drop(void *t) {
  wtk_prongen *g = t;
  if (g->simple) wtk_dict_delete(g->simple);
  if (g->simple_label) wtk_label_delete(g->simple_label);
  wtk_nosqldict_delete(g->db);
  /* All three are cleared because dict_db_take can fail right after this, and the generator must
     not be left with deleted pointers. */
  g->simple = NULL;
  g->simple_label = NULL;
  g->db = NULL;
}

/* The dictionary and the store; the word cache stays the generator's own. */
static int dict_db_take(void *t, void *obj) {
  wtk_prongen *g = t, *s = obj;
  /* The one step that can fail comes first, so a failure leaves the dictionary fields NULL. Each
     target gets a dictionary object of its own over the shared store. */
  if (!(g->db = wtk_nosqldict_new_shared(s->db))) return -1;
  g->simple = s->simple;
  g->simple_label = s->simple_label;
  return 0;
}

SHARE_REPLACE(dict_db_replace, wtk_prongen, dict_db_drop, dict_db_take, 1)

/* "nosqldict_db": a key-value dictionary opened by path. */

static void *nosqldict_build(wtk_share_rc_item *item, wtk_source_loader *l) {
  (void)l;
  return wtk_nosqldict_new(item->res_path[0]);
}

static void nosqldict_free(void *obj) { wtk_nosqldict_delete(obj); }

/* Closes just the store handle. The dictionary object belongs to the engine and stays, to be
   pointed at the shared handle next. */
static void nosqldict_drop(void *t) {
  wtk_nosqldict *d = t;
  nosqlite_close(d->db);
  d->db = NULL;
}

static int nosqldict_take(void *t, void *obj) {
  ((wtk_nosqldict *)t)->db = ((wtk_nosqldict *)obj)->db;
  return 0;
}

SHARE_REPLACE(nosqldict_replace, wtk_nosqldict, nosqldict_drop, nosqldict_take, 1)

/* "flat_net_trans_fn" and "rnn_flat_net_trans_fn": a network and its input transform. The
   network read takes over the layers and the transform when the engine names the same transform;
   the transform read then finds it in place and is skipped. */

static void *flat_build(wtk_share_rc_item *item, wtk_source_loader *l) {
  wtk_flat_cfg *cfg = item->npath < 2 ? NULL : wtk_malloc(sizeof(*cfg));
  if (!cfg) return NULL;
  wtk_flat_cfg_init(cfg);
  /* The entry's settings go in first and the two paths after them, so res_path and res_path_1
     decide the files whatever the settings contain. The update then loads from them. */
  wtk_flat_cfg_update_local(cfg, item->config);
  cfg->net_fn = (char *)item->res_path[0];
  cfg->trans_fn = (char *)item->res_path[1];
  if (wtk_flat_cfg_update(cfg, l) != 0) {
    wtk_flat_cfg_clean(cfg);
    wtk_free(cfg);
    return NULL;
  }
  return cfg;
}

static void flat_free(void *obj) {
  wtk_flat_cfg_clean(obj);
  wtk_free(obj);
}

static void flat_drop(void *t) { wtk_flat_cfg_clean(t); }

/* Layers and transform move together, since the network was loaded with that transform. */
static int flat_take(void *t, void *obj) {
  wtk_flat_cfg *c = t, *s = obj;
  c->layers = s->layers;
  c->nlayer = s->nlayer;
  c->trans = s->trans;
  return 0;
}

/* The engine's transform is the shared one's (by name; both may have none). */
static int same_trans(const char *engine_fn, const char *shared_fn) {
  return engine_fn ? shared_fn && strcmp(engine_fn, shared_fn) == 0 : 1;
}

/* The network read of type T takes over; the transform read (target the cfg's transform field)
   answers 0 when the shared transform is already in place. */
#define NET_REPLACE(fn, T, read_net, drop, take)                                                        \
  static int fn(void *target, void *obj, wtk_source_read_f read) {                                     \
    T *c = target, *s = obj;                                                                            \
    if (read == wtk_flat_trans_load) return s->trans && *(wtk_flat_trans **)target == s->trans ? 0 : -1; \
    if (read != read_net || !same_trans(c->trans_fn, s->trans_fn)) return -1;                          \
    return take_over(&c->share, target, obj, drop, take);                                              \
  }

/* For the transform read the target is the address of a transform pointer, not a cfg, so that case
   must be settled before any cfg field is touched. A transform read arriving before the network
   read finds nothing in place and gets -1; the engine then loads its own. */
NET_REPLACE(flat_replace, wtk_flat_cfg, wtk_flat_cfg_read_net, flat_drop, flat_take)

static void *rnn_build(wtk_share_rc_item *item, wtk_source_loader *l) {
  wtk_rnn_flat_cfg *cfg = wtk_malloc(sizeof(*cfg));
  if (!cfg) return NULL;
  wtk_rnn_flat_cfg_init(cfg);
  wtk_rnn_flat_cfg_update_local(cfg, item->config);
  cfg->net_fn = (char *)item->res_path[0];
  cfg->trans_fn = (char *)item->res_path[1];
  /* Unlike the flat network, this entry may come with a single path. Without a transform file,
     normalization is switched off before loading. */
  if (!cfg->trans_fn) cfg->use_normalize = 0;
  if (wtk_rnn_flat_cfg_update2(cfg, l) != 0) {
    wtk_rnn_flat_cfg_clean(cfg);
    wtk_free(cfg);
    return NULL;
  }
  return cfg;
}

static void rnn_free(void *obj) {
  wtk_rnn_flat_cfg_clean(obj);
  wtk_free(obj);
}

static void rnn_drop(void *t) { wtk_rnn_flat_cfg_clean(t); }

static int rnn_take(void *t, void *obj) {
  wtk_rnn_flat_cfg *c = t, *s = obj;
  c->layers = s->layers;
  c->nlayer = s->nlayer;
  c->trans = s->trans;
  /* The sizes describe the shared layers, so they have to change along with them. */
  c->in_size = s->in_size;
  c->out_size = s->out_size;
  return 0;
}

NET_REPLACE(rnn_replace, wtk_rnn_flat_cfg, wtk_rnn_flat_cfg_read_net, rnn_drop, rnn_take)

/* The loaders by "func_name"; the two network rows join with their networks. */
static const struct {
  const char *name;
  void *(*build)(wtk_share_rc_item *item, wtk_source_loader *l);
  void (*free)(void *obj);
  int (*replace)(void *target, void *obj, wtk_source_read_f read);
} kLoaders[] = {
    {"abbrev_dict", abbrev_build, abbrev_free, abbrev_replace},
    {"hmmset_load_list_model", hmmset_build, hmmset_free, hmmset_replace},
    {"zmean_cmn", cmn_build, cmn_free, cmn_replace},
    {"rec_dnn_cfg_state", dnn_state_build, dnn_state_free, dnn_state_replace},
    {"gop_replace", gop_build, gop_free, gop_replace},
    {"add_noise", noise_build, noise_free, noise_replace},
    {"dict_db", dict_db_build, dict_db_free, dict_db_replace},
    {"nosqldict_db", nosqldict_build, nosqldict_free, nosqldict_replace},
    {"flat_net_trans_fn", flat_build, flat_free, flat_replace},
    {"rnn_flat_net_trans_fn", rnn_build, rnn_free, rnn_replace},
};
#define NLOADERS ((int)(sizeof(kLoaders) / sizeof(kLoaders[0])))

/* The name must not be NULL; read_entry turns away entries without a func_name before this is
   called. */
static int find_loader(const char *name) {
  for (int i = 0; i < NLOADERS; ++i)
    if (strcmp(name, kLoaders[i].name) == 0) return i;
  return -1;
}

/* ---- the cfg's sections ---- */

static const char *cfg_str(wtk_cfg_section *s, const char *key) {
  wtk_string *v = wtk_cfg_section_find_str(s, key, (int)strlen(key));
  return v && v->len > 0 ? v->data : NULL;
}

/* The default applies to a missing or empty value only; text that is not a number reads as 0. */
static int cfg_int(wtk_cfg_section *s, const char *key, int def) {
  const char *v = cfg_str(s, key);
  return v ? atoi(v) : def;
}

/* Reads the entry's keys; 0 when it is to be loaded. */
static int read_entry(wtk_share_rc_item *item, wtk_cfg_section *s, unsigned bits) {
  item->coretype_support = cfg_int(s, "coretype_support", 0);
  item->enable = cfg_int(s, "enable", 1);
  item->func_name = cfg_str(s, "func_name");
  item->res_path[0] = cfg_str(s, "res_path");
  item->npath = item->res_path[0] ? 1 : 0;
  /* Stops at the first gap: with res_path, res_path_1 and res_path_3 present, npath stays 2 and
     the last one is ignored. */
  for (int i = 1; item->npath == i && i < WTK_SHARE_RC_NPATHS; ++i) {
    char key[16];
    snprintf(key, sizeof(key), "res_path_%d", i);
    if ((item->res_path[i] = cfg_str(s, key)) != NULL) item->npath = i + 1;
  }
  item->config = wtk_cfg_section_s(s, "config");
  /* A support value of 6 with requested bits 2 gives 2 and loads; with requested bits 1 it gives 0
     and is skipped. As coretype_support defaults to 0, an entry without it is not loaded. */
  if (item->enable == 0 || !((unsigned)item->coretype_support & bits) || !item->func_name || !item->res_path[0])
    return -1;
  return 0;
}

/* Numbered sub-sections "1", "2", ... up to the first missing one; -1 when nothing loaded. */
static int load_section(wtk_share_rc *rc, wtk_str_hash *table, wtk_cfg_section *section, wtk_source_loader *l,
                        unsigned bits) {
  int loaded = 0;
  for (int n = 1; n <= SHARE_RC_MAX_ENTRY; ++n) {
    char name[8];
    int len = snprintf(name, sizeof(name), "%d", n);
    wtk_cfg_section *s = wtk_cfg_section_find_section(section, name, len);
    /* The numbering must have no holes: of "1", "2" and "4" only the first two are read. An entry
       that is merely disabled or unsupported does not end the search. */
    if (!s) break;
    wtk_share_rc_item item;
    memset(&item, 0, sizeof(item));
    if (read_entry(&item, s, bits) != 0) continue;
    int k = find_loader(item.func_name);
    if (k < 0) continue;
    void *obj = kLoaders[k].build(&item, l);
    /* One failed entry does not spoil the section. Its paths stay unregistered, so engines read
       those files themselves. */
    if (!obj) {
      printf("share_rc: %s of %s not loaded.\n", item.func_name, item.res_path[0]);
      continue;
    }
    wtk_share_rc_item *it = wtk_heap_zalloc(rc->cfg->heap, sizeof(*it));
    if (!it) {
      kLoaders[k].free(obj);
      continue;
    }
    *it = item;
    it->config = NULL;
    it->e.obj = obj;
    it->e.mask = (unsigned)item.coretype_support;
    it->e.replace = kLoaders[k].replace;
    it->free = kLoaders[k].free;
    /* Queued before its paths are registered: if a registration fails, the caller deletes the
       whole set, and that deletion finds the object through this queue. */
    wtk_queue_push(&rc->items, &it->n);
    ++loaded;
    /* Every path leads to the same item, so each file of a multi-file resource is recognized. The
       queue holds the item once, which keeps it from being freed once per path. */
    for (int i = 0; i < it->npath; ++i)
      if (wtk_str_hash_add(table, it->res_path[i], (int)strlen(it->res_path[i]), it) != 0) return -1;
  }
  return loaded > 0 ? 0 : -1;
}

static wtk_cfg_file *read_cfg(wtk_rbin *rb, const char *path) {
  wtk_rbin_item *item = wtk_rbin_find(rb, "./share_rc/cfg", 14);
  if (!item) return NULL;
  const char *slash = strrchr(path, '/');
  /* "/data/rc.bin" gives the length 5 and so "/data"; a path without a slash gives an empty
     directory. The cfg can use it to name database files lying next to the archive, while "pwd"
     stays "." as in the archive's own entry names. */
  int dir_len = slash ? (int)(slash - path) : 0;
  wtk_cfg_file *cfg = wtk_cfg_file_new();
  if (!cfg || wtk_cfg_file_add_var(cfg, "pwd", 3, ".", 1) != 0 ||
      wtk_cfg_file_add_var(cfg, "pwd_db_path", 11, path, dir_len) != 0 ||
      wtk_cfg_file_feed(cfg, item->data->data, item->data->len) != 0) {
    wtk_cfg_file_delete(cfg);
    return NULL;
  }
  return cfg;
}

wtk_share_rc *wtk_share_rc_new(const char *path, int bits) {
  if (!path) return NULL;
  unsigned mask = bits < 0 ? WTK_SHARE_RC_ALL : (unsigned)bits;
  wtk_share_rc *rc = wtk_calloc(1, sizeof(*rc));
  wtk_rbin *rb = wtk_rbin_new();
  if (!rc || !rb || wtk_rbin_read(rb, path) != 0 || !(rc->cfg = read_cfg(rb, path))) goto fail;
  wtk_queue_init(&rc->items);
  wtk_source_loader loader = {rb, wtk_rbin_load_file};
  /* This section is required and must load at least one entry. "db_files" may be absent, but when
     present it is held to the same rule, and failing it discards the common resources too. */
  wtk_cfg_section *common = wtk_cfg_section_s(rc->cfg->main, "common_files");
  if (!common || !(rc->common = wtk_str_hash_new(SHARE_RC_SLOTS)) ||
      load_section(rc, rc->common, common, &loader, mask) != 0)
    goto fail;
  wtk_cfg_section *db = wtk_cfg_section_s(rc->cfg->main, "db_files");
  if (db && (!(rc->db = wtk_str_hash_new(SHARE_RC_SLOTS)) || load_section(rc, rc->db, db, &loader, mask) != 0))
    goto fail;
  /* The archive serves the builds only; engines later work from the loaded objects. */
  wtk_rbin_delete(rb);
  return rc;
fail:
  wtk_rbin_delete(rb);
  wtk_share_rc_delete(rc);
  return NULL;
}

void wtk_share_rc_delete(wtk_share_rc *rc) {
  if (!rc) return;
  /* Without a cfg no item can exist, as items are allocated on its heap. For the same reason the
     walk over the queue has to be finished before the cfg is deleted. */
  if (rc->cfg) {
    for (wtk_queue_node *n = rc->items.first; n; n = n->next) {
      wtk_share_rc_item *it = wtk_data_of(n, wtk_share_rc_item, n);
      if (it->free && it->e.obj) it->free(it->e.obj);
      it->e.obj = NULL;
    }
  }
  if (rc->common) wtk_str_hash_delete(rc->common);
  if (rc->db) wtk_str_hash_delete(rc->db);
  /* Last, because the items and the path strings they refer to live in it. */
  wtk_cfg_file_delete(rc->cfg);
  wtk_free(rc);
}

wtk_share_rc_item *wtk_share_rc_find(wtk_str_hash *table, const char *path, int len) {
  return table && path ? wtk_str_hash_find(table, path, len) : NULL;
}

wtk_share_rc_item *wtk_share_rc_find_db(wtk_share_rc *rc, const char *path, const char *func_name) {
  wtk_share_rc_item *it = rc && path ? wtk_share_rc_find(rc->db, path, (int)strlen(path)) : NULL;
  /* The name check guards the type: replace casts both target and object to the loader's own type,
     so an item built by another loader under the same path must not be returned. */
  return it && it->e.obj && it->e.replace && strcmp(it->func_name, func_name) == 0 ? it : NULL;
}

int wtk_share_rc_replace_db(wtk_share_rc *rc, const char *path, const char *func_name, void *target) {
  wtk_share_rc_item *it = wtk_share_rc_find_db(rc, path, func_name);
  /* No read is in progress here, hence the NULL. It suits the two database loaders; the replace
     functions of the others compare the read and answer -1. */
  return it ? it->e.replace(target, it->e.obj, NULL) : -1;
}

wtk_nosqldict *wtk_share_rc_nosqldict_new(wtk_share_rc *rc, const char *path) {
  wtk_share_rc_item *it = wtk_share_rc_find_db(rc, path, "nosqldict_db");
  /* On the shared branch the result works on a store owned by rc, so rc has to stay alive as long
     as the dictionary is used. */
  return it ? wtk_nosqldict_new_shared(it->e.obj) : wtk_nosqldict_new(path);
}
