/* Interned names: one entry per text, compared by address. */
#ifndef SONALO_NATIVE_REC_WTK_LABEL_H
#define SONALO_NATIVE_REC_WTK_LABEL_H

#include "wtk_container.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  hash_str_node_t hash_n; /* value: the entry itself, key: the interned text */
  wtk_string *name;
  void *data; /* the owner's word, null when made */
} wtk_name;

typedef struct {
  wtk_str_hash *hash;
  wtk_heap *heap;
} wtk_label;

wtk_label *wtk_label_new(int slots);
int wtk_label_init(wtk_label *l, int slots);
int wtk_label_clean(wtk_label *l);
int wtk_label_delete(wtk_label *l);
int wtk_label_reset(wtk_label *l);
/* With insert the look-up is exact and an absent name is entered; without, a slot holding a
   single node answers that node (for names known to be present) and an absent name null. */
wtk_name *wtk_label_find(wtk_label *l, const char *data, int len, int insert);
/* Exact look-up without inserting: null when absent. */
wtk_name *wtk_label_find_exact(wtk_label *l, const char *data, int len);
size_t wtk_label_bytes(wtk_label *l);

#ifdef __cplusplus
}
#endif

#endif
