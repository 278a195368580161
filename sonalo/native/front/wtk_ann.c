/*
 * Turns audio into one joined feature record per frame. Two extractors receive the same samples
 * and fill traj_q and phn_q; take moves trajectory features into a ring, and process runs the
 * left, right and merging networks on one ring position, then pops one conventional feature to
 * join with the result. The matrices live in cfg->res, which wtk_ann borrows, so the configuration
 * must be updated before wtk_ann_new and outlive the object. Records come from a pool and are
 * counted by use; wtk_ann_reset gives the uses back and restarts the numbering.
 */
#include "wtk_ann.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

static const wtk_cfg_key kAnnKeys[] = {
    WTK_CFG_KEY(wtk_ann_cfg, hlda_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_ann_cfg, pca_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_ann_cfg, left_normal_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_ann_cfg, right_normal_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_ann_cfg, merge_normal_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_ann_cfg, left_wb_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_ann_cfg, right_wb_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_ann_cfg, merge_wb_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_ann_cfg, reduce_row, WTK_KEY_INT, "6"),
    WTK_CFG_KEY(wtk_ann_cfg, normal_rows, WTK_KEY_INT, "6"),
    WTK_CFG_KEY(wtk_ann_cfg, normal_cols, WTK_KEY_INT, "13"),
    WTK_CFG_KEY(wtk_ann_cfg, hide_rows, WTK_KEY_INT, "78"),
    WTK_CFG_KEY(wtk_ann_cfg, hide_cols, WTK_KEY_INT, "400"),
    WTK_CFG_KEY(wtk_ann_cfg, out_rows, WTK_KEY_INT, "400"),
    WTK_CFG_KEY(wtk_ann_cfg, out_cols, WTK_KEY_INT, "138"),
    WTK_CFG_KEY(wtk_ann_cfg, merge_rows, WTK_KEY_INT, "276"),
    WTK_CFG_KEY(wtk_ann_cfg, merge_cols, WTK_KEY_INT, "400"),
    WTK_CFG_KEY(wtk_ann_cfg, win, WTK_KEY_INT, "7"),
    WTK_CFG_KEY(wtk_ann_cfg, use_hlda, WTK_KEY_SWITCH, "1"),
};

int wtk_ann_cfg_init(wtk_ann_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kAnnKeys, (int)(sizeof(kAnnKeys) / sizeof(kAnnKeys[0])));
  wtk_parm_cfg_init(&cfg->ann_parm);
  return wtk_parm_cfg_init(&cfg->phn_parm);
}

int wtk_ann_cfg_update_local(wtk_ann_cfg *cfg, wtk_cfg_section *section) {
  wtk_cfg_keys_update(cfg, kAnnKeys, (int)(sizeof(kAnnKeys) / sizeof(kAnnKeys[0])), section);
  if (!section) return 0;
  wtk_cfg_section *a = wtk_cfg_section_s(section, "ann_parm"), *p = wtk_cfg_section_s(section, "phn_parm");
  if (a && wtk_parm_cfg_update_local(&cfg->ann_parm, a) != 0) return 0;
  if (p) wtk_parm_cfg_update_local(&cfg->phn_parm, p);
  return 0;
}

/* ---- files ---- */

typedef struct {
  wtk_matrix **m;
  int n;
} matrix_set;

/* A set of four must be listed as w1, w2, b1, b2, since the word of each record is checked by
   position; a pair of mean and scale accepts any word. */
static int read_set(void *target, wtk_source *s) {
  matrix_set *set = target;
  static const char *const kWords[4] = {"weigvec", "weigvec", "biasvec", "biasvec"};
  for (int i = 0; i < set->n; ++i)
    if (wtk_ann_read_matrix(s, set->n == 4 ? kWords[i] : NULL, set->m[i]) != 0) return -1;
  return 0;
}

/* "rows cols" and the values row by row; transposed: stored columns x rows. */
static int read_rc(wtk_source *s, wtk_matrix **out, int transposed) {
  int rc[2];
  if (wtk_source_read_int(s, rc, 2, 0) != 0 || rc[0] <= 0 || rc[1] <= 0 || rc[0] > 100000 || rc[1] > 100000) return -1;
  /* With transposed set, a file headed "2 3" makes a 3 x 2 matrix, and the third value of its
     first row lands in m[3][1]. */
  wtk_matrix *m = transposed ? wtk_matrix_new(rc[1], rc[0]) : wtk_matrix_new(rc[0], rc[1]);
  if (!m) return -1;
  for (int i = 1; i <= rc[0]; ++i)
    for (int j = 1; j <= rc[1]; ++j) {
      float v;
      if (wtk_source_read_float(s, &v, 1, 0) != 0) {
        wtk_free(m);
        return -1;
      }
      if (transposed)
        m[j][i] = v;
      else
        m[i][j] = v;
    }
  *out = m;
  return 0;
}

