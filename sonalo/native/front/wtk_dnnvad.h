/* DNN voice detector: the two outputs of the extractor's network stage vote per frame, a centred
   window of votes decides each frame and the speech/silence hangover smooths the decisions. */
#ifndef SONALO_NATIVE_FRONT_WTK_DNNVAD_H
#define SONALO_NATIVE_FRONT_WTK_DNNVAD_H

#include "wtk_annvad.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int cache;
  int win;
  int siltrap;
  int speechtrap;
  wtk_parm_cfg parm;
  unsigned finished : 1; /* the extractor cfg is updated */
} wtk_dnnvad_cfg;

int wtk_dnnvad_cfg_init(wtk_dnnvad_cfg *cfg);
int wtk_dnnvad_cfg_update_local(wtk_dnnvad_cfg *cfg, wtk_cfg_section *section);
int wtk_dnnvad_cfg_update(wtk_dnnvad_cfg *cfg, wtk_source_loader *loader);
int wtk_dnnvad_cfg_clean(wtk_dnnvad_cfg *cfg);

/* One frame's vote (1 = silence), held by the window and by the hangover. */
typedef struct {
  wtk_hoard_link hoard_n;
  wtk_queue_node q_n;
  wtk_vframe *frame; /* NULL once raised */
  short used;
  unsigned char vote;
  unsigned char decided;
} wtk_dnnvad_vote;

typedef struct {
  wtk_dnnvad_cfg *cfg;
  void *front;
  wtk_vad_raise_f raise;
  int nframe;
  wtk_parm *parm;
  wtk_queue parm_q;
  wtk_short_buffer *buf;
  wtk_hoard frame_pool;
  wtk_queue cut;
  wtk_hoard vote_pool;
  wtk_robin *ring;
  wtk_queue decided; /* decided votes not yet raised, oldest first */
  wtk_vad_hang hang;
} wtk_dnnvad;

wtk_dnnvad *wtk_dnnvad_new(wtk_dnnvad_cfg *cfg, void *front, wtk_vad_raise_f raise);
int wtk_dnnvad_delete(wtk_dnnvad *v);
/* 0, the extractor's error, or -1 when a feature record finds no cut frame to pair with. */
int wtk_dnnvad_feed(wtk_dnnvad *v, int end, const char *data, int bytes);
void wtk_dnnvad_push_frame(wtk_dnnvad *v, wtk_vframe *f);
int wtk_dnnvad_reset(wtk_dnnvad *v);
/* The steps of a feed: cut frames from the bytes; the vote of the next feature record for the
   oldest cut frame (-1 when none is left); the end of the input. */
int wtk_dnnvad_cut(wtk_dnnvad *v, const char *data, int bytes);
int wtk_dnnvad_add_vote(wtk_dnnvad *v, int index, int silence);
int wtk_dnnvad_end(wtk_dnnvad *v);

#ifdef __cplusplus
}
#endif

#endif
