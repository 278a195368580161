/*
 * Each evaluation kind is an index into two parallel tables, one with evaluator hooks and one with
 * configuration hooks, and the functions here forward to the chosen row. A configuration is
 * initialised and updated before wtk_post_new builds an evaluator from its record, and it must
 * outlive that evaluator because every later call goes through post->cfg. Absent hooks mostly
 * count as success, but a row without new_ cannot create an evaluator.
 */
#include "wtk_post.h"

#include <string.h>

#include "wtk_alloc.h"
#include "wtk_post_answer.h"
#include "wtk_post_chn.h"
#include "wtk_post_snt.h"
#include "wtk_post_wrd.h"

/* Rows of the English kinds are filled as their evaluators land; types 3 and 9 share the choice
   row, 7 and 8 the Chinese sentence row. */
static const wtk_post_ops *const kOps[WTK_POST_NTYPES] = {
    &wtk_post_wrd_ops,  /* 0 eng.wrd */
    &wtk_post_snt_ops,  /* 1 eng.snt */
    &wtk_post_pred_ops, /* 2 eng.pred */
    &wtk_post_choc_ops, /* 3 eng.choc */
    &wtk_post_pche_ops, /* 4 eng.pche */
    &wtk_post_pcha_ops, /* 5 eng.pcha */
    &wtk_post_chnwrd_ops, /* 6 chn.wrd */
    &wtk_post_chnsnt_ops, /* 7 chn.snt */
    &wtk_post_chnsnt_ops, /* 8 chn.pred: row 7 */
    &wtk_post_choc_ops, /* 9 chn.choc: row 3 */
    &wtk_post_chnpcha_ops, /* 10 chn.pcha */
};

/* Indexed by the same type number as kOps, so both tables must change together. */
static const wtk_post_cfg_ops *const kCfgOps[WTK_POST_NTYPES] = {
    &wtk_post_wrd_cfg_ops,   /* 0 eng.wrd */
    &wtk_post_snt_cfg_ops,   /* 1 eng.snt */
    &wtk_post_pred_cfg_ops,  /* 2 eng.pred */
    &wtk_post_choc_cfg_ops,  /* 3 eng.choc */
    &wtk_post_pche_cfg_ops,  /* 4 eng.pche */
    &wtk_post_pcha_cfg_ops,  /* 5 eng.pcha */
    &wtk_post_chnwrd_cfg_ops,  /* 6 chn.wrd */
    &wtk_post_chnsnt_cfg_ops,  /* 7 chn.snt */
    &wtk_post_chnsnt_cfg_ops,  /* 8 chn.pred: row 7 */
    &wtk_post_choc_cfg_ops,  /* 9 chn.choc: row 3 */
    &wtk_post_chnpcha_cfg_ops, /* 10 chn.pcha */
};

const wtk_post_tables wtk_post_kinds = {kOps, kCfgOps};

int wtk_post_cfg_init_from(wtk_post_cfg *cfg, int type, void *share, const wtk_post_tables *tables) {
  memset(cfg, 0, sizeof(*cfg));
  cfg->type = type;
  /* On an unknown type the hooks stay NULL from the memset; updates then do nothing and
     wtk_post_new returns NULL. */
  if (type < 0 || type >= WTK_POST_NTYPES || !tables->ops[type] || !tables->cfg_ops[type]) return -1;
  cfg->ops = tables->ops[type];
  cfg->cfg_ops = tables->cfg_ops[type];
  /* A kind with a record size of 0 still gets one byte, so rec is non-NULL after success. */
  if (!(cfg->rec = wtk_zalloc(cfg->cfg_ops->size ? cfg->cfg_ops->size : 1))) return -1;
  return cfg->cfg_ops->init ? cfg->cfg_ops->init(cfg->rec, share) : 0;
}

int wtk_post_cfg_init(wtk_post_cfg *cfg, int type, void *share) {
  return wtk_post_cfg_init_from(cfg, type, share, &wtk_post_kinds);
}