static int read_pca(void *target, wtk_source *s) { return read_rc(s, target, 0); }
static int read_hlda(void *target, wtk_source *s) { return read_rc(s, target, 1); }

static void res_free(wtk_ann_res *r) {
  if (!r) return;
  wtk_matrix *m[] = {r->left_n.mean, r->left_n.scale, r->right_n.mean, r->right_n.scale, r->merge_n.mean,
                     r->merge_n.scale, r->left.w1, r->left.w2, r->left.b1, r->left.b2, r->right.w1,
                     r->right.w2, r->right.b1, r->right.b2, r->merge.w1, r->merge.w2, r->merge.b1,
                     r->merge.b2, r->pca, r->hlda};
  for (size_t i = 0; i < sizeof(m) / sizeof(m[0]); ++i) wtk_free(m[i]);
  wtk_free(r);
}

static int new_normal(wtk_ann_normal *n, int r, int c) {
  return (n->mean = wtk_matrix_new(r, c)) && (n->scale = wtk_matrix_new(r, c)) ? 0 : -1;
}

static int new_wb(wtk_ann_wb *wb, int r1, int c1, int r2, int c2) {
  return (wb->w1 = wtk_matrix_new(r1, c1)) && (wb->w2 = wtk_matrix_new(r2, c2)) && (wb->b1 = wtk_matrix_new(1, c1)) &&
                 (wb->b2 = wtk_matrix_new(1, c2))
             ? 0
             : -1;
}

static int load(wtk_source_loader *loader, void *target, wtk_source_read_f read, const char *fn, const char *func,
                int line) {
  int ret = fn ? wtk_source_loader_load(loader, target, read, fn) : -1;
  if (ret != 0) {
    printf("%s:%d:", func, line);
    printf("%d: %s", ret, fn ? fn : "(null)");
    fflush(stdout);
  }
  return ret;
}

/* The network and normalisation matrices are allocated from the configured shapes before their
   files are read, because wtk_ann_read_matrix fills a matrix of given size; pca and hlda take
   theirs from the file. On failure, what was made stays in r for the caller to free. */
static int res_init(wtk_ann_res *r, wtk_ann_cfg *cfg, wtk_source_loader *loader) {
  int oc = cfg->out_cols;
  if (new_normal(&r->left_n, cfg->normal_rows, cfg->normal_cols) || new_normal(&r->right_n, cfg->normal_rows, cfg->normal_cols) ||
      new_normal(&r->merge_n, 1, 2 * oc) || new_wb(&r->left, cfg->hide_rows, cfg->hide_cols, cfg->out_rows, oc) ||
      new_wb(&r->right, cfg->hide_rows, cfg->hide_cols, cfg->out_rows, oc) ||
      new_wb(&r->merge, cfg->merge_rows, cfg->merge_cols, cfg->out_rows, oc))
    return -1;
  struct {
    const char *fn;
    wtk_matrix *m[4];
    int n;
  } sets[] = {
      {cfg->left_normal_fn, {r->left_n.mean, r->left_n.scale}, 2},
      {cfg->right_normal_fn, {r->right_n.mean, r->right_n.scale}, 2},
      {cfg->merge_normal_fn, {r->merge_n.mean, r->merge_n.scale}, 2},
      {cfg->left_wb_fn, {r->left.w1, r->left.w2, r->left.b1, r->left.b2}, 4},
      {cfg->right_wb_fn, {r->right.w1, r->right.w2, r->right.b1, r->right.b2}, 4},
      {cfg->merge_wb_fn, {r->merge.w1, r->merge.w2, r->merge.b1, r->merge.b2}, 4},
  };
  for (size_t i = 0; i < sizeof(sets) / sizeof(sets[0]); ++i) {
    matrix_set set = {sets[i].m, sets[i].n};
    int ret = load(loader, &set, read_set, sets[i].fn, "wtk_ann_res_init", __LINE__);
    if (ret != 0) return ret;
  }
  int ret = load(loader, &r->pca, read_pca, cfg->pca_fn, "wtk_ann_res_init", __LINE__);
  /* With use_hlda off r->hlda stays NULL, and the later code tests that pointer, not the switch. */
  if (ret == 0 && cfg->use_hlda) ret = load(loader, &r->hlda, read_hlda, cfg->hlda_fn, "wtk_ann_res_init", __LINE__);
  return ret;
}

