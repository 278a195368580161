/* Ogg/Opus encoder for 16 kHz mono 16-bit PCM: 10 ms packets, pages appended to a buffer. */
#ifndef TRELV_SRC_EGN_TRV_OPUS_H
#define TRELV_SRC_EGN_TRV_OPUS_H

#include <stddef.h>

#include "trelv/src/egn/trv_util.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct trv_opus trv_opus;

#define TRV_OPUS_SERIAL 160730

/* NULL when the encoder cannot be made or set up (the reason is logged). */
trv_opus *trv_opus_new(int rate, int max_ogg_delay);
void trv_opus_free(trv_opus *e);
/* Starts a new stream and appends the two header pages. 0 or -1. */
int trv_opus_headers(trv_opus *e, trv_buf *out);
/* Encodes len bytes of PCM (little-endian samples); last flushes the stream with end of stream.
   Appends the complete pages. 0 or -1. */
int trv_opus_encode(trv_opus *e, const void *pcm, size_t len, int last, trv_buf *out);
/* Pre-skip in 48 kHz samples. */
int trv_opus_preskip(const trv_opus *e);

#ifdef __cplusplus
}
#endif

#endif
