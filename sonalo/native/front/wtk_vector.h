/* One-based vectors and matrices: element 0 holds the length; a matrix is a row table and its
   rows in one allocation. */
#ifndef SONALO_NATIVE_FRONT_WTK_VECTOR_H
#define SONALO_NATIVE_FRONT_WTK_VECTOR_H

#include "wtk_alloc.h"
#include "wtk_source.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef float wtk_vector;
typedef int wtk_int_vector;
typedef short wtk_short_vector;
typedef double wtk_double_vector;
typedef float *wtk_matrix;
typedef double *wtk_double_matrix;
typedef int *wtk_int_matrix; /* the same row table over wtk_int_vector rows */

#define wtk_vector_size(v) (*(int *)(v))
#define wtk_short_vector_size(v) (*(short *)(v))
#define wtk_double_vector_size(v) (*(int *)(v))
#define wtk_matrix_rows(m) (*(int *)(m))
#define wtk_matrix_cols(m) wtk_vector_size((m)[1])
#define wtk_double_matrix_rows(m) (*(int *)(m))
#define wtk_double_matrix_cols(m) wtk_double_vector_size((m)[1])

size_t wtk_vector_bytes(int n);
wtk_vector *wtk_vector_new(int n);
wtk_vector *wtk_vector_new_h(wtk_heap *heap, int n);
wtk_int_vector *wtk_int_vector_new(int n);
wtk_short_vector *wtk_short_vector_new(int n);
wtk_short_vector *wtk_short_vector_new_h(wtk_heap *heap, int n);
wtk_double_vector *wtk_double_vector_new(int n);
wtk_double_vector *wtk_double_vector_new_h(wtk_heap *heap, int n);
wtk_vector *wtk_shared_vector_new_h(wtk_heap *heap, int n);
wtk_vector *wtk_vector_dup(const wtk_vector *v);
wtk_vector *wtk_shared_vector_dup_h(wtk_heap *heap, const wtk_vector *v);

wtk_matrix *wtk_matrix_new(int r, int c);
wtk_matrix *wtk_matrix_new_h(wtk_heap *heap, int r, int c);
wtk_matrix *wtk_shared_matrix_new_h(wtk_heap *heap, int r, int c);
wtk_double_matrix *wtk_double_matrix_new(int r, int c);
wtk_double_matrix *wtk_double_matrix_new_h(wtk_heap *heap, int r, int c);
wtk_matrix *wtk_matrix_new16(int r, int c);
wtk_matrix *wtk_matrix_new16_raw(int r, int c);
wtk_matrix *wtk_matrix_transpose_new16(wtk_matrix *m);

/* Hidden words of shared vectors and matrices. */
void wtk_shared_set_use(void *obj, int n);
void wtk_shared_inc_use(void *obj);
void wtk_shared_dec_use(void *obj);
int wtk_shared_get_use(void *obj);
void wtk_shared_set_hook(void *obj, void *hook);
void *wtk_shared_get_hook(void *obj);

void wtk_vector_copy(const wtk_vector *src, wtk_vector *dst);
void wtk_double_vector_copy(const wtk_double_vector *src, wtk_double_vector *dst);
void wtk_vector_zero(wtk_vector *v);
void wtk_double_vector_zero(wtk_double_vector *v);
float wtk_float_max(const float *a, int n);
void wtk_vector_quantize(wtk_vector *v, float scale);
float wtk_vector_sum(const wtk_vector *v);
float wtk_vector_max_abs(const wtk_vector *v);
void wtk_matrix_mul_vector(wtk_vector *y, wtk_matrix *m, const wtk_vector *x);
void wtk_matrix_multiply(wtk_matrix *c, wtk_matrix *a, wtk_matrix *b);
void wtk_matrix_multiply_d(wtk_matrix *p, wtk_matrix *q, wtk_matrix *v);
/* P = Q V with each element summed in single precision. */
void wtk_matrix_multiply_f(wtk_matrix *p, wtk_matrix *q, wtk_matrix *v);
/* P = Q V with each element accumulated in place in P. */
void wtk_matrix_multiply_acc(wtk_matrix *p, wtk_matrix *q, wtk_matrix *v);
/* P = Q V row by row, as wtk_matrix_multiply (shared matrices too). */
void wtk_matrix_multiply_rows(wtk_matrix *p, wtk_matrix *q, wtk_matrix *v);
void wtk_matrix_add2(wtk_matrix *p, wtk_matrix *v);
void wtk_matrix_add(wtk_matrix *a, wtk_matrix *b);
void wtk_matrix_scale(wtk_matrix *m, float f);
void wtk_matrix_transpose(wtk_matrix *p, wtk_matrix *v);
void wtk_matrix_copy(wtk_matrix *src, wtk_matrix *dst);
void wtk_double_matrix_copy(wtk_double_matrix *src, wtk_double_matrix *dst);
void wtk_double_matrix_zero(wtk_double_matrix *m);
void wtk_double_matrix_identity(wtk_double_matrix *m);
float wtk_matrix_max(wtk_matrix *m);
float wtk_matrix_min(wtk_matrix *m);
float wtk_matrix_max_abs(wtk_matrix *m);
float wtk_matrix_mean_abs(wtk_matrix *m);
/* dst[i][1..c] = src[i][1..c] over the destination's size. */
void wtk_matrix_copy_rows(wtk_matrix *dst, wtk_matrix *src);
void wtk_matrix_transpose2(wtk_matrix *p, wtk_matrix *v);
void wtk_matrix_flatten(wtk_matrix *m, float *out);

void wtk_vector_print(const wtk_vector *v);
void wtk_matrix_print(wtk_matrix *m);
/* Append to path (mode "a+"); 0, or -1 when it does not open. */
int wtk_matrix_print_file(wtk_matrix *m, const char *path);
int wtk_vector_print_file(const wtk_vector *v, const char *path);
void wtk_matrix_print_rows(wtk_matrix *m);
void wtk_int_matrix_print(wtk_int_matrix *m);
void wtk_short_vector_print(const wtk_short_vector *v);

int wtk_vector_read(wtk_source *s, wtk_vector *v, int bin);
/* "tag n v1 .. vn" (with `first` the tag must be the first token, else tokens before it are skipped). */
int wtk_vector_read_tagged(wtk_source *s, const char *tag, int first, wtk_vector **out);
int wtk_matrix_read_rows(wtk_source *s, wtk_matrix *m, int bin);
/* Read functions for wtk_source_loader_load: target is a wtk_matrix ** receiving a C-heap matrix. */
int wtk_matrix_read_xform(void *target, wtk_source *s);
int wtk_matrix_read_bin(void *target, wtk_source *s);

#ifdef __cplusplus
}
#endif

#endif