int wtk_ann_cfg_update(wtk_ann_cfg *cfg, wtk_source_loader *loader) {
  /* The ramps in wtk_ann_new divide by n - 1, which equals win, so 0 must not get through. */
  if (cfg->win < 1) {
    wtk_debug("ann win %d refused.\n", cfg->win);
    return -1;
  }
  wtk_parm_cfg_update2(&cfg->ann_parm, loader);
  wtk_parm_cfg_update2(&cfg->phn_parm, loader);
  if (!(cfg->res = wtk_calloc(1, sizeof(*cfg->res)))) return -1;
  int ret = res_init(cfg->res, cfg, loader);
  /* Say f = 13, d = 39, reduce_row = 6, out_cols = 138 and a PCA of 25 columns: hide_rows must be
     78, merge_rows 276, and the HLDA needs 39 + 25 = 64 rows as stored. The loops in side, process
     and wtk_ann_affine do not test sizes, so a changed layout needs its check here. */
  int f = cfg->ann_parm.vec_size, d = cfg->phn_parm.vec_size;
  /* The products must fit together. */
  if (ret == 0 && (cfg->normal_rows != cfg->reduce_row || cfg->normal_cols != f || cfg->hide_rows != cfg->reduce_row * f ||
                   cfg->out_rows != cfg->hide_cols || cfg->out_rows != cfg->merge_cols ||
                   cfg->merge_rows != 2 * cfg->out_cols || wtk_matrix_rows(cfg->res->pca) != cfg->out_cols ||
                   (cfg->res->hlda && wtk_matrix_rows(cfg->res->hlda) != d + wtk_matrix_cols(cfg->res->pca)))) {
    wtk_debug("ann shapes do not fit %d trajectory and %d conventional values.\n", f, d);
    ret = -1;
  }
  if (ret != 0) {
    /* Clearing res makes wtk_ann_new refuse this configuration and keeps a later clean from
       freeing the matrices twice. */
    res_free(cfg->res);
    cfg->res = NULL;
  }
  return ret;
}

int wtk_ann_cfg_clean(wtk_ann_cfg *cfg) {
  res_free(cfg->res);
  cfg->res = NULL;
  wtk_parm_cfg_clean(&cfg->ann_parm);
  return wtk_parm_cfg_clean(&cfg->phn_parm);
}

/* ---- runtime ---- */

static void record_release(void *app, wtk_feature *f) {
  wtk_ann *a = app;
  if (f->used <= 0) wtk_hoard_push(&a->pool, f);
}

static void *record_new(void *data) {
  wtk_ann *a = data;
  wtk_feature *f = wtk_feature_new(a->out_size, 0);
  if (!f) return NULL;
  f->app = a;
  f->release = record_release;
  return f;
}

static int record_delete(void *e) { return wtk_feature_delete(e); }

/* The buffers take their sizes from the weights, while norm and wb are borrowed from cfg->res;
   wtk_ann_delete frees only the three buffers. */
static int net_init(wtk_ann_net *n, wtk_ann_normal *norm, wtk_ann_wb *wb) {
  n->norm = norm;
  n->wb = wb;
  n->input = wtk_calloc((size_t)wtk_matrix_rows(wb->w1), sizeof(float));
  n->hidden = wtk_calloc((size_t)wtk_matrix_cols(wb->w1), sizeof(float));
  n->output = wtk_calloc((size_t)wtk_matrix_cols(wb->w2), sizeof(float));
  return n->input && n->hidden && n->output ? 0 : -1;
}

static void net_run(wtk_ann_net *n) {
  wtk_ann_affine(n->input, n->wb->w1, n->wb->b1, n->hidden);
  wtk_ann_layer_sigmoid_row(n->hidden, wtk_matrix_cols(n->wb->w1));
  wtk_ann_affine(n->hidden, n->wb->w2, n->wb->b2, n->output);
  wtk_ann_layer_log_softmax(n->output, wtk_matrix_cols(n->wb->w2));
}

