/* Fed 16-bit PCM in, Ogg/Speex pages out (header, comment, one Speex frame per packet). */
#ifndef SONALO_SRC_ENGINE_CLOUD_SNL_SPEEX_ENC_H
#define SONALO_SRC_ENGINE_CLOUD_SNL_SPEEX_ENC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct snl_speex_enc snl_speex_enc;

/* (sink, page body, body length, page header, header length); non-zero stops the page loop. */
typedef int (*snl_speex_page_fn)(void *sink, const unsigned char *body, long body_len, const unsigned char *header,
                                 long header_len);

typedef struct snl_speex_settings {
  int quality, complexity, vbr;
} snl_speex_settings;

snl_speex_enc *snl_speex_enc_new(void *sink, snl_speex_page_fn fn);
int snl_speex_enc_start(snl_speex_enc *e, int sample_rate, int channels, int bits, const snl_speex_settings *s);
int snl_speex_enc_feed(snl_speex_enc *e, const void *data, size_t len);
void snl_speex_enc_finish(snl_speex_enc *e);
void snl_speex_enc_reset(snl_speex_enc *e);
void snl_speex_enc_delete(snl_speex_enc *e);
int snl_speex_enc_frame_size(const snl_speex_enc *e);

#ifdef __cplusplus
}
#endif

#endif
