/*
 * Subtracts from feature vectors a weighted sum of offsets, taken from Gaussians found near the
 * frame and near its neighbours in time. load_tree reads the cluster tree into the configuration,
 * which has to happen before wtk_fmpe_new, and the stage then borrows that tree. wtk_fmpe_feed
 * selects leaves, turns likelihoods into posteriors and trades them with the frames waiting in the
 * ring. A frame is corrected and passed on by finish when the ring is full, or by wtk_fmpe_flush
 * at the end of a stream; wtk_fmpe_reset drops the waiting frames instead.
 */
#include "wtk_fmpe.h"

#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "wtk_parm.h"

/* Bounds of the header: the full tree is made before the nodes are read. */
#define FMPE_MAX_LEVELS 20
#define FMPE_MAX_CONTEXTS 64
#define FMPE_MAX_VSIZE 65536
#define FMPE_LOG_ZERO -1e10
#define FMPE_MIN_LOG_EXP -23.025850929940457

static const wtk_cfg_key kFmpeKeys[] = {
    WTK_CFG_KEY(wtk_fmpe_cfg, gausscluster_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_fmpe_cfg, gausscluster_bin, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_fmpe_cfg, gausscluster_topn, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_fmpe_cfg, prob_thresh, WTK_KEY_FLOAT, "0"),
    WTK_CFG_KEY(wtk_fmpe_cfg, varoffset_use, WTK_KEY_SWITCH, "0"),
};

WTK_CFG_KEYS_FUNCS(wtk_fmpe_cfg, kFmpeKeys)

/* ---- cluster tree file ---- */

typedef struct {
  wtk_gausscluster *gc;
  wtk_source *s;
  int bin;
} tree_reader;

static int read_tag(wtk_source *s, const char *name) {
  char buf[21];
  int c, n = 0;
  wtk_source_skip_sp(s, NULL);
  if (wtk_source_get(s) != '<') return -1;
  while ((c = wtk_source_get(s)) >= 0 && c != '>') {
    if (n == 20) return -1;
    buf[n++] = (char)c;
  }
  if (c != '>') return -1;
  buf[n] = 0;
  return strcasecmp(buf, name) == 0 ? 0 : -1;
}

static int read_ints(tree_reader *r, const char *tag, int *v, int n) {
  if (read_tag(r->s, tag) != 0) return -1;
  return wtk_source_read_int(r->s, v, n, r->bin);
}

/* "TAG" n and n values, n the vector size. */
static float *read_vector(tree_reader *r, const char *tag) {
  int n;
  if (read_ints(r, tag, &n, 1) != 0 || n != r->gc->vsize) return NULL;
  float *v = wtk_heap_malloc(r->gc->heap, sizeof(float) * (size_t)n);
  if (!v || wtk_source_read_float(r->s, v, n, r->bin) != 0) return NULL;
  return v;
}

static float **read_offsets(tree_reader *r, const char *tag) {
  wtk_gausscluster *gc = r->gc;
  int number;
  if (read_ints(r, tag, &number, 1) != 0) return NULL;
  float **v = wtk_heap_malloc(gc->heap, sizeof(float *) * (size_t)gc->noffset);
  if (!v) return NULL;
  for (int k = 0; k < gc->noffset; ++k) {
    v[k] = wtk_heap_malloc(gc->heap, sizeof(float) * (size_t)gc->vsize);
    if (!v[k] || wtk_source_read_float(r->s, v[k], gc->vsize, r->bin) != 0) return NULL;
  }
  return v;
}

static int read_gauss(tree_reader *r, wtk_gausscluster_node *leaf) {
  wtk_gausscluster *gc = r->gc;
  int number;
  wtk_gausscluster_gauss *g = wtk_heap_zalloc(gc->heap, sizeof(*g));
  if (!g || read_ints(r, "GAUSSIAN", &number, 1) != 0) return -1;
  g->gconst = -1e10f;
  if (!(g->mean = read_vector(r, "MEAN")) || !(g->var = read_vector(r, "VARIANCE"))) return -1;
  if (read_tag(r->s, "GCONST") != 0 || wtk_source_read_float(r->s, &g->gconst, 1, r->bin) != 0) return -1;
  if (!(g->offset = read_offsets(r, "OFFSET")) || !(g->varoffset = read_offsets(r, "VAROFFSET"))) return -1;
  g->next = leaf->gauss;
  leaf->gauss = g;
  ++leaf->ngauss;
  return 0;
}

