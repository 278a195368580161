/* ANN voice detector: a two-layer network over a window of normalised feature vectors decides
   each frame, a speech/silence hangover smooths the decisions. */
#ifndef SONALO_NATIVE_FRONT_WTK_ANNVAD_H
#define SONALO_NATIVE_FRONT_WTK_ANNVAD_H

#include "wtk_ann_layer.h"
#include "wtk_parm.h"
#include "wtk_vad.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  wtk_vector *mean, *scale;
  wtk_matrix *w1, *w2, *b1, *b2;
} wtk_annvad_res;

typedef struct {
  int left_win;
  int right_win;
  int cache;
  char *norm_fn;
  char *weight_fn;
  int siltrap;
  int speechtrap;
  wtk_parm_cfg parm;
  unsigned has_parm : 1;
  /* network shape from the weight file */
  int input_size, hidden, hidden2, output;
  wtk_annvad_res *res;
} wtk_annvad_cfg;

int wtk_annvad_cfg_init(wtk_annvad_cfg *cfg);
int wtk_annvad_cfg_update_local(wtk_annvad_cfg *cfg, wtk_cfg_section *section);
int wtk_annvad_cfg_update(wtk_annvad_cfg *cfg, wtk_source_loader *loader);
int wtk_annvad_cfg_clean(wtk_annvad_cfg *cfg);

typedef struct {
  wtk_hoard_link hoard_n;
  int index;
  int used;
  float *v;
} wtk_annvad_feat;

/* The speechtrap/siltrap hangover shared by the network detectors: decisions of consecutive
   frames in, smoothed decisions out through the raise function. */
typedef struct {
  int state;
  int speechtrap, siltrap;
  int held;       /* decisions held, all of the kind that would change the state */
  int first_held; /* index of the oldest held one */
  int (*raise)(void *data, int index, int state);
  void *data;
} wtk_vad_hang;

void wtk_vad_hang_init(wtk_vad_hang *h, int speechtrap, int siltrap, int (*raise)(void *, int, int), void *data);
void wtk_vad_hang_reset(wtk_vad_hang *h);
int wtk_vad_hang_feed(wtk_vad_hang *h, int index, int speech);
int wtk_vad_hang_end(wtk_vad_hang *h);

/* Cuts frames of n samples every m samples from the bytes into the queue, numbering them from
   ++*nframe; -1 when the pool gives no frame. */
int wtk_vad_cut_frames(wtk_short_buffer *buf, wtk_hoard *pool, wtk_queue *cut, int *nframe, int n, int m,
                       const char *data, int bytes);

typedef struct {
  wtk_annvad_cfg *cfg;
  void *front;
  wtk_vad_raise_f raise;
  int nframe;
  wtk_parm *parm;
  wtk_queue parm_q;
  wtk_hoard frame_pool;
  wtk_short_buffer *buf;
  wtk_queue cut;
  wtk_hoard feat_pool;
  wtk_robin *ring;
  wtk_annvad_feat **win;
  int next; /* index of the next frame to classify */
  float *input, *hidden, *output;
  wtk_vad_hang hang;
} wtk_annvad;

wtk_annvad *wtk_annvad_new(wtk_annvad_cfg *cfg, void *front, wtk_vad_raise_f raise);
int wtk_annvad_delete(wtk_annvad *v);
int wtk_annvad_feed(wtk_annvad *v, int end, const char *data, int bytes);
void wtk_annvad_push_frame(wtk_annvad *v, wtk_vframe *f);
int wtk_annvad_reset(wtk_annvad *v);
/* The network on one input row: the two outputs. */
void wtk_annvad_forward(wtk_annvad_cfg *cfg, const float *input, float *hidden, float *output);

#ifdef __cplusplus
}
#endif

#endif
