/* The signal processor: one windowed frame into mel filter-bank, MFCC or PLP static
   coefficients with C0 and log energy, after the HTK definitions. */
#ifndef SONALO_NATIVE_FRONT_WTK_FBANK_H
#define SONALO_NATIVE_FRONT_WTK_FBANK_H

#include "wtk_parm_cfg.h"
#include "wtk_sigp.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int sample_period;
  int window_samples;
  int fft_size;
  int klo;
  int khi;
  float fres;
  int nchans;
  int use_power;
  int take_logs;
  wtk_vector *centres; /* NUMCHANS + 1 */
  short *lower_chan;   /* per bin 1..N/2 (index 0 unused) */
  float *lower_weight;
  wtk_vector *fft;     /* N */
  wtk_fft_plan plan;   /* of the real transform of fft */
} wtk_fbank;

typedef struct {
  wtk_parm_cfg *cfg;
  wtk_vector *hamming;
  wtk_vector *fb;
  wtk_fbank fbank;
  wtk_vector *cep;
  wtk_vector *lifter;
  int lifter_len;
  int lifter_param;
  /* MFCC: the cosines of the transform, [ceps][chans] row by row, made at init */
  float *dct;
  /* PLP */
  wtk_vector *as;
  wtk_double_vector *ac;
  wtk_double_vector *lp;
  wtk_double_vector *lp_tmp;
  wtk_vector *eql;
  wtk_double_matrix *cos_table;
} wtk_sigp;

int wtk_fbank_init(wtk_fbank *fb, wtk_parm_cfg *cfg);
void wtk_fbank_clean(wtk_fbank *fb);
int wtk_sigp_init(wtk_sigp *s, wtk_parm_cfg *cfg);
void wtk_sigp_clean(wtk_sigp *s);
/* Static coefficients of one frame into out[0..]; the frame is changed in place. 0, or -1 when
   a work vector cannot be made. */
int wtk_sigp_process(wtk_sigp *s, wtk_vector *frame, float *out);

#ifdef __cplusplus
}
#endif

#endif
