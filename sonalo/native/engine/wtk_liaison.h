/* Liaison between linked words: the canonical phones rewritten by linking rules and scored
 * against the same frames. */
#ifndef SONALO_NATIVE_ENGINE_WTK_LIAISON_H
#define SONALO_NATIVE_ENGINE_WTK_LIAISON_H

#include "wtk_alloc.h"
#include "wtk_cfg.h"
#include "wtk_gop_snt.h"
#include "wtk_hmmset.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  WTK_LIAISON_C_PAIR,
  WTK_LIAISON_C_QUAD,
  WTK_LIAISON_R_ONE,
  WTK_LIAISON_R_PAIR,
  WTK_LIAISON_H_WORD,
  WTK_LIAISON_H_PHONE,
  WTK_LIAISON_TABLES
};

typedef struct {
  char *c_fn;
  char *r_fn;
  char *h_fn;
  float norm_thres;
  wtk_str_hash *tables[WTK_LIAISON_TABLES];
  wtk_heap *heap; /* scratch of one sentence */
} wtk_liaison_cfg;

int wtk_liaison_cfg_init(wtk_liaison_cfg *cfg);
int wtk_liaison_cfg_update_local(wtk_liaison_cfg *cfg, wtk_cfg_section *section);
int wtk_liaison_cfg_update(wtk_liaison_cfg *cfg, wtk_source_loader *loader);
int wtk_liaison_cfg_clean(wtk_liaison_cfg *cfg);

/* Rule-file readers: entries of a section are lines, their names joined by single blanks. */
int wtk_liaison_load_c(void *cfg, wtk_source *s);
int wtk_liaison_load_r(void *cfg, wtk_source *s);
int wtk_liaison_load_h(void *cfg, wtk_source *s);

/* The phones of the group of the word at i and its count following words, rewritten by the rules,
   between the neighbouring phones: their number, or -1 for a group that cannot be linked. */
int wtk_liaison_sequence(wtk_liaison_cfg *cfg, wtk_gop_snt *s, int i, int count, wtk_string *out, int max,
                         int *rules);
/* The liaison mark of every marked group's first word; frames of the sentence's frame period. */
int wtk_liaison_process(wtk_liaison_cfg *cfg, wtk_gop_snt *s, wtk_hmmset *set, wtk_vector **frames, int nframe);

#ifdef __cplusplus
}
#endif

#endif
