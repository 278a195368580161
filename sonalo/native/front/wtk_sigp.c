/*
 * Conditions sample vectors, transforms them with a radix-2 FFT, and fills delta coefficients
 * across a run of frames. Vectors are 1-based floats, and complex data lies as real, imaginary
 * pairs, so a size of 8 means 4 complex points. A plan holds the swap positions and twiddles for
 * one size and direction; the planned transforms just read it, so it can serve many vectors.
 * Twiddles are stored in the exact order the butterfly loops consume them, so the two sets of
 * loops must change together.
 */
#include "wtk_sigp.h"

#include <math.h>
#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

void wtk_vector_zero_mean(wtk_vector *v) {
  int n = wtk_vector_size(v);
  float sum = 0;
  for (int i = 1; i <= n; ++i) sum += v[i];
  float mean = sum / n;
  for (int i = 1; i <= n; ++i) v[i] -= mean;
}

/* Runs from the end so that v[i - 1] is still the unmodified sample. The first sample has no
   predecessor and is treated as its own. */
void wtk_vector_pre_emphasise(wtk_vector *v, float k) {
  for (int i = wtk_vector_size(v); i >= 2; --i) v[i] -= k * v[i - 1];
  v[1] *= 1.0f - k;
}

/* Coefficients run from 0.08 at both ends to a peak near the middle. */
wtk_vector *wtk_hamming_new(int n, wtk_heap *heap) {
  wtk_vector *w = heap ? wtk_vector_new_h(heap, n) : wtk_vector_new(n);
  if (!w) return NULL;
  float step = (float)(6.28318530717959 / (n - 1));
  for (int i = 1; i <= n; ++i) w[i] = (float)(0.54 - 0.46 * cos((i - 1) * step));
  return w;
}

