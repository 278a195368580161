/* Score scaling of the evaluators: rank and precision, rateScale clamp, reported values and times. */
#ifndef SONALO_NATIVE_ENGINE_WTK_SCORE_H
#define SONALO_NATIVE_ENGINE_WTK_SCORE_H

#ifdef __cplusplus
extern "C" {
#endif

/* rank * x / full rounded half up to a multiple of precision; 0 when full is 0. */
float wtk_score_scale(float full, float x, float rank, float precision);
/* x * factor raised to low and cut to high. */
float wtk_score_clamp(float x, float factor, float low, float high);
/* A top-level or sentence score as reported; a non-finite score is logged and reported as 0. */
float wtk_score_report(float s, float rate_scale, float rank, float precision);
/* A word, phone or syllable score: the reported value rounded half away from zero. */
int wtk_score_report_int(float s, float rate_scale, float rank, float precision);
/* Milliseconds of a time in 100-ns units, rounded half away from zero. */
long wtk_score_ms(double t);

#ifdef __cplusplus
}
#endif

#endif
