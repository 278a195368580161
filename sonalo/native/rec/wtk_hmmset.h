/* Acoustic models: HMMs with Gaussian-mixture states read from a model list and a master
   macro file (text or binary), and the state output log-likelihoods. */
#ifndef SONALO_NATIVE_REC_WTK_HMMSET_H
#define SONALO_NATIVE_REC_WTK_HMMSET_H

#include <math.h>
#include <stdint.h>

#include "wtk_label.h"
#include "wtk_source.h"
#include "wtk_vector.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WTK_HMM_MAX_STREAMS 5
#define WTK_LOG_ZERO (-1e10f)

typedef struct {
  wtk_vector *mean;
  wtk_vector *variance; /* -0.5 / variance */
  float gconst;         /* -0.5 x the file's value */
  int used;
  int index;
} wtk_mixpdf;

typedef struct {
  float weight; /* natural log */
  wtk_mixpdf *pdf;
} wtk_mixture;

/* Mixture components side by side in groups of WTK_MIX_LANES: per group the gconsts, then per
   dimension the means and the variances of the group. The components after the last full group
   are scored alone. */
#define WTK_MIX_LANES 4
#define wtk_mixgroup_size(width) (WTK_MIX_LANES * (1 + 2 * (width)))

typedef struct {
  int nmixture;
  wtk_mixture *mixtures;
  float *groups; /* null for a stream built by hand */
  int ngrouped;  /* components in groups */
} wtk_stream;

typedef struct {
  wtk_stream *streams; /* [0, S) */
  wtk_vector *weight;  /* stream weights, 1..S */
  wtk_string *name;    /* the ~s macro's name, null for a state defined in its model */
  void *dnn;           /* network-output record bound by the state table */
  int used;
  int index; /* -1 until loading ends, then 1..n over distinct states */
} wtk_state;

typedef struct {
  wtk_string *name;
  wtk_state **states;   /* [2, N-1] */
  wtk_matrix *transP;   /* N x N natural logs */
  int16_t *entry;       /* entry[2 j], entry[2 j + 1]: first and last source of state j (2..N) */
  int id;
  int16_t num_state;
} wtk_hmm;

typedef struct {
  char type;
  wtk_string *name;
  void *object;
} wtk_macro;

typedef struct {
  int vec_size;
  float log_det;
  int nblock;
  int *blocks;         /* [1, B] */
  wtk_matrix **xforms; /* one per block, [1, B] */
  wtk_vector *bias_var;
  int used;
} wtk_linxform;

typedef struct {
  wtk_string *mask;
  uint16_t kind;
  int pre_qual;
  wtk_linxform *xform;
  int used;
} wtk_inputxform;

typedef struct {
  wtk_label *label;
  wtk_heap *heap;
  wtk_str_hash *hmm_hash;
  wtk_str_hash *macro_hash;
  wtk_dyn_array *hmm_array; /* physical models in creation order */
  int num_phy_hmm;
  double min_log_exp;
  int num_streams;
  int stream_width[WTK_HMM_MAX_STREAMS + 1]; /* [1, S] */
  int vec_size;
  uint16_t parm_kind;
  int dur_kind;
  int cov_kind;
  wtk_inputxform *xform;
  int mix_pdf_counter;
  int max_hmm_state;
  int num_states;
  unsigned options_set : 1;
  unsigned use_le : 1;
  unsigned char share; /* WTK_SHARE_*: in state 2 the tables, heap and array are a shared set's */
} wtk_hmmset;

wtk_hmmset *wtk_hmmset_new(wtk_label *label);
wtk_hmmset *wtk_hmmset_new2(wtk_label *label, int slots);
int wtk_hmmset_clean(wtk_hmmset *set);
int wtk_hmmset_delete(wtk_hmmset *set);
int wtk_hmmset_add_list_item(wtk_hmmset *set, const char *logical, int llen, const char *physical, int plen);
wtk_hmm *wtk_hmmset_find_hmm(wtk_hmmset *set, const char *name, int len);
/* Only for names known to be in the set: a slot with one model answers it without comparing. */
wtk_hmm *wtk_hmmset_find_hmm_fast(wtk_hmmset *set, const char *name, int len);
wtk_macro *wtk_hmmset_find_macro(wtk_hmmset *set, char type, const char *name, int len);
int wtk_hmmset_add_macro(wtk_hmmset *set, char type, const char *name, int len, void *object);
/* Read functions for wtk_source_loader_load, target the set: the list first, then the models. */
int wtk_hmmset_load_list(void *set, wtk_source *s);
int wtk_hmmset_load_model(void *set, wtk_source *s);

static inline double wtk_log_add(double x, double y, double min_diff) {
  double m = x > y ? x : y, d = (x > y ? y : x) - m;
  if (d < min_diff) return m < -5e9 ? WTK_LOG_ZERO : m;
  return m + log(1 + exp(d));
}

float wtk_mixpdf_calc_dia(wtk_mixpdf *pdf, wtk_vector *x);
/* The scores of one group of a stream's components, each as wtk_mixpdf_calc_dia gives it. */
void wtk_mixgroup_calc_dia(const float *group, int width, const float *x, float *out);
/* The same for two groups, the second right after the first: out[0, 2 * WTK_MIX_LANES). */
void wtk_mixgroup2_calc_dia(const float *group, int width, const float *x, float *out);
/* For the components of a stream taken in order: component k's score into d from its group
   (lanes: 2 * WTK_MIX_LANES, scored at the first component of a pair of groups, or of a last
   group alone); 0 for a component outside the groups. */
static inline int wtk_stream_group_score(const wtk_stream *str, int width, const float *x, int k, float *lanes,
                                         float *d) {
  if (k >= str->ngrouped) return 0;
  int l = k % (2 * WTK_MIX_LANES);
  if (l == 0) {
    const float *g = str->groups + (size_t)(k / WTK_MIX_LANES) * wtk_mixgroup_size(width);
    if (k + 2 * WTK_MIX_LANES <= str->ngrouped)
      wtk_mixgroup2_calc_dia(g, width, x, lanes);
    else
      wtk_mixgroup_calc_dia(g, width, x, lanes);
  }
  *d = lanes[l];
  return 1;
}
float wtk_state_calc_dia(wtk_hmmset *set, wtk_state *state, wtk_vector *x);

#ifdef __cplusplus
}
#endif

#endif
