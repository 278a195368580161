/*
 * Holds the part table and builds an engine's configuration from resource archives.
 * wtk_engsnt_cfg_new_bin reads the folder's local file, and wtk_engsnt_bin_new_cfg opens the
 * archives, parses the "./cfg" entry and turns its switches into flags. Init, local update and
 * resource update then run over the enabled parts, each as one pass of run_step, which also does
 * the clean at the end. The flags must be settled before the first pass and stay unchanged until
 * the clean, since every pass picks its rows by them.
 */
#include "wtk_engsnt_cfg.h"

#include <stdio.h>
#include <string.h>

#include "wtk_code.h"
#include "wtk_engsnt_code.h"
#include "wtk_engsnt_parts.h"
#include "wtk_engsnt_vad.h"
#include "wtk_hvite.h"
#include "wtk_post.h"
#include "wtk_pps.h"
#include "wtk_rbin.h"
#include "wtk_share_rc.h"
#include "wtk_util.h"
#include "wtk_vad_front.h"

/* A row whose operations are named prefix_cfg_init, prefix_new, ... */
#define PART_ROW(n, f, cfg_type, prefix)                                                                   \
  {                                                                                                        \
    .name = n, .flag = f, .cfg_size = sizeof(cfg_type), .cfg_init = prefix##_cfg_init,                     \
    .cfg_update_local = prefix##_cfg_update_local, .cfg_update = prefix##_cfg_update,                      \
    .cfg_clean = prefix##_cfg_clean, .part_new = prefix##_new, .part_start = prefix##_start,                 \
    .part_feed = prefix##_feed, .part_reset = prefix##_reset, .part_delete = prefix##_delete                 \
  }
/* pps takes no audio. */
#define wtk_engsnt_pps_feed NULL

/* The parts' rows. */
const wtk_engsnt_part_row wtk_engsnt_parts[WTK_ENGSNT_NPARTS] = {
    PART_ROW("pps", 0x01, wtk_pps_cfg, wtk_engsnt_pps),
    {.name = "evad",
     .flag = 0x02,
     .cfg_size = sizeof(wtk_vad_front_cfg),
     .cfg_init = wtk_engsnt_vad_cfg_init,
     .cfg_update_local = wtk_engsnt_vad_cfg_update_local,
     .cfg_update = wtk_engsnt_vad_cfg_update,
     .cfg_clean = wtk_engsnt_vad_cfg_clean,
     .part_new = wtk_engsnt_evad_new,
     .part_start = wtk_engsnt_vad_start,
     .part_feed = wtk_engsnt_vad_feed,
     .part_reset = wtk_engsnt_vad_reset,
     .part_delete = wtk_engsnt_vad_delete},
    {.name = "code_vad",
     .flag = 0x04,
     .cfg_size = sizeof(wtk_code_cfg),
     .cfg_init = wtk_engsnt_code_cfg_init,
     .cfg_update_local = wtk_engsnt_code_cfg_update_local,
     .cfg_update = wtk_engsnt_code_cfg_update,
     .cfg_clean = wtk_engsnt_code_cfg_clean,
     .part_new = wtk_engsnt_code_vad_new,
     .part_start = wtk_engsnt_code_start,
     .part_feed = wtk_engsnt_code_feed,
     .part_reset = wtk_engsnt_code_reset,
     .part_delete = wtk_engsnt_code_delete},
    {.name = "mvad",
     .flag = 0x04,
     .cfg_size = sizeof(wtk_vad_front_cfg),
     .cfg_init = wtk_engsnt_vad_cfg_init,
     .cfg_update_local = wtk_engsnt_vad_cfg_update_local,
     .cfg_update = wtk_engsnt_vad_cfg_update,
     .cfg_clean = wtk_engsnt_vad_cfg_clean,
     .part_new = wtk_engsnt_mvad_new,
     .part_start = wtk_engsnt_vad_start,
     .part_feed = wtk_engsnt_vad_feed,
     .part_reset = wtk_engsnt_vad_reset,
     .part_delete = wtk_engsnt_vad_delete},
    {.name = "code",
     .flag = 0x08,
     .cfg_size = sizeof(wtk_code_cfg),
     .cfg_init = wtk_engsnt_code_cfg_init,
     .cfg_update_local = wtk_engsnt_code_cfg_update_local,
     .cfg_update = wtk_engsnt_code_cfg_update,
     .cfg_clean = wtk_engsnt_code_cfg_clean,
     .part_new = wtk_engsnt_code_new,
     .part_start = wtk_engsnt_code_start,
     .part_feed = wtk_engsnt_code_feed,
     .part_reset = wtk_engsnt_code_reset,
     .part_delete = wtk_engsnt_code_delete},
    PART_ROW("hvite", 0x10, wtk_hvite_cfg, wtk_engsnt_hvite),
    PART_ROW("post", 0x40, wtk_post_cfg, wtk_engsnt_post),
};

