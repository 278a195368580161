/* Network functions shared by every feed-forward network of the evaluator: the fast exponential,
   sigmoid and softmax and their exact forms, the weight records and the affine layer. */
#ifndef SONALO_NATIVE_FRONT_WTK_ANN_LAYER_H
#define SONALO_NATIVE_FRONT_WTK_ANN_LAYER_H

#include "wtk_source.h"
#include "wtk_vector.h"

#ifdef __cplusplus
extern "C" {
#endif

/* For -700 < x < 700 the double whose high word is trunc(x * 2^20 / ln 2) + 1072632447 and whose
   low word is 0; else exp(x). */
double wtk_ann_layer_fexp(double x);
float wtk_ann_layer_fsigmoid(float x);
void wtk_ann_layer_fsigmoid_row(float *v, int n);
void wtk_ann_layer_sigmoid_row(float *v, int n);
void wtk_ann_layer_fsoftmax(float *v, int n);
void wtk_ann_layer_softmax(float *v, int n);
void wtk_ann_layer_log_softmax(float *v, int n);

/* One record "word count values" (word NULL: any word) into an r x c matrix, value k at row
   (k mod r) + 1, column (k div r) + 1; a count other than r x c reads the values and leaves the
   matrix zero. 0, or -1 for a malformed record or another word. */
int wtk_ann_read_matrix(wtk_source *s, const char *word, wtk_matrix *m);
/* The word and count of the next record (the values skipped): 0 or -1. */
int wtk_ann_read_count(wtk_source *s, char *word, int size, int *count);
/* y[0..c-1] = x[0..r-1] * w (r x c) + b (1 x c). */
void wtk_ann_affine(const float *x, wtk_matrix *w, wtk_matrix *b, float *y);

#ifdef __cplusplus
}
#endif

#endif
