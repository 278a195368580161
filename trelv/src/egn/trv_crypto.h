/* SHA-1 (OpenSSL) and the XXTEA framing used for enciphered frames and the server list. */
#ifndef TRELV_SRC_EGN_TRV_CRYPTO_H
#define TRELV_SRC_EGN_TRV_CRYPTO_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void trv_sha1(const void *data, size_t len, unsigned char out[20]);
/* 40 lower-case hex digits and a NUL. */
void trv_sha1_hex(const void *data, size_t len, char out[41]);

/* Enciphers len bytes under the first 16 bytes of key (shorter keys zero-padded): the data
   zero-padded to whole little-endian words plus one word holding len. Returns a malloc'd buffer
   of *out_len bytes, or NULL. */
unsigned char *trv_xxtea_encrypt(const void *data, size_t len, const unsigned char *key,
                                 size_t key_len, size_t *out_len);
/* The inverse; NULL (and *out_len 0) when the input is not whole words or its length word is
   invalid. The result is NUL-terminated. */
unsigned char *trv_xxtea_decrypt(const void *data, size_t len, const unsigned char *key,
                                 size_t key_len, size_t *out_len);

#ifdef __cplusplus
}
#endif

#endif
