#include "wtk_flat.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "wtk_ann_layer.h"
#include "wtk_flat_kernel.h"

static const wtk_cfg_key kFlatKeys[] = {
    WTK_CFG_KEY(wtk_flat_cfg, net_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_flat_cfg, trans_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_flat_cfg, cache_size, WTK_KEY_INT, "10"),
    WTK_CFG_KEY(wtk_flat_cfg, use_float, WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY(wtk_flat_cfg, use_fix_int, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_flat_cfg, use_fix_short, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_flat_cfg, use_fix_char, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_flat_cfg, use_fix_common, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_flat_cfg, is_bin, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_flat_cfg, use_transpose, WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY(wtk_flat_cfg, use_normalize, WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY(wtk_flat_cfg, use_order_fea, WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY(wtk_flat_cfg, nx, WTK_KEY_INT, "4"),
    WTK_CFG_KEY(wtk_flat_cfg, max_w, WTK_KEY_FLOAT, "127"),
    WTK_CFG_KEY(wtk_flat_cfg, max_b, WTK_KEY_FLOAT, "255"),
    WTK_CFG_KEY(wtk_flat_cfg, min_avg_scale, WTK_KEY_FLOAT, "0"),
    WTK_CFG_KEY(wtk_flat_cfg, use_part, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_flat_cfg, use_lazy_out, WTK_KEY_SWITCH, "0"),
};
WTK_CFG_KEYS_FUNCS(wtk_flat_cfg, kFlatKeys)

/* ---- element operations ---- */

static int clamp_i(double v, double lo, double hi) { return (int)(v < lo ? lo : v > hi ? hi : v); }

void wtk_flat_sigmoid_f32(float *v, int n) { wtk_ann_layer_sigmoid_row(v, n); }

void wtk_flat_tanh_f32(float *v, int n) {
  for (int i = 0; i < n; ++i) v[i] = (float)(2.0 / (1.0 + exp(-2.0 * v[i])) - 1.0);
}

void wtk_flat_sigmoid_i32(int *v, int n, int a) {
  for (int i = 0; i < n; ++i) v[i] = (int)(2048.0 / (1.0 + wtk_ann_layer_fexp(-ldexp(v[i], -a))));
}

void wtk_flat_tanh_i32(int *v, int n, int a) {
  for (int i = 0; i < n; ++i) v[i] = (int)((2.0 / (1.0 + wtk_ann_layer_fexp(-2.0 * ldexp(v[i], -a))) - 1.0) * 2048.0);
}

void wtk_flat_vmul_f32(float *out, const float *a, const float *b, int n) {
  for (int i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

void wtk_flat_vmul_i32(int *out, const int *a, const int *b, int n) {
  for (int i = 0; i < n; ++i) out[i] = (int)((uint32_t)a[i] * (uint32_t)b[i]);
}

void wtk_flat_shift_i32(const int *in, int *out, int n, int a) {
  for (int i = 0; i < n; ++i) out[i] = clamp_i(trunc(ldexp(in[i], a)), INT_MIN, INT_MAX);
}

static double source_at(int from, const void *in, int i, int is_unsigned) {
  switch (from) {
    case WTK_FLAT_CV_FLOAT: return ((const float *)in)[i];
    case WTK_FLAT_CV_INT32: return ((const int *)in)[i];
    case WTK_FLAT_CV_INT16: return ((const short *)in)[i];
    default: return is_unsigned ? ((const unsigned char *)in)[i] : ((const signed char *)in)[i];
  }
}

int wtk_flat_convert(int from, int to, int g, const void *in, void *out, int n, int is_unsigned) {
  if (from == WTK_FLAT_CV_FLOAT && to == WTK_FLAT_CV_INT8) {
    wtk_debug("do not support this cov!\n");
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    double x = source_at(from, in, i, is_unsigned);
    if (to == WTK_FLAT_CV_FLOAT) {
      ((float *)out)[i] = (float)ldexp(x, g);
      continue;
    }
    double v = to == WTK_FLAT_CV_INT8 ? ldexp(x, 4 - g) : ldexp(x, 11 - g);
    v = from == WTK_FLAT_CV_FLOAT ? round(v) : trunc(v);
    if (to == WTK_FLAT_CV_INT32)
      ((int *)out)[i] = clamp_i(v, INT_MIN, INT_MAX);
    else if (to == WTK_FLAT_CV_INT16)
      ((short *)out)[i] = (short)clamp_i(v, -32768, 32767);
    else if (is_unsigned)
      ((unsigned char *)out)[i] = (unsigned char)clamp_i(v, 0, 255);
    else
      ((signed char *)out)[i] = (signed char)clamp_i(v, -127, 127);
  }
  return 0;
}

/* ---- input transform ---- */

static int trans_vector(wtk_source *s, wtk_strbuf *buf, const char *tag, wtk_vector **out) {
  int skip[2], n;
  if (wtk_source_read_string(s, buf) != 0 || buf->pos != (int)strlen(tag) || memcmp(buf->data, tag, buf->pos) != 0) {
    wtk_debug("[%s]!=[%.*s]\n", tag, buf->pos, buf->data);
    return -1;
  }
  if (wtk_source_read_int(s, skip, 2, 0) != 0 || wtk_source_read_string(s, buf) != 0 ||
      wtk_source_read_int(s, &n, 1, 0) != 0 || n <= 0)
    return -1;
  if (!(*out = wtk_vector_new(n))) return -1;
  return wtk_source_read_float(s, *out + 1, n, 0);
}

static int load_trans(wtk_flat_trans *t, wtk_source *s) {
  wtk_strbuf *buf = wtk_strbuf_new(64, 1.0f);
  if (!buf) return -1;
  int ret = trans_vector(s, buf, "<bias>", &t->bias);
  if (ret == 0) ret = trans_vector(s, buf, "<window>", &t->window);
  if (ret == 0 && wtk_vector_size(t->bias) != wtk_vector_size(t->window)) ret = -1;
  wtk_strbuf_delete(buf);
  return ret;
}

int wtk_flat_trans_load(void *target, wtk_source *s) {
  wtk_flat_trans *t = wtk_calloc(1, sizeof(*t));
  if (!t) return -1;
  if (load_trans(t, s) != 0) {
    wtk_flat_trans_delete(t);
    return -1;
  }
  *(wtk_flat_trans **)target = t;
  return 0;
}

void wtk_flat_trans_delete(wtk_flat_trans *t) {
  if (!t) return;
  wtk_free(t->bias);
  wtk_free(t->window);
  wtk_free(t);
}

void wtk_flat_trans_apply(float *x, int n, const wtk_flat_trans *t) {
  for (int i = 0; i < n; ++i) x[i] = (x[i] + t->bias[i + 1]) * t->window[i + 1];
}

/* ---- model loaders ---- */

static int token_is(wtk_strbuf *buf, const char *s) {
  return buf->pos == (int)strlen(s) && memcmp(buf->data, s, (size_t)buf->pos) == 0;
}

static int post_type_of(wtk_strbuf *buf) {
  if (token_is(buf, "<sigmoid>")) return WTK_DNN_SIGMOID;
  if (token_is(buf, "<softmax>")) return WTK_DNN_SOFTMAX;
  if (token_is(buf, "<linear>")) return WTK_DNN_LINEAR;
  return -1;
}

static void layer_clean(wtk_flat_cfg_layer *l) {
  wtk_free(l->w);
  wtk_free(l->b);
  if (l->type == WTK_FLAT_NUM_INT32) wtk_mati_delete(l->fw);
  if (l->type == WTK_FLAT_NUM_INT16) wtk_mats_delete(l->fw);
  if (l->type == WTK_FLAT_NUM_INT8) wtk_matc_delete(l->fw);
  wtk_mati_delete(l->fb);
  memset(l, 0, sizeof(*l));
}

static wtk_flat_cfg_layer *add_layer(wtk_flat_cfg *cfg) {
  wtk_flat_cfg_layer *l = wtk_realloc(cfg->layers, sizeof(*l) * (size_t)(cfg->nlayer + 1));
  if (!l) return NULL;
  cfg->layers = l;
  l += cfg->nlayer;
  memset(l, 0, sizeof(*l));
  l->index = cfg->nlayer++;
  return l;
}

/* Values of a text float model; with is_bin raw floats after the blank that ends the count. */
static int read_values(wtk_source *s, float *v, int n, int bin) {
  if (bin && wtk_source_get(s) < 0) return -1;
  return wtk_source_read_float(s, v, n, bin);
}

static int wtk_flat_cfg_layer_load_float(wtk_flat_cfg *cfg, wtk_source *s, wtk_strbuf *buf) {
  for (;;) {
    if (wtk_source_read_string(s, buf) != 0 || !token_is(buf, "<biasedlinearity>")) return 0;
    int rc[2], skip[2], n;
    if (wtk_source_read_int(s, rc, 2, 0) != 0 || rc[0] <= 0 || rc[1] <= 0 || wtk_source_read_string(s, buf) != 0 ||
        wtk_source_read_int(s, skip, 2, 0) != 0)
      return -1;
    wtk_flat_cfg_layer *l = add_layer(cfg);
    if (!l) return -1;
    l->type = WTK_FLAT_NUM_FLOAT;
    wtk_matrix *m = wtk_matrix_new16(rc[0], rc[1]);
    if (!m) return -1;
    int ok = !cfg->is_bin || wtk_source_get(s) >= 0;
    for (int i = 1; i <= rc[0] && ok; ++i) ok = wtk_source_read_float(s, m[i] + 1, rc[1], cfg->is_bin) == 0;
    if (!ok) {
      wtk_free(m);
      wtk_debug("read window failed\n");
      return -1;
    }
    if (!cfg->use_transpose) {
      wtk_matrix *t = wtk_matrix_transpose_new16(m);
      wtk_free(m);
      if (!(m = t)) return -1;
    }
    l->w = m;
    l->rows = wtk_matrix_rows(m);
    l->cols = wtk_matrix_cols(m);
    if (wtk_source_read_string(s, buf) != 0 || !token_is(buf, "v")) {
      wtk_debug("invalid [%.*s] must v\n", buf->pos, buf->data);
      return -1;
    }
    if (wtk_source_read_int(s, &n, 1, 0) != 0 || n != l->rows || !(l->b = wtk_vector_new(n)) ||
        read_values(s, l->b + 1, n, cfg->is_bin) != 0) {
      wtk_debug("read bias failed\n");
      return -1;
    }
    if (wtk_source_read_string(s, buf) != 0 || (l->post_type = post_type_of(buf)) < 0) {
      wtk_debug("[%.*s] not support\n", buf->pos, buf->data);
      return -1;
    }
    if (wtk_source_read_int(s, skip, 2, 0) != 0) return -1;
  }
}

static int weight_bytes(int type) { return type == WTK_FLAT_NUM_INT32 ? 4 : type == WTK_FLAT_NUM_INT16 ? 2 : 1; }

/* One binary fixed-point layer of a known type. */
static int load_fix_layer(wtk_flat_cfg *cfg, wtk_source *s, wtk_strbuf *buf, int type) {
  float p;
  int rc[2], n;
  if (wtk_source_read_float(s, &p, 1, 1) != 0 || wtk_source_read_int(s, rc, 2, 1) != 0 || rc[0] <= 0 || rc[1] <= 0)
    return -1;
  wtk_flat_cfg_layer *l = add_layer(cfg);
  if (!l) return -1;
  l->type = type;
  l->p = p;
  l->rows = rc[0];
  l->cols = rc[1];
  l->fw = type == WTK_FLAT_NUM_INT32   ? (void *)wtk_mati_new(rc[0], rc[1])
          : type == WTK_FLAT_NUM_INT16 ? (void *)wtk_mats_new(rc[0], rc[1])
                                       : (void *)wtk_matc_new(rc[0], rc[1]);
  if (!l->fw) return -1;
  /* Whole matrices: the rows follow each other. */
  if (wtk_source_fill(s, (char *)((wtk_mati *)l->fw)->p, rc[0] * rc[1] * weight_bytes(type)) != 0) return -1;
  int c = wtk_source_get(s);
  if (c < 0) return -1;
  if (c) {
    if (!(l->fb = wtk_mati_new(1, rc[0])) || wtk_source_read_int(s, l->fb->p, rc[0], 1) != 0) {
      wtk_debug("read bias failed\n");
      return -1;
    }
  }
  if (wtk_source_read_int(s, &n, 1, 1) != 0 || n < 0 || n > 64 || wtk_strbuf_expand(buf, n) != 0 ||
      wtk_source_fill(s, buf->data, n) != 0)
    return -1;
  buf->pos = n;
  if ((l->post_type = post_type_of(buf)) < 0) {
    wtk_debug("[%.*s] not support\n", buf->pos, buf->data);
    return -1;
  }
  return 0;
}

/* type 0: the int32 type code precedes each layer. */
static int load_fix(wtk_flat_cfg *cfg, wtk_source *s, wtk_strbuf *buf, int first, int rest) {
  int n;
  if (wtk_source_read_int(s, &n, 1, 1) != 0 || n <= 0 || n > 1024) return -1;
  for (int i = 0; i < n; ++i) {
    int type = i == 0 ? first : rest;
    if (type == 0 && (wtk_source_read_int(s, &type, 1, 1) != 0 || type < WTK_FLAT_NUM_INT32 || type > WTK_FLAT_NUM_INT8))
      return -1;
    if (load_fix_layer(cfg, s, buf, type) != 0) return -1;
  }
  return 0;
}

static int wtk_flat_cfg_layer_load_fix_int(wtk_flat_cfg *c, wtk_source *s, wtk_strbuf *b) {
  return load_fix(c, s, b, WTK_FLAT_NUM_INT32, WTK_FLAT_NUM_INT32);
}
static int wtk_flat_cfg_layer_load_fix_short(wtk_flat_cfg *c, wtk_source *s, wtk_strbuf *b) {
  return load_fix(c, s, b, WTK_FLAT_NUM_INT16, WTK_FLAT_NUM_INT16);
}
static int wtk_flat_cfg_layer_load_fix_char(wtk_flat_cfg *c, wtk_source *s, wtk_strbuf *b) {
  return load_fix(c, s, b, WTK_FLAT_NUM_INT16, WTK_FLAT_NUM_INT8);
}
static int wtk_flat_cfg_layer_load_fix_common(wtk_flat_cfg *c, wtk_source *s, wtk_strbuf *b) { return load_fix(c, s, b, 0, 0); }

typedef int (*layer_loader)(wtk_flat_cfg *cfg, wtk_source *s, wtk_strbuf *buf);

static layer_loader loader_of(const wtk_flat_cfg *cfg) {
  if (cfg->use_fix_char) return wtk_flat_cfg_layer_load_fix_char;
  if (cfg->use_fix_short) return wtk_flat_cfg_layer_load_fix_short;
  if (cfg->use_fix_int) return wtk_flat_cfg_layer_load_fix_int;
  if (cfg->use_float) return wtk_flat_cfg_layer_load_float;
  if (cfg->use_fix_common) return wtk_flat_cfg_layer_load_fix_common;
  return NULL;
}

int wtk_flat_cfg_read_net(void *target, wtk_source *s) {
  wtk_flat_cfg *cfg = target;
  wtk_strbuf *buf = wtk_strbuf_new(64, 1.0f);
  if (!buf) return -1;
  /* The binary numbers of these models are little-endian. */
  unsigned swap = s->swap, one = 1;
  s->swap = *(unsigned char *)&one != 1;
  int ret = loader_of(cfg)(cfg, s, buf);
  s->swap = swap;
  wtk_strbuf_delete(buf);
  return ret;
}

static void clean_layers(wtk_flat_cfg *cfg) {
  for (int i = 0; i < cfg->nlayer; ++i) layer_clean(&cfg->layers[i]);
  wtk_free(cfg->layers);
  cfg->layers = NULL;
  cfg->nlayer = 0;
}

int wtk_flat_cfg_is_fix(const wtk_flat_cfg *cfg) { return cfg->nlayer > 0 && cfg->layers[0].type != WTK_FLAT_NUM_FLOAT; }
int wtk_flat_cfg_in_size(const wtk_flat_cfg *cfg) { return cfg->nlayer > 0 ? cfg->layers[0].cols : 0; }
int wtk_flat_cfg_out_size(const wtk_flat_cfg *cfg) { return cfg->nlayer > 0 ? cfg->layers[cfg->nlayer - 1].rows : 0; }

/* Layers chain, the transform matches the input, and in fixed point softmax is last. */
static int check_net(wtk_flat_cfg *cfg) {
  if (cfg->nlayer == 0) {
    wtk_debug("%s has no layer.\n", cfg->net_fn);
    return -1;
  }
  for (int i = 0; i < cfg->nlayer; ++i) {
    wtk_flat_cfg_layer *l = &cfg->layers[i];
    if (i > 0 && l->cols != cfg->layers[i - 1].rows) {
      wtk_debug("layer %d has %d inputs after %d outputs.\n", i, l->cols, cfg->layers[i - 1].rows);
      return -1;
    }
    if (l->type != WTK_FLAT_NUM_FLOAT && l->post_type == WTK_DNN_SOFTMAX && i + 1 < cfg->nlayer) {
      wtk_debug("fixed-point softmax layer %d is not the last.\n", i);
      return -1;
    }
  }
  if (wtk_vector_size(cfg->trans->bias) != wtk_flat_cfg_in_size(cfg)) {
    wtk_debug("transform of %d values for %d inputs.\n", wtk_vector_size(cfg->trans->bias), wtk_flat_cfg_in_size(cfg));
    return -1;
  }
  return 0;
}

int wtk_flat_cfg_update(wtk_flat_cfg *cfg, wtk_source_loader *loader) {
  if (!cfg->net_fn || !cfg->trans_fn) {
    wtk_debug("the flat network needs net_fn and trans_fn.\n");
    return -1;
  }
  if (!loader_of(cfg)) {
    wtk_debug("no flat network loader selected.\n");
    return -1;
  }
  if (cfg->cache_size < 1) cfg->cache_size = 1;
  wtk_flat_cfg_clean(cfg);
  int ret = wtk_source_loader_load(loader, cfg, wtk_flat_cfg_read_net, cfg->net_fn);
  if (ret == 0) ret = wtk_source_loader_load(loader, &cfg->trans, wtk_flat_trans_load, cfg->trans_fn);
  if (ret == 0) ret = check_net(cfg);
  if (ret != 0) {
    wtk_flat_cfg_clean(cfg);
    return -1;
  }
  return 0;
}

int wtk_flat_cfg_clean(wtk_flat_cfg *cfg) {
  if (cfg->share != WTK_SHARE_USED) {
    clean_layers(cfg);
    wtk_flat_trans_delete(cfg->trans);
  }
  cfg->layers = NULL;
  cfg->nlayer = 0;
  cfg->trans = NULL;
  cfg->share = WTK_SHARE_OWN;
  return 0;
}

/* ---- forward pass ---- */

static void *fix_new(int type, int rows, int cols, int is_input) {
  if (type == WTK_FLAT_NUM_INT32) return wtk_mati_new(rows, cols);
  if (type == WTK_FLAT_NUM_INT16) return wtk_mats_new(rows, cols);
  (void)is_input;
  return wtk_matuc_new(rows, cols);
}

static void fix_delete(int type, void *m) {
  if (type == WTK_FLAT_NUM_INT32)
    wtk_mati_delete(m);
  else if (type == WTK_FLAT_NUM_INT16)
    wtk_mats_delete(m);
  else
    wtk_matuc_delete(m);
}

static int cv_of(int type) {
  return type == WTK_FLAT_NUM_INT32 ? WTK_FLAT_CV_INT32 : type == WTK_FLAT_NUM_INT16 ? WTK_FLAT_CV_INT16 : WTK_FLAT_CV_INT8;
}

wtk_flat *wtk_flat_new(wtk_flat_cfg *cfg) {
  if (cfg->nlayer == 0) return NULL;
  wtk_flat *f = wtk_calloc(1, sizeof(*f));
  if (!f) return NULL;
  f->cfg = cfg;
  f->cache = cfg->cache_size > 0 ? cfg->cache_size : 1;
  f->in_size = wtk_flat_cfg_in_size(cfg);
  f->out_size = wtk_flat_cfg_out_size(cfg);
  int n = cfg->nlayer, ok = 1;
  f->fout = wtk_calloc((size_t)n, sizeof(*f->fout));
  f->fin = wtk_calloc((size_t)n, sizeof(*f->fin));
  f->sum = wtk_calloc((size_t)n, sizeof(*f->sum));
  f->fix_out = wtk_calloc((size_t)n, sizeof(*f->fix_out));
  f->input = wtk_matrix_new16(f->cache, f->in_size);
  ok = f->fout && f->fin && f->sum && f->fix_out && f->input;
  int prev = WTK_FLAT_NUM_FLOAT;
  for (int i = 0; i < n && ok; ++i) {
    wtk_flat_cfg_layer *l = &cfg->layers[i];
    if (l->type == WTK_FLAT_NUM_FLOAT) {
      ok = (f->fout[i] = wtk_matrix_new16(f->cache, l->rows)) != NULL;
      continue;
    }
    if (prev != l->type) ok = (f->fin[i] = fix_new(l->type, f->cache, l->cols, 1)) != NULL;
    ok = ok && (f->sum[i] = wtk_mati_new(f->cache, l->rows)) && (f->fix_out[i] = fix_new(l->type, f->cache, l->rows, 0));
    prev = l->type;
  }
  if (ok && wtk_flat_cfg_is_fix(cfg)) ok = (f->output = wtk_matrix_new16(f->cache, f->out_size)) != NULL;
  if (!ok) {
    wtk_flat_delete(f);
    return NULL;
  }
  return f;
}

void wtk_flat_delete(wtk_flat *f) {
  if (!f) return;
  for (int i = 0; i < f->cfg->nlayer; ++i) {
    int type = f->cfg->layers[i].type;
    if (f->fout) wtk_free(f->fout[i]);
    if (f->fin && f->fin[i]) fix_delete(type, f->fin[i]);
    if (f->sum) wtk_mati_delete(f->sum[i]);
    if (f->fix_out && f->fix_out[i]) fix_delete(type, f->fix_out[i]);
  }
  wtk_free(f->fout);
  wtk_free(f->fin);
  wtk_free(f->sum);
  wtk_free(f->fix_out);
  wtk_free(f->input);
  wtk_free(f->output);
  wtk_free(f);
}

float *wtk_flat_input_row(wtk_flat *f, int i) { return f->input[i + 1] + 1; }

const float *wtk_flat_output_row(wtk_flat *f, int i) {
  wtk_matrix *m = f->output ? f->output : f->fout[f->cfg->nlayer - 1];
  return m[i + 1] + 1;
}

static void process_layer_float(wtk_flat *f, int i, wtk_matrix *in, int n) {
  wtk_flat_cfg_layer *l = &f->cfg->layers[i];
  wtk_matrix *out = f->fout[i];
  wtk_flat_mul_f32(out, in, l->w);
  wtk_flat_add_bias_f32(out, l->b);
  for (int r = 1; r <= n; ++r) {
    switch (l->post_type) {
      case WTK_DNN_SIGMOID: wtk_flat_sigmoid_f32(out[r] + 1, l->rows); break;
      case WTK_DNN_SOFTMAX:
        if (!f->use_linear_output) wtk_ann_layer_log_softmax(out[r] + 1, l->rows);
        break;
      case WTK_DNN_LINEAR: break;
      default: wtk_debug("layer->post_type not in list. %d\n", l->post_type); return;
    }
  }
}

/* The buffer a fixed layer reads and its element layout. */
typedef struct {
  int type; /* WTK_FLAT_NUM_* */
  int g;
  void *m;  /* wtk_matrix (float) or a fixed matrix */
} flat_buf;

static void *fix_row(int type, void *m, int r) {
  if (type == WTK_FLAT_NUM_INT32) return &wtk_mat_at((wtk_mati *)m, r, 0);
  if (type == WTK_FLAT_NUM_INT16) return &wtk_mat_at((wtk_mats *)m, r, 0);
  return &wtk_mat_at((wtk_matuc *)m, r, 0);
}

static void set_rows(int type, void *m, int n) {
  if (type == WTK_FLAT_NUM_FLOAT)
    *(int *)m = n;
  else
    ((wtk_mati *)m)->row = n; /* the headers share their layout */
}

static void fix_activate(wtk_flat_cfg_layer *l, wtk_mati *sum, void *out, int n) {
  int p = (int)l->p, a = l->type == WTK_FLAT_NUM_INT8 ? p + 4 : p + 11;
  double scale = l->type == WTK_FLAT_NUM_INT8 ? 16.0 : 2048.0;
  if (l->post_type == WTK_DNN_SOFTMAX) return;
  if (l->post_type != WTK_DNN_SIGMOID && l->post_type != WTK_DNN_LINEAR) {
    wtk_debug("layer->post_type not in list. %d\n", l->post_type);
    return;
  }
  for (int r = 0; r < n; ++r) {
    const int *s = &wtk_mat_at(sum, r, 0);
    void *o = fix_row(l->type, out, r);
    for (int j = 0; j < l->rows; ++j) {
      double v = l->post_type == WTK_DNN_SIGMOID ? trunc(scale / (1.0 + exp(-ldexp(s[j], -a)))) : trunc(ldexp(s[j], -p));
      if (l->type == WTK_FLAT_NUM_INT32)
        ((int *)o)[j] = clamp_i(v, INT_MIN, INT_MAX);
      else if (l->type == WTK_FLAT_NUM_INT16)
        ((short *)o)[j] = (short)clamp_i(v, -32768, 32767);
      else
        ((unsigned char *)o)[j] = (unsigned char)clamp_i(v, 0, 255);
    }
  }
}

static void process_layer_fix(wtk_flat *f, int i, flat_buf *prev, int n) {
  wtk_flat_cfg_layer *l = &f->cfg->layers[i];
  void *in = prev->m;
  if (prev->type != l->type) {
    in = f->fin[i];
    for (int r = 0; r < n; ++r) {
      const void *src = prev->type == WTK_FLAT_NUM_FLOAT ? (void *)(((wtk_matrix *)prev->m)[r + 1] + 1)
                                                         : fix_row(prev->type, prev->m, r);
      if (wtk_flat_convert(prev->type == WTK_FLAT_NUM_FLOAT ? WTK_FLAT_CV_FLOAT : cv_of(prev->type), cv_of(l->type),
                           prev->g, src, fix_row(l->type, in, r), l->cols, 1) != 0)
        return;
    }
  }
  wtk_mati *sum = f->sum[i];
  set_rows(l->type, in, n);
  sum->row = n;
  if (l->type == WTK_FLAT_NUM_INT32)
    wtk_flat_mul_i32(sum, in, l->fw);
  else if (l->type == WTK_FLAT_NUM_INT16)
    wtk_flat_mul_i16(sum, in, l->fw);
  else
    wtk_flat_mul_u8i8(sum, in, l->fw);
  if (l->fb) wtk_flat_add_bias_i32(sum, l->fb);
  fix_activate(l, sum, f->fix_out[i], n);
  prev->type = l->type;
  prev->g = l->type == WTK_FLAT_NUM_INT8 ? 4 : 11;
  prev->m = f->fix_out[i];
}

void wtk_flat_compute(wtk_flat *f, int n) {
  wtk_flat_cfg *cfg = f->cfg;
  if (n <= 0) return;
  if (n > f->cache) n = f->cache;
  if (cfg->use_normalize && cfg->trans)
    for (int r = 1; r <= n; ++r) wtk_flat_trans_apply(f->input[r] + 1, f->in_size, cfg->trans);
  set_rows(WTK_FLAT_NUM_FLOAT, f->input, n);
  if (!wtk_flat_cfg_is_fix(cfg)) {
    wtk_matrix *in = f->input;
    for (int i = 0; i < cfg->nlayer; ++i) {
      set_rows(WTK_FLAT_NUM_FLOAT, f->fout[i], n);
      process_layer_float(f, i, in, n);
      in = f->fout[i];
    }
  } else {
    flat_buf prev = {WTK_FLAT_NUM_FLOAT, 0, f->input};
    for (int i = 0; i < cfg->nlayer; ++i) process_layer_fix(f, i, &prev, n);
    wtk_flat_cfg_layer *last = &cfg->layers[cfg->nlayer - 1];
    wtk_mati *sum = f->sum[cfg->nlayer - 1];
    int a = (int)last->p + (last->type == WTK_FLAT_NUM_INT8 ? 4 : 11);
    for (int r = 0; r < n; ++r) {
      float *o = f->output[r + 1] + 1;
      const int *s = &wtk_mat_at(sum, r, 0);
      if (f->use_lazy_out)
        memcpy(o, s, sizeof(float) * (size_t)f->out_size);
      else
        for (int j = 0; j < f->out_size; ++j) o[j] = (float)ldexp(s[j], -a);
    }
  }
  set_rows(WTK_FLAT_NUM_FLOAT, f->input, f->cache);
}
