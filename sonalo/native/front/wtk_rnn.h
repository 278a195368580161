/* The extractor's recurrent-network stage: fully connected and LSTM layers (peepholes, projection,
   recurrence delay) in float or fixed point over a window of records, with an output delay and
   skipped frames taking the average of their computed neighbours. */
#ifndef SONALO_NATIVE_FRONT_WTK_RNN_H
#define SONALO_NATIVE_FRONT_WTK_RNN_H

#include "wtk_container.h"
#include "wtk_flat.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct wtk_parm wtk_parm;
typedef struct wtk_feature wtk_feature;

enum { WTK_RNN_LINEARITY, WTK_RNN_LSTM };
enum { WTK_RNN_SIGMOID, WTK_RNN_SOFTMAX, WTK_RNN_LINEAR, WTK_RNN_TANH };
#define WTK_RNN_BLOCKS 13

typedef struct {
  int kind;
  int index;
  int act[3];   /* linearity: act[0]; LSTM: gate, cell input, cell output */
  int rows;     /* outputs: linearity rows, LSTM projection size R */
  int cols;     /* inputs */
  int cell;     /* LSTM cell size C */
  int delay;    /* LSTM recurrence delay D (at least 1) */
  int type;     /* fixed: linearity weight type, LSTM gate type S (WTK_FLAT_CV_*); 0 float */
  int rtype;    /* fixed: projection type T */
  float p, e1, e2, e3;
  /* Float: matrices are wtk_matrix, vectors wtk_vector; fixed: matrices of the type, vectors
     1 x n wtk_mati. Linearity: block 0 weights, block 1 bias. */
  void *block[WTK_RNN_BLOCKS];
} wtk_rnn_flat_layer;

typedef struct {
  char *net_fn;
  char *trans_fn;
  int use_float, use_fix, is_bin, use_normalize;
  int in_size, out_size;
  wtk_rnn_flat_layer *layers;
  int nlayer;
  wtk_flat_trans *trans;
  unsigned char share; /* WTK_SHARE_*: in state 2 the layers and transform are shared ones' */
} wtk_rnn_flat_cfg;

typedef struct {
  int win;
  int skip_frame;
  int delay_frame;
  int min_flush_frame;
  int use_linear_output;
  int is_expand_skip;
  int period; /* 0: every frame computed */
  int out_size;
  int step;   /* window places used: period with is_expand_skip, else 1 */
  wtk_rnn_flat_cfg flat;
} wtk_rnn_cfg;

int wtk_rnn_flat_cfg_init(wtk_rnn_flat_cfg *cfg);
int wtk_rnn_flat_cfg_update_local(wtk_rnn_flat_cfg *cfg, wtk_cfg_section *section);
int wtk_rnn_flat_cfg_update2(wtk_rnn_flat_cfg *cfg, wtk_source_loader *loader);
int wtk_rnn_flat_cfg_clean(wtk_rnn_flat_cfg *cfg);
/* Read function for wtk_source_loader_load: the model, target the cfg. */
int wtk_rnn_flat_cfg_read_net(void *cfg, wtk_source *s);
int wtk_rnn_cfg_init(wtk_rnn_cfg *cfg);
int wtk_rnn_cfg_update_local(wtk_rnn_cfg *cfg, wtk_cfg_section *section);
int wtk_rnn_cfg_update2(wtk_rnn_cfg *cfg, wtk_source_loader *loader);
int wtk_rnn_cfg_update(wtk_rnn_cfg *cfg);
int wtk_rnn_cfg_clean(wtk_rnn_cfg *cfg);
/* Inputs one window row gives. */
int wtk_rnn_cfg_row_places(const wtk_rnn_cfg *cfg);

typedef struct wtk_rnn_flat_rt wtk_rnn_flat_rt;

/* The network alone: one input row at a time. */
typedef struct {
  wtk_rnn_flat_cfg *cfg;
  float *input;      /* in_size */
  float *row;        /* the input after the transform */
  float *output;     /* out_size, after wtk_rnn_flat_compute */
  wtk_rnn_flat_rt *rt; /* per layer */
} wtk_rnn_flat;

wtk_rnn_flat *wtk_rnn_flat_new(wtk_rnn_flat_cfg *cfg);
void wtk_rnn_flat_delete(wtk_rnn_flat *f);
/* Zeroes the recurrent state. */
void wtk_rnn_flat_reset(wtk_rnn_flat *f);
void wtk_rnn_flat_compute(wtk_rnn_flat *f);

typedef struct {
  wtk_rnn_cfg *cfg;
  wtk_parm *parm;
  wtk_robin *ring;       /* window: 2 win + 1 */
  wtk_feature **window;
  wtk_robin *delay;      /* delay_frame + 1 */
  wtk_feature **pending; /* up to max(period, 1) */
  int npending;
  wtk_feature *last;     /* held computed record */
  int counter;
  int computed;          /* an input row was computed this utterance */
  wtk_rnn_flat *flat;
} wtk_rnn;

wtk_rnn *wtk_rnn_new(wtk_rnn_cfg *cfg, wtk_parm *parm);
void wtk_rnn_delete(wtk_rnn *r);
void wtk_rnn_reset(wtk_rnn *r);
void wtk_rnn_feed(wtk_rnn *r, wtk_feature *f);
void wtk_rnn_flush(wtk_rnn *r);

#ifdef __cplusplus
}
#endif

#endif
