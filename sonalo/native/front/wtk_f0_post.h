/* F0 contour segmentation and tone-shape features: voiced segments found, weak and short ones
   dropped, the rest joined to the syllable count, smoothed, log-normalised; the contour path
   gives quadratic-fit shape features per segment, the post path normalised log-F0 and log-energy
   tracks with noise in unvoiced frames. Also the pseudo-inverse of a square double matrix. */
#ifndef SONALO_NATIVE_FRONT_WTK_F0_POST_H
#define SONALO_NATIVE_FRONT_WTK_F0_POST_H

#include "wtk_cfg.h"
#include "wtk_gauss_noise.h"
#include "wtk_vector.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct wtk_f0_seg wtk_f0_seg;
struct wtk_f0_seg {
  int start, end; /* frames, end included */
  int len;        /* frames; in the list head: the segment count */
  float energy;   /* mean energy */
  wtk_f0_seg *next;
  float a, b, c, spread;
};

typedef struct {
  float minEngThd;
  float plsFilterThd;
  int minVoiceLen;
  int minUnvoiceLen;
  float engRatioThd;
  int sylNum;
  int doLogNrm;
} wtk_f0_contour_param;

/* The segment list (head record first) on the heap, or NULL after printing the message; f and e
   (n values) are changed in place. */
wtk_f0_seg *wtk_f0_contour_process(wtk_heap *heap, float *f, float *e, int n, int target,
                                   const wtk_f0_contour_param *p);
void wtk_f0_contour_features(wtk_heap *heap, const float *f, wtk_f0_seg *seg, int do_log);

typedef struct {
  int min_voice_dur;
  int pls_thresh;
  float energy_thresh;
  float energy_ratio;
  float unvoice_thresh;
  float glb_mean;
  float glb_var;
  float noise_var_ratio;
} wtk_f0_post_cfg;

/* Both parameter sets of an F0 front end's "post" section. */
typedef struct {
  wtk_f0_post_cfg ctone, wtone;
} wtk_f0_post_sets;

void wtk_f0_post_cfg_init(wtk_f0_post_sets *sets);
int wtk_f0_post_cfg_update_local(wtk_f0_post_sets *sets, wtk_cfg_section *post);
void wtk_f0_post_cfg_set(wtk_f0_post_cfg *c, int min_voice_dur, int pls_thresh, float energy_thresh, float energy_ratio,
                         float unvoice_thresh, float glb_mean, float glb_var, float noise_var_ratio);

typedef struct {
  wtk_f0_post_sets *cfg;
  const float *f0, *energy; /* the F0 front end's tracks */
  int n;
  double *f, *e, *s;
  wtk_gauss_noise noise;
} wtk_f0_post;

wtk_f0_post *wtk_f0_post_new(wtk_f0_post_sets *cfg);
void wtk_f0_post_reset(wtk_f0_post *p);
void wtk_f0_post_delete(wtk_f0_post *p);
/* The tracks of n frames; 0, or -1 when no voiced segment remains. */
int wtk_f0_post_process(wtk_f0_post *p, const float *f0, const float *energy, int n, int syllables);
void wtk_f0_post_print(wtk_f0_post *p);

/* Values at or above the threshold t over lo..hi become the mean of their small neighbours; form_b
   is the post path's neighbour search. */
void wtk_f0_pulse_filter(double *v, int lo, int hi, int w, int t, int form_b);

/* out (n x n) = pseudo-inverse of a (n x n); singular values below 1e-8 x the largest count as 0. */
void wtk_svd_inverse(wtk_heap *heap, wtk_double_matrix *a, wtk_double_matrix *out);

#ifdef __cplusplus
}
#endif

#endif
