/* HMM voice detector: re-decides the frames of another detector from feature vectors by the
   non-speech and speech models' first states, a centred majority window and a four-state
   hangover. */
#ifndef SONALO_NATIVE_FRONT_WTK_MVAD_H
#define SONALO_NATIVE_FRONT_WTK_MVAD_H

#include "wtk_hmmset.h"
#include "wtk_parm.h"
#include "wtk_vad.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fixed hangover counts. */
enum {
  WTK_MVAD_ENTER_ONSET = 9,
  WTK_MVAD_ENTER_OFFSET = 14,
  WTK_MVAD_ONSET_SIZE = 10,
  WTK_MVAD_ONSET_CONFIRM = 10,
  WTK_MVAD_OFFSET_SIZE = 15,
  WTK_MVAD_OFFSET_CONFIRM = 15,
};

typedef struct {
  int win;
  char *nospeech;
  char *speech;
  char *hmmlist_fn;
  char *hmm_fn;
  wtk_label *label;
  wtk_hmmset *set;
  wtk_state *nospeech_state, *speech_state;
} wtk_mvad_cfg;

int wtk_mvad_cfg_init(wtk_mvad_cfg *cfg);
int wtk_mvad_cfg_update_local(wtk_mvad_cfg *cfg, wtk_cfg_section *section);
int wtk_mvad_cfg_update(wtk_mvad_cfg *cfg, wtk_source_loader *loader);
int wtk_mvad_cfg_clean(wtk_mvad_cfg *cfg);

typedef struct {
  wtk_vframe *frame;
  short used;
  unsigned char vote; /* 1: the non-speech model scored at least as high */
  unsigned char decided;
} wtk_mvad_vote;

typedef struct {
  wtk_mvad_vote *r[WTK_MVAD_OFFSET_SIZE];
  int n;
} wtk_mvad_hold;

typedef struct {
  wtk_mvad_cfg *cfg;
  wtk_queue *features;
  wtk_queue *frames;
  wtk_robin *ring;
  wtk_bit_heap *pool;
  void *front;
  wtk_vad_raise_f raise;
  int state;
  wtk_mvad_hold onset, offset;
  int onset_sil, onset_speech, offset_sil, offset_speech;
} wtk_mvad;

wtk_mvad *wtk_mvad_new(wtk_mvad_cfg *cfg, void *front, wtk_vad_raise_f raise);
int wtk_mvad_delete(wtk_mvad *m);
void wtk_mvad_set_input(wtk_mvad *m, wtk_queue *features, wtk_queue *frames);
int wtk_mvad_feed(wtk_mvad *m, int end);
int wtk_mvad_reset(wtk_mvad *m);
/* Whether frames are held in the window or the hangover. */
int wtk_mvad_holds(wtk_mvad *m);

#ifdef __cplusplus
}
#endif

#endif