wtk_ann *wtk_ann_new(wtk_ann_cfg *cfg) {
  if (!cfg->res || cfg->win < 1) return NULL;
  wtk_ann *a = wtk_calloc(1, sizeof(*a));
  if (!a) return NULL;
  a->cfg = cfg;
  /* With win 7 each side spans n = 8 frames and the ring holds c = 15, because both sides share
     the current frame. */
  int n = cfg->win + 1, c = 2 * cfg->win + 1, f = cfg->ann_parm.vec_size, r = cfg->reduce_row;
  a->d = cfg->phn_parm.vec_size;
  a->k = wtk_matrix_cols(cfg->res->pca);
  a->out_size = cfg->res->hlda ? wtk_matrix_cols(cfg->res->hlda) : a->d + a->k;
  wtk_queue_init(&a->traj_q);
  wtk_queue_init(&a->phn_q);
  wtk_hoard_init(&a->pool, offsetof(wtk_feature, hoard_n), 100, record_new, record_delete, a);
  a->traj = wtk_parm_new(&cfg->ann_parm, NULL, NULL);
  a->phn = wtk_parm_new(&cfg->phn_parm, NULL, NULL);
  a->ring = wtk_robin_new(c);
  a->frames = wtk_calloc((size_t)n, sizeof(*a->frames));
  a->lm = wtk_matrix_new(n, f);
  a->rm = wtk_matrix_new(n, f);
  a->lwin = wtk_calloc((size_t)n + 1, sizeof(float));
  a->rwin = wtk_calloc((size_t)n + 1, sizeof(float));
  a->dct = wtk_matrix_new(r, n);
  a->dct_out = wtk_matrix_new(r, f);
  a->pca_out = wtk_calloc((size_t)a->k, sizeof(float));
  a->joined = wtk_calloc((size_t)(a->d + a->k), sizeof(float));
  a->hlda_out = wtk_calloc((size_t)a->out_size, sizeof(float));
  a->own_kept = wtk_dyn_array_new(1024, sizeof(void *));
  wtk_ann_res *res = cfg->res;
  if (!a->traj || !a->phn || !a->ring || !a->frames || !a->lm || !a->rm || !a->lwin || !a->rwin || !a->dct ||
      !a->dct_out || !a->pca_out || !a->joined || !a->hlda_out || !a->own_kept ||
      net_init(&a->nets[0], &res->left_n, &res->left) || net_init(&a->nets[1], &res->right_n, &res->right) ||
      net_init(&a->nets[2], &res->merge_n, &res->merge)) {
    wtk_ann_delete(a);
    return NULL;
  }
  wtk_parm_set_output_queue(a->traj, &a->traj_q);
  wtk_parm_set_output_queue(a->phn, &a->phn_q);
  /* wtk_ann_reset walks kept, so it must point to an array before the call below. Until here it is
     NULL, which makes wtk_ann_delete skip the reset for a half-built object. */
  a->kept = a->own_kept;
  for (int i = 1; i <= n; ++i) {
    /* With n = 8, lwin climbs from 0.01 to 1 and rwin falls from 1 to 0.01. The current frame,
       last on the left and first on the right, so has full weight on both sides. */
    a->lwin[i] = 0.01f + 0.99f * (i - 1) / (n - 1);
    a->rwin[i] = 1 - 0.99f * (i - 1) / (n - 1);
  }
  /* Row 1 has the same scale as the others, without the extra 1 / sqrt(2) of the orthonormal DCT.
     With n = 8, s is 0.5 and row 1 yields half the sum of the weighted frames. */
  float s = (float)sqrt(2.0 / n);
  for (int i = 1; i <= r; ++i)
    for (int j = 1; j <= n; ++j) a->dct[i][j] = i == 1 ? s : (float)(s * cos((j - 0.5) * (i - 1) * M_PI / n));
  wtk_ann_reset(a);
  return a;
}

int wtk_ann_delete(wtk_ann *a) {
  if (!a) return 0;
  /* The reset comes first because it gives features and records back before the extractors and the
     pool are destroyed. It also touches the output queue and the kept array, so those set by the
     caller must still exist. */
  if (a->ring && a->kept && a->traj && a->phn) wtk_ann_reset(a);
  wtk_parm_delete(a->traj);
  wtk_parm_delete(a->phn);
  wtk_hoard_clean(&a->pool);
  if (a->ring) wtk_robin_delete(a->ring);
  void *bufs[] = {a->frames, a->lm, a->rm, a->lwin, a->rwin, a->dct, a->dct_out, a->pca_out, a->joined, a->hlda_out};
  for (size_t i = 0; i < sizeof(bufs) / sizeof(bufs[0]); ++i) wtk_free(bufs[i]);
  for (int i = 0; i < 3; ++i) {
    wtk_free(a->nets[i].input);
    wtk_free(a->nets[i].hidden);
    wtk_free(a->nets[i].output);
  }
  wtk_dyn_array_delete(a->own_kept);
  wtk_free(a);
  return 0;
}