/* The positions the reordering exchanges, as pairs (when pairs is set); their count. */
static int reorder_pairs(int n, int *pairs) {
  /* j tracks the bit-reversed partner of i, both as 1-based float positions of real parts. For n =
     8, j goes 1, 5, 3, 7 while i goes 1, 3, 5, 7, and j > i keeps the single pair (3, 5) once. */
  int j = 1, count = 0;
  for (int i = 1; i < n; i += 2) {
    if (j > i) {
      if (pairs) pairs[2 * count] = i, pairs[2 * count + 1] = j;
      ++count;
    }
    int m = n / 2;
    while (m >= 2 && j > m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
  return count;
}

/* The size counts floats and must be a power of two. On failure the plan is left zeroed and -1
   returned. */
int wtk_fft_plan_init(wtk_fft_plan *p, int size, int invert) {
  memset(p, 0, sizeof(*p));
  p->size = size;
  p->invert = invert;
  p->nswap = reorder_pairs(size, NULL);
  int groups = 0, n = size / 2;
  for (int len = 2; len < size; len *= 2) groups += len / 2;
  /* Offset in doubles of the real-transform twiddles, behind the butterfly ones. Size 8 has 1 + 2
     groups, so they start at 6. */
  p->real_tw = 2 * groups;
  int reals = n / 2 > 1 ? n / 2 - 1 : 0;
  p->swap = wtk_malloc(sizeof(int) * (size_t)(2 * p->nswap + 1));
  p->tw = wtk_malloc(sizeof(double) * (size_t)(2 * (groups + reals) + 1));
  if (!p->swap || !p->tw) {
    wtk_fft_plan_clean(p);
    return -1;
  }
  reorder_pairs(size, p->swap);
  double *tw = p->tw;
  /* The twiddles by the recurrences the transform has always stepped, value for value. */
  for (int len = 2; len < size; len *= 2) {
    double theta = 2 * M_PI / len;
    if (invert) theta = -theta;
    double wtemp = sin(0.5 * theta);
    /* wpr is cos(theta) - 1, written through the half-angle sine to avoid cancellation at small
       angles. */
    double wpr = -2.0 * wtemp * wtemp, wpi = sin(theta);
    double wr = 1.0, wi = 0.0;
    for (int m = 1; m < len; m += 2) {
      *tw++ = wr;
      *tw++ = wi;
      double t = wr;
      wr = wr + wr * wpr - wi * wpi;
      wi = wi + wi * wpr + t * wpi;
    }
  }
  /* These step by half the angle of one complex bin, starting at bin 1; size 8 stores just the
     pair for pi / 4. */
  double theta = M_PI / n;
  double wtemp = sin(0.5 * theta);
  double yr2 = -2.0 * wtemp * wtemp, yi2 = sin(theta);
  double yr = 1.0 + yr2, yi = yi2;
  for (int i = 2; i <= n / 2; ++i) {
    *tw++ = yr;
    *tw++ = yi;
    double t = yr;
    yr = yr + yr * yr2 - yi * yi2;
    yi = yi + yi * yr2 + t * yi2;
  }
  return 0;
}

void wtk_fft_plan_clean(wtk_fft_plan *p) {
  wtk_free(p->swap);
  wtk_free(p->tw);
  memset(p, 0, sizeof(*p));
}

/* The vector must have the plan's size. The forward direction uses the positive exponent, so
   imaginary parts have the opposite sign to the negative-exponent convention. */
void wtk_fft_planned(const wtk_fft_plan *p, wtk_vector *s) {
  int n = p->size;
  for (int q = 0; q < p->nswap; ++q) {
    int i = p->swap[2 * q], j = p->swap[2 * q + 1];
    float t = s[j];
    s[j] = s[i];
    s[i] = t;
    t = s[j + 1];
    s[j + 1] = s[i + 1];
    s[i + 1] = t;
  }
  const double *tw = p->tw;
  for (int len = 2; len < n; len *= 2) {
    for (int m = 1; m < len; m += 2, tw += 2) {
      const double wr = tw[0], wi = tw[1];
#ifdef __SSE2__
      /* Both halves of a butterfly side by side: the same double products and sums (wr s[k] +
         (-wi s[k + 1]) is the difference), each rounded to float once, then the float sums. */
      const __m128d wrv = _mm_set1_pd(wr), wiv = _mm_set_pd(wi, -wi);
      for (int i = m; i <= n; i += 2 * len) {
        int k = i + len;
        __m128 x = _mm_castsi128_ps(_mm_loadl_epi64((const __m128i *)&s[k]));
        __m128 y = _mm_castsi128_ps(_mm_loadl_epi64((const __m128i *)&s[i]));
        __m128d d = _mm_cvtps_pd(x);
        /* The shuffle swaps real and imaginary parts to form the cross products. This p hides the
           plan pointer inside the loop body. */
        __m128d p = _mm_add_pd(_mm_mul_pd(wrv, d), _mm_mul_pd(wiv, _mm_shuffle_pd(d, d, 1)));
        __m128 t = _mm_cvtpd_ps(p);
        _mm_storel_epi64((__m128i *)&s[k], _mm_castps_si128(_mm_sub_ps(y, t)));
        _mm_storel_epi64((__m128i *)&s[i], _mm_castps_si128(_mm_add_ps(y, t)));
      }
#else
      for (int i = m; i <= n; i += 2 * len) {
        int k = i + len;
        float tr = (float)(wr * s[k] - wi * s[k + 1]);
        float ti = (float)(wr * s[k + 1] + wi * s[k]);
        s[k] = s[i] - tr;
        s[k + 1] = s[i + 1] - ti;
        s[i] += tr;
        s[i + 1] += ti;
      }
#endif
    }
  }
  if (p->invert) {
    /* Dividing by the number of complex points makes forward then inverse restore the input, up to
       rounding. */
    int half = n / 2;
    for (int i = 1; i <= n; ++i) s[i] /= half;
  }
}

/* Treats even and odd samples as real and imaginary parts of a half-length signal, then separates
   their spectra. Needs a plan made with invert 0. */
void wtk_realft_planned(const wtk_fft_plan *p, wtk_vector *s) {
  int n2 = p->size, n = n2 / 2;
  wtk_fft_planned(p, s);
  const double *y = p->tw + p->real_tw;
  for (int i = 2; i <= n / 2; ++i, y += 2) {
    const double yr = y[0], yi = y[1];
    /* Pairs a bin with its mirror: at size 8, i = 2 combines positions 3, 4 with 7, 8. The middle
       bin, 5 and 6, is already correct. */
    int i1 = 2 * i - 1, i2 = i1 + 1, i3 = n2 + 3 - i2, i4 = i3 + 1;
    float xr1 = (s[i1] + s[i3]) / 2, xi1 = (s[i2] - s[i4]) / 2;
    float xr2 = (s[i2] + s[i4]) / 2, xi2 = (s[i3] - s[i1]) / 2;
    s[i1] = (float)(xr1 + yr * xr2 - yi * xi2);
    s[i2] = (float)(xi1 + yr * xi2 + yi * xr2);
    s[i3] = (float)(xr1 - yr * xr2 + yi * xi2);
    s[i4] = (float)(-xi1 + yr * xi2 + yi * xr2);
  }
  /* Bin 0 is the plain sum of the samples. The half-sampling-rate term, s[1] - s[2], is not kept. */
  s[1] = s[1] + s[2];
  s[2] = 0;
}

int wtk_fft(wtk_vector *s, int invert) {
  wtk_fft_plan p;
  if (wtk_fft_plan_init(&p, wtk_vector_size(s), invert) != 0) return -1;
  wtk_fft_planned(&p, s);
  wtk_fft_plan_clean(&p);
  return 0;
}

int wtk_realft(wtk_vector *s) {
  wtk_fft_plan p;
  if (wtk_fft_plan_init(&p, wtk_vector_size(s), 0) != 0) return -1;
  wtk_realft_planned(&p, s);
  wtk_fft_plan_clean(&p);
  return 0;
}

/* Frames holds 2w + 1 pointers with the target in the middle. Each result is read from size places
   lower, so sources and results don't overlap. With w = 2, d = 10 and values 1 to 5, the sum is 1
   * 2 + 2 * 4 = 10, giving a slope of 1. */
void wtk_delta_regress(float **frames, int w, double d, int first, int size) {
  float *cur = frames[w];
  for (int i = first; i < first + size; ++i) {
    float sum = 0;
    for (int j = 1; j <= w; ++j) sum += j * (frames[w + j][i - size] - frames[w - j][i - size]);
    cur[i] = (float)(sum / d);
  }
}

/* Uses just the outermost frames of the same layout: values 1 to 5 with w = 2 give (5 - 1) / 4 =
   1. w must be at least 1. */
void wtk_delta_simple(float **frames, int w, int first, int size) {
  float *cur = frames[w];
  for (int i = first; i < first + size; ++i) cur[i] = (frames[2 * w][i - size] - frames[0][i - size]) / (2 * w);
}
