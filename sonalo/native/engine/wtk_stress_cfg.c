/*
 * Key tables map section entries to struct fields, and the setup runs in three steps: init sets
 * defaults, update_local reads the section and its "wrd" and "snt" subsections, and update loads
 * the files those settings name. Both files are optional here. wtk_stress_cfg_clean releases the
 * loaded model and duration table.
 */
#include "wtk_stress_cfg.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#define STRESS_DUR_SLOTS 47

/* The last column is the default as text. An svm_dim of 27 fits the word scorer's inputs; the
   sentence scorer has 20, and predict uses the smaller number. */
static const wtk_cfg_key kStressKeys[] = {
    WTK_CFG_KEY(wtk_stress_cfg, svm_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_stress_cfg, phn_dur_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_stress_cfg, use_wrd, WTK_KEY_INT, "1"),
    WTK_CFG_KEY(wtk_stress_cfg, svm_dim, WTK_KEY_INT, "27"),
};

static const wtk_cfg_key kWrdKeys[] = {
    WTK_CFG_KEY(wtk_stress_wrd_cfg, dict_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_stress_wrd_cfg, hash_hint, WTK_KEY_INT, "133"),
};

/* dur is in seconds; jump and thresh are in the unit of the F0 track. */
static const wtk_cfg_key kSntKeys[] = {
    WTK_CFG_KEY(wtk_stress_snt_cfg, dur, WTK_KEY_FLOAT, "0.5"),
    WTK_CFG_KEY(wtk_stress_snt_cfg, jump, WTK_KEY_FLOAT, "30"),
    WTK_CFG_KEY(wtk_stress_snt_cfg, thresh, WTK_KEY_FLOAT, "0"),
};

/* Works on arrays only; a pointer would give a wrong count. */
#define NKEYS(k) ((int)(sizeof(k) / sizeof(k[0])))

int wtk_stress_cfg_init(wtk_stress_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kStressKeys, NKEYS(kStressKeys));
  wtk_cfg_keys_init(&cfg->wrd, kWrdKeys, NKEYS(kWrdKeys));
  wtk_cfg_keys_init(&cfg->snt, kSntKeys, NKEYS(kSntKeys));
  return 0;
}

int wtk_stress_cfg_update_local(wtk_stress_cfg *cfg, wtk_cfg_section *section) {
  wtk_cfg_keys_update(cfg, kStressKeys, NKEYS(kStressKeys), section);
  /* Without a section there is nothing to look up the subsections in. */
  if (!section) return 0;
  wtk_cfg_keys_update(&cfg->wrd, kWrdKeys, NKEYS(kWrdKeys), wtk_cfg_section_s(section, "wrd"));
  wtk_cfg_keys_update(&cfg->snt, kSntKeys, NKEYS(kSntKeys), wtk_cfg_section_s(section, "snt"));
  return 0;
}

int wtk_stress_cfg_update(wtk_stress_cfg *cfg, wtk_source_loader *loader) {
  if (cfg->svm_fn) {
    int ret = wtk_source_loader_load(loader, &cfg->svm, wtk_svm_load, cfg->svm_fn);
    if (ret != 0) return ret;
    /* predict passes no feature above svm_dim, so such a model would be scored on incomplete
       input. With 27, an index of 27 is accepted and 28 is refused. */
    if (cfg->svm.max_index > cfg->svm_dim) {
      fprintf(stderr, "%s:%d:feature index %d of %s exceeds svm_dim %d\n", __func__, __LINE__, cfg->svm.max_index,
              cfg->svm_fn, cfg->svm_dim);
      wtk_svm_clean(&cfg->svm);
      return -1;
    }
  }
  if (cfg->phn_dur_fn) {
    /* The table is stored in cfg before loading, so wtk_stress_cfg_clean can release it even if
       loading fails. */
    if (!(cfg->phn_dur = wtk_phn_table_new(STRESS_DUR_SLOTS, 1))) return -1;
    int ret = wtk_source_loader_load(loader, cfg->phn_dur, wtk_phn_table_load, cfg->phn_dur_fn);
    if (ret != 0) return ret;
  }
  return 0;
}

int wtk_stress_cfg_clean(wtk_stress_cfg *cfg) {
  wtk_svm_clean(&cfg->svm);
  wtk_phn_table_delete(cfg->phn_dur);
  cfg->phn_dur = NULL;
  return 0;
}