/* Both stay the caller's property. A reset releases only the records of the array set at that
   moment, so change arrays before feeding or right after a reset. */
void wtk_ann_set_output(wtk_ann *a, wtk_queue *output, wtk_dyn_array *kept) {
  a->output = output;
  a->kept = kept ? kept : a->own_kept;
}

int wtk_ann_reset(wtk_ann *a) {
  if (a->output) wtk_feature_queue_release(a->output);
  for (int i = 0; i < a->kept->nslot; ++i) wtk_feature_release(((wtk_feature **)a->kept->slot)[i]);
  wtk_dyn_array_reset(a->kept);
  wtk_feature *f;
  while ((f = wtk_robin_pop(a->ring)) != NULL) wtk_feature_release(f);
  wtk_feature_queue_release(&a->traj_q);
  wtk_feature_queue_release(&a->phn_q);
  wtk_parm_reset(a->traj);
  wtk_parm_reset(a->phn);
  a->nframe = 0;
  /* take subtracts the index of a ring feature from next, so next has to restart together with the
     trajectory extractor. */
  a->next = 1;
  return 0;
}

/* One side: weighted trajectory, DCT, normalised input row, network. */
static void side(wtk_ann *a, wtk_ann_net *net, wtk_matrix *traj, const float *win, int k, int left) {
  int n = a->cfg->win + 1, used = a->ring->used, f = a->cfg->ann_parm.vec_size, r = a->cfg->reduce_row;
  for (int i = 1; i <= n; ++i) {
    /* For win 7 and k = 7 the left side reads ring positions 0 to 7 and the right side 7 to 14.
       Positions outside the ring are clamped: with k = 0 all eight left rows repeat position 0. */
    int j = left ? k - n + i : k + i - 1;
    if (j < 0) j = 0;
    if (j >= used) j = used - 1;
    const float *x = ((wtk_feature *)wtk_robin_at(a->ring, j))->out;
    for (int c = 1; c <= f; ++c) traj[i][c] = win[i] * x[c];
  }
  wtk_matrix_multiply(a->dct_out, a->dct, traj);
  /* The input is grouped by feature value: with r = 6 the coefficients of value 1 fill places 0 to
     5 and those of value 2 places 6 to 11, an order the rows of w1 depend on. The stored mean is
     added, so centring needs negated means in the file. */
  for (int j = 1; j <= f; ++j)
    for (int i = 1; i <= r; ++i)
      net->input[(j - 1) * r + i - 1] = (a->dct_out[i][j] + net->norm->mean[i][j]) * net->norm->scale[i][j];
  net_run(net);
}

static int process(wtk_ann *a, int k) {
  wtk_ann_cfg *cfg = a->cfg;
  int oc = cfg->out_cols;
  side(a, &a->nets[0], a->lm, a->lwin, k, 1);
  side(a, &a->nets[1], a->rm, a->rwin, k, 0);
  wtk_ann_net *m = &a->nets[2];
  /* The left scores fill the first oc places and the right scores the next oc, which is why
     merge_rows must be 2 * out_cols. */
  for (int i = 0; i < oc; ++i) {
    m->input[i] = (a->nets[0].output[i] + m->norm->mean[1][i + 1]) * m->norm->scale[1][i + 1];
    m->input[oc + i] = (a->nets[1].output[i] + m->norm->mean[1][oc + i + 1]) * m->norm->scale[1][oc + i + 1];
  }
  net_run(m);
  wtk_matrix *pca = cfg->res->pca;
  for (int j = 0; j < a->k; ++j) a->pca_out[j] = 0;
  for (int i = 1; i <= oc; ++i)
    for (int j = 1; j <= a->k; ++j) a->pca_out[j - 1] += m->output[i - 1] * pca[i][j];
  /* Pairing goes by queue order alone and no indexes are compared, so each processed frame must
     use up exactly one conventional feature. The main loop of take makes sure one is waiting; in
     the flush at the end the queue can be empty, and the frame then fails. */
  wtk_queue_node *qn = wtk_queue_pop(&a->phn_q);
  if (!qn) {
    wtk_debug("no conventional feature for frame %d.\n", a->next);
    return -1;
  }
  wtk_feature *phn = wtk_data_of(qn, wtk_feature, q_n);
  /* The values start at out[1]. The copy must come before the release, after which the feature may
     be reused. */
  memcpy(a->joined, phn->out + 1, sizeof(float) * (size_t)a->d);
  wtk_feature_release(phn);
  memcpy(a->joined + a->d, a->pca_out, sizeof(float) * (size_t)a->k);
  const float *out = a->joined;
  if (cfg->res->hlda) {
    wtk_matrix *h = cfg->res->hlda;
    for (int j = 0; j < a->out_size; ++j) a->hlda_out[j] = 0;
    for (int i = 1; i <= a->d + a->k; ++i)
      for (int j = 1; j <= a->out_size; ++j) a->hlda_out[j - 1] += a->joined[i - 1] * h[i][j];
    out = a->hlda_out;
  }
  wtk_feature *rec = wtk_hoard_pop(&a->pool);
  if (!rec) return -1;
  rec->index = ++a->nframe;
  /* The record may be a recycled one, so its count starts over. Each holder that takes it adds one
     use, and a record nobody took goes straight back to the pool. */
  rec->used = 0;
  memcpy(rec->out + 1, out, sizeof(float) * (size_t)a->out_size);
  if (a->output) {
    ++rec->used;
    wtk_queue_push(a->output, &rec->q_n);
  }
  if (wtk_dyn_array_push2(a->kept, &rec) == 0) ++rec->used;
  if (rec->used == 0) wtk_hoard_push(&a->pool, rec);
  ++a->next;
  return 0;
}

