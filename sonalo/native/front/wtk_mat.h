/* Flat row-major matrices of 8-, 16- and 32-bit integers and floats, header and data in one
   allocation, data on a 32-byte boundary; quantisers, element utilities, views and the integer
   products with a Strassen variant. */
#ifndef SONALO_NATIVE_FRONT_WTK_MAT_H
#define SONALO_NATIVE_FRONT_WTK_MAT_H

#include <stdint.h>

#include "wtk_vector.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Element (i, j) is p[(row_offset + i) * col_alloc + col_offset + j]. */
#define WTK_MAT_HEADER(T) \
  T *p;                   \
  int row;                \
  int col;                \
  int row_alloc;          \
  int col_alloc;          \
  int row_offset;         \
  int col_offset

typedef struct { WTK_MAT_HEADER(signed char); } wtk_matc;
typedef struct { WTK_MAT_HEADER(unsigned char); } wtk_matuc;
typedef struct { WTK_MAT_HEADER(short); } wtk_mats;
typedef struct { WTK_MAT_HEADER(int); } wtk_mati;

typedef struct {
  float *p;
  int row;
  int col;
} wtk_matf;

#define wtk_mat_at(m, i, j) ((m)->p[((m)->row_offset + (i)) * (m)->col_alloc + (m)->col_offset + (j)])

wtk_matc *wtk_matc_new(int row, int col);
wtk_matuc *wtk_matuc_new(int row, int col);
wtk_mats *wtk_mats_new(int row, int col);
wtk_mati *wtk_mati_new(int row, int col);
wtk_matf *wtk_matf_new(int row, int col);
void wtk_matc_delete(wtk_matc *m);
void wtk_matuc_delete(wtk_matuc *m);
void wtk_mats_delete(wtk_mats *m);
void wtk_mati_delete(wtk_mati *m);
void wtk_matf_delete(wtk_matf *m);
wtk_matf *wtk_matf_new_from(wtk_matrix *m);

/* round(m[i + 1][j + 1] x 2^s), halves away from zero; the shift is truncated and taken modulo
   32. The 16- and 8-bit forms saturate to their ranges. */
void wtk_mati_quantize(wtk_mati *dst, wtk_matrix *m, float shift);
void wtk_mats_quantize(wtk_mats *dst, wtk_matrix *m, float shift);
void wtk_matuc_quantize(wtk_matuc *dst, wtk_matrix *m, float shift);
wtk_matuc *wtk_matuc_quantize_new(wtk_matrix *m, float shift);
wtk_mati *wtk_mati_quantize_new(wtk_matrix *m, float shift);
/* round(x * m), or of its transpose, with a scale rather than a shift. */
wtk_matc *wtk_matc_quantize_new(wtk_matrix *m, float x);
wtk_matc *wtk_matc_quantize_trans_new(wtk_matrix *m, float x);
wtk_mati *wtk_mati_quantize_trans_new(wtk_matrix *m, float x);

int wtk_mati_count_range(wtk_mati *m, int low, int high);
void wtk_mati_scale(wtk_mati *m, float x);
void wtk_mati_set(wtk_mati *m, int row, int col, int v);
int wtk_mati_get(wtk_mati *m, int row, int col);
wtk_mati *wtk_mati_transpose_new(wtk_mati *m);
int wtk_mati_max(wtk_mati *m);
int wtk_mati_min(wtk_mati *m);
int wtk_mati_count(wtk_mati *m, int v);
int wtk_mati_mean_abs(wtk_mati *m);
void wtk_mati_zero_range(wtk_mati *m, int low, int high);
void wtk_mati_view(wtk_mati *view, wtk_mati *m, int row_offset, int col_offset, int row, int col);
void wtk_matc_view(wtk_matc *view, wtk_matc *m, int row_offset, int col_offset, int row, int col);

void wtk_matc_print(wtk_matc *m);
void wtk_matuc_print(wtk_matuc *m);
void wtk_mati_print(wtk_mati *m);
void wtk_matf_print(wtk_matf *m);

/* Bits left for the fraction of n-bit values covering [min, max]. */
int wtk_fix_frac_bits(float max, float min, int n);

/* C = A x B in the update form, on views. */
void wtk_mati_multi_uc(wtk_mati *c, wtk_matuc *a, wtk_matc *b);
void wtk_mati_multi_cc(wtk_mati *c, wtk_matc *a, wtk_matc *b);
void wtk_mati_multi_ic(wtk_mati *c, wtk_mati *a, wtk_matc *b);
void wtk_mati_multi_ii(wtk_mati *c, wtk_mati *a, wtk_mati *b);
/* C = A x B^T for signed 8-bit rows. */
void wtk_mati_multi_cc_trans(wtk_mati *c, wtk_matc *a, wtk_matc *b);
/* C = A + B and C = A - B. */
void wtk_mati_add(wtk_mati *c, wtk_mati *a, wtk_mati *b);
void wtk_mati_sub(wtk_mati *c, wtk_mati *a, wtk_mati *b);
void wtk_mati_add_c(wtk_mati *c, wtk_matc *a, wtk_matc *b);
void wtk_mati_sub_c(wtk_mati *c, wtk_matc *a, wtk_matc *b);
/* C = M1 + M4 - M5 + M7 and C = M1 - M2 + M3 + M6. */
void wtk_mati_add_1457(wtk_mati *c, wtk_mati *m1, wtk_mati *m4, wtk_mati *m5, wtk_mati *m7);
void wtk_mati_add_1236(wtk_mati *c, wtk_mati *m1, wtk_mati *m2, wtk_mati *m3, wtk_mati *m6);

/* Temporaries of the Strassen product. */
typedef struct {
  wtk_mati *(*new_f)(void *ths, int row, int col);
  void (*delete_f)(void *ths, wtk_mati *m);
  void *ths;
} wtk_mati_heap;

extern const wtk_mati_heap wtk_mati_heap_default;

typedef enum { WTK_MATI_II, WTK_MATI_IC, WTK_MATI_CC } wtk_mati_operands;

/* C = A x B for 32 x 32-bit, 32 x 8-bit or 8 x 8-bit operands (a and b point to wtk_mati or
   wtk_matc as the kind says); the plain product below the threshold. 0 or -1 when a temporary
   could not be made. */
int wtk_mati_multi_strassen(wtk_mati *c, void *a, void *b, wtk_mati_operands kind, int threshold,
                            const wtk_mati_heap *heap);

#ifdef __cplusplus
}
#endif

#endif
