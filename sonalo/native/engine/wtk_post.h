/* The evaluator at the end of the engine's chain: the evaluation type selects an evaluator
   kind, a row of the operation table and of the cfg operation table. */
#ifndef SONALO_NATIVE_ENGINE_WTK_POST_H
#define SONALO_NATIVE_ENGINE_WTK_POST_H

#include "wtk_cfg.h"
#include "wtk_engsnt.h"
#include "wtk_gop_snt.h"
#include "wtk_source.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WTK_POST_NTYPES 11

/* What the context's alignment pointer shows the evaluators: the hvite part's two result slots.
   snt: the word or sentence result; snts: the paragraph's sentences, or one result per option or
   candidate text (NULL for one not recognised), nsnt of them. */
typedef struct {
  wtk_gop_snt *snt;
  wtk_gop_snt **snts;
  int nsnt;
  /* The models and frames the alignment was made with (liaison). */
  wtk_hmmset *set;
  wtk_vector **frames;
  int nframe;
} wtk_post_align;

/* The slots of param, NULL without any. */
wtk_gop_snt *wtk_post_align_snt(const wtk_engsnt_param *param);
wtk_gop_snt **wtk_post_align_list(const wtk_engsnt_param *param, int *n);

typedef struct {
  void *(*new_)(void *cfg, void *info, wtk_engsnt_param *param);
  int (*delete_)(void *evaluator);
  int (*reset)(void *evaluator);
  int (*start)(void *evaluator);
  int (*feed)(void *evaluator, int end, const char *data, int len); /* never called */
  int (*process)(void *evaluator);
} wtk_post_ops;

typedef struct {
  size_t size; /* of the kind's cfg record */
  int (*init)(void *cfg, void *share);
  int (*clean)(void *cfg);
  int (*update_local)(void *cfg, wtk_cfg_section *section);
  int (*update)(void *cfg, wtk_source_loader *loader);
} wtk_post_cfg_ops;

/* Rows by type; a NULL row is a kind not available. */
typedef struct {
  const wtk_post_ops *const *ops;
  const wtk_post_cfg_ops *const *cfg_ops;
} wtk_post_tables;

extern const wtk_post_tables wtk_post_kinds;

typedef struct {
  int type;
  const wtk_post_ops *ops;
  const wtk_post_cfg_ops *cfg_ops;
  void *rec; /* the kind's cfg record */
  char *wrd_align_db_fn; /* the word-alignment file of the local cfg, or NULL */
} wtk_post_cfg;

typedef struct {
  wtk_post_cfg *cfg;
  void *evaluator;
} wtk_post;

/* Frame pieces of the kinds: evaluator records that start with these three members. */
typedef struct {
  void *cfg;
  void *info;
  wtk_engsnt_param *param;
} wtk_post_head;

void *wtk_post_head_new(size_t size, void *cfg, void *info, wtk_engsnt_param *param);
int wtk_post_head_delete(void *evaluator);
int wtk_post_nop(void *evaluator);
int wtk_post_feed_nop(void *evaluator, int end, const char *data, int len);
int wtk_post_cfg_nop(void *cfg);
int wtk_post_cfg_update_nop(void *cfg, wtk_source_loader *loader);

/* -1 for a type outside 0-10 or a kind not available. */
int wtk_post_cfg_init(wtk_post_cfg *cfg, int type, void *share);
int wtk_post_cfg_init_from(wtk_post_cfg *cfg, int type, void *share, const wtk_post_tables *tables);
int wtk_post_cfg_update_local(wtk_post_cfg *cfg, wtk_cfg_section *section);
int wtk_post_cfg_update(wtk_post_cfg *cfg, wtk_source_loader *loader);
int wtk_post_cfg_update_file(wtk_post_cfg *cfg);
int wtk_post_cfg_clean(wtk_post_cfg *cfg);

wtk_post *wtk_post_new(wtk_post_cfg *cfg, void *info, wtk_engsnt_param *param);
int wtk_post_delete(wtk_post *post);
int wtk_post_reset(wtk_post *post);
int wtk_post_start(wtk_post *post);
/* Runs the kind's process once the end flag is 1; its code is the result. */
int wtk_post_feed(wtk_post *post, int end);

#ifdef __cplusplus
}
#endif

#endif