static int take(wtk_ann *a, int end) {
  int win = a->cfg->win, ret = 0;
  wtk_queue_node *qn;
  while ((qn = a->traj_q.first) != NULL) {
    /* The output this feature completes takes a conventional feature: wait for it. */
    if (a->ring->used + 1 >= win + 1 && a->phn_q.length == 0) break;
    wtk_queue_pop(&a->traj_q);
    wtk_robin_push(a->ring, wtk_data_of(qn, wtk_feature, q_n));
    /* With win 7 the eighth feature gives the first output, at k = 0. k grows to 7 while the ring
       fills its 15 slots, then stays there as the oldest feature is dropped each time. The drop
       must follow process, which still reads that feature as the left edge. */
    if (a->ring->used >= win + 1) {
      ret = process(a, a->ring->used - 1 - win);
      if (a->ring->used == a->ring->nslot) wtk_feature_release(wtk_robin_pop(a->ring));
      if (ret != 0) return ret;
    }
  }
  if (!end) return 0;
  if (a->traj_q.length > 0) {
    wtk_debug("%d trajectory features without conventional ones.\n", a->traj_q.length);
    return -1;
  }
  /* With 20 frames and win 7 the loop above has done 13, so next is 14 and the ring holds frames 7
     to 20. k runs from 14 - 7 = 7 to 13, growing only through next because nothing is popped, and
     the right side repeats frame 20 where it runs out. */
  while (a->ring->used > 0) {
    int k = a->next - ((wtk_feature *)wtk_robin_at(a->ring, 0))->index;
    if (k >= a->ring->used) break;
    if ((ret = process(a, k)) != 0) return ret;
  }
  wtk_feature *f;
  while ((f = wtk_robin_pop(a->ring)) != NULL) wtk_feature_release(f);
  return 0;
}

int wtk_ann_feed(wtk_ann *a, int end, const char *data, int bytes) {
  /* Both extractors are fed before either result is tested, so they have been given the same audio
     even when one fails. */
  int r1 = wtk_parm_feed(a->traj, data, bytes, end), r2 = wtk_parm_feed(a->phn, data, bytes, end);
  if (r1 != 0) return r1;
  if (r2 != 0) return r2;
  return take(a, end);
}

int wtk_ann_feed_short(wtk_ann *a, const short *data, int n, int end) {
  int r1 = wtk_parm_feed_short(a->traj, data, n, end), r2 = wtk_parm_feed_short(a->phn, data, n, end);
  if (r1 != 0) return r1;
  if (r2 != 0) return r2;
  return take(a, end);
}

int wtk_ann_frames(wtk_ann *a) { return a->nframe; }

float wtk_ann_frame_period(wtk_ann *a) { return a->cfg->ann_parm.frame_rate; }

/* n counts from 0 but records from 1, so in an array that started empty n = 0 gives record 1. The
   vector belongs to the record, which the array's use keeps alive until wtk_ann_reset. */
wtk_vector *wtk_ann_feature(wtk_ann *a, int n) {
  return n >= 0 && n < a->kept->nslot ? ((wtk_feature **)a->kept->slot)[n]->out : NULL;
}
