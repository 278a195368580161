/* Variance normalisation to a target variance: on-line with running statistics and a delay, or
   in one pass over a queue at the end of the stream. */
#ifndef SONALO_NATIVE_FRONT_WTK_CVN_H
#define SONALO_NATIVE_FRONT_WTK_CVN_H

#include "wtk_cfg.h"
#include "wtk_container.h"
#include "wtk_vector.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct wtk_feature wtk_feature;
typedef struct wtk_parm wtk_parm;

typedef struct {
  char *cvn_fn;
  int online;
  int smooth;
  int start_min_frame;
  int post_update_frame;
  wtk_vector *target;
} wtk_cvn_cfg;

int wtk_cvn_cfg_init(wtk_cvn_cfg *cfg);
int wtk_cvn_cfg_update_local(wtk_cvn_cfg *cfg, wtk_cfg_section *section);
int wtk_cvn_cfg_update(wtk_cvn_cfg *cfg, wtk_source_loader *loader);
int wtk_cvn_cfg_clean(wtk_cvn_cfg *cfg);

typedef struct {
  wtk_cvn_cfg *cfg;
  wtk_parm *parm;
  wtk_vector *mean; /* batch: mean, then scale */
  wtk_vector *var;
  wtk_vector *m; /* on-line mean */
  wtk_vector *s; /* on-line mean of squares */
  int nstatic;
  int ndyn;
  wtk_queue start_q;
  wtk_queue delay_q;
} wtk_cvn;

wtk_cvn *wtk_cvn_new(wtk_cvn_cfg *cfg, wtk_parm *parm);
int wtk_cvn_delete(wtk_cvn *c);
int wtk_cvn_reset(wtk_cvn *c);
void wtk_cvn_add_static(wtk_cvn *c, wtk_feature *f);
void wtk_cvn_feed(wtk_cvn *c, wtk_feature *f);
void wtk_cvn_flush(wtk_cvn *c);
void wtk_cvn_process_queue(wtk_cvn *c, wtk_queue *q);
void wtk_cvn_debug_queue(wtk_cvn *c);

#ifdef __cplusplus
}
#endif

#endif
