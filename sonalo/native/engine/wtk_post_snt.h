/* The read-aloud English evaluators: one sentence (type 1) and a paragraph of sentences (type 2). */
#ifndef SONALO_NATIVE_ENGINE_WTK_POST_SNT_H
#define SONALO_NATIVE_ENGINE_WTK_POST_SNT_H

#include "wtk_errdet.h"
#include "wtk_fluency.h"
#include "wtk_liaison.h"
#include "wtk_post.h"
#include "wtk_score_snt.h"
#include "wtk_stress.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The paragraph's cfg, and the first member of the sentence's. */
typedef struct {
  wtk_fluency_cfg fluency;
  wtk_score_cfg score;
  void *share;
} wtk_post_pred_cfg;

typedef struct {
  wtk_post_pred_cfg read;
  wtk_stress_cfg stress;   /* loaded only with use_stress */
  wtk_liaison_cfg liaison; /* only with use_liaison */
  wtk_errdet_cfg errdet;   /* only with use_errdet */
  int use_stress;
  int use_sense;
  int use_liaison;
  int use_errdet;
} wtk_post_snt_cfg;

/* Starts like wtk_post_head. */
typedef struct {
  void *cfg;
  void *info;
  wtk_engsnt_param *param;
  wtk_post_pred_cfg *read;
  wtk_post_snt_cfg *snt; /* NULL for a paragraph */
  wtk_errdet *errdet; /* with use_errdet */
  wtk_stress *stress; /* with use_stress */
  float overall, pron, fluency, accuracy, integrity;
} wtk_post_snt;

extern const wtk_post_ops wtk_post_snt_ops;
extern const wtk_post_cfg_ops wtk_post_snt_cfg_ops;
extern const wtk_post_ops wtk_post_pred_ops;
extern const wtk_post_cfg_ops wtk_post_pred_cfg_ops;

#ifdef __cplusplus
}
#endif

#endif
