/* Phone tables of the scorers: a phone name and a fixed number of floats per record. */
#ifndef SONALO_NATIVE_ENGINE_WTK_PHN_TABLE_H
#define SONALO_NATIVE_ENGINE_WTK_PHN_TABLE_H

#include "wtk_container.h"
#include "wtk_source.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  wtk_str_hash *hash;
  int nvalue;
} wtk_phn_table;

wtk_phn_table *wtk_phn_table_new(int nslot, int nvalue);
void wtk_phn_table_delete(wtk_phn_table *t);
/* Source reader: records of a name and nvalue floats until the reader fails; 0 always. */
int wtk_phn_table_load(void *t, wtk_source *s);
/* The phone of a model name without its contexts ("l-" and "+r"). */
wtk_string wtk_phn_base(const wtk_string *name);
/* The values of a phone, or NULL. */
float *wtk_phn_table_find(wtk_phn_table *t, const char *name, int len);

#ifdef __cplusplus
}
#endif

#endif
