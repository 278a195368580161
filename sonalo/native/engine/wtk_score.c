/*
 * Turns raw scores and engine times into reported numbers: a score is clamped to 0..100, scaled to
 * the rank and rounded to the precision, and the integer form rounds that result once more.
 */
#include "wtk_score.h"

#include <math.h>
#include <stdio.h>

float wtk_score_scale(float full, float x, float rank, float precision) {
  if (full == 0) return 0;
  float r = rank * x / full;
  /* With full 100, x 87.3, rank 5 and precision 0.5: 4.365 / 0.5 + 0.5 = 9.23, cut to 9, gives
     4.5. Precision 0 skips the rounding. */
  if (precision != 0) r = precision * (float)(int)(r / precision + 0.5f);
  if (fabsf(0.1f - precision) <= 0.000001f && r != 0) r = r + 0.000002f;
  return r;
}

float wtk_score_clamp(float x, float factor, float low, float high) {
  float r = x * factor;
  if (r < low) r = low;
  if (r > high) r = high;
  return r;
}

float wtk_score_report(float s, float rate_scale, float rank, float precision) {
  if (!isfinite(s)) {
    fprintf(stderr, "%s:%d:score %f reported as 0\n", __func__, __LINE__, s);
    return 0;
  }
  const float v = wtk_score_scale(100, wtk_score_clamp(s, rate_scale, 0, 100), rank, precision);
  if (!isfinite(v)) {
    fprintf(stderr, "%s:%d:score %f reported as 0\n", __func__, __LINE__, v);
    return 0;
  }
  return v;
}

int wtk_score_report_int(float s, float rate_scale, float rank, float precision) {
  const float v = wtk_score_report(s, rate_scale, rank, precision);
  return v > 0 ? (int)(v + 0.5f) : (int)(v - 0.5f);
}

long wtk_score_ms(double t) {
  const double ms = t / 10000;
  return ms > 0 ? (long)(ms + 0.5) : (long)(ms - 0.5);
}
