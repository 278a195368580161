/* The English word evaluator (type 0): optional stress, syllable and letter-error steps, the
   rejection of low-scored attempts that were mostly not spoken, and per-word details. */
#ifndef SONALO_NATIVE_ENGINE_WTK_POST_WRD_H
#define SONALO_NATIVE_ENGINE_WTK_POST_WRD_H

#include "wtk_errdet.h"
#include "wtk_post.h"
#include "wtk_stress.h"
#include "wtk_syllable.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  wtk_stress_cfg stress; /* only with use_stress */
  wtk_errdet_cfg errdet; /* only with use_errdet */
  wtk_syllable_cfg syllable; /* only with use_syllable */
  void *share;
  int use_stress;
  int use_errdet;
  int use_syllable;
} wtk_post_wrd_cfg;

typedef struct {
  wtk_post_wrd_cfg *cfg;
  void *info;
  wtk_engsnt_param *param;
  wtk_errdet *errdet; /* with use_errdet */
  wtk_stress *stress; /* with use_stress */
  float overall;
  float pron;
} wtk_post_wrd;

extern const wtk_post_ops wtk_post_wrd_ops;
extern const wtk_post_cfg_ops wtk_post_wrd_cfg_ops;

/* The sentence's pronunciation score after the rejection of a low-scored attempt. */
float wtk_post_wrd_reject(const wtk_gop_snt *s);

#ifdef __cplusplus
}
#endif

#endif
