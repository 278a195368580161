/* Configuration of one evaluation engine: core type, enabled parts, their cfgs, versions;
   built from a resource folder's local cfg and its archives. */
#ifndef SONALO_NATIVE_ENGINE_WTK_ENGSNT_CFG_H
#define SONALO_NATIVE_ENGINE_WTK_ENGSNT_CFG_H

#include "wtk_cfg.h"
#include "wtk_source.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Parts in their fixed order. */
enum {
  WTK_ENGSNT_PPS,
  WTK_ENGSNT_EVAD,
  WTK_ENGSNT_CODE_VAD,
  WTK_ENGSNT_MVAD,
  WTK_ENGSNT_CODE,
  WTK_ENGSNT_HVITE,
  WTK_ENGSNT_POST,
  WTK_ENGSNT_NPARTS
};

#define WTK_ENGSNT_ALL_FLAGS 0x5f
#define WTK_ENGSNT_NTYPES 11

typedef struct wtk_engsnt_cfg wtk_engsnt_cfg;
typedef struct wtk_engsnt wtk_engsnt;

/* One row of the part table: a part's cfg steps and its runtime operations. Empty members mean
   the part has no implementation yet: its cfg is not made and the engine runs without it. */
typedef struct {
  const char *name; /* cfg section */
  unsigned flag;
  size_t cfg_size;
  int (*cfg_init)(void *cfg, wtk_engsnt_cfg *engine_cfg);
  int (*cfg_update_local)(void *cfg, wtk_cfg_section *section);
  int (*cfg_update)(void *cfg, wtk_source_loader *loader);
  int (*cfg_clean)(void *cfg);
  void *(*part_new)(void *cfg, wtk_engsnt *engine);
  int (*part_start)(void *part, const char *data, int len);
  int (*part_feed)(void *part, int end, const char *data, int len);
  int (*part_reset)(void *part);
  int (*part_delete)(void *part);
} wtk_engsnt_part_row;

extern const wtk_engsnt_part_row wtk_engsnt_parts[WTK_ENGSNT_NPARTS];

/* Paths of the resource folder's local cfg. */
typedef struct {
  char *bin_fn;
  char *bin_fn_common;
  char *eval_type;
  char *wrd_dict_db_fn;
  char *simple_dict_fn;
  char *wrd_align_db_fn;
  char *tts_res_dir;
} wtk_engsnt_local_cfg;

struct wtk_engsnt_cfg {
  char version_buf[32];
  char *version;
  char *res;
  int type;
  void *part_cfg[WTK_ENGSNT_NPARTS]; /* NULL for parts without an implementation */
  wtk_cfg_file *main_cfg;
  void *share; /* shared resources, borrowed */
  unsigned char flags;
  /* The local file's paths (in main_cfg's heap), which override the archive's text. */
  wtk_engsnt_local_cfg paths;
};

/* Core type index of an "eval_type" name, -1 when unknown (exact comparison). */
int wtk_engsnt_type_index(const char *name);
const char *wtk_engsnt_type_name(int type);

wtk_engsnt_cfg *wtk_engsnt_cfg_new_bin(const char *path, void *share);
wtk_engsnt_cfg *wtk_engsnt_bin_new_cfg(const wtk_engsnt_local_cfg *local, void *share);
int wtk_engsnt_cfg_delete(wtk_engsnt_cfg *cfg);

int wtk_engsnt_cfg_init(wtk_engsnt_cfg *cfg, void *share);
int wtk_engsnt_cfg_update_local(wtk_engsnt_cfg *cfg, wtk_cfg_section *main);
int wtk_engsnt_cfg_update2(wtk_engsnt_cfg *cfg, wtk_source_loader *loader);
int wtk_engsnt_cfg_clean(wtk_engsnt_cfg *cfg);

#ifdef __cplusplus
}
#endif

#endif
