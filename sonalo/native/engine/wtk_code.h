/* The engine's feature front end: audio bytes to feature records from one feature source (the
   extractor or the network features), with the pitch tracker, the quality check and added noise. */
#ifndef SONALO_NATIVE_ENGINE_WTK_CODE_H
#define SONALO_NATIVE_ENGINE_WTK_CODE_H

#include "wtk_ann.h"
#include "wtk_code_post.h"
#include "wtk_f0.h"
#include "wtk_parm.h"
#include "wtk_source.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  char *add_noise_fn;
  float ratio;
  short *noise;
  int nnoise;
  unsigned char share; /* WTK_SHARE_*: in state 2 the noise is a shared one's */
} wtk_add_noise_cfg;

typedef struct {
  wtk_add_noise_cfg *cfg;
  int pos;
  short *out;
  int out_size; /* samples */
} wtk_add_noise;

/* Read function for wtk_source_loader_load: target is the cfg, the samples 16-bit little-endian. */
int wtk_add_noise_cfg_read(void *cfg, wtk_source *src);

wtk_add_noise *wtk_add_noise_new(wtk_add_noise_cfg *cfg);
int wtk_add_noise_delete(wtk_add_noise *n);
void wtk_add_noise_reset(wtk_add_noise *n);
/* The noisy samples (the input itself without noise samples), or NULL. */
const short *wtk_add_noise_feed(wtk_add_noise *n, const short *data, int count);

enum { WTK_CODE_PARM, WTK_CODE_ANN, WTK_CODE_NSOURCES };

/* One feature source: creation, feeding and the three services the engine's scorers read. */
typedef struct {
  void *(*create)(void *cfg, wtk_queue *output, wtk_dyn_array *features, wtk_dyn_array *vframes);
  int (*destroy)(void *src);
  int (*reset)(void *src);
  int (*feed)(void *src, const short *data, int n, int end);
  int (*frames)(void *src);
  float (*frame_period)(void *src); /* 100 ns units */
  wtk_vector *(*feature)(void *src, int n);
} wtk_code_source_row;

/* Rows by source; NULL for a source not built into this library. */
extern const wtk_code_source_row *const wtk_code_sources[WTK_CODE_NSOURCES];

typedef struct {
  int use_f0;
  int use_ann;
  int use_post;
  int use_add_noise;
  wtk_code_post_cfg post;
  wtk_f0_cfg f0;
  wtk_parm_cfg parm;
  wtk_ann_cfg ann;
  wtk_add_noise_cfg add_noise;
} wtk_code_cfg;

int wtk_code_cfg_init(wtk_code_cfg *cfg);
int wtk_code_cfg_update_local(wtk_code_cfg *cfg, wtk_cfg_section *section);
int wtk_code_cfg_update2(wtk_code_cfg *cfg, wtk_source_loader *loader);
int wtk_code_cfg_clean(wtk_code_cfg *cfg);

typedef struct {
  wtk_code_cfg *cfg;
  const wtk_code_source_row *row;
  void *src;
  wtk_f0 *f0;
  wtk_code_post *post;
  wtk_add_noise *noise;
  unsigned char carry;
  unsigned carried : 1;
} wtk_code;

wtk_code *wtk_code_new(wtk_code_cfg *cfg, wtk_queue *output, wtk_dyn_array *features, wtk_dyn_array *vframes);
int wtk_code_delete(wtk_code *c);
int wtk_code_start(wtk_code *c);
int wtk_code_reset(wtk_code *c);
int wtk_code_feed(wtk_code *c, int end, const char *data, int len);
/* The feature source's services. */
int wtk_code_frames(wtk_code *c);
float wtk_code_frame_period(wtk_code *c);
wtk_vector *wtk_code_feature(wtk_code *c, int n);
/* Frames x frame period in milliseconds (the engine's "wavetime"). */
double wtk_code_wave_ms(void *code);

#ifdef __cplusplus
}
#endif

#endif