int wtk_post_cfg_update_local(wtk_post_cfg *cfg, wtk_cfg_section *section) {
  return cfg->cfg_ops && cfg->cfg_ops->update_local ? cfg->cfg_ops->update_local(cfg->rec, section) : 0;
}

int wtk_post_cfg_update(wtk_post_cfg *cfg, wtk_source_loader *loader) {
  return cfg->cfg_ops && cfg->cfg_ops->update ? cfg->cfg_ops->update(cfg->rec, loader) : 0;
}

int wtk_post_cfg_update_file(wtk_post_cfg *cfg) {
  wtk_source_loader loader = {NULL, wtk_source_load_file_v};
  return wtk_post_cfg_update(cfg, &loader);
}

int wtk_post_cfg_clean(wtk_post_cfg *cfg) {
  int ret = 0;
  /* The hook releases what the record holds; the record itself is freed below whatever the hook
     returned. */
  if (cfg->cfg_ops && cfg->cfg_ops->clean && cfg->rec) ret = cfg->cfg_ops->clean(cfg->rec);
  wtk_free(cfg->rec);
  cfg->rec = NULL;
  return ret;
}

wtk_post *wtk_post_new(wtk_post_cfg *cfg, void *info, wtk_engsnt_param *param) {
  if (!cfg->ops || !cfg->ops->new_) return NULL;
  wtk_post *p = wtk_zalloc(sizeof(*p));
  if (!p) return NULL;
  p->cfg = cfg;
  if (!(p->evaluator = cfg->ops->new_(cfg->rec, info, param))) {
    wtk_free(p);
    return NULL;
  }
  return p;
}

int wtk_post_delete(wtk_post *post) {
  if (!post) return 0;
  const int ret = post->cfg->ops->delete_ ? post->cfg->ops->delete_(post->evaluator) : 0;
  /* A non-zero result from the hook keeps the wrapper allocated, so the caller still holds a valid
     post. */
  if (ret == 0) wtk_free(post);
  return ret;
}

int wtk_post_reset(wtk_post *post) {
  return post->cfg->ops->reset ? post->cfg->ops->reset(post->evaluator) : 0;
}

int wtk_post_start(wtk_post *post) {
  return post->cfg->ops->start ? post->cfg->ops->start(post->evaluator) : 0;
}

int wtk_post_feed(wtk_post *post, int end) {
  /* Evaluation runs once, on the call with end equal to 1; earlier calls and other values are
     accepted and ignored. */
  if (end != 1) return 0;
  return post->cfg->ops->process ? post->cfg->ops->process(post->evaluator) : 0;
}

wtk_gop_snt *wtk_post_align_snt(const wtk_engsnt_param *param) {
  const wtk_post_align *a = param->align;
  return a ? a->snt : NULL;
}

wtk_gop_snt **wtk_post_align_list(const wtk_engsnt_param *param, int *n) {
  const wtk_post_align *a = param->align;
  *n = a && a->snts ? a->nsnt : 0;
  return *n > 0 ? a->snts : NULL;
}

void *wtk_post_head_new(size_t size, void *cfg, void *info, wtk_engsnt_param *param) {
  /* The evaluator's struct must begin with a wtk_post_head and size must cover the whole struct;
     fields after the head start as zero. */
  wtk_post_head *h = wtk_zalloc(size);
  if (!h) return NULL;
  h->cfg = cfg;
  h->info = info;
  h->param = param;
  return h;
}

/* Fits evaluators that own nothing beyond their own block; returning 0 lets wtk_post_delete free
   the wrapper too. */
int wtk_post_head_delete(void *evaluator) {
  wtk_free(evaluator);
  return 0;
}

/* A ready-made hook for table rows whose step has nothing to do. */
int wtk_post_nop(void *evaluator) {
  (void)evaluator;
  return 0;
}

int wtk_post_feed_nop(void *evaluator, int end, const char *data, int len) {
  (void)evaluator, (void)end, (void)data, (void)len;
  return 0;
}

int wtk_post_cfg_nop(void *cfg) {
  (void)cfg;
  return 0;
}

int wtk_post_cfg_update_nop(void *cfg, wtk_source_loader *loader) {
  (void)cfg, (void)loader;
  return 0;
}
