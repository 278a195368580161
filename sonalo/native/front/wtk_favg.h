/* F0 smoothing and normalisation: a centred median over 2 x win + 1 values, then the value minus
   a mean moving from a prior to the running voiced mean; unvoiced frames get Gaussian noise. */
#ifndef SONALO_NATIVE_FRONT_WTK_FAVG_H
#define SONALO_NATIVE_FRONT_WTK_FAVG_H

#include "wtk_cfg.h"
#include "wtk_container.h"
#include "wtk_gauss_noise.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int win;
  float avg_prior;
  float norm_avg_prior;
  float norm_var_prior;
  float alpha;
} wtk_favg_cfg;

int wtk_favg_cfg_init(wtk_favg_cfg *cfg);
int wtk_favg_cfg_update_local(wtk_favg_cfg *cfg, wtk_cfg_section *section);

typedef struct {
  wtk_queue_node q_n;
  int index;
  int used;
  float f0;
  float v;
} wtk_avgfeat;

typedef struct {
  wtk_favg_cfg *cfg;
  wtk_robin *ring;
  float *sort;
  wtk_bit_heap *pool;
  int nframe;
  int nvoiced;
  int next_out; /* index of the next record to output */
  double mean;
  double last;
  wtk_gauss_noise noise;
  wtk_queue output;
} wtk_favg;

wtk_favg *wtk_favg_new(wtk_favg_cfg *cfg);
int wtk_favg_delete(wtk_favg *a);
void wtk_favg_reset(wtk_favg *a);
int wtk_favg_feed(wtk_favg *a, float f0);
void wtk_favg_flush(wtk_favg *a);
void wtk_favg_push_feat(wtk_favg *a, wtk_avgfeat *f);

#ifdef __cplusplus
}
#endif

#endif
