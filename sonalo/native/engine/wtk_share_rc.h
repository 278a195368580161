/* Shared resources: what several engines of one handle have in common, loaded once from a common
   archive and taken over by the engines' own resource objects instead of reading their own copy. */
#ifndef SONALO_NATIVE_ENGINE_WTK_SHARE_RC_H
#define SONALO_NATIVE_ENGINE_WTK_SHARE_RC_H

#include "wtk_cfg.h"
#include "wtk_container.h"
#include "wtk_nosqldict.h"
#include "wtk_rbin.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WTK_SHARE_RC_ALL 511
#define WTK_SHARE_RC_NPATHS 8 /* res_path and res_path_1 .. res_path_7 */

typedef struct {
  wtk_rbin_share_entry e; /* loaded object, coretype_support, replace; first, as the archive reader sees it */
  wtk_queue_node n;
  const char *func_name;
  const char *res_path[WTK_SHARE_RC_NPATHS]; /* [0] required, the others consecutive, NULL after */
  int npath;
  int coretype_support;
  int enable;
  wtk_cfg_section *config; /* during loading only */
  void (*free)(void *obj);
} wtk_share_rc_item;

typedef struct {
  wtk_cfg_file *cfg;
  wtk_str_hash *common; /* every path of an item -> item */
  wtk_str_hash *db;     /* NULL without "db_files" */
  wtk_queue items;      /* each loaded item once */
} wtk_share_rc;

/* NULL on any failure (the engines then load their own). Negative bits mean all types. */
wtk_share_rc *wtk_share_rc_new(const char *path, int bits);
void wtk_share_rc_delete(wtk_share_rc *rc);
/* The item one of whose paths is the path (exact), or NULL; the table may be NULL. */
wtk_share_rc_item *wtk_share_rc_find(wtk_str_hash *table, const char *path, int len);
/* The core type's bit, 0 for an unknown name. */
unsigned wtk_share_rc_coretype_bit(const char *name);

/* The database item of the path when the loader of that name built it ("dict_db" for a
   pronunciation generator, "nosqldict_db" for a key-value dictionary), else NULL. */
wtk_share_rc_item *wtk_share_rc_find_db(wtk_share_rc *rc, const char *path, const char *func_name);
/* Lets the object take over that item: 0 when it now uses the shared data. */
int wtk_share_rc_replace_db(wtk_share_rc *rc, const char *path, const char *func_name, void *target);
/* A key-value dictionary over the shared store of the path, else opened from the path. */
wtk_nosqldict *wtk_share_rc_nosqldict_new(wtk_share_rc *rc, const char *path);

#ifdef __cplusplus
}
#endif

#endif
