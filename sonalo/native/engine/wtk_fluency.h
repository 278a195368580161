/* Fluency of an aligned sentence: phone durations against a duration model, long pauses, speed. */
#ifndef SONALO_NATIVE_ENGINE_WTK_FLUENCY_H
#define SONALO_NATIVE_ENGINE_WTK_FLUENCY_H

#include "wtk_cfg.h"
#include "wtk_gop_snt.h"
#include "wtk_phn_table.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  char *fluency_fn;
  float alpha;
  float sigma;
  float zero_score;
  float sil_count_exp;
  float sil_dur_exp;
  float sil_min;
  float sil_sep_max;
  float speed_score_thres;
  float speed_slow_thres;
  float speed_fast_thres;
  float short_scale;
  wtk_phn_table *model; /* mean and deviation in frames */
} wtk_fluency_cfg;

int wtk_fluency_cfg_init(wtk_fluency_cfg *cfg);
int wtk_fluency_cfg_update_local(wtk_fluency_cfg *cfg, wtk_cfg_section *section);
int wtk_fluency_cfg_update(wtk_fluency_cfg *cfg, wtk_source_loader *loader);
int wtk_fluency_cfg_clean(wtk_fluency_cfg *cfg);

/* Sentence fluency, pause count and speed; word fluency, pause marks and expected durations. */
int wtk_fluency_process(wtk_fluency_cfg *cfg, wtk_gop_snt *s);

#ifdef __cplusplus
}
#endif

#endif
