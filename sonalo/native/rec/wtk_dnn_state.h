/* Network-output state table: per state name, the output element (or elements) and the bias. */
#ifndef SONALO_NATIVE_REC_WTK_DNN_STATE_H
#define SONALO_NATIVE_REC_WTK_DNN_STATE_H

#include "wtk_cfg.h"
#include "wtk_hmmset.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  wtk_string name;
  int index;  /* 1-based output element, -1 with a list */
  float bias;
  int *list;  /* list[0] the count, then output elements as written */
} wtk_dnn_state;

typedef struct {
  char *state_fn;
  int use_bin;
  wtk_str_hash *hash;
  unsigned char share; /* WTK_SHARE_*: in state 2 the table is a shared one's */
} wtk_dnn_state_cfg;

int wtk_dnn_state_cfg_init(wtk_dnn_state_cfg *cfg);
int wtk_dnn_state_cfg_update_local(wtk_dnn_state_cfg *cfg, wtk_cfg_section *section);
int wtk_dnn_state_cfg_update(wtk_dnn_state_cfg *cfg, wtk_source_loader *loader);
int wtk_dnn_state_cfg_clean(wtk_dnn_state_cfg *cfg);
/* Read functions for wtk_source_loader_load (target the cfg): the text and the binary table. */
int wtk_dnn_state_cfg_read_text(void *cfg, wtk_source *src);
int wtk_dnn_state_cfg_read_bin(void *cfg, wtk_source *src);
size_t wtk_dnn_state_cfg_bytes(wtk_dnn_state_cfg *cfg);
wtk_dnn_state *wtk_dnn_state_cfg_find(wtk_dnn_state_cfg *cfg, const char *name, int len);
/* Attaches the record of its name to every emitting state not bound yet; -1 for shared models
   and a table of the engine's own (another engine would keep using its records). */
int wtk_dnn_state_cfg_bind(wtk_dnn_state_cfg *cfg, wtk_hmmset *set);
/* bias + output[index], or the largest output element of the list. */
float wtk_dnn_state_score(const wtk_dnn_state *s, const float *output);

#ifdef __cplusplus
}
#endif

#endif
