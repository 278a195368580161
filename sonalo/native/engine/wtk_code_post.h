/* The recording's quality: volume and signal-to-noise ratio from the voice detector's frames,
   clip rate and clip shape from every sample, and the quality code. */
#ifndef SONALO_NATIVE_ENGINE_WTK_CODE_POST_H
#define SONALO_NATIVE_ENGINE_WTK_CODE_POST_H

#include "wtk_cfg.h"
#include "wtk_container.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The numbers are fixed by hand with gaps (10000, then 10004), so a new entry needs its own
   explicit value. */
enum {
  WTK_TIP_NO_AUDIO = 10000,
  WTK_TIP_LOW_VOLUME = 10004,
  WTK_TIP_CLIPPED = 10005,
  WTK_TIP_LOW_SNR = 10006,
  WTK_TIP_CLIP_SHAPE = 10008,
};

typedef struct {
  float snr_thresh;
  float max_snr;
  float max_volume;
} wtk_snr_cfg;

typedef struct {
  int data_nslot;
  float volume_thresh;
  float clip_thresh;
  float clip_volume_thresh;
  float w1, w2, w3, w4;
  /* The block is embedded by value, so a wtk_snr whose cfg points at it must not outlive the
     surrounding wtk_code_post_cfg. */
  wtk_snr_cfg snr;
} wtk_code_post_cfg;

int wtk_code_post_cfg_init(wtk_code_post_cfg *cfg);
int wtk_code_post_cfg_update_local(wtk_code_post_cfg *cfg, wtk_cfg_section *section);

typedef struct {
  wtk_snr_cfg *cfg;
  wtk_dyn_array *frames; /* wtk_vframe pointers, borrowed, may be NULL */
  int next;
  float snr;
  float volume;
  double sil_sum, speech_sum;
  int sil_count, speech_count;
} wtk_snr;

wtk_snr *wtk_snr_new(wtk_snr_cfg *cfg, wtk_dyn_array *frames);
int wtk_snr_delete(wtk_snr *s);
void wtk_snr_reset(wtk_snr *s);
void wtk_snr_feed(wtk_snr *s, int end);

/* wtk_engsnt_code_add_info reads snr->volume, snr->snr and clip_rate straight from here, so a post
   handed to it needs a non-NULL snr. */
typedef struct {
  wtk_code_post_cfg *cfg;
  wtk_array_list *store;
  wtk_snr *snr;
  int count;
  double peak;
  float shape_ratio;
  float clip_rate;
  /* One unsigned bit keeps the lowest bit of what is assigned: 1 stays 1 but 2 becomes 0, so store
     a comparison's result here. */
  unsigned clip_shape : 1;
} wtk_code_post;

wtk_code_post *wtk_code_post_new(wtk_code_post_cfg *cfg, wtk_dyn_array *frames);
int wtk_code_post_delete(wtk_code_post *p);
int wtk_code_post_start(wtk_code_post *p);
void wtk_code_post_reset(wtk_code_post *p);
int wtk_code_post_feed(wtk_code_post *p, int end, const short *data, int n);
/* The return value goes unchanged into the result's "tipId". */
int wtk_code_post_get_tip(wtk_code_post *p);

#ifdef __cplusplus
}
#endif

#endif
