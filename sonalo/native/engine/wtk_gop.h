/* Goodness-of-pronunciation curves and the competitor and map tables of the GOP scores. */
#ifndef SONALO_NATIVE_ENGINE_WTK_GOP_H
#define SONALO_NATIVE_ENGINE_WTK_GOP_H

#include "wtk_alloc.h"
#include "wtk_cfg.h"
#include "wtk_container.h"
#include "wtk_label.h"
#include "wtk_source.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  float phn_alpha;
  float phn_beta;
  float wrd_alpha;
  float wrd_beta;
  float snt_alpha;
  float snt_beta;
  int use_wrd_fusion;
  int wrd_fusion_threshold;
  float wrd_fusion_alpha;
  float wrd_fusion_beta;
  /* 1 + e^-alpha of each curve, so that a distance of 0 maps to 1 */
  double phn_scale;
  double wrd_scale;
  double snt_scale;
  double fusion_scale;
} wtk_gop_cfg;

int wtk_gop_cfg_init(wtk_gop_cfg *cfg);
int wtk_gop_cfg_update_local(wtk_gop_cfg *cfg, wtk_cfg_section *section);
int wtk_gop_cfg_update(wtk_gop_cfg *cfg);

/* A distance as a score from 0 to 100 on the curve of alpha, beta and scale. */
double wtk_gop_map(double d, double alpha, double beta, double scale);
double wtk_gop_map_phone(const wtk_gop_cfg *cfg, double d);
double wtk_gop_map_word(const wtk_gop_cfg *cfg, double d);
double wtk_gop_map_fusion(const wtk_gop_cfg *cfg, double d);
/* The distance itself unless both sentence parameters are non-zero. */
double wtk_gop_map_sentence(const wtk_gop_cfg *cfg, double d);

typedef struct {
  wtk_string *name;
  void *value; /* none until the scoring sets one */
} wtk_gop_competitor;

typedef struct {
  wtk_string *phone;
  wtk_gop_competitor **competitors;
  int ncompetitor;
} wtk_gop_replace_line;

/* The phones each phone is judged against, one line per phone. */
typedef struct {
  wtk_label *label;
  wtk_heap *heap;
  wtk_str_hash *competitors; /* name -> wtk_gop_competitor, one per distinct name */
  wtk_str_hash *lines;       /* phone -> wtk_gop_replace_line */
  unsigned char share;       /* WTK_SHARE_*: in state 2 label, heap and tables are a shared one's */
} wtk_gop_replace;

wtk_gop_replace *wtk_gop_replace_new(void);
/* Read function for wtk_source_loader_load: target is the table. */
int wtk_gop_replace_load(void *table, wtk_source *s);
int wtk_gop_replace_delete(wtk_gop_replace *r);
/* Frees the contents (unless shared) and leaves the record empty. */
void wtk_gop_replace_clean(wtk_gop_replace *r);
wtk_gop_replace_line *wtk_gop_replace_find(wtk_gop_replace *r, const char *phone, int len);

typedef enum { WTK_GOP_MAP_FIRST, WTK_GOP_MAP_SECOND, WTK_GOP_MAP_THIRD } wtk_gop_map_kind;

/* Per-phone parameters turning a GOP into a score. */
typedef struct {
  wtk_label *label;
  wtk_heap *heap;
  wtk_gop_map_kind kind;
  float H;     /* first kind */
  float alpha; /* second kind */
  float beta;
  float *m;
  float *f; /* (H - 100) / m; 0 for an m of 0 */
  float *alphas;
  float *betas;
  wtk_str_hash *m_hash; /* phone -> float* into the arrays */
  wtk_str_hash *f_hash;
  wtk_str_hash *alpha_hash;
  wtk_str_hash *beta_hash;
  int count;
  unsigned shared : 1;
} wtk_gop_map_table;

wtk_gop_map_table *wtk_gop_map_new(void);
/* Read function for wtk_source_loader_load: target is the table. */
int wtk_gop_map_load(void *table, wtk_source *s);
int wtk_gop_map_delete(wtk_gop_map_table *t);

#ifdef __cplusplus
}
#endif

#endif
