/* fMPE: a Gaussian cluster tree picks the Gaussians nearest each frame, and the frame loses the
   posterior-weighted offsets of its own Gaussians and of those of its neighbouring frames. */
#ifndef SONALO_NATIVE_FRONT_WTK_FMPE_H
#define SONALO_NATIVE_FRONT_WTK_FMPE_H

#include "wtk_alloc.h"
#include "wtk_cfg.h"
#include "wtk_container.h"
#include "wtk_source.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct wtk_parm wtk_parm;
typedef struct wtk_feature wtk_feature;
typedef struct wtk_fmpe_cfg wtk_fmpe_cfg;

typedef struct wtk_gausscluster_gauss wtk_gausscluster_gauss;
struct wtk_gausscluster_gauss {
  float *mean, *var; /* V each */
  float gconst;
  float **offset;    /* 2C + 1 vectors of V */
  float **varoffset; /* 2C + 1 vectors of V, kept only */
  double ll;         /* of the current frame */
  wtk_gausscluster_gauss *next;
  int index;         /* 1 .. total */
};

typedef struct wtk_gausscluster_node wtk_gausscluster_node;
struct wtk_gausscluster_node {
  int level;
  float *mean, *var;
  wtk_gausscluster_node *left, *right;
  int noffset, ngauss; /* leaves */
  wtk_gausscluster_gauss *gauss;
};

typedef struct {
  wtk_fmpe_cfg *cfg;
  wtk_heap *heap;
  int ngauss;
  int nlevel, ncontext, noffset, vsize;
  int topn;
  float thresh;
  wtk_gausscluster_node *root;
  wtk_gausscluster_node **leaves; /* 2^L, left to right */
} wtk_gausscluster;

struct wtk_fmpe_cfg {
  char *gausscluster_fn;
  int gausscluster_bin;
  int gausscluster_topn;
  float prob_thresh;
  int varoffset_use;
  wtk_gausscluster *cluster;
};

int wtk_fmpe_cfg_init(wtk_fmpe_cfg *cfg);
int wtk_fmpe_cfg_update_local(wtk_fmpe_cfg *cfg, wtk_cfg_section *section);
int wtk_fmpe_cfg_update(wtk_fmpe_cfg *cfg, wtk_source_loader *loader);
int wtk_fmpe_cfg_clean(wtk_fmpe_cfg *cfg);
/* The tree's vector size, 0 before the load. */
int wtk_fmpe_cfg_vsize(const wtk_fmpe_cfg *cfg);

typedef struct wtk_fmpe_feapos wtk_fmpe_feapos;
struct wtk_fmpe_feapos {
  wtk_gausscluster_gauss *gauss;
  wtk_fmpe_feapos *next;
  double post;
  int context;
};

typedef struct wtk_fmpe_frame wtk_fmpe_frame;
struct wtk_fmpe_frame {
  wtk_fmpe_feapos *own;       /* this frame's posteriors, context C */
  wtk_fmpe_feapos *neighbour; /* other frames' posteriors with their context */
  wtk_feature *f;             /* held with a use */
  float *x;                   /* the fMPE vector, 1-based */
  int context;
  wtk_fmpe_frame *next;       /* free list */
};

typedef struct {
  wtk_fmpe_cfg *cfg;
  wtk_gausscluster *gc;
  wtk_parm *parm;
  wtk_heap *heap;             /* entries and frame records, blocks of 100 */
  wtk_fmpe_feapos *free_pos;
  wtk_fmpe_frame *free_frame;
  wtk_robin *ring;            /* C(C + 3)/2 + 1 frames */
  int *dist_context;          /* offset k of each distance 1 .. C(C + 3)/2 */
  wtk_gausscluster_node **selected; /* top-n leaves */
  int nselected;
  float *x;                   /* the frame being selected for, 1-based */
  double logsum;
  double *acc;                /* V sums of the frame being finished */
} wtk_fmpe;

wtk_fmpe *wtk_fmpe_new(wtk_fmpe_cfg *cfg, wtk_parm *parm);
void wtk_fmpe_delete(wtk_fmpe *f);
void wtk_fmpe_reset(wtk_fmpe *f);
void wtk_fmpe_feed(wtk_fmpe *f, wtk_feature *rec);
void wtk_fmpe_flush(wtk_fmpe *f);
void wtk_fmpe_feapos_print_list(wtk_fmpe_feapos *list);

#ifdef __cplusplus
}
#endif

#endif
