/* The Chinese evaluators: characters and words (type 6), sentences and passages (types 7 and 8)
   and a spoken answer among candidate texts (type 10), each mixing the tone scores into the
   pronunciation score and reporting every character with its tone judgement. */
#ifndef SONALO_NATIVE_POST_WTK_POST_CHN_H
#define SONALO_NATIVE_POST_WTK_POST_CHN_H

#include "wtk_chntone.h"
#include "wtk_fluency.h"
#include "wtk_post.h"
#include "wtk_post_answer.h"
#include "wtk_score_snt.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { WTK_POST_CHN_WRD, WTK_POST_CHN_SNT, WTK_POST_CHN_PCHA };

/* One record for the three kinds; each reads its own keys. */
typedef struct {
  int kind;
  int use_chntone;
  wtk_chntone_cfg chntone; /* loaded only with use_chntone */
  wtk_fluency_cfg fluency; /* sentence */
  wtk_score_cfg score;     /* sentence */
  wtk_post_pcha_cfg pcha;  /* candidates: thres */
} wtk_post_chn_cfg;

typedef struct {
  wtk_post_chn_cfg *cfg;
  void *info;
  wtk_engsnt_param *param;
  wtk_chntone *tone; /* with use_chntone */
  wtk_post_pcha pcha; /* the candidate choice */
  float overall, pron, accuracy, integrity, fluency, tone_score;
} wtk_post_chn;

extern const wtk_post_ops wtk_post_chnwrd_ops, wtk_post_chnsnt_ops, wtk_post_chnpcha_ops;
extern const wtk_post_cfg_ops wtk_post_chnwrd_cfg_ops, wtk_post_chnsnt_cfg_ops, wtk_post_chnpcha_cfg_ops;

/* The tone-adjusted pronunciation P (1 - P / 300) + T P / 300. */
float wtk_post_chn_pron(float P, float T);

#ifdef __cplusplus
}
#endif

#endif
