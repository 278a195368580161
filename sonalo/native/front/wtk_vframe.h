/* The voice detectors' frame record and their 16-bit sample buffer. */
#ifndef SONALO_NATIVE_FRONT_WTK_VFRAME_H
#define SONALO_NATIVE_FRONT_WTK_VFRAME_H

#include "wtk_alloc.h"
#include "wtk_container.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One analysis frame; state 1 = speech. */
typedef struct {
  wtk_queue_node q_n;
  wtk_hoard_link hoard_n;
  int state;
  int raw_state; /* the detector's own decision before the front's margins */
  int index;     /* 1-based within the utterance, -1 after reset */
  double energy;
  int frame_size; /* window length in samples */
  int frame_step; /* hop in samples */
  float *wav_data; /* frame_size samples */
  short *raw_data; /* the first frame_step samples */
} wtk_vframe;

wtk_vframe *wtk_vframe_new(int frame_size, int frame_step);
int wtk_vframe_delete(wtk_vframe *f);
void wtk_vframe_reset(wtk_vframe *f);
/* Sum of the window of (sample - mean)^2 plus 400000. */
double wtk_vframe_calc_energy(wtk_vframe *f);
double wtk_vframe_sum(wtk_vframe *f);
double wtk_vframe_sqdev(wtk_vframe *f, double mean);

typedef struct {
  short *start;
  short *rp;
  short *wp;
  short *end;
  unsigned char carry;
  unsigned carried : 1;
} wtk_short_buffer;

wtk_short_buffer *wtk_short_buffer_new(int n);
int wtk_short_buffer_delete(wtk_short_buffer *b);
void wtk_short_buffer_reset(wtk_short_buffer *b);
/* Stores the little-endian samples that fit (an odd last byte is carried); bytes consumed. */
int wtk_short_buffer_push_c(wtk_short_buffer *b, const char *data, int len);
#define wtk_short_buffer_unread(b) ((int)((b)->wp - (b)->rp))
/* Moves the unread samples to the start when fewer than n slots remain after the read pointer. */
void wtk_short_buffer_keep(wtk_short_buffer *b, int n);
/* Fills the frame from the read pointer; -1 when fewer than a window of samples is unread. */
int wtk_vframe_fill(wtk_vframe *f, wtk_short_buffer *b);

#ifdef __cplusplus
}
#endif

#endif
