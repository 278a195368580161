/* Evaluators of spoken answers: the choice among option texts (types 3 and 9), the keyword answer
   (type 4) and the English candidate answer (type 5). */
#ifndef SONALO_NATIVE_ENGINE_WTK_POST_ANSWER_H
#define SONALO_NATIVE_ENGINE_WTK_POST_ANSWER_H

#include "wtk_post.h"
#include "wtk_wordnet.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  float pos_thres;
  float neg_thres;
} wtk_post_choc_cfg;

typedef struct {
  wtk_post_choc_cfg *cfg;
  void *info;
  wtk_engsnt_param *param;
  int right_found;
  int wrong_found;
  float overall;
} wtk_post_choc;

typedef struct {
  wtk_wordnet_cfg wordnet;
} wtk_post_pche_cfg;

typedef struct {
  wtk_post_pche_cfg *cfg;
  void *info;
  wtk_engsnt_param *param;
  wtk_heap *heap;
  int pos_found;
  int neg_found;
  float overall;
} wtk_post_pche;

typedef struct {
  float thres;
} wtk_post_pcha_cfg;

typedef struct {
  wtk_post_pcha_cfg *cfg;
  void *info;
  wtk_engsnt_param *param;
  float overall;
  int index; /* 1-based, 0 for none */
  wtk_gop_snt *chosen;
} wtk_post_pcha;

int wtk_post_pcha_cfg_init(wtk_post_pcha_cfg *cfg);
int wtk_post_pcha_cfg_update_local(wtk_post_pcha_cfg *cfg, wtk_cfg_section *section);

extern const wtk_post_ops wtk_post_choc_ops, wtk_post_pche_ops, wtk_post_pcha_ops;
extern const wtk_post_cfg_ops wtk_post_choc_cfg_ops, wtk_post_pche_cfg_ops, wtk_post_pcha_cfg_ops;

/* The choice's overall (rank or 0) over n options' results (NULL: not recognised) and answer
   values (above 0: right). */
float wtk_post_choc_judge(wtk_post_choc *c, wtk_gop_snt *const *alts, const double *answers, int n);
/* The keyword answer's overall (100 or 0) over wordnet items in reverse time order. */
float wtk_post_pche_judge(wtk_post_pche *k, const wtk_wordnet_item *items, int n);
/* The chosen candidate among n results (NULL: not recognised): its 1-based index, 0 for none. */
int wtk_post_pcha_choose(wtk_post_pcha *a, wtk_gop_snt *const *alts, int n);

#ifdef __cplusplus
}
#endif

#endif
