/* A fixed-capacity FIFO of samples as floats, fed with 16-bit PCM samples or raw bytes. */
#ifndef SONALO_NATIVE_FRONT_WTK_FLOAT_BUFFER_H
#define SONALO_NATIVE_FRONT_WTK_FLOAT_BUFFER_H

#include "wtk_vector.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  float *start;
  float *cur; /* read position */
  float *pos; /* write position */
  float *end;
  unsigned char carry;
  unsigned char flags; /* bit 0: a byte is carried */
} wtk_float_buffer;

wtk_float_buffer *wtk_float_buffer_new(int n);
int wtk_float_buffer_delete(wtk_float_buffer *b);
void wtk_float_buffer_reset(wtk_float_buffer *b);
int wtk_float_buffer_push(wtk_float_buffer *b, const short *data, int n);
int wtk_float_buffer_push_c(wtk_float_buffer *b, const char *data, int len);
float *wtk_float_buffer_peek(wtk_float_buffer *b, int n);
int wtk_float_buffer_read(wtk_float_buffer *b, float *out, int n);
int wtk_float_buffer_pop(wtk_float_buffer *b, wtk_vector *v, int pad);
void wtk_float_buffer_skip(wtk_float_buffer *b, int n, int room);
#define wtk_float_buffer_unread(b) ((int)((b)->pos - (b)->cur))

#ifdef __cplusplus
}
#endif

#endif
