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
void wtk_fft(wtk_vector *s, int invert);
void wtk_realft(wtk_vector *s);
/* frames: 2w + 1 one-based frames, the current one at index w. */
void wtk_delta_regress(float **frames, int w, double d, int first, int size);
void wtk_delta_simple(float **frames, int w, int first, int size);

#ifdef __cplusplus
}
#endif

#endif