/* The position is the core type number, so "chn.wrd.mfcc" is 6. The engine treats 6 and above as
   Chinese, so an English name added at the end or an insertion before index 6 would upset that
   test. */
static const char *const kTypeNames[WTK_ENGSNT_NTYPES] = {
    "eng.wrd.mfcc", "eng.snt.mfcc", "eng.pred.mfcc", "eng.choc.mfcc", "eng.pche.mfcc", "eng.pcha.mfcc",
    "chn.wrd.mfcc", "chn.snt.mfcc", "chn.pred.mfcc", "chn.choc.mfcc", "chn.pcha.mfcc",
};

int wtk_engsnt_type_index(const char *name) {
  if (!name) return -1;
  for (int i = 0; i < WTK_ENGSNT_NTYPES; ++i)
    if (strcmp(name, kTypeNames[i]) == 0) return i;
  return -1;
}

const char *wtk_engsnt_type_name(int type) { return type >= 0 && type < WTK_ENGSNT_NTYPES ? kTypeNames[type] : NULL; }

/* cfg->res can point at this constant, so it must be neither freed nor written through. */
static const char kDefaultRes[] = "asr.0.1";

typedef struct {
  char *res_version;
  int use[7]; /* pps, evad, mvad, code, hvite, post */
} main_switches;

