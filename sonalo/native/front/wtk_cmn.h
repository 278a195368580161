/* Mean normalisation after the delta stage: the running mean (CMN, optionally from a stored mean
   and from voice decisions) and the utterance mean. */
#ifndef SONALO_NATIVE_FRONT_WTK_CMN_H
#define SONALO_NATIVE_FRONT_WTK_CMN_H

#include "wtk_cfg.h"
#include "wtk_container.h"
#include "wtk_vector.h"
#include "wtk_vframe.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct wtk_feature wtk_feature;
typedef struct wtk_parm wtk_parm;



typedef struct {
  char *cmn_fn;
  int start_min_frame;
  int cmn_def_cnt;
  int min_speech_frame;
  int max_wait_frame;
  int save_cmn;
  wtk_vector *mean; /* stored mean, or NULL */
  unsigned char share; /* WTK_SHARE_*: in state 2 the mean is a shared one */
} wtk_cmn_cfg;

int wtk_cmn_cfg_init(wtk_cmn_cfg *cfg);
int wtk_cmn_cfg_update_local(wtk_cmn_cfg *cfg, wtk_cfg_section *section);
int wtk_cmn_cfg_update(wtk_cmn_cfg *cfg, wtk_source_loader *loader);
int wtk_cmn_cfg_clean(wtk_cmn_cfg *cfg);
/* Read function for wtk_source_loader_load: target is the cfg, the stored mean "<MEAN> n". */
int wtk_cmn_cfg_read_mean(void *cfg, wtk_source *s);

typedef struct {
  wtk_cmn_cfg *cfg;
  wtk_parm *parm;
  wtk_queue a; /* waiting for a mean */
  wtk_queue b; /* waiting for a voice decision */
  wtk_dyn_array *vframes; /* wtk_vframe pointers, or NULL */
  wtk_vector *mean;
  wtk_vector *sum;
  int vidx;
  int dim;
  int count;
  int speech;
  int state; /* 0 collecting, 1 normalising, 2 normalising from voice decisions */
} wtk_cmn;

wtk_cmn *wtk_cmn_new(wtk_cmn_cfg *cfg, wtk_parm *parm, wtk_dyn_array *vframes);
int wtk_cmn_delete(wtk_cmn *c);
int wtk_cmn_reset(wtk_cmn *c);
void wtk_cmn_feed(wtk_cmn *c, wtk_feature *f);
void wtk_cmn_flush(wtk_cmn *c);
void wtk_cmn_notify(wtk_cmn *c, int end);

typedef struct {
  wtk_parm *parm;
  wtk_queue held;
  int dim;
  wtk_vector *mean;
  wtk_dyn_array *vframes;
} wtk_utt_mean;

wtk_utt_mean *wtk_utt_mean_new(wtk_parm *parm, wtk_dyn_array *vframes);
int wtk_utt_mean_delete(wtk_utt_mean *u);
void wtk_utt_mean_feed(wtk_utt_mean *u, wtk_feature *f);
void wtk_utt_mean_flush(wtk_utt_mean *u);
int wtk_utt_mean_reset(wtk_utt_mean *u);

#ifdef __cplusplus
}
#endif

#endif
