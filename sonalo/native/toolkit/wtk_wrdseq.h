/* Weighted edit alignment of a reference word sequence with a recognised one. */
#ifndef SONALO_NATIVE_TOOLKIT_WTK_WRDSEQ_H
#define SONALO_NATIVE_TOOLKIT_WTK_WRDSEQ_H

#include "wtk_str.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { WTK_WRDSEQ_MATCH = 0, WTK_WRDSEQ_INS, WTK_WRDSEQ_DEL, WTK_WRDSEQ_SUB, WTK_WRDSEQ_TRANS, WTK_WRDSEQ_END };

/* cost: 5 floats (0, insertion, deletion, substitution, transposition used when > 0), null for
   0, 10, 10, 10000, -10. ops, when given, holds n + m + 1 values: the operations in reading
   order, then WTK_WRDSEQ_END. Returns the total cost, -1 when the tables cannot be made. */
float wtk_wrdseq_align(wtk_string **a, int n, wtk_string **b, int m, const float *cost, int *ops);
/* The same with an extra cost x[l] (0-based) for inserting recognised word l. */
float wtk_wrdseq_align2(wtk_string **a, int n, wtk_string **b, int m, const float *x, const float *cost, int *ops);

#ifdef __cplusplus
}
#endif

#endif
