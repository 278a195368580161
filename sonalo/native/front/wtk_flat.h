/* The flat feed-forward network: fully connected layers in float or 32-, 16- or 8-bit fixed
   point, its cfg and model loaders, the input transform, the conversions and fixed-point
   activations, and a batched forward pass. */
#ifndef SONALO_NATIVE_FRONT_WTK_FLAT_H
#define SONALO_NATIVE_FRONT_WTK_FLAT_H

#include "wtk_cfg.h"
#include "wtk_mat.h"
#include "wtk_source.h"
#include "wtk_vector.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { WTK_DNN_SIGMOID, WTK_DNN_SOFTMAX, WTK_DNN_LINEAR };
/* Number types of a layer. */
enum { WTK_FLAT_NUM_FLOAT, WTK_FLAT_NUM_INT32, WTK_FLAT_NUM_INT16, WTK_FLAT_NUM_INT8 };
/* Element types of wtk_flat_convert. */
enum { WTK_FLAT_CV_FLOAT = 0, WTK_FLAT_CV_INT32 = 2, WTK_FLAT_CV_INT16 = 3, WTK_FLAT_CV_INT8 = 4 };

typedef struct {
  int index;     /* 0-based, file order */
  int type;      /* WTK_FLAT_NUM_* */
  int post_type; /* WTK_DNN_* */
  int rows;      /* outputs */
  int cols;      /* inputs */
  wtk_matrix *w; /* float: rows x cols, 16-byte aligned rows */
  wtk_vector *b; /* float: rows */
  void *fw;      /* fixed: wtk_mati, wtk_mats or wtk_matc, rows x cols */
  wtk_mati *fb;  /* fixed: 1 x rows, or NULL */
  float p;       /* fixed: scale exponent, truncated when used */
} wtk_flat_cfg_layer;

typedef struct {
  wtk_vector *bias;
  wtk_vector *window;
} wtk_flat_trans;

typedef struct {
  char *net_fn;
  char *trans_fn;
  int cache_size;
  int use_float, use_fix_int, use_fix_short, use_fix_char, use_fix_common;
  int is_bin, use_transpose, use_normalize, use_order_fea;
  int nx;
  float max_w, max_b, min_avg_scale;
  int use_part, use_lazy_out;
  wtk_flat_cfg_layer *layers;
  int nlayer;
  wtk_flat_trans *trans;
  unsigned char share; /* WTK_SHARE_*: in state 2 the layers and transform are shared ones' */
} wtk_flat_cfg;

int wtk_flat_cfg_init(wtk_flat_cfg *cfg);
int wtk_flat_cfg_update_local(wtk_flat_cfg *cfg, wtk_cfg_section *section);
/* Model file, then transform file. */
int wtk_flat_cfg_update(wtk_flat_cfg *cfg, wtk_source_loader *loader);
int wtk_flat_cfg_clean(wtk_flat_cfg *cfg);
int wtk_flat_cfg_in_size(const wtk_flat_cfg *cfg);
int wtk_flat_cfg_out_size(const wtk_flat_cfg *cfg);
/* 1 when the layers are fixed point. */
int wtk_flat_cfg_is_fix(const wtk_flat_cfg *cfg);

/* Read functions for wtk_source_loader_load: the model (target the cfg, by its loader keys) and the
   transform (target a wtk_flat_trans **, "<bias>", "<window>"). */
int wtk_flat_cfg_read_net(void *cfg, wtk_source *s);
int wtk_flat_trans_load(void *target, wtk_source *s);
void wtk_flat_trans_delete(wtk_flat_trans *t);
/* x[i] = (x[i] + bias) x window over n values. */
void wtk_flat_trans_apply(float *x, int n, const wtk_flat_trans *t);

void wtk_flat_sigmoid_f32(float *v, int n);
void wtk_flat_tanh_f32(float *v, int n);
/* E is wtk_ann_layer_fexp. v = trunc(2048 / (1 + E(-v / 2^a))) and v = trunc((2 / (1 + E(-2v / 2^a)) - 1) x 2048). */
void wtk_flat_sigmoid_i32(int *v, int n, int a);
void wtk_flat_tanh_i32(int *v, int n, int a);
void wtk_flat_vmul_f32(float *out, const float *a, const float *b, int n);
/* Element products with 32-bit wrap-around. */
void wtk_flat_vmul_i32(int *out, const int *a, const int *b, int n);
/* out = trunc(2^a x in). */
void wtk_flat_shift_i32(const int *in, int *out, int n, int a);
/* n elements between float, int32, int16 and int8 (WTK_FLAT_CV_*): from float by rounding x 2^(11 - g),
   halves away from zero; into int32 or int16 by truncating 2^(11 - g) x v, into int8 by truncating
   2^(4 - g) x v; every target saturates to its range (8-bit: 0..255 unsigned, -127..127 signed).
   is_unsigned says how int8 sources and targets are read. -1 for float to int8. */
int wtk_flat_convert(int from, int to, int g, const void *in, void *out, int n, int is_unsigned);

/* A forward pass over batches of up to cache_size rows. */
typedef struct {
  wtk_flat_cfg *cfg;
  int use_linear_output; /* float softmax layers keep their raw values */
  int use_lazy_out;      /* fixed: the last layer's 32-bit sums are the outputs, bit for bit */
  int in_size, out_size, cache;
  wtk_matrix *input;     /* cache x in_size */
  wtk_matrix **fout;     /* float: per layer cache x rows */
  void **fin;            /* fixed: per layer input buffer of the layer's type, or NULL */
  wtk_mati **sum;        /* fixed: per layer cache x rows */
  void **fix_out;        /* fixed: per layer output buffer of the layer's type */
  wtk_matrix *output;    /* fixed: cache x out_size floats */
} wtk_flat;

wtk_flat *wtk_flat_new(wtk_flat_cfg *cfg);
void wtk_flat_delete(wtk_flat *f);
/* Row i (0-based) of the input batch: in_size floats. */
float *wtk_flat_input_row(wtk_flat *f, int i);
/* Computes the first n rows of the batch. */
void wtk_flat_compute(wtk_flat *f, int n);
/* Row i of the last batch's outputs: out_size floats. */
const float *wtk_flat_output_row(wtk_flat *f, int i);

#ifdef __cplusplus
}
#endif

#endif
