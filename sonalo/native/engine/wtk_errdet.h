/* Letter errors: phones marked against per-phone thresholds, and each phone mapped to the letters
   that spell it by a best path over letter groups. */
#ifndef SONALO_NATIVE_ENGINE_WTK_ERRDET_H
#define SONALO_NATIVE_ENGINE_WTK_ERRDET_H

#include "wtk_alloc.h"
#include "wtk_cfg.h"
#include "wtk_gop_snt.h"
#include "wtk_phn_table.h"
#include "wtk_source.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  char *ibm_fn;        /* letter group "_" phone -> probability */
  char *thres_fn;      /* phone -> error threshold */
  wtk_phn_table *ibm;  /* NULL without a file */
  wtk_phn_table *thres;
} wtk_errdet_cfg;

int wtk_errdet_cfg_init(wtk_errdet_cfg *cfg);
int wtk_errdet_cfg_update_local(wtk_errdet_cfg *cfg, wtk_cfg_section *section);
int wtk_errdet_cfg_update(wtk_errdet_cfg *cfg, wtk_source_loader *loader);
int wtk_errdet_cfg_clean(wtk_errdet_cfg *cfg);
/* Source readers: a count, (letter table only) one ignored float, then at most count records of a
   name and a float. */
int wtk_errdet_load_thres(void *table, wtk_source *s);
int wtk_errdet_load_ibm(void *table, wtk_source *s);

typedef struct {
  wtk_errdet_cfg *cfg;
  wtk_heap *heap; /* letter positions of the current sentence */
} wtk_errdet;

wtk_errdet *wtk_errdet_new(wtk_errdet_cfg *cfg, void *info);
void wtk_errdet_delete(wtk_errdet *d);
/* Error flags and letter positions ("phid") of the phones of the sentence's words; 0, -1 when out
   of memory. The positions live until the next process. */
int wtk_errdet_process(wtk_errdet *d, wtk_gop_snt *s);

#ifdef __cplusplus
}
#endif

#endif