/* Reads the tree in preorder into the nodes made by make_tree. The file cannot add depth: a node
   above level L must state 0 Gaussians and a leaf at least one, so the NULL children of a leaf are
   not followed. */
static int read_node(tree_reader *r, wtk_gausscluster_node *node) {
  wtk_gausscluster *gc = r->gc;
  int number, ngauss;
  if (read_ints(r, "CLUSTER", &number, 1) != 0) return -1;
  if (!(node->mean = read_vector(r, "MEAN")) || !(node->var = read_vector(r, "VARIANCE"))) return -1;
  if (read_ints(r, "NUMGAUSS", &ngauss, 1) != 0 || ngauss < 0) return -1;
  /* Inner nodes have no Gaussians, leaves (level L) some. */
  if ((ngauss == 0) != (node->level < gc->nlevel)) return -1;
  if (ngauss == 0) return read_node(r, node->left) == 0 && read_node(r, node->right) == 0 ? 0 : -1;
  node->noffset = gc->noffset;
  for (int i = 0; i < ngauss; ++i)
    if (read_gauss(r, node) != 0) return -1;
  return 0;
}

/* Makes the full tree from this level down; leaf counts on through the recursion, left before
   right, so gc->leaves fills from left to right. */
static wtk_gausscluster_node *make_tree(wtk_gausscluster *gc, int level, int *leaf) {
  wtk_gausscluster_node *n = wtk_heap_zalloc(gc->heap, sizeof(*n));
  if (!n) return NULL;
  n->level = level;
  if (level == gc->nlevel) {
    gc->leaves[(*leaf)++] = n;
    return n;
  }
  if (!(n->left = make_tree(gc, level + 1, leaf)) || !(n->right = make_tree(gc, level + 1, leaf))) return NULL;
  return n;
}

static void gausscluster_delete(wtk_gausscluster *gc) {
  if (!gc) return;
  wtk_heap_delete(gc->heap);
  wtk_free(gc);
}

/* Builds the new tree apart from cfg and puts it in place after a complete read, so a failed load
   leaves the earlier tree in use. */
static int load_tree(void *target, wtk_source *s) {
  wtk_fmpe_cfg *cfg = target;
  wtk_gausscluster *gc = wtk_calloc(1, sizeof(*gc));
  if (!gc || !(gc->heap = wtk_heap_new(4096))) {
    wtk_free(gc);
    return -1;
  }
  gc->cfg = cfg;
  gc->topn = cfg->gausscluster_topn;
  gc->thresh = cfg->prob_thresh;
  /* Binary numbers are little-endian, as in the network files. */
  unsigned swap = s->swap, one = 1;
  s->swap = *(unsigned char *)&one != 1;
  tree_reader r = {gc, s, cfg->gausscluster_bin};
  int hdr[4], ret = -1;
  if (read_ints(&r, "NUMCLUSTERS", hdr, 1) != 0 || read_ints(&r, "NUMLEVELS", hdr + 1, 1) != 0 ||
      read_ints(&r, "NUMCONTEXTS", hdr + 2, 1) != 0 || read_ints(&r, "VECSIZE", hdr + 3, 1) != 0)
    goto end;
  if (hdr[1] < 0 || hdr[1] > FMPE_MAX_LEVELS || hdr[2] < 0 || hdr[2] > FMPE_MAX_CONTEXTS || hdr[3] < 1 ||
      hdr[3] > FMPE_MAX_VSIZE) {
    wtk_debug("cluster tree of %d levels, %d contexts, vectors of %d refused.\n", hdr[1], hdr[2], hdr[3]);
    goto end;
  }
  gc->nlevel = hdr[1];
  gc->ncontext = hdr[2];
  gc->noffset = 2 * gc->ncontext + 1;
  gc->vsize = hdr[3];
  int nleaf = 0;
  if (!(gc->leaves = wtk_heap_zalloc(gc->heap, sizeof(*gc->leaves) << gc->nlevel)) ||
      !(gc->root = make_tree(gc, 0, &nleaf)) || read_node(&r, gc->root) != 0)
    goto end;
  for (int i = 0; i < nleaf; ++i)
    for (wtk_gausscluster_gauss *g = gc->leaves[i]->gauss; g; g = g->next) g->index = ++gc->ngauss;
  ret = 0;
end:
  s->swap = swap;
  if (ret != 0) {
    wtk_debug("cluster tree not understood.\n");
    gausscluster_delete(gc);
    return -1;
  }
  /* This frees the tree that stages made earlier from cfg still point to, so they must be gone
     before a reload. */
  gausscluster_delete(cfg->cluster);
  cfg->cluster = gc;
  return 0;
}

