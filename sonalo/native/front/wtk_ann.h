/* Network features by split temporal context: left and right trajectories of win + 1 frames,
   windowed and compressed by a time DCT, classified by two networks and a merger, reduced by PCA,
   joined to conventional features and optionally projected by HLDA. */
#ifndef SONALO_NATIVE_FRONT_WTK_ANN_H
#define SONALO_NATIVE_FRONT_WTK_ANN_H

#include "wtk_ann_layer.h"
#include "wtk_parm.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  wtk_matrix *w1, *w2, *b1, *b2;
} wtk_ann_wb;

typedef struct {
  wtk_matrix *mean, *scale;
} wtk_ann_normal;

typedef struct {
  wtk_ann_normal left_n, right_n, merge_n;
  wtk_ann_wb left, right, merge;
  wtk_matrix *pca;
  wtk_matrix *hlda; /* stored transposed */
} wtk_ann_res;

typedef struct {
  char *hlda_fn, *pca_fn;
  char *left_normal_fn, *right_normal_fn, *merge_normal_fn;
  char *left_wb_fn, *right_wb_fn, *merge_wb_fn;
  int reduce_row;
  int normal_rows, normal_cols;
  int hide_rows, hide_cols;
  int out_rows, out_cols;
  int merge_rows, merge_cols;
  int win;
  int use_hlda;
  wtk_parm_cfg ann_parm;
  wtk_parm_cfg phn_parm;
  wtk_ann_res *res;
} wtk_ann_cfg;

int wtk_ann_cfg_init(wtk_ann_cfg *cfg);
int wtk_ann_cfg_update_local(wtk_ann_cfg *cfg, wtk_cfg_section *section);
int wtk_ann_cfg_update(wtk_ann_cfg *cfg, wtk_source_loader *loader);
int wtk_ann_cfg_clean(wtk_ann_cfg *cfg);

typedef struct {
  wtk_ann_normal *norm;
  wtk_ann_wb *wb;
  float *input, *hidden, *output;
} wtk_ann_net;

typedef struct {
  wtk_ann_cfg *cfg;
  wtk_parm *traj, *phn;
  wtk_queue traj_q, phn_q;
  wtk_robin *ring;
  wtk_feature **frames; /* N pointers */
  wtk_matrix *lm, *rm;  /* N x F trajectories */
  float *lwin, *rwin;   /* [1..N] */
  wtk_matrix *dct;      /* R x N */
  wtk_matrix *dct_out;  /* R x F */
  wtk_ann_net nets[3];  /* left, right, merger */
  float *pca_out;
  float *joined;
  float *hlda_out;
  int out_size;
  int d, k; /* conventional size and PCA columns */
  wtk_hoard pool;
  wtk_queue *output;
  wtk_dyn_array *kept;     /* every output record, with a use, until reset */
  wtk_dyn_array *own_kept; /* the kept array when the caller gives none */
  int nframe;
  int next; /* index of the next trajectory frame to process */
} wtk_ann;

wtk_ann *wtk_ann_new(wtk_ann_cfg *cfg);
int wtk_ann_delete(wtk_ann *a);
void wtk_ann_set_output(wtk_ann *a, wtk_queue *output, wtk_dyn_array *kept);
int wtk_ann_reset(wtk_ann *a);
int wtk_ann_feed(wtk_ann *a, int end, const char *data, int bytes);
int wtk_ann_feed_short(wtk_ann *a, const short *data, int n, int end);
int wtk_ann_frames(wtk_ann *a);
float wtk_ann_frame_period(wtk_ann *a);
wtk_vector *wtk_ann_feature(wtk_ann *a, int n);

#ifdef __cplusplus
}
#endif

#endif
