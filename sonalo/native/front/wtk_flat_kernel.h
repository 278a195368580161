/* Products of the flat networks, one kernel per number type: out[i][j] = sum over t of
   in[i][t] x W[j][t] (W rows are outputs). The scalar table is the reference; the AVX2 table
   gives its results bit for bit. */
#ifndef SONALO_NATIVE_FRONT_WTK_FLAT_KERNEL_H
#define SONALO_NATIVE_FRONT_WTK_FLAT_KERNEL_H

#include "wtk_mat.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { WTK_FLAT_F32, WTK_FLAT_I32, WTK_FLAT_I16, WTK_FLAT_U8I8, WTK_FLAT_I8I8, WTK_FLAT_NTYPES } wtk_flat_type;

typedef struct {
  const char *name;
  /* A batch of m input rows: out[i * out_stride + j] = sum over t < k of in[i * in_stride + t] x
     w[j * w_stride + t] for i < m, j < n (float or int32 out as the type says; strides count
     elements). */
  void (*rows)(void *out, int out_stride, const void *in, int in_stride, int m, const void *w, int w_stride, int n,
               int k);
} wtk_flat_kernel;

/* Tables indexed by wtk_flat_type: the scalar one, the AVX2 one (NULL where the processor lacks
   AVX2) and the one chosen for this processor (AVX2 where it runs). */
const wtk_flat_kernel *wtk_flat_kernels_scalar(void);
const wtk_flat_kernel *wtk_flat_kernels_avx2(void);
const wtk_flat_kernel *wtk_flat_kernels(void);
/* Makes a table the one in use (benchmarks); NULL returns to the processor's choice. */
void wtk_flat_kernels_set(const wtk_flat_kernel *table);

/* The products through the chosen table; out has in's rows and W's rows as columns. */
void wtk_flat_mul_f32(wtk_matrix *out, wtk_matrix *in, wtk_matrix *w);
void wtk_flat_mul_i32(wtk_mati *out, wtk_mati *in, wtk_mati *w);
void wtk_flat_mul_i16(wtk_mati *out, wtk_mats *in, wtk_mats *w);
void wtk_flat_mul_u8i8(wtk_mati *out, wtk_matuc *in, wtk_matc *w);
void wtk_flat_mul_i8i8(wtk_mati *out, wtk_matc *in, wtk_matc *w);
void wtk_flat_add_bias_f32(wtk_matrix *out, wtk_vector *bias);
void wtk_flat_add_bias_i32(wtk_mati *out, wtk_mati *bias);

#ifdef __cplusplus
}
#endif

#endif