int wtk_fmpe_cfg_update(wtk_fmpe_cfg *cfg, wtk_source_loader *loader) {
  if (!cfg->gausscluster_fn) {
    wtk_debug("the fmpe stage needs gausscluster_fn.\n");
    return -1;
  }
  return wtk_source_loader_load(loader, cfg, load_tree, cfg->gausscluster_fn) == 0 ? 0 : -1;
}

int wtk_fmpe_cfg_clean(wtk_fmpe_cfg *cfg) {
  gausscluster_delete(cfg->cluster);
  cfg->cluster = NULL;
  return 0;
}

int wtk_fmpe_cfg_vsize(const wtk_fmpe_cfg *cfg) { return cfg->cluster ? cfg->cluster->vsize : 0; }

/* ---- stage ---- */

static int ring_size(int c) { return c * (c + 3) / 2 + 1; }

/* cfg and its tree are borrowed and must outlive the stage. NULL comes back when no tree is loaded
   or memory runs out. */
wtk_fmpe *wtk_fmpe_new(wtk_fmpe_cfg *cfg, wtk_parm *parm) {
  wtk_gausscluster *gc = cfg->cluster;
  if (!gc) return NULL;
  wtk_fmpe *f = wtk_calloc(1, sizeof(*f));
  if (!f) return NULL;
  f->cfg = cfg;
  f->gc = gc;
  f->parm = parm;
  /* One slot for the frame itself and one for each distance: with C = 2, distances 1 and 2 have
     offset 1, and 3, 4 and 5 have offset 2, so n is 6. */
  int n = ring_size(gc->ncontext);
  f->heap = wtk_heap_new(4096);
  f->ring = wtk_robin_new(n);
  f->dist_context = wtk_calloc((size_t)n, sizeof(int));
  f->selected = wtk_calloc((size_t)(gc->topn > 0 ? gc->topn : 1), sizeof(*f->selected));
  f->acc = wtk_calloc((size_t)gc->vsize, sizeof(double));
  if (!f->heap || !f->ring || !f->dist_context || !f->selected || !f->acc) {
    wtk_fmpe_delete(f);
    return NULL;
  }
  /* Offset k covers k + 1 distances: 1, 2 for k = 1; 3 .. 5 for k = 2; ... */
  for (int k = 1, d = 1; k <= gc->ncontext; ++k)
    for (int j = 0; j <= k; ++j) f->dist_context[d++] = k;
  return f;
}

void wtk_fmpe_delete(wtk_fmpe *f) {
  if (!f) return;
  /* wtk_fmpe_new also comes here with a half-built stage. Reset goes first because the frame
     records it walks lie in the heap. */
  if (f->ring) wtk_fmpe_reset(f);
  wtk_heap_delete(f->heap);
  wtk_robin_delete(f->ring);
  wtk_free(f->dist_context);
  wtk_free(f->selected);
  wtk_free(f->acc);
  wtk_free(f);
}

/* Entries and frame records come from free lists refilled from the heap in blocks of 100, so a
   stream takes memory only until its largest frame. */
static void *block_chain(wtk_heap *heap, size_t size, size_t next) {
  char *b = wtk_heap_malloc(heap, size * 100);
  if (!b) return NULL;
  /* next is the byte offset of the link field, so one function threads both record types. The last
     link is NULL, which makes the taker fetch another block. */
  for (int i = 0; i < 100; ++i) *(void **)(b + (size_t)i * size + next) = i + 1 < 100 ? b + (size_t)(i + 1) * size : NULL;
  return b;
}

