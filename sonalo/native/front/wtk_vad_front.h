/* The voice-detector front: one detector chosen by the cfg, its decisions smoothed by a left
   margin, a minimum speech length and a right margin; and the speech expander over a front. */
#ifndef SONALO_NATIVE_FRONT_WTK_VAD_FRONT_H
#define SONALO_NATIVE_FRONT_WTK_VAD_FRONT_H

#include "wtk_vad.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { WTK_VAD_TYPE_ENERGY, WTK_VAD_TYPE_HMM, WTK_VAD_TYPE_ANN, WTK_VAD_TYPE_DNN, WTK_VAD_NTYPES };

typedef struct wtk_vad_front wtk_vad_front;

/* One detector kind: its cfg steps and runtime operations, one row per type. */
typedef struct {
  size_t cfg_size;
  const char *section;
  int (*cfg_init)(void *cfg);
  int (*cfg_update_local)(void *cfg, wtk_cfg_section *section);
  int (*cfg_update)(void *cfg, wtk_source_loader *loader);
  int (*cfg_clean)(void *cfg);
  void *(*create)(void *cfg, wtk_vad_front *front, wtk_vad_raise_f raise);
  int (*destroy)(void *det);
  void (*start)(void *det);
  int (*feed)(void *det, int end, const char *data, int bytes);
  void (*push_frame)(void *det, wtk_vframe *f);
  int (*reset)(void *det);
  int (*holds)(void *det); /* frames not yet raised or still out of the pool */
} wtk_vad_detector_row;

/* Rows by type number; NULL for a detector not built into this library. */
extern const wtk_vad_detector_row *const wtk_vad_detectors[WTK_VAD_NTYPES];

typedef struct {
  int left_margin;
  int right_margin;
  int min_speech;
  int use_ann;
  int use_mvad;
  int use_dnn;
  int type;
  void *det_cfg[WTK_VAD_NTYPES]; /* every built detector's cfg; only the selected one is finished */
  unsigned finished : 1;
} wtk_vad_front_cfg;

int wtk_vad_front_cfg_init(wtk_vad_front_cfg *cfg);
int wtk_vad_front_cfg_update_local(wtk_vad_front_cfg *cfg, wtk_cfg_section *section);
int wtk_vad_front_cfg_update(wtk_vad_front_cfg *cfg, wtk_source_loader *loader);
int wtk_vad_front_cfg_clean(wtk_vad_front_cfg *cfg);

struct wtk_vad_front {
  wtk_vad_front_cfg *cfg;
  const wtk_vad_detector_row *row;
  void *det;
  wtk_queue held;
  wtk_queue *output;
  wtk_dyn_array *log;
  int state;
  int right_count;
  int speech_count;
};

wtk_vad_front *wtk_vad_front_new(wtk_vad_front_cfg *cfg, wtk_queue *output, wtk_dyn_array *log);
int wtk_vad_front_delete(wtk_vad_front *f);
void wtk_vad_front_start(wtk_vad_front *f);
int wtk_vad_front_feed(wtk_vad_front *f, int end, const char *data, int bytes);
void wtk_vad_front_push_frame(wtk_vad_front *f, wtk_vframe *frame);
int wtk_vad_front_reset(wtk_vad_front *f);
/* The detectors' raise callback (data: the front). */
void wtk_vad_front_raise(void *data, wtk_vframe *frame);

/* ---- speech expander ---- */

typedef struct {
  wtk_vad_front_cfg vad;
  int left_expand_frame;
  int right_expand_frame;
  unsigned has_vad2 : 1; /* the required "vad2" sub-section was read */
} wtk_vad2_cfg;

int wtk_vad2_cfg_init(wtk_vad2_cfg *cfg);
int wtk_vad2_cfg_update_local(wtk_vad2_cfg *cfg, wtk_cfg_section *section);
int wtk_vad2_cfg_update(wtk_vad2_cfg *cfg, wtk_source_loader *loader);
int wtk_vad2_cfg_clean(wtk_vad2_cfg *cfg);

typedef struct {
  wtk_vad2_cfg *cfg;
  wtk_vad_front *front;
  wtk_queue front_q;
  wtk_queue held;
  int state;
  wtk_queue *output;
  int speech_end; /* speech was found by the end of the input */
} wtk_vad2;

wtk_vad2 *wtk_vad2_new(wtk_vad2_cfg *cfg, wtk_queue *output);
int wtk_vad2_delete(wtk_vad2 *v);
void wtk_vad2_start(wtk_vad2 *v);
int wtk_vad2_feed(wtk_vad2 *v, int end, const char *data, int bytes);
void wtk_vad2_push_frame(wtk_vad2 *v, wtk_vframe *frame);
int wtk_vad2_reset(wtk_vad2 *v);

#ifdef __cplusplus
}
#endif

#endif