/* res_version has to stay first, because read_res_version processes just one key of this table. */
static const wtk_cfg_key kMainKeys[] = {
    WTK_CFG_KEY(main_switches, res_version, WTK_KEY_STR, NULL),
    WTK_CFG_KEY_NAMED("use_pps", main_switches, use[0], WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY_NAMED("use_evad", main_switches, use[1], WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY_NAMED("use_mvad", main_switches, use[2], WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY_NAMED("use_code", main_switches, use[3], WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY_NAMED("use_hvite", main_switches, use[4], WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY_NAMED("use_post", main_switches, use[5], WTK_KEY_SWITCH, "1"),
};
/* Runs parallel to main_switches.use: entry i is the flag that use[i] controls. The value 0x04
   belongs to two rows, so use_mvad switches code_vad and mvad together. */
static const unsigned kUseFlags[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x40};

/* The default is NULL throughout, so a key missing from the local file shows up as a NULL path.
   That is fatal for bin_fn and eval_type, and means "not given" for the others. */
static const wtk_cfg_key kLocalKeys[] = {
    WTK_CFG_KEY(wtk_engsnt_local_cfg, bin_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_engsnt_local_cfg, bin_fn_common, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_engsnt_local_cfg, eval_type, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_engsnt_local_cfg, wrd_dict_db_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_engsnt_local_cfg, simple_dict_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_engsnt_local_cfg, wrd_align_db_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_engsnt_local_cfg, tts_res_dir, WTK_KEY_STR, NULL),
};
#define NKEYS(t) ((int)(sizeof(t) / sizeof((t)[0])))

/* ---- the four cfg steps over the enabled parts, one loop ---- */

enum { STEP_INIT, STEP_UPDATE_LOCAL, STEP_UPDATE, STEP_CLEAN };

/* Runs one step over the enabled rows in table order and stops at the first failure. What arg
   means depends on the step: the main section for the local update, the loader for the resource
   update, and NULL for init and clean. */
static int run_step(wtk_engsnt_cfg *cfg, int step, void *arg) {
  for (int i = 0; i < WTK_ENGSNT_NPARTS; ++i) {
    const wtk_engsnt_part_row *row = &wtk_engsnt_parts[i];
    if (!(cfg->flags & row->flag) || !row->cfg_size) continue;
    int ret = 0;
    switch (step) {
      case STEP_INIT:
        /* The slot is filled before cfg_init runs, so if that fails, the clean step still finds
           the block and frees it. */
        cfg->part_cfg[i] = wtk_calloc(1, row->cfg_size);
        if (!cfg->part_cfg[i]) return -1;
        ret = row->cfg_init ? row->cfg_init(cfg->part_cfg[i], cfg) : 0;
        break;
      case STEP_UPDATE_LOCAL:
        /* The section is looked up by the row's name, so code_vad and code can differ in settings
           although they share the same cfg functions. */
        ret = row->cfg_update_local
                  ? row->cfg_update_local(cfg->part_cfg[i], wtk_cfg_section_find_section(arg, row->name,
                                                                                         (int)strlen(row->name)))
                  : 0;
        break;
      case STEP_UPDATE:
        ret = row->cfg_update ? row->cfg_update(cfg->part_cfg[i], arg) : 0;
        break;
      case STEP_CLEAN:
        /* Init may have stopped halfway, leaving later slots NULL. Clearing the slot afterwards
           makes a second clean harmless. */
        if (cfg->part_cfg[i]) {
          if (row->cfg_clean) row->cfg_clean(cfg->part_cfg[i]);
          wtk_free(cfg->part_cfg[i]);
          cfg->part_cfg[i] = NULL;
        }
        break;
    }
    if (ret != 0) return ret;
  }
  return 0;
}

int wtk_engsnt_cfg_init(wtk_engsnt_cfg *cfg, void *share) {
  char stamp[24];
  wtk_version(stamp, sizeof(stamp));
  /* The prefix takes 7 characters and the stamp at most 23, so with the NUL 31 of the 32 bytes are
     used at most. */
  snprintf(cfg->version_buf, sizeof(cfg->version_buf), "0.0.80.%s", stamp);
  /* Points into the struct itself, so a cfg copied by value would still refer to the first one's
     buffer. */
  cfg->version = cfg->version_buf;
  cfg->res = (char *)kDefaultRes;
  cfg->share = share;
  return run_step(cfg, STEP_INIT, NULL);
}

/* Only the first key is set up and read, so the use[] members of sw hold no values here and must
   not be looked at. */
static void read_res_version(wtk_engsnt_cfg *cfg, wtk_cfg_section *main) {
  main_switches sw;
  wtk_cfg_keys_init(&sw, kMainKeys, 1);
  wtk_cfg_keys_update(&sw, kMainKeys, 1, main);
  if (sw.res_version) cfg->res = sw.res_version;
}

int wtk_engsnt_cfg_update_local(wtk_engsnt_cfg *cfg, wtk_cfg_section *main) {
  read_res_version(cfg, main);
  return run_step(cfg, STEP_UPDATE_LOCAL, main);
}

int wtk_engsnt_cfg_update2(wtk_engsnt_cfg *cfg, wtk_source_loader *loader) {
  return run_step(cfg, STEP_UPDATE, loader);
}

int wtk_engsnt_cfg_clean(wtk_engsnt_cfg *cfg) { return run_step(cfg, STEP_CLEAN, NULL); }

int wtk_engsnt_cfg_delete(wtk_engsnt_cfg *cfg) {
  if (!cfg) return 0;
  /* The part cfgs go first, because set_folder_paths leaves them pointing into main_cfg's heap. */
  wtk_engsnt_cfg_clean(cfg);
  wtk_cfg_file_delete(cfg->main_cfg);
  wtk_free(cfg);
  return 0;
}

/* ---- loading from archives ---- */

/* A copy in the main cfg text's heap; NULL for an absent or empty path. */
static int keep_path(wtk_engsnt_cfg *cfg, char **dst, const char *src) {
  *dst = NULL;
  /* A path left out is no error; -1 is kept for a copy that failed. */
  if (!src || !*src) return 0;
  *dst = wtk_heap_dup_cstr(cfg->main_cfg->heap, src);
  return *dst ? 0 : -1;
}

/* The local cfg's database and dictionary paths replace the archive's, absent ones as NULL. */
static void set_folder_paths(wtk_engsnt_cfg *cfg) {
  wtk_pps_cfg *pps = cfg->part_cfg[WTK_ENGSNT_PPS];
  wtk_hvite_cfg *hvite = cfg->part_cfg[WTK_ENGSNT_HVITE];
  wtk_post_cfg *post = cfg->part_cfg[WTK_ENGSNT_POST];
  /* A part switched off by its flag has no cfg, so each slot is tested before use. */
  if (pps) {
    pps->wrd_dict_db_fn = cfg->paths.wrd_dict_db_fn;
    pps->simple_dict_fn = cfg->paths.simple_dict_fn;
  }
  if (hvite) {
    hvite->nd.wrd_dict_db_fn = cfg->paths.wrd_dict_db_fn;
    hvite->nd.tts_res_dir = cfg->paths.tts_res_dir;
  }
  if (post) post->wrd_align_db_fn = cfg->paths.wrd_align_db_fn;
}

/* Returns an archive the caller must delete, or NULL when it can't be made or read. The shared
   table and the core type's mask are attached only after a successful read. */
static wtk_rbin *open_archive(const char *path, wtk_str_hash *share, unsigned mask) {
  wtk_rbin *rb = wtk_rbin_new();
  if (!rb) return NULL;
  if (wtk_rbin_read(rb, path) != 0) {
    wtk_rbin_delete(rb);
    return NULL;
  }
  rb->share = share;
  rb->mask = mask;
  return rb;
}

/* Returns a finished cfg for the caller to delete, or NULL on any failure. The archives are open
   only during this call, and share is borrowed by the cfg. */
wtk_engsnt_cfg *wtk_engsnt_bin_new_cfg(const wtk_engsnt_local_cfg *local, void *share) {
  wtk_engsnt_cfg *cfg = NULL;
  wtk_rbin *common = NULL;
  if (!local->bin_fn) return NULL;
  /* Gives -1 for an unknown or NULL name, which is acted on further down, once the main text has
     been parsed. */
  int type = wtk_engsnt_type_index(local->eval_type);
  unsigned mask = wtk_share_rc_coretype_bit(local->eval_type);
  wtk_str_hash *table = share ? ((wtk_share_rc *)share)->common : NULL;
  wtk_rbin *rb = open_archive(local->bin_fn, table, mask);
  if (!rb) return NULL;
  wtk_rbin_item *item = wtk_rbin_find(rb, "./cfg", 5);
  if (!item) goto fail;
  if (local->bin_fn_common) {
    common = open_archive(local->bin_fn_common, table, mask);
    if (!common) goto fail;
    /* The loader below is given rb alone, so this link is its only way to the common archive. */
    rb->left = common;
    common->right = rb;
  }
  cfg = wtk_calloc(1, sizeof(*cfg));
  if (!cfg) goto fail;
  cfg->main_cfg = wtk_cfg_file_new();
  /* pwd is defined before the text is fed, so that the text can refer to it while it is parsed. */
  if (!cfg->main_cfg || wtk_cfg_file_add_var(cfg->main_cfg, "pwd", 3, ".", 1) != 0 ||
      wtk_cfg_file_feed(cfg->main_cfg, item->data->data, item->data->len) != 0)
    goto fail;
  /* An unknown type ends here, before flags and part cfgs are set up. The message prints the word
     NULL for a missing name, as passing a null pointer to %s is undefined. */
  if (type < 0) {
    printf("%s:%d:", "wtk_engsnt_bin_new_cfg", 145);
    printf("read pattern can't parse the eval_type: %s", local->eval_type ? local->eval_type : "NULL");
    fflush(stdout);
    goto fail;
  }
  cfg->type = type;
  cfg->flags = WTK_ENGSNT_ALL_FLAGS;
  wtk_cfg_section *main = cfg->main_cfg->main;
  main_switches sw;
  wtk_cfg_keys_init(&sw, kMainKeys, NKEYS(kMainKeys));
  wtk_cfg_keys_update(&sw, kMainKeys, NKEYS(kMainKeys), main);
  /* Starts from all parts on and clears the bits switched off: with use_mvad at 0, 0x5f becomes
     0x5b and both rows with flag 0x04 drop out. */
  for (int i = 0; i < NKEYS(kUseFlags); ++i)
    if (!sw.use[i]) cfg->flags &= (unsigned char)~kUseFlags[i];
  /* Comes after the flags are final, because it allocates cfgs for enabled rows only. It also sets
     res to the default, so the configured version has to be applied afterwards. */
  if (wtk_engsnt_cfg_init(cfg, share) != 0) goto fail;
  if (sw.res_version) cfg->res = sw.res_version;
  if (wtk_engsnt_cfg_update_local(cfg, main) != 0) goto fail;
  /* The loader sits on the stack and reads from rb, which is deleted below, so the parts must
     finish loading within the update call. */
  wtk_source_loader loader = {rb, wtk_rbin_load_file};
  if (wtk_engsnt_cfg_update2(cfg, &loader) != 0) goto fail;
  /* The caller's strings may go away after this call, as they do in wtk_engsnt_cfg_new_bin, so the
     cfg keeps copies in a heap of its own. */
  if (keep_path(cfg, &cfg->paths.wrd_dict_db_fn, local->wrd_dict_db_fn) != 0 ||
      keep_path(cfg, &cfg->paths.simple_dict_fn, local->simple_dict_fn) != 0 ||
      keep_path(cfg, &cfg->paths.wrd_align_db_fn, local->wrd_align_db_fn) != 0 ||
      keep_path(cfg, &cfg->paths.tts_res_dir, local->tts_res_dir) != 0 ||
      keep_path(cfg, &cfg->paths.eval_type, local->eval_type) != 0 ||
      keep_path(cfg, &cfg->paths.bin_fn, local->bin_fn) != 0 ||
      keep_path(cfg, &cfg->paths.bin_fn_common, local->bin_fn_common) != 0)
    goto fail;
  /* Must follow the local update, which could otherwise put the archive's paths back over the
     folder's. */
  set_folder_paths(cfg);
  wtk_rbin_delete(rb);
  wtk_rbin_delete(common);
  return cfg;
fail:
  /* cfg may still be NULL here, which the delete accepts. Otherwise it releases whatever part cfgs
     were made so far. */
  wtk_engsnt_cfg_delete(cfg);
  wtk_rbin_delete(rb);
  wtk_rbin_delete(common);
  return NULL;
}

wtk_engsnt_cfg *wtk_engsnt_cfg_new_bin(const char *path, void *share) {
  wtk_cfg_file *file = wtk_cfg_file_new_fn(path);
  if (!file) return NULL;
  wtk_engsnt_local_cfg local;
  wtk_cfg_keys_init(&local, kLocalKeys, NKEYS(kLocalKeys));
  wtk_cfg_keys_update(&local, kLocalKeys, NKEYS(kLocalKeys), file->main);
  wtk_engsnt_cfg *cfg = wtk_engsnt_bin_new_cfg(&local, share);
  /* The paths in local were read from this file, so it is deleted only after the cfg has made its
     copies. */
  wtk_cfg_file_delete(file);
  return cfg;
}
