/*
 * Runs a recurrent network over the feature records and puts its output into each record before
 * passing it on. Loading goes from wtk_rnn_cfg_update2 through the layer readers to a check that
 * the layers fit together. At run time wtk_rnn_feed collects a window of records, stacks their
 * vectors into one input row, computes the layers in order and hands the result to the waiting
 * records. The float and fixed-point forms share the layer structure and differ in the readers and
 * the arithmetic. LSTM layers carry state from call to call, so the order of records matters, a
 * stream ends with wtk_rnn_flush and the next begins after wtk_rnn_reset.
 */
#include "wtk_rnn.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "wtk_flat_kernel.h"
#include "wtk_parm.h"

/* use_float decides the number format when both switches are on; use_fix counts only with
   use_float off. */
static const wtk_cfg_key kFlatKeys[] = {
    WTK_CFG_KEY(wtk_rnn_flat_cfg, net_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_rnn_flat_cfg, trans_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_rnn_flat_cfg, use_float, WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY(wtk_rnn_flat_cfg, use_fix, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_rnn_flat_cfg, is_bin, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_rnn_flat_cfg, use_normalize, WTK_KEY_SWITCH, "1"),
};
WTK_CFG_KEYS_FUNCS(wtk_rnn_flat_cfg, kFlatKeys)

static const wtk_cfg_key kRnnKeys[] = {
    WTK_CFG_KEY(wtk_rnn_cfg, win, WTK_KEY_INT, "5"),
    WTK_CFG_KEY(wtk_rnn_cfg, skip_frame, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_rnn_cfg, delay_frame, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_rnn_cfg, min_flush_frame, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_rnn_cfg, use_linear_output, WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY(wtk_rnn_cfg, is_expand_skip, WTK_KEY_SWITCH, "0"),
};

/* ---- typed 1 x n buffers ---- */

static int is_matrix_block(int k) { return k == 0 || k == 3 || k == 6 || k == 9 || k == 11; }

/* Any type other than the three named is made as 8-bit, and tdel and tdata follow the same rule,
   so a buffer must be handled with the type it was made with. */
static void *tnew(int type, int n) {
  switch (type) {
    case WTK_FLAT_CV_FLOAT: return wtk_matrix_new16(1, n);
    case WTK_FLAT_CV_INT32: return wtk_mati_new(1, n);
    case WTK_FLAT_CV_INT16: return wtk_mats_new(1, n);
    default: return wtk_matc_new(1, n);
  }
}

/* NULL is accepted because a half-built layer or runtime is cleaned up through here. */
static void tdel(int type, void *m) {
  if (!m) return;
  switch (type) {
    case WTK_FLAT_CV_FLOAT: wtk_free(m); break;
    case WTK_FLAT_CV_INT32: wtk_mati_delete(m); break;
    case WTK_FLAT_CV_INT16: wtk_mats_delete(m); break;
    default: wtk_matc_delete(m); break;
  }
}

/* Address of the first element. Float matrices number rows and columns from 1, hence row 1 plus
   one element; the integer matrices keep their values in one run at p. */
static void *tdata(int type, void *m) {
  switch (type) {
    case WTK_FLAT_CV_FLOAT: return ((wtk_matrix *)m)[1] + 1;
    case WTK_FLAT_CV_INT32: return ((wtk_mati *)m)->p;
    case WTK_FLAT_CV_INT16: return ((wtk_mats *)m)->p;
    default: return ((wtk_matc *)m)->p;
  }
}

static int elem_bytes(int type) { return type == WTK_FLAT_CV_INT16 ? 2 : type == WTK_FLAT_CV_INT8 ? 1 : 4; }
/* Fractional bits of a layer's input values in the given type: 1.0 is 16 in 8-bit and 2048 in 16-
   or 32-bit. */
static int q_of(int type) { return type == WTK_FLAT_CV_INT8 ? 4 : 11; }

/* sum (float wtk_matrix or wtk_mati, 1 x rows) = W x for a 1-row input of W's type. */
static void tmul(int type, void *sum, void *in, void *w) {
  switch (type) {
    case WTK_FLAT_CV_FLOAT: wtk_flat_mul_f32(sum, in, w); break;
    case WTK_FLAT_CV_INT32: wtk_flat_mul_i32(sum, in, w); break;
    case WTK_FLAT_CV_INT16: wtk_flat_mul_i16(sum, in, w); break;
    default: wtk_flat_mul_i8i8(sum, in, w); break;
  }
}

/* Integer matrices of every width are read through wtk_mati, so wtk_mats and wtk_matc must keep
   row and col in the same place as it does. */
static int matrix_rows(int type, void *m) { return type == WTK_FLAT_CV_FLOAT ? wtk_matrix_rows((wtk_matrix *)m) : ((wtk_mati *)m)->row; }
static int matrix_cols(int type, void *m) { return type == WTK_FLAT_CV_FLOAT ? wtk_matrix_cols((wtk_matrix *)m) : ((wtk_mati *)m)->col; }
/* Fixed-point vectors are matrices of one row, so their length is the column count. */
static int vector_size(int fixed, void *v) { return fixed ? ((wtk_mati *)v)->col : wtk_vector_size((wtk_vector *)v); }

/* Frees each block by the type it was made with. Float layers keep type 0 from the memset in
   load_layers. Blocks not read yet are NULL and skipped, so a layer that failed halfway can be
   passed too. */
static void layer_clean(wtk_rnn_flat_layer *l) {
  int fixed = l->type != 0;
  for (int k = 0; k < WTK_RNN_BLOCKS; ++k) {
    if (!l->block[k]) continue;
    if (l->kind == WTK_RNN_LINEARITY)
      tdel(k == 0 ? l->type : fixed ? WTK_FLAT_CV_INT32 : WTK_FLAT_CV_FLOAT, l->block[k]);
    else if (is_matrix_block(k))
      tdel(k == 11 ? l->rtype : l->type, l->block[k]);
    else
      fixed ? wtk_mati_delete(l->block[k]) : wtk_free(l->block[k]);
  }
  /* Zeroing the layer lets a second call find nothing to free. */
  memset(l, 0, sizeof(*l));
}

/* ---- loaders ---- */

static int act_of(wtk_strbuf *b) {
  /* The index is stored as the activation code and compared with the WTK_RNN_ constants, so the
     order must match them. The length is compared as well, since the text is bounded by pos. */
  static const char *tags[] = {"<sigmoid>", "<softmax>", "<linear>", "<tanh>"};
  for (int i = 0; i < 4; ++i)
    if (b->pos == (int)strlen(tags[i]) && memcmp(b->data, tags[i], (size_t)b->pos) == 0) return i;
  return -1;
}

/* Values of a float model; with is_bin raw floats after the blank that ends their count. */
static int float_values(wtk_source *s, float *v, int n, int bin) {
  if (bin && wtk_source_get(s) < 0) return -1;
  return wtk_source_read_float(s, v, n, bin);
}

/* The sizes are text even with bin; one separator byte then precedes the raw values. Rows are read
   one by one through their pointers. *out is set before the values are read, so after a failure
   layer_clean finds and frees the matrix. */
static int float_matrix(wtk_source *s, int bin, wtk_matrix **out) {
  int rc[2];
  if (wtk_source_read_int(s, rc, 2, 0) != 0 || rc[0] <= 0 || rc[1] <= 0) return -1;
  wtk_matrix *m = wtk_matrix_new16(rc[0], rc[1]);
  if (!m) return -1;
  *out = m;
  if (bin && wtk_source_get(s) < 0) return -1;
  for (int i = 1; i <= rc[0]; ++i)
    if (wtk_source_read_float(s, m[i] + 1, rc[1], bin) != 0) return -1;
  return 0;
}

static int float_vector(wtk_source *s, int bin, wtk_vector **out) {
  int n;
  if (wtk_source_read_int(s, &n, 1, 0) != 0 || n <= 0 || !(*out = wtk_vector_new(n))) return -1;
  return float_values(s, *out + 1, n, bin);
}

static int read_tag(wtk_source *s, wtk_strbuf *b, int *act) {
  return wtk_source_read_string(s, b) == 0 && (*act = act_of(b)) >= 0 ? 0 : -1;
}

/* Reads the tag, three activations (gates, cell input, cell output), the output size, the delay
   and then the blocks. Blocks 0, 3, 6 and 9 are the weights of the input gate, forget gate, output
   gate and cell input, each followed by its bias; the three gates have a peephole vector after
   that. Block 11 is the projection and 12 its bias. */
static int float_lstm(wtk_rnn_flat_layer *l, wtk_source *s, wtk_strbuf *b, int bin) {
  float d;
  if (wtk_source_read_string(s, b) != 0 || b->pos != 6 || memcmp(b->data, "<lstm>", 6) != 0) return -1;
  for (int i = 0; i < 3; ++i)
    if (read_tag(s, b, &l->act[i]) != 0) return -1;
  if (wtk_source_read_int(s, &l->rows, 1, 0) != 0 || wtk_source_read_float(s, &d, 1, 0) != 0) return -1;
  /* The file may give the delay as a negative number; only its size is used, so -3 means the state
     of three steps back. */
  l->delay = (int)fabsf(d);
  for (int k = 0; k < WTK_RNN_BLOCKS; ++k) {
    /* Each block has a name in front of it, which is read past without being compared: the blocks
       are told apart by their order alone. */
    if (wtk_source_read_string(s, b) != 0) return -1;
    int ret = is_matrix_block(k) ? float_matrix(s, bin, (wtk_matrix **)&l->block[k])
                                 : float_vector(s, bin, (wtk_vector **)&l->block[k]);
    if (ret != 0) return -1;
  }
  return wtk_source_read_string(s, b);
}

/* Does not use float_matrix because a string and two integers stand between the matrix sizes and
   its values. Those two integers, and the two after the activation, are read and dropped. */
static int float_linearity(wtk_rnn_flat_layer *l, wtk_source *s, wtk_strbuf *b, int bin) {
  int skip[2];
  if (wtk_source_read_string(s, b) != 0 || b->pos != 17 || memcmp(b->data, "<biasedlinearity>", 17) != 0) return -1;
  int rc[2];
  if (wtk_source_read_int(s, rc, 2, 0) != 0 || rc[0] <= 0 || rc[1] <= 0 || wtk_source_read_string(s, b) != 0 ||
      wtk_source_read_int(s, skip, 2, 0) != 0)
    return -1;
  wtk_matrix *m = wtk_matrix_new16(rc[0], rc[1]);
  if (!m) return -1;
  l->block[0] = m;
  if (bin && wtk_source_get(s) < 0) return -1;
  for (int i = 1; i <= rc[0]; ++i)
    if (wtk_source_read_float(s, m[i] + 1, rc[1], bin) != 0) return -1;
  if (wtk_source_read_string(s, b) != 0 || b->pos != 1 || b->data[0] != 'v') return -1;
  if (float_vector(s, bin, (wtk_vector **)&l->block[1]) != 0 || read_tag(s, b, &l->act[0]) != 0 ||
      wtk_source_read_int(s, skip, 2, 0) != 0)
    return -1;
  return wtk_source_read_string(s, b);
}

/* Values come as one run of bytes straight into the matrix: 2 x 3 16-bit weights take 12 bytes. */
static int fix_matrix(wtk_source *s, int type, void **out) {
  int rc[2];
  if (wtk_source_read_int(s, rc, 2, 1) != 0 || rc[0] <= 0 || rc[1] <= 0) return -1;
  void *m = type == WTK_FLAT_CV_INT32   ? (void *)wtk_mati_new(rc[0], rc[1])
            : type == WTK_FLAT_CV_INT16 ? (void *)wtk_mats_new(rc[0], rc[1])
                                        : (void *)wtk_matc_new(rc[0], rc[1]);
  if (!m) return -1;
  *out = m;
  return wtk_source_fill(s, tdata(type, m), rc[0] * rc[1] * elem_bytes(type));
}

/* Biases and peepholes are 32-bit whatever the type of the weights, since they are added to or
   multiplied with 32-bit values. */
static int fix_vector(wtk_source *s, void **out) {
  int n;
  if (wtk_source_read_int(s, &n, 1, 1) != 0 || n <= 0) return -1;
  wtk_mati *v = wtk_mati_new(1, n);
  if (!v) return -1;
  *out = v;
  return wtk_source_read_int(s, v->p, n, 1);
}

/* Here a tag is a byte count followed by the text, not a word ended by a blank. The count is
   limited to 64 before the buffer grows to it. */
static int fix_tag(wtk_source *s, wtk_strbuf *b, int *act) {
  int n;
  if (wtk_source_read_int(s, &n, 1, 1) != 0 || n < 0 || n > 64 || wtk_strbuf_expand(b, n) != 0 ||
      wtk_source_fill(s, b->data, n) != 0)
    return -1;
  b->pos = n;
  return (*act = act_of(b)) >= 0 ? 0 : -1;
}

/* Float is refused along with unknown codes. The check matters because the type switches above
   treat any unknown code as 8-bit. */
static int valid_type(int t) { return t == WTK_FLAT_CV_INT32 || t == WTK_FLAT_CV_INT16 || t == WTK_FLAT_CV_INT8; }

/* e1, e2 and e3 are the fractional bits of the gate weights, the projection and the peepholes,
   used by gate_fix and lstm_fix. Both types are checked before any block is read, since they
   decide how blocks are made and freed. */
static int fix_lstm(wtk_rnn_flat_layer *l, wtk_source *s, wtk_strbuf *b) {
  for (int i = 0; i < 3; ++i)
    if (fix_tag(s, b, &l->act[i]) != 0) return -1;
  int v[3];
  if (wtk_source_read_int(s, v, 3, 1) != 0 || wtk_source_read_float(s, &l->e1, 1, 1) != 0 ||
      wtk_source_read_int(s, &l->rtype, 1, 1) != 0 || wtk_source_read_float(s, &l->e2, 1, 1) != 0 ||
      wtk_source_read_float(s, &l->e3, 1, 1) != 0 || !valid_type(v[2]) || !valid_type(l->rtype))
    return -1;
  l->rows = v[0];
  l->delay = v[1] < 0 ? -v[1] : v[1];
  l->type = v[2];
  for (int k = 0; k < WTK_RNN_BLOCKS; ++k) {
    int ret = is_matrix_block(k) ? fix_matrix(s, k == 11 ? l->rtype : l->type, &l->block[k]) : fix_vector(s, &l->block[k]);
    if (ret != 0) return -1;
  }
  return 0;
}

/* p holds the fractional bits of the weights; a sum then has p plus those of the input. */
static int fix_linearity(wtk_rnn_flat_layer *l, wtk_source *s, wtk_strbuf *b) {
  if (wtk_source_read_float(s, &l->p, 1, 1) != 0 || wtk_source_read_int(s, &l->type, 1, 1) != 0 || !valid_type(l->type))
    return -1;
  if (fix_matrix(s, l->type, &l->block[0]) != 0 || fix_vector(s, &l->block[1]) != 0) return -1;
  return fix_tag(s, b, &l->act[0]);
}

/* Sizes of a layer from its blocks; -1 when they do not fit together. */
static int layer_shape(wtk_rnn_flat_layer *l) {
  int fixed = l->type != 0;
  if (l->kind == WTK_RNN_LINEARITY) {
    l->rows = matrix_rows(l->type, l->block[0]);
    l->cols = matrix_cols(l->type, l->block[0]);
    return vector_size(fixed, l->block[1]) == l->rows ? 0 : -1;
  }
  int wt = l->type;
  /* The cell size C is the row count of the first gate matrix. Its columns cover the input joined
     with the fed-back output, so the input size is what remains: 812 columns with 512 outputs
     leave 300 inputs. */
  l->cell = matrix_rows(wt, l->block[0]);
  l->cols = matrix_cols(wt, l->block[0]) - l->rows;
  /* The delay is the length of the state rings and the divisor of their position, so it must be at
     least 1. */
  if (l->rows <= 0 || l->cols <= 0 || l->delay < 1) return -1;
  for (int k = 0; k < WTK_RNN_BLOCKS; ++k) {
    /* The projection maps C cell values to the layer's outputs, so its shape is the other way
       round from the gates' and it has its own type. */
    if (k == 11) {
      if (matrix_rows(l->rtype, l->block[k]) != l->rows || matrix_cols(l->rtype, l->block[k]) != l->cell) return -1;
    } else if (is_matrix_block(k)) {
      if (matrix_rows(wt, l->block[k]) != l->cell || matrix_cols(wt, l->block[k]) != l->cols + l->rows) return -1;
    } else if (vector_size(fixed, l->block[k]) != (k == 12 ? l->rows : l->cell)) {
      return -1;
    }
  }
  return 0;
}

/* Copies the struct, so the blocks belong to cfg from here on. On failure they still belong to the
   caller's l, which load_layers then cleans. */
static int add_layer(wtk_rnn_flat_cfg *cfg, const wtk_rnn_flat_layer *l) {
  wtk_rnn_flat_layer *n = wtk_realloc(cfg->layers, sizeof(*n) * (size_t)(cfg->nlayer + 1));
  if (!n) return -1;
  cfg->layers = n;
  n[cfg->nlayer] = *l;
  n[cfg->nlayer].index = cfg->nlayer;
  ++cfg->nlayer;
  return 0;
}

/* Layers until one cannot be read; that one is dropped. */
static int load_layers(wtk_rnn_flat_cfg *cfg, wtk_source *s, wtk_strbuf *b, int fixed) {
  /* A fixed-point file gives the layer count as a third number; a float file has none and is read
     until no further layer kind comes. */
  int head[3];
  if (wtk_source_read_int(s, head, fixed ? 3 : 2, fixed) != 0 || head[0] <= 0 || head[1] <= 0) {
    wtk_debug("%s does not start with its sizes.\n", cfg->net_fn);
    return -1;
  }
  cfg->in_size = head[0];
  cfg->out_size = head[1];
  for (int i = 0; !fixed || i < head[2]; ++i) {
    wtk_rnn_flat_layer l;
    /* The zeros tell layer_clean which blocks were never read. */
    memset(&l, 0, sizeof(l));
    if (wtk_source_read_int(s, &l.kind, 1, fixed) != 0 || (l.kind != WTK_RNN_LINEARITY && l.kind != WTK_RNN_LSTM)) break;
    int ret = fixed ? (l.kind == WTK_RNN_LSTM ? fix_lstm(&l, s, b) : fix_linearity(&l, s, b))
                    : (l.kind == WTK_RNN_LSTM ? float_lstm(&l, s, b, cfg->is_bin) : float_linearity(&l, s, b, cfg->is_bin));
    /* Run only after a complete read, because layer_shape looks into every block. */
    if (ret == 0) ret = layer_shape(&l);
    if (ret == 0) ret = add_layer(cfg, &l);
    /* A bad layer ends the loop but not the load: the return is still 0, and check_net later
       judges the layers that were kept. */
    if (ret != 0) {
      layer_clean(&l);
      break;
    }
  }
  return 0;
}

/* Loader callback; target is the wtk_rnn_flat_cfg. The byte-swap setting of the source is changed
   only for the read and put back afterwards, also when the read fails. */
int wtk_rnn_flat_cfg_read_net(void *target, wtk_source *s) {
  wtk_rnn_flat_cfg *cfg = target;
  wtk_strbuf *b = wtk_strbuf_new(64, 1.0f);
  if (!b) return -1;
  unsigned swap = s->swap, one = 1;
  /* The first byte of the integer 1 is 1 on a little-endian host, where no swap is needed. */
  s->swap = *(unsigned char *)&one != 1; /* little-endian numbers */
  int ret = load_layers(cfg, s, b, !cfg->use_float);
  s->swap = swap;
  wtk_strbuf_delete(b);
  return ret;
}

/* The layers chain from the input size to the output size; in fixed point the last is a linearity. */
static int check_net(wtk_rnn_flat_cfg *cfg) {
  int in = cfg->in_size;
  for (int i = 0; i < cfg->nlayer; ++i) {
    wtk_rnn_flat_layer *l = &cfg->layers[i];
    if (l->cols != in) {
      wtk_debug("layer %d takes %d inputs after %d.\n", i, l->cols, in);
      return -1;
    }
    in = l->rows;
  }
  if (cfg->nlayer == 0 || in != cfg->out_size) {
    wtk_debug("%d layers end with %d outputs for %d.\n", cfg->nlayer, in, cfg->out_size);
    return -1;
  }
  /* wtk_rnn_flat_compute scales the fixed-point output with p and the type of the last layer, and
     p is read only for a linearity. */
  if (cfg->use_fix && !cfg->use_float && cfg->layers[cfg->nlayer - 1].kind != WTK_RNN_LINEARITY) {
    wtk_debug("the last fixed-point layer must be a biased linearity.\n");
    return -1;
  }
  /* The transform is applied to the whole input row, so it must have one bias per input. */
  if (cfg->trans && wtk_vector_size(cfg->trans->bias) != cfg->in_size) {
    wtk_debug("transform of %d values for %d inputs.\n", wtk_vector_size(cfg->trans->bias), cfg->in_size);
    return -1;
  }
  return 0;
}

/* With WTK_SHARE_USED the layers and the transform belong to another holder, so only the pointers
   are dropped. The cfg is left as an empty one that owns what it loads next. */
int wtk_rnn_flat_cfg_clean(wtk_rnn_flat_cfg *cfg) {
  if (cfg->share != WTK_SHARE_USED) {
    for (int i = 0; i < cfg->nlayer; ++i) layer_clean(&cfg->layers[i]);
    wtk_free(cfg->layers);
    wtk_flat_trans_delete(cfg->trans);
  }
  cfg->layers = NULL;
  cfg->nlayer = 0;
  cfg->trans = NULL;
  cfg->share = WTK_SHARE_OWN;
  return 0;
}

int wtk_rnn_flat_cfg_update2(wtk_rnn_flat_cfg *cfg, wtk_source_loader *loader) {
  if (!cfg->use_float && !cfg->use_fix) {
    wtk_debug("neither use_float nor use_fix.\n");
    return -1;
  }
  if (!cfg->net_fn || (cfg->use_normalize && !cfg->trans_fn)) {
    wtk_debug("the recurrent network needs net_fn, and trans_fn with use_normalize.\n");
    return -1;
  }
  /* add_layer appends, so layers of an earlier load must go first. */
  wtk_rnn_flat_cfg_clean(cfg);
  int ret = wtk_source_loader_load(loader, cfg, wtk_rnn_flat_cfg_read_net, cfg->net_fn);
  /* A transform named in the settings is loaded and checked even with use_normalize off; it is
     then just not applied. */
  if (ret == 0 && cfg->trans_fn) ret = wtk_source_loader_load(loader, &cfg->trans, wtk_flat_trans_load, cfg->trans_fn);
  if (ret == 0) ret = check_net(cfg);
  /* A failed update leaves no layers behind, whichever step failed. */
  if (ret != 0) wtk_rnn_flat_cfg_clean(cfg);
  return ret == 0 ? 0 : -1;
}

int wtk_rnn_cfg_init(wtk_rnn_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kRnnKeys, (int)(sizeof(kRnnKeys) / sizeof(kRnnKeys[0])));
  return wtk_rnn_flat_cfg_init(&cfg->flat);
}

int wtk_rnn_cfg_update_local(wtk_rnn_cfg *cfg, wtk_cfg_section *section) {
  wtk_cfg_keys_update(cfg, kRnnKeys, (int)(sizeof(kRnnKeys) / sizeof(kRnnKeys[0])), section);
  /* The network's keys may stand in a "flat" sub-section or directly in the stage's own. */
  wtk_cfg_section *flat = wtk_cfg_section_s(section, "flat");
  return wtk_rnn_flat_cfg_update_local(&cfg->flat, flat ? flat : section);
}

/* Turns settings counted in computed frames into settings counted in records, in place. With
   skip_frame 2 the period is 3: a delay of 1 becomes 3, and with is_expand_skip a win of 5 becomes
   15 with step 3. */
int wtk_rnn_cfg_update2(wtk_rnn_cfg *cfg, wtk_source_loader *loader) {
  if (cfg->win < 0 || cfg->skip_frame < 0 || cfg->delay_frame < 0) return -1;
  int period = cfg->skip_frame + 1;
  /* A delay that is a multiple of the period keeps the computed record the one that leaves the
     delay ring when the network runs. */
  cfg->delay_frame *= period;
  cfg->step = 1;
  if (cfg->is_expand_skip) {
    cfg->win *= period;
    cfg->step = period;
  }
  if (wtk_rnn_flat_cfg_update2(&cfg->flat, loader) != 0) return -1;
  cfg->out_size = cfg->flat.out_size;
  /* A period of 0 means no skipping: the network then runs for every record. */
  cfg->period = 0;
  if (cfg->skip_frame > 0) {
    cfg->period = period;
    cfg->min_flush_frame *= period;
  }
  return 0;
}

int wtk_rnn_cfg_update(wtk_rnn_cfg *cfg) {
  wtk_source_loader loader = {NULL, wtk_source_load_file_v};
  return wtk_rnn_cfg_update2(cfg, &loader);
}

int wtk_rnn_cfg_clean(wtk_rnn_cfg *cfg) { return wtk_rnn_flat_cfg_clean(&cfg->flat); }

/* Number of records stacked in one input row: win 15 with step 3 gives 2 x 5 + 1 = 11 places,
   although the window spans 31 records. */
int wtk_rnn_cfg_row_places(const wtk_rnn_cfg *cfg) { return 2 * (cfg->win / cfg->step) + 1; }

/* ---- network runtime ---- */

struct wtk_rnn_flat_rt {
  void *in;        /* linearity: input of W's type; LSTM: z = [x; r'] of type S */
  void *sum[4];    /* 1 x rows (linearity) or 1 x C per gate (i, f, o, c) */
  void *c, *m, *t; /* LSTM: 1 x C cell, cell output, scratch (float or int32) */
  void *mt;        /* LSTM: m in type T (float: m itself) */
  void *r;         /* LSTM: 1 x R */
  char *rring, *cring; /* D x R and D x C 4-byte values */
  int pos;
};

static int fixed_cfg(const wtk_rnn_flat_cfg *cfg) { return !cfg->use_float; }

static void rt_clean(const wtk_rnn_flat_layer *l, struct wtk_rnn_flat_rt *rt, int fixed) {
  int acc = fixed ? WTK_FLAT_CV_INT32 : WTK_FLAT_CV_FLOAT;
  tdel(fixed ? l->type : WTK_FLAT_CV_FLOAT, rt->in);
  for (int k = 0; k < 4; ++k) tdel(acc, rt->sum[k]);
  tdel(acc, rt->c);
  tdel(acc, rt->m);
  tdel(acc, rt->t);
  /* In float mode mt is the same buffer as m and must not be freed twice. */
  if (fixed) tdel(l->rtype, rt->mt);
  tdel(acc, rt->r);
  wtk_free(rt->rring);
  wtk_free(rt->cring);
}

/* cfg is kept by pointer and sizes every buffer, so it must be loaded before and outlive the
   network. The layers are only read here; all changing state is in rt. */
wtk_rnn_flat *wtk_rnn_flat_new(wtk_rnn_flat_cfg *cfg) {
  wtk_rnn_flat *f = wtk_calloc(1, sizeof(*f));
  if (!f) return NULL;
  f->cfg = cfg;
  int fixed = fixed_cfg(cfg), acc = fixed ? WTK_FLAT_CV_INT32 : WTK_FLAT_CV_FLOAT;
  f->input = wtk_calloc((size_t)cfg->in_size, sizeof(float));
  f->row = wtk_calloc((size_t)cfg->in_size, sizeof(float));
  f->output = wtk_calloc((size_t)cfg->out_size, sizeof(float));
  /* Zeroed entries let wtk_rnn_flat_delete run after any failed allocation below. */
  f->rt = wtk_calloc((size_t)cfg->nlayer, sizeof(*f->rt));
  int ok = f->input && f->row && f->output && f->rt;
  for (int i = 0; i < cfg->nlayer && ok; ++i) {
    wtk_rnn_flat_layer *l = &cfg->layers[i];
    struct wtk_rnn_flat_rt *rt = &f->rt[i];
    int in_type = fixed ? l->type : WTK_FLAT_CV_FLOAT;
    if (l->kind == WTK_RNN_LINEARITY) {
      ok = (rt->in = tnew(in_type, l->cols)) && (rt->sum[0] = tnew(acc, l->rows));
      continue;
    }
    ok = (rt->in = tnew(in_type, l->cols + l->rows)) != NULL;
    for (int k = 0; k < 4 && ok; ++k) ok = (rt->sum[k] = tnew(acc, l->cell)) != NULL;
    ok = ok && (rt->c = tnew(acc, l->cell)) && (rt->m = tnew(acc, l->cell)) && (rt->t = tnew(acc, l->cell)) &&
         (rt->r = tnew(acc, l->rows));
    /* The projection may use another type than the gates, so fixed point needs a converted copy of
       m; float can use m directly. */
    if (ok) rt->mt = fixed ? tnew(l->rtype, l->cell) : rt->m;
    /* Float and int32 both take 4 bytes, so one size serves both modes. The zeros are the starting
       state of the LSTM. */
    ok = ok && rt->mt && (rt->rring = wtk_calloc((size_t)l->delay * (size_t)l->rows, 4)) &&
         (rt->cring = wtk_calloc((size_t)l->delay * (size_t)l->cell, 4));
  }
  if (!ok) {
    wtk_rnn_flat_delete(f);
    return NULL;
  }
  return f;
}

void wtk_rnn_flat_delete(wtk_rnn_flat *f) {
  if (!f) return;
  for (int i = 0; f->rt && i < f->cfg->nlayer; ++i) rt_clean(&f->cfg->layers[i], &f->rt[i], fixed_cfg(f->cfg));
  wtk_free(f->rt);
  wtk_free(f->input);
  wtk_free(f->row);
  wtk_free(f->output);
  wtk_free(f);
}

/* Clears the delayed outputs and cells so that a new stream does not start from the end of the
   last one. Linearities keep nothing between calls. */
void wtk_rnn_flat_reset(wtk_rnn_flat *f) {
  for (int i = 0; i < f->cfg->nlayer; ++i) {
    wtk_rnn_flat_layer *l = &f->cfg->layers[i];
    if (l->kind != WTK_RNN_LSTM) continue;
    memset(f->rt[i].rring, 0, (size_t)l->delay * (size_t)l->rows * 4);
    memset(f->rt[i].cring, 0, (size_t)l->delay * (size_t)l->cell * 4);
    f->rt[i].pos = 0;
  }
}

/* With softmax or linear the values stay as they are. */
static void act_float(int act, float *v, int n) {
  if (act == WTK_RNN_SIGMOID)
    wtk_flat_sigmoid_f32(v, n);
  else if (act == WTK_RNN_TANH)
    wtk_flat_tanh_f32(v, n);
}

/* a is the number of fractional bits in v; the LSTM code takes the results as having 11. For
   linear this is a shift: with a = 9 the value 512 (1.0) moves two bits left to 2048. */
static void act_fix(int act, int *v, int n, int a) {
  if (act == WTK_RNN_SIGMOID)
    wtk_flat_sigmoid_i32(v, n, a);
  else if (act == WTK_RNN_TANH)
    wtk_flat_tanh_i32(v, n, a);
  else if (act == WTK_RNN_LINEAR)
    wtk_flat_shift_i32(v, v, n, 11 - a);
}

static void add_f(float *out, const float *a, int n) {
  for (int i = 0; i < n; ++i) out[i] += a[i];
}

static void add_i(int *out, const int *a, int n) {
  /* Adding as unsigned makes an overflow wrap around, where signed addition would be undefined. */
  for (int i = 0; i < n; ++i) out[i] = (int)((uint32_t)out[i] + (uint32_t)a[i]);
}

static float *fv(void *m) { return tdata(WTK_FLAT_CV_FLOAT, m); }
static int *iv(void *m) { return tdata(WTK_FLAT_CV_INT32, m); }
/* Vectors number their elements from 1, so the first value is one past the pointer. */
#define BLOCK_F(l, k) ((wtk_vector *)(l)->block[k] + 1)
#define BLOCK_I(l, k) (((wtk_mati *)(l)->block[k])->p)

/* One float gate: sum = W z + b (+ p x c), then the activation. */
static void gate_float(wtk_rnn_flat_layer *l, struct wtk_rnn_flat_rt *rt, int k, int w, int act, const float *peep_c) {
  float *s = fv(rt->sum[k]);
  /* rt->in must already hold the joined input and fed-back output. The bias is the block after w
     and the peephole the one after that. */
  tmul(WTK_FLAT_CV_FLOAT, rt->sum[k], rt->in, l->block[w]);
  add_f(s, BLOCK_F(l, w + 1), l->cell);
  if (peep_c) {
    const float *p = BLOCK_F(l, w + 2);
    for (int j = 0; j < l->cell; ++j) s[j] += p[j] * peep_c[j];
  }
  act_float(act, s, l->cell);
}

/* One time step: i, f and g from the joined input, the new cell c = g x i + c' x f, the output
   gate, then the projection of the gated cell. The returned pointer is the layer's own buffer and
   holds until its next step. */
static const float *lstm_float(wtk_rnn_flat_layer *l, struct wtk_rnn_flat_rt *rt, const float *x) {
  int C = l->cell, R = l->rows;
  /* The slot at pos was written l->delay steps ago, so rp and cp are the delayed output and cell;
     both are overwritten with the new values further down. */
  float *z = fv(rt->in), *rp = (float *)rt->rring + (size_t)rt->pos * R, *cp = (float *)rt->cring + (size_t)rt->pos * C;
  memcpy(z, x, sizeof(float) * (size_t)l->cols);
  memcpy(z + l->cols, rp, sizeof(float) * (size_t)R);
  gate_float(l, rt, 0, 0, l->act[0], cp);
  gate_float(l, rt, 1, 3, l->act[0], cp);
  gate_float(l, rt, 3, 9, l->act[1], NULL);
  float *i = fv(rt->sum[0]), *f = fv(rt->sum[1]), *g = fv(rt->sum[3]), *c = fv(rt->c), *m = fv(rt->m);
  /* Example: g 0.5, i 1, old cell 2 and f 0.25 give 0.5 + 0.5 = 1. The slot may be overwritten
     only after this line, which still needs the old cell. */
  for (int j = 0; j < C; ++j) c[j] = g[j] * i[j] + cp[j] * f[j];
  memcpy(cp, c, sizeof(float) * (size_t)C);
  /* The output gate looks at the new cell, unlike the input and forget gates, so it has to wait
     until c is known. */
  gate_float(l, rt, 2, 6, l->act[0], c);
  memcpy(m, c, sizeof(float) * (size_t)C);
  act_float(l->act[2], m, C);
  wtk_flat_vmul_f32(m, fv(rt->sum[2]), m, C);
  tmul(WTK_FLAT_CV_FLOAT, rt->r, rt->m, l->block[11]);
  float *r = fv(rt->r);
  add_f(r, BLOCK_F(l, 12), R);
  memcpy(rp, r, sizeof(float) * (size_t)R);
  /* With a delay of 3 the position runs 0, 1, 2, 0, so the fourth step reads what the first one
     stored. */
  rt->pos = (rt->pos + 1) % l->delay;
  return r;
}

/* x (from_type, exponent g) into n elements of a buffer of type `to`; copied when the types agree. */
static void convert_into(int from, int to, int g, const void *x, void *out, int n) {
  if (from == to)
    memcpy(out, x, (size_t)n * (size_t)elem_bytes(to));
  else
    wtk_flat_convert(from, to, g, x, out, n, 0);
}

/* The fixed-point form of gate_float. The sum has e1 + q fractional bits, and the bias is added to
   it without a shift, so it must be stored at that scale. */
static void gate_fix(wtk_rnn_flat_layer *l, struct wtk_rnn_flat_rt *rt, int k, int w, int act, const int *peep_c) {
  int q = q_of(l->type), *s = iv(rt->sum[k]);
  tmul(l->type, rt->sum[k], rt->in, l->block[w]);
  add_i(s, BLOCK_I(l, w + 1), l->cell);
  if (peep_c) {
    int *t = iv(rt->t);
    wtk_flat_vmul_i32(t, BLOCK_I(l, w + 2), peep_c, l->cell);
    /* The peephole product has e3 + 11 fractional bits and is brought to those of the sum. With e1
       = 7, e3 = 9 and 16-bit weights it goes from 20 to 18 bits, a shift of 7 - 9 + 11 - 11 = -2,
       which is to the right. */
    wtk_flat_shift_i32(t, t, l->cell, (int)l->e1 - (int)l->e3 + q - 11);
    add_i(s, t, l->cell);
  }
  act_fix(act, s, l->cell, (int)l->e1 + q);
}

/* The same steps as lstm_float, with cell, gates and output kept as int32 with 11 fractional bits.
   from and g describe x: its type and its fractional bits. */
static const int *lstm_fix(wtk_rnn_flat_layer *l, struct wtk_rnn_flat_rt *rt, int from, int g, const void *x) {
  int C = l->cell, R = l->rows, S = l->type;
  int *rp = (int *)rt->rring + (size_t)rt->pos * R, *cp = (int *)rt->cring + (size_t)rt->pos * C;
  char *z = tdata(S, rt->in);
  convert_into(from, S, g, x, z, l->cols);
  /* The fed-back output is joined behind the input; the offset is in bytes because the element
     size depends on the weight type. */
  convert_into(WTK_FLAT_CV_INT32, S, 11, rp, z + (size_t)l->cols * (size_t)elem_bytes(S), R);
  gate_fix(l, rt, 0, 0, l->act[0], cp);
  gate_fix(l, rt, 1, 3, l->act[0], cp);
  gate_fix(l, rt, 3, 9, l->act[1], NULL);
  int *i = iv(rt->sum[0]), *f = iv(rt->sum[1]), *gg = iv(rt->sum[3]), *c = iv(rt->c), *m = iv(rt->m), *t = iv(rt->t);
  /* Two factors with 11 fractional bits give 22, and both products are added at that scale before
     one shift back: 1024 x 2048 is 2097152, and shifted by 11 it is 1024, that is 0.5 x 1. */
  wtk_flat_vmul_i32(c, gg, i, C);
  /* t is also the scratch buffer of gate_fix, so it is filled after the first three gates and
     added to c before the output gate runs. */
  wtk_flat_vmul_i32(t, cp, f, C);
  add_i(c, t, C);
  wtk_flat_shift_i32(c, c, C, -11);
  memcpy(cp, c, sizeof(int) * (size_t)C);
  gate_fix(l, rt, 2, 6, l->act[0], c);
  memcpy(m, c, sizeof(int) * (size_t)C);
  act_fix(l->act[2], m, C, 11);
  wtk_flat_vmul_i32(m, iv(rt->sum[2]), m, C);
  wtk_flat_shift_i32(m, m, C, -11);
  convert_into(WTK_FLAT_CV_INT32, l->rtype, 11, m, tdata(l->rtype, rt->mt), C);
  tmul(l->rtype, rt->r, rt->mt, l->block[11]);
  int *r = iv(rt->r);
  add_i(r, BLOCK_I(l, 12), R);
  /* Brings the projection from e2 plus the input's bits back to 11: with 8-bit weights and e2 = 6
     the sum has 10, so it moves one bit left. */
  wtk_flat_shift_i32(r, r, R, 11 - q_of(l->rtype) - (int)l->e2);
  memcpy(rp, r, sizeof(int) * (size_t)R);
  rt->pos = (rt->pos + 1) % l->delay;
  return r;
}

/* Takes f->input, runs it through all layers and leaves the result in f->output. Each call
   advances the LSTM state by one step, even when the same row is given again. */
void wtk_rnn_flat_compute(wtk_rnn_flat *f) {
  wtk_rnn_flat_cfg *cfg = f->cfg;
  /* The input row stays as it is: the end of a stream runs it again. */
  memcpy(f->row, f->input, sizeof(float) * (size_t)cfg->in_size);
  /* Normalisation changes the copy in f->row, not f->input, so a repeated run does not normalise
     twice. */
  if (cfg->use_normalize && cfg->trans) wtk_flat_trans_apply(f->row, cfg->in_size, cfg->trans);
  /* The first layer gets the float row; after it every fixed-point layer gets int32 values with 11
     fractional bits, which the end of the loop records in from and g. */
  int fixed = fixed_cfg(cfg), from = WTK_FLAT_CV_FLOAT, g = 0;
  const void *x = f->row;
  for (int i = 0; i < cfg->nlayer; ++i) {
    wtk_rnn_flat_layer *l = &cfg->layers[i];
    struct wtk_rnn_flat_rt *rt = &f->rt[i];
    if (l->kind == WTK_RNN_LSTM) {
      x = fixed ? (const void *)lstm_fix(l, rt, from, g, x) : (const void *)lstm_float(l, rt, x);
    } else if (!fixed) {
      memcpy(fv(rt->in), x, sizeof(float) * (size_t)l->cols);
      tmul(WTK_FLAT_CV_FLOAT, rt->sum[0], rt->in, l->block[0]);
      add_f(fv(rt->sum[0]), BLOCK_F(l, 1), l->rows);
      act_float(l->act[0], fv(rt->sum[0]), l->rows);
      x = fv(rt->sum[0]);
    } else {
      convert_into(from, l->type, g, x, tdata(l->type, rt->in), l->cols);
      tmul(l->type, rt->sum[0], rt->in, l->block[0]);
      add_i(iv(rt->sum[0]), BLOCK_I(l, 1), l->rows);
      /* The sum has the fractional bits of the weights plus those of the converted input. */
      act_fix(l->act[0], iv(rt->sum[0]), l->rows, q_of(l->type) + (int)l->p);
      x = iv(rt->sum[0]);
    }
    if (fixed) {
      from = WTK_FLAT_CV_INT32;
      g = 11;
    }
  }
  if (!fixed) {
    memcpy(f->output, x, sizeof(float) * (size_t)cfg->out_size);
    return;
  }
  wtk_rnn_flat_layer *last = &cfg->layers[cfg->nlayer - 1];
  int a = (int)last->p + q_of(last->type);
  /* Scales the integers back to float by a power of two: with p = 7 and 16-bit weights a is 18,
     and 262144 becomes 1.0. */
  for (int j = 0; j < cfg->out_size; ++j) f->output[j] = (float)ldexp(((const int *)x)[j], -a);
}

/* ---- stage ---- */

wtk_rnn *wtk_rnn_new(wtk_rnn_cfg *cfg, wtk_parm *parm) {
  wtk_rnn *r = wtk_calloc(1, sizeof(*r));
  if (!r) return NULL;
  r->cfg = cfg;
  r->parm = parm;
  int w = 2 * cfg->win + 1;
  r->ring = wtk_robin_new(w);
  r->window = wtk_calloc((size_t)w, sizeof(*r->window));
  /* One slot more than the delay: a record leaves in the call that fills the ring, so with delay 0
     it comes straight out again. */
  r->delay = wtk_robin_new(cfg->delay_frame + 1);
  /* The network runs once per period and each run empties the list, so at most one period of
     records waits here. */
  r->pending = wtk_calloc((size_t)(cfg->period > 1 ? cfg->period : 1), sizeof(*r->pending));
  r->flat = wtk_rnn_flat_new(&cfg->flat);
  if (!r->ring || !r->window || !r->delay || !r->pending || !r->flat) {
    wtk_rnn_delete(r);
    return NULL;
  }
  return r;
}

void wtk_rnn_delete(wtk_rnn *r) {
  if (!r) return;
  /* The reset needs all four parts, so a partly built stage skips it. Records still pending are
     handed out through wtk_parm_output during the reset, so parm must still be able to take them. */
  if (r->ring && r->delay && r->pending && r->flat) wtk_rnn_reset(r);
  wtk_robin_delete(r->ring);
  wtk_robin_delete(r->delay);
  wtk_free(r->window);
  wtk_free(r->pending);
  wtk_rnn_flat_delete(r->flat);
  wtk_free(r);
}

static float max_of(const float *y, int from, int to) {
  float m = y[from];
  for (int i = from + 1; i <= to; ++i)
    if (y[i] > m) m = y[i];
  return m;
}

/* Gives the waiting records their output and passes them on in order. With period 3 and records 2,
   3 and 4 waiting, 4 takes the current output, while 2 and 3 take the mean of it and the output
   kept from record 1: 0.2 and 0.6 give 0.4. */
static void hand_out(wtk_rnn *r) {
  const float *cur = r->flat->output;
  int n = r->cfg->out_size, period = r->cfg->period;
  for (int k = 0; k < r->npending; ++k) {
    wtk_feature *f = r->pending[k];
    float *y = f->dnn_out + 1;
    if (period != 0 && f->index % period != 1 && r->last) {
      const float *prev = r->last->dnn_out + 1;
      for (int j = 0; j < n; ++j) y[j] = (prev[j] + cur[j]) * 0.5f;
    } else {
      /* A skipped record before any computed one takes the current output. */
      memcpy(y, cur, sizeof(float) * (size_t)n);
      if (period == 0 || f->index % period == 1) {
        if (r->last) wtk_feature_release(r->last);
        /* An extra use keeps the record's output vector readable for the next averages, after
           consumers have dropped theirs. It is released when a newer computed record takes its
           place or the stage is emptied. */
        ++f->used;
        r->last = f;
      }
    }
    f->reuse = NULL;
    f->out = f->dnn_out;
    /* The last element is replaced by the largest of the first n - 5: with n = 8 elements 1 to 3
       are compared and element 8 is written. Outputs of five or fewer stay as computed. */
    if (n > 5) f->dnn_out[n] = max_of(f->dnn_out, 1, n - 5);
    wtk_parm_output(r->parm, f);
    /* Drops the use that came over from the delay ring. It must be the last step for f, which may
       be reused after it. */
    wtk_feature_release(f);
  }
  r->npending = 0;
}

/* Copies the full vectors of every step-th window record side by side: with win 15 and step 3
   these are records 0, 3 and so on to 30. wtk_parm_cfg_update2 has checked that they fill the
   input row exactly. */
static void compute(wtk_rnn *r) {
  int step = r->cfg->step, dim = wtk_vector_size(r->window[0]->rv);
  float *row = r->flat->input;
  for (int i = 0, k = 0; i < 2 * r->cfg->win + 1; i += step, ++k)
    memcpy(row + (size_t)k * (size_t)dim, r->window[i]->rv + 1, sizeof(float) * (size_t)dim);
  wtk_rnn_flat_compute(r->flat);
  /* Tells empty that f->input holds a real row that can be run again. */
  r->computed = 1;
  hand_out(r);
}

/* Takes one record and holds its own use of it for the ring. The record in the middle of the
   window moves on to the delay ring, and from there to the pending list. */
void wtk_rnn_feed(wtk_rnn *r, wtk_feature *f) {
  ++f->used;
  wtk_robin_push(r->ring, f);
  /* Nothing can be computed until win records follow the first one. */
  if (r->ring->used <= r->cfg->win) return;
  wtk_robin_fill(r->ring, (void **)r->window, 0);
  wtk_feature *c = r->window[r->cfg->win];
  /* The record now sits in two rings, which release it at different times, so each needs a use of
     its own. */
  ++c->used;
  wtk_robin_push(r->delay, c);
  if (r->delay->used == r->delay->nslot) r->pending[r->npending++] = wtk_robin_pop(r->delay); /* its use moves */
  /* This runs even while the delay ring is still filling: hand_out then has no records, but the
     LSTM state advances. So each record gets an output computed delay_frame records later. */
  if (r->cfg->period == 0 || r->counter == 0) compute(r);
  if (r->cfg->period != 0) r->counter = (r->counter + 1) % r->cfg->period;
  /* The oldest record leaves once the ring is full, so that the next push finds a free slot. */
  if (r->ring->used == r->ring->nslot) wtk_feature_release(wtk_robin_pop(r->ring));
}

/* Hands out what is pending, then drops every use the stage still holds. Records left in the delay
   ring are released without being output. */
static void empty(wtk_rnn *r) {
  if (r->npending > 0) {
    /* The last input row once more. */
    if (!r->computed) memset(r->flat->input, 0, sizeof(float) * (size_t)r->cfg->flat.in_size);
    wtk_rnn_flat_compute(r->flat);
    hand_out(r);
  }
  if (r->last) wtk_feature_release(r->last);
  r->last = NULL;
  wtk_feature *f;
  while ((f = wtk_robin_pop(r->ring)) != NULL) wtk_feature_release(f);
  while ((f = wtk_robin_pop(r->delay)) != NULL) wtk_feature_release(f);
}

/* Repeats the newest record so that the last real ones reach the middle of the window and then
   leave the delay ring. With win 5 and delay 3 it is fed 8 more times: 5 bring it to the middle
   and 3 push it out. The repeats still in the delay ring are released by empty, so no record is
   output twice. */
void wtk_rnn_flush(wtk_rnn *r) {
  if (r->ring->used > 0) {
    wtk_feature *newest = wtk_robin_at(r->ring, r->ring->used - 1);
    for (int i = 0; i < r->cfg->win + r->cfg->delay_frame; ++i) wtk_rnn_feed(r, newest);
  }
  empty(r);
}

/* Pending records are dealt with first, because empty may run the network once more and needs the
   old LSTM state for it. Setting counter to 0 makes the first full window of the next stream a
   computed one. */
void wtk_rnn_reset(wtk_rnn *r) {
  empty(r);
  wtk_rnn_flat_reset(r->flat);
  r->counter = 0;
  r->computed = 0;
}