static wtk_fmpe_feapos *pos_new(wtk_fmpe *f) {
  if (!f->free_pos && !(f->free_pos = block_chain(f->heap, sizeof(wtk_fmpe_feapos), offsetof(wtk_fmpe_feapos, next))))
    return NULL;
  wtk_fmpe_feapos *p = f->free_pos;
  f->free_pos = p->next;
  return p;
}

static void pos_list_free(wtk_fmpe *f, wtk_fmpe_feapos *list) {
  while (list) {
    wtk_fmpe_feapos *n = list->next;
    list->next = f->free_pos;
    f->free_pos = list;
    list = n;
  }
}

static void pos_add(wtk_fmpe *f, wtk_fmpe_feapos **list, wtk_gausscluster_gauss *g, double post, int context) {
  wtk_fmpe_feapos *p = pos_new(f);
  if (!p) return; /* out of memory: the offset is left out */
  p->gauss = g;
  p->post = post;
  p->context = context;
  p->next = *list;
  *list = p;
}

static wtk_fmpe_frame *frame_new(wtk_fmpe *f) {
  if (!f->free_frame && !(f->free_frame = block_chain(f->heap, sizeof(wtk_fmpe_frame), offsetof(wtk_fmpe_frame, next))))
    return NULL;
  wtk_fmpe_frame *r = f->free_frame;
  f->free_frame = r->next;
  memset(r, 0, sizeof(*r));
  return r;
}

static void frame_free(wtk_fmpe *f, wtk_fmpe_frame *r) {
  pos_list_free(f, r->own);
  pos_list_free(f, r->neighbour);
  r->own = r->neighbour = NULL;
  r->next = f->free_frame;
  f->free_frame = r;
}

void wtk_fmpe_reset(wtk_fmpe *f) {
  wtk_fmpe_frame *r;
  while ((r = wtk_robin_pop(f->ring)) != NULL) {
    wtk_feature *rec = r->f;
    frame_free(f, r);
    wtk_feature_release(rec);
  }
  f->nselected = 0;
}

/* log(exp(a) + exp(b)) without leaving the log domain. The larger term is taken out first, so
   exp(d) is at most 1; for d under about -23 the smaller term adds less than one part in 10^10 and
   is ignored. */
static double log_add(double a, double b) {
  if (a < b) {
    double t = a;
    a = b;
    b = t;
  }
  double d = b - a;
  return d < FMPE_MIN_LOG_EXP ? a : a + log(1.0 + exp(d));
}

static double dist2(const float *x, const float *m, int v) {
  double s = 0;
  for (int i = 0; i < v; ++i) {
    double d = (double)x[i] - m[i];
    s += d * d;
  }
  return s;
}

/* Walks depth first, nearer child first, until topn leaves are taken. The order is greedy: with
   topn 2 and L at least 1, the second leaf is the sibling of the first, even when a leaf elsewhere
   is nearer. On equal distances the right child goes first. With topn 0 no leaf is taken, and
   frames leave with their values unchanged. */
static void select_leaves(wtk_fmpe *f, wtk_gausscluster_node *n) {
  wtk_gausscluster *gc = f->gc;
  if (f->nselected >= gc->topn) return;
  const float *x = f->x + 1;
  if (n->level == gc->nlevel) {
    f->selected[f->nselected++] = n;
    for (wtk_gausscluster_gauss *g = n->gauss; g; g = g->next) {
      double s = 0;
      for (int i = 0; i < gc->vsize; ++i) {
        double d = (double)x[i] - g->mean[i];
        s += d * d / g->var[i];
      }
      /* With gconst 1 and a single value 2 away from its mean at variance 4, this gives -0.5 * (1
         + 1) = -1. ll lives in the tree and is overwritten when a later frame picks this leaf, so
         posteriors are copied out before the next selection. */
      g->ll = -0.5 * (g->gconst + s);
      f->logsum = log_add(f->logsum, g->ll);
    }
    return;
  }
  int left_first = dist2(x, n->right->mean, gc->vsize) > dist2(x, n->left->mean, gc->vsize);
  select_leaves(f, left_first ? n->left : n->right);
  select_leaves(f, left_first ? n->right : n->left);
}

/* Applies the collected offsets to r and hands its record on. r->x changes here and not earlier,
   after its leaves were selected from the untouched values. */
