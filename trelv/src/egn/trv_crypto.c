/*
 * Computes SHA-1 digests through OpenSSL and enciphers byte strings with XXTEA, a block cipher
 * that works on the whole message as one array of 32-bit words. Encryption packs the bytes into
 * words, appends the length, mixes the words in place and unpacks them; decryption runs the same
 * steps backwards and uses the length word to test the result. No state is kept between calls.
 */
#include "trelv/src/egn/trv_crypto.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/evp.h>

#include "trelv/src/egn/trv_util.h"

void trv_sha1(const void *data, size_t len, unsigned char out[20]) {
  unsigned int n = 20;
  EVP_Digest(data, len, out, &n, EVP_sha1(), NULL);
}

void trv_sha1_hex(const void *data, size_t len, char out[41]) {
  unsigned char d[20];
  trv_sha1(data, len, d);
  trv_hex(d, 20, out);
}

#define XXTEA_DELTA 0x9E3779B9u
/* Reads z, y, sum, k, p and e from the function that expands it, so p must hold the index of the
   word being changed, also after the inner loops: n - 1 in encrypt_words, 0 in decrypt_words. */
#define XXTEA_MX (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z)))

static void key_words(const unsigned char *key, size_t key_len, uint32_t k[4]) {
  unsigned char kb[16] = {0};
  memcpy(kb, key, key_len < 16 ? key_len : 16);
  for (int i = 0; i < 4; i++)
    k[i] = (uint32_t)kb[4 * i] | (uint32_t)kb[4 * i + 1] << 8 | (uint32_t)kb[4 * i + 2] << 16 |
           (uint32_t)kb[4 * i + 3] << 24;
}

static void encrypt_words(uint32_t *v, size_t n, const uint32_t k[4]) {
  uint32_t z = v[n - 1], y, sum = 0, e;
  size_t p;
  unsigned rounds = 6 + 52 / (unsigned)n;
  while (rounds--) {
    sum += XXTEA_DELTA;
    e = sum >> 2 & 3;
    for (p = 0; p < n - 1; p++) {
      y = v[p + 1];
      z = v[p] += XXTEA_MX;
    }
    y = v[0];
    z = v[n - 1] += XXTEA_MX;
  }
}

static void decrypt_words(uint32_t *v, size_t n, const uint32_t k[4]) {
  uint32_t z, y = v[0], sum, e;
  size_t p;
  unsigned rounds = 6 + 52 / (unsigned)n;
  /* Starts at the last sum of encryption, modulo 2^32, and counts down to 0. With n = 2 there are
     6 + 26 = 32 rounds. */
  sum = rounds * XXTEA_DELTA;
  while (sum != 0) {
    e = sum >> 2 & 3;
    for (p = n - 1; p > 0; p--) {
      z = v[p - 1];
      y = v[p] -= XXTEA_MX;
    }
    z = v[n - 1];
    y = v[0] -= XXTEA_MX;
    sum -= XXTEA_DELTA;
  }
}

/* ORs into w, so the caller must pass zeroed words. */
static void to_words(const unsigned char *b, size_t len, uint32_t *w) {
  for (size_t i = 0; i < len; i++) w[i >> 2] |= (uint32_t)b[i] << ((i & 3) * 8);
}

static void from_words(const uint32_t *w, size_t n, unsigned char *b) {
  for (size_t i = 0; i < 4 * n; i++) b[i] = (unsigned char)(w[i >> 2] >> ((i & 3) * 8));
}

unsigned char *trv_xxtea_encrypt(const void *data, size_t len, const unsigned char *key,
                                 size_t key_len, size_t *out_len) {
  if (out_len) *out_len = 0;
  if (len > 0xffffffffu - 8) return NULL;
  size_t n = (len + 3) / 4 + 1;
  uint32_t *w = calloc(n, sizeof(uint32_t));
  unsigned char *out = malloc(4 * n + 1);
  if (!w || !out) {
    free(w);
    free(out);
    return NULL;
  }
  if (len) to_words(data, len, w);
  w[n - 1] = (uint32_t)len;
  uint32_t k[4];
  key_words(key, key_len, k);
  /* XXTEA needs two words, so empty input leaves as its single length word, unmixed. */
  if (n > 1) encrypt_words(w, n, k);
  from_words(w, n, out);
  out[4 * n] = 0;
  free(w);
  if (out_len) *out_len = 4 * n;
  return out;
}

unsigned char *trv_xxtea_decrypt(const void *data, size_t len, const unsigned char *key,
                                 size_t key_len, size_t *out_len) {
  if (out_len) *out_len = 0;
  if (len < 4 || len % 4) return NULL;
  size_t n = len / 4;
  uint32_t *w = calloc(n, sizeof(uint32_t));
  if (!w) return NULL;
  to_words(data, len, w);
  uint32_t k[4];
  key_words(key, key_len, k);
  if (n > 1) decrypt_words(w, n, k);
  size_t plain = w[n - 1];
  size_t room = 4 * (n - 1);
  /* With room 8 only the lengths 5 to 8 pass; 4 would have needed one word less. */
  if (plain > room || plain + 3 < room) { /* valid: room - 3 <= plain <= room */
    free(w);
    return NULL;
  }
  unsigned char *out = malloc(room + 1);
  if (!out) {
    free(w);
    return NULL;
  }
  from_words(w, n - 1, out);
  out[plain] = 0;
  free(w);
  if (out_len) *out_len = plain;
  return out;
}
