/* Energy voice detector: overlapping frames, a ring of undecided frames, thresholds from the
   oldest frames' energy and a five-state machine; every frame is raised once, in order. */
#ifndef SONALO_NATIVE_FRONT_WTK_VAD_H
#define SONALO_NATIVE_FRONT_WTK_VAD_H

#include "wtk_cfg.h"
#include "wtk_source.h"
#include "wtk_vframe.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  float window_size;
  float window_step;
  float src_sample_rate;
  int cache_size;
  int nalpha, nbeta, nalpha_end, nbeta_end;
  int n_low_continue_frames;
  int n_low_seek_frames;
  int n_high_continue_frames;
  int n_high_seek_frames;
  int n_speech_low_high_frames;
  int n_speech_low_seek_frames;
  int mean_sil_frames;
  int debug;
  /* derived */
  int frame_size;
  int frame_step;
  float frame_dur; /* seconds */
} wtk_vad_cfg;

int wtk_vad_cfg_init(wtk_vad_cfg *cfg);
int wtk_vad_cfg_update_local(wtk_vad_cfg *cfg, wtk_cfg_section *section);
int wtk_vad_cfg_update(wtk_vad_cfg *cfg);
int wtk_vad_cfg_clean(wtk_vad_cfg *cfg);
/* Ring slots: the three counts the state machine keeps by default, grown to what the cfg's
   seek counts can hold. */
int wtk_vad_cfg_ring_slots(const wtk_vad_cfg *cfg);

enum { WTK_VAD_SIL, WTK_VAD_LOW, WTK_VAD_HIGH, WTK_VAD_SPEECH_HIGH, WTK_VAD_SPEECH_LOW };

typedef void (*wtk_vad_raise_f)(void *data, wtk_vframe *f);

typedef struct {
  wtk_hoard pool;
  int state;
  wtk_vad_cfg *cfg;
  wtk_robin *ring;
  wtk_short_buffer *buf;
  wtk_queue *output;
  double esil, low, high, low_end, high_end;
  int low_cont, low_frames;
  int high_cont, high_frames;
  int sl_frames, sl_high;
  int nframe;
  int low_start, high_start, sl_start;
  unsigned sil_gen; /* silence estimates so far: a re-feed stops when a nested one ran */
  wtk_vad_raise_f raise;
  void *raise_data;
} wtk_vad;

wtk_vad *wtk_vad_new(wtk_vad_cfg *cfg, wtk_queue *output);
int wtk_vad_delete(wtk_vad *v);
void wtk_vad_set_raise(wtk_vad *v, void *data, wtk_vad_raise_f raise);
void wtk_vad_start(wtk_vad *v);
int wtk_vad_feed(wtk_vad *v, int end, const char *data, int bytes);
void wtk_vad_push_frame(wtk_vad *v, wtk_vframe *f);
int wtk_vad_reset(wtk_vad *v);
/* A record from the pool, numbered as the next frame (used by detectors built on this one). */
wtk_vframe *wtk_vad_pop_frame(wtk_vad *v);

#ifdef __cplusplus
}
#endif

#endif