static void finish(wtk_fmpe *f, wtk_fmpe_frame *r) {
  int v = f->gc->vsize, c = r->context;
  memset(f->acc, 0, sizeof(double) * (size_t)v);
  for (wtk_fmpe_feapos *p = r->own; p; p = p->next) {
    const float *o = p->gauss->offset[p->context];
    for (int i = 0; i < v; ++i) f->acc[i] += p->post * o[i];
  }
  for (wtk_fmpe_feapos *p = r->neighbour; p; p = p->next) {
    const float *o = p->gauss->offset[p->context];
    /* An entry k offsets from the centre counts 1 / (k + 1): posterior 0.6 at context C - 2 weighs
       0.6 / 3 = 0.2. */
    double w = p->post / (abs(p->context - c) + 1);
    for (int i = 0; i < v; ++i) f->acc[i] += w * o[i];
  }
  for (int i = 0; i < v; ++i) r->x[i + 1] = (float)(r->x[i + 1] - f->acc[i]);
  wtk_feature *rec = r->f;
  frame_free(f, r);
  /* Gives back the use taken in wtk_fmpe_feed by hand, as the record still travels on;
     wtk_fmpe_reset calls wtk_feature_release instead. */
  --rec->used;
  wtk_parm_pass_fmpe(f->parm, rec);
}

void wtk_fmpe_feed(wtk_fmpe *f, wtk_feature *rec) {
  wtk_gausscluster *gc = f->gc;
  /* When fmpe and xf are one vector, its present values are the input. The selection reads vsize
     values from fmpe, so it must hold at least that many. */
  if (rec->fmpe != rec->xf) memcpy(rec->fmpe + 1, rec->rv + 1, sizeof(float) * (size_t)wtk_vector_size(rec->rv));
  wtk_fmpe_frame *r = frame_new(f);
  if (!r) { /* out of memory: the record goes on untransformed */
    wtk_parm_pass_fmpe(f->parm, rec);
    return;
  }
  ++rec->used;
  r->f = rec;
  r->context = gc->ncontext;
  r->x = rec->fmpe;
  f->x = r->x;
  f->logsum = FMPE_LOG_ZERO;
  f->nselected = 0;
  select_leaves(f, gc->root);
  for (int i = 0; i < f->nselected; ++i)
    for (wtk_gausscluster_gauss *g = f->selected[i]->gauss; g; g = g->next) {
      /* logsum covers all Gaussians of the selected leaves, so their posteriors add up to about 1
         before the threshold drops small ones. */
      double post = exp(g->ll - f->logsum);
      if (post >= gc->thresh) pos_add(f, &r->own, g, post, r->context);
    }
  /* Posteriors are exchanged both ways. With C = 2 and d = 4, k is 2: the waiting frame gets r's
     Gaussians at context 0, and r gets the waiting frame's at context 4. k never exceeds C, so
     contexts stay within the 2C + 1 offsets. */
  for (int d = 1; d <= f->ring->used; ++d) {
    wtk_fmpe_frame *o = wtk_robin_at(f->ring, f->ring->used - d);
    int k = f->dist_context[d];
    for (wtk_fmpe_feapos *p = r->own; p; p = p->next) pos_add(f, &o->neighbour, p->gauss, p->post, r->context - k);
    for (wtk_fmpe_feapos *p = o->own; p; p = p->next) pos_add(f, &r->neighbour, p->gauss, p->post, o->context + k);
  }
  wtk_robin_push(f->ring, r);
  /* A full ring gives up a frame at once, so a feed starts with at most C(C + 3)/2 waiting frames,
     the range of dist_context. With C = 2 the first record leaves when the sixth is fed. */
  if (f->ring->used == f->ring->nslot) finish(f, wtk_robin_pop(f->ring));
}

void wtk_fmpe_flush(wtk_fmpe *f) {
  wtk_fmpe_frame *r;
  while ((r = wtk_robin_pop(f->ring)) != NULL) finish(f, r);
}

void wtk_fmpe_feapos_print_list(wtk_fmpe_feapos *list) {
  printf("============== fp=%p ====================\n", (void *)list);
  for (wtk_fmpe_feapos *p = list; p; p = p->next) printf("v[%d]=%f\n", p->context, p->post);
  printf("==================================\n");
  fflush(stdout);
}
