/* The extractor's flat-network stage: a window of 2 win + 1 records around each record, every
   (skip_frame + 1)-th record computed in batches, the others sharing the last computed output. */
#ifndef SONALO_NATIVE_FRONT_WTK_DNN_H
#define SONALO_NATIVE_FRONT_WTK_DNN_H

#include "wtk_container.h"
#include "wtk_flat.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct wtk_parm wtk_parm;
typedef struct wtk_feature wtk_feature;

typedef struct {
  int win;
  int skip_frame;
  int min_flush_frame;
  int use_blas, use_mkl, use_gpu;
  int use_linear_output;
  int attach_htk_log;
  int use_lazy_out;
  int is_get_fil;
  wtk_string fil_pos_text;
  int fil_pos[4];
  int nfil_pos;
  wtk_flat_cfg flat;
  int out_size; /* after the update: the network's output size */
  int period;   /* skip_frame + 1 */
} wtk_dnn_cfg;

int wtk_dnn_cfg_init(wtk_dnn_cfg *cfg);
int wtk_dnn_cfg_update_local(wtk_dnn_cfg *cfg, wtk_cfg_section *section);
int wtk_dnn_cfg_update(wtk_dnn_cfg *cfg, wtk_source_loader *loader);
int wtk_dnn_cfg_clean(wtk_dnn_cfg *cfg);

typedef struct {
  wtk_dnn_cfg *cfg;
  wtk_parm *parm;
  wtk_robin *ring;       /* window ring of 2 win + 1 records */
  int ring_pending;      /* newest records of the ring without a window */
  wtk_feature **window;  /* 2 win + 1 */
  wtk_flat *flat;
  wtk_feature **pending; /* cache x period records waiting for their batch */
  int *row;              /* each pending record's batch row, -1 when skipped */
  int npending, cap;
  int nrow;
  wtk_feature *last;     /* the last computed record, held with a use */
} wtk_dnn;

wtk_dnn *wtk_dnn_new(wtk_dnn_cfg *cfg, wtk_parm *parm);
void wtk_dnn_delete(wtk_dnn *d);
void wtk_dnn_reset(wtk_dnn *d);
void wtk_dnn_feed(wtk_dnn *d, wtk_feature *f);
void wtk_dnn_flush(wtk_dnn *d);

#ifdef __cplusplus
}
#endif

#endif
