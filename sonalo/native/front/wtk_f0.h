/* The F0 front end: 16 kHz 16-bit audio to an F0 track (Hz, 0 unvoiced) and an energy track,
   one value per 10 ms frame in time order; optionally smoothed by the F0 averager. */
#ifndef SONALO_NATIVE_FRONT_WTK_F0_H
#define SONALO_NATIVE_FRONT_WTK_F0_H

#include "wtk_cfg.h"
#include "wtk_f0_dp.h"
#include "wtk_f0_post.h"
#include "wtk_favg.h"
#include "wtk_float_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  wtk_favg_cfg avg;
  float target_rate;
  int use_post;
  int use_avg;
  wtk_f0_post_sets post;
} wtk_f0_cfg;

int wtk_f0_cfg_init(wtk_f0_cfg *cfg);
int wtk_f0_cfg_update_local(wtk_f0_cfg *cfg, wtk_cfg_section *section);
int wtk_f0_cfg_update(wtk_f0_cfg *cfg);
int wtk_f0_cfg_clean(wtk_f0_cfg *cfg);
void wtk_f0_cfg_print(wtk_f0_cfg *cfg);

typedef struct {
  wtk_f0_cfg *cfg;
  wtk_favg *avg;
  wtk_f0_post *post; /* with use_post; the tone scorer runs it on the tracks */
  wtk_float_buffer *buf;
  wtk_heap *heap;
  wtk_array *f0;     /* floats */
  wtk_array *energy; /* floats */
  wtk_f0_param *param;
  float rate;
  int in_count;
  const float *in_data;
  wtk_f0_dp dp;
  int buffer_size;
  int advance;
} wtk_f0;

wtk_f0 *wtk_f0_new(wtk_f0_cfg *cfg);
int wtk_f0_delete(wtk_f0 *f);
int wtk_f0_reset(wtk_f0 *f);
int wtk_f0_feed(wtk_f0 *f, int end, const short *data, int n);
int wtk_f0_feed_c(wtk_f0 *f, int end, const char *data, int len);
void wtk_f0_print(wtk_f0 *f);
void wtk_f0_print_file(wtk_f0 *f, FILE *out);
#define wtk_f0_frames(f) ((f)->f0->nslot)
#define wtk_f0_value(f, i) (((float *)(f)->f0->slot)[i])
#define wtk_f0_energy(f, i) (((float *)(f)->energy->slot)[i])

#ifdef __cplusplus
}
#endif

#endif
