/* Per-frame signal processing on one-based float vectors: zero mean, pre-emphasis, Hamming
   window, complex and real FFT, regression and simple-difference deltas. */
#ifndef SONALO_NATIVE_FRONT_WTK_SIGP_H
#define SONALO_NATIVE_FRONT_WTK_SIGP_H

#include "wtk_vector.h"

#ifdef __cplusplus
extern "C" {
#endif

void wtk_vector_zero_mean(wtk_vector *v);
void wtk_vector_pre_emphasise(wtk_vector *v, float k);
wtk_vector *wtk_hamming_new(int n, wtk_heap *heap);
/* The reordering and twiddles of an FFT of size floats, made once for many transforms. */
typedef struct {
  int size;
  int invert;
  int nswap;
  int *swap;  /* pairs of positions the reordering exchanges */
  double *tw; /* twiddles of each butterfly group, then those of the real pass */
  int real_tw; /* where the real pass's begin */
} wtk_fft_plan;

int wtk_fft_plan_init(wtk_fft_plan *p, int size, int invert);
void wtk_fft_plan_clean(wtk_fft_plan *p);
void wtk_fft_planned(const wtk_fft_plan *p, wtk_vector *s);
/* A real transform; the plan is made with invert 0. */
void wtk_realft_planned(const wtk_fft_plan *p, wtk_vector *s);
/* The same with a plan made for the call: 0, or -1 without memory. */
int wtk_fft(wtk_vector *s, int invert);
int wtk_realft(wtk_vector *s);
/* frames: 2w + 1 one-based frames, the current one at index w. */
void wtk_delta_regress(float **frames, int w, double d, int first, int size);
void wtk_delta_simple(float **frames, int w, int first, int size);

#ifdef __cplusplus
}
#endif

#endif
