/*
 * Supplies the built-in addresses and keys, finds the data folder and converts the server list
 * between JSON text and its file form. The file is one size factor byte followed by the
 * zlib-compressed text under XXTEA. trv_server_list_load ties the parts together: it finds the
 * path, reads and decodes the file, and takes the built-in list when any step fails. Encode and
 * decode share file_key, so both need the same list key.
 */
#include "trelv/src/egn/trv_engine.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <cJSON.h>
#include <zlib.h>

#include "trelv/src/egn/trv_crypto.h"
#include "trelv/src/egn/trv_log.h"

static const char *env_or(const char *name, const char *fallback) {
  const char *v = getenv(name);
  /* A variable set to an empty text counts as unset. The result points into the environment or at
     the fallback, so nobody frees it. */
  return (v && *v) ? v : fallback;
}

const char *trv_default_server(void) { return env_or("TRELV_SERVER", "ws://trelv.pravelo.com:8080"); }
const char *trv_default_sdk_cfg_addr(void) {
  return env_or("TRELV_SDK_CFG_ADDR", "http://trelv.pravelo.com/sdk.cfg");
}
const char *trv_log_server(void) { return env_or("TRELV_LOG_SERVER", "http://log.pravelo.com/bus"); }
const char *trv_key_suffix(void) { return env_or("TRELV_KEY_SUFFIX", "vemq"); }
static const char *list_key(void) { return env_or("TRELV_LIST_KEY", " zorp a blink"); }

/* Placeholders from the documentation address ranges: a deployment sets TRELV_SERVER_LIST. */
static const char kBuiltinList[] =
    "ws://192.0.2.11:8080,ws://192.0.2.12:8080,ws://192.0.2.13:8080,ws://192.0.2.14:8080,"
    "ws://198.51.100.11:8080,ws://198.51.100.12:8080,ws://203.0.113.11:8080,"
    "ws://203.0.113.12:8080";

char *trv_builtin_server_list(void) {
  const char *list = env_or("TRELV_SERVER_LIST", kBuiltinList);
  cJSON *root = cJSON_CreateObject();
  cJSON *arr = cJSON_AddArrayToObject(root, "serverList");
  /* strtok_r writes into its input, which may be the environment's own memory or a constant. */
  char *copy = strdup(list);
  if (!root || !arr || !copy) {
    cJSON_Delete(root);
    free(copy);
    return NULL;
  }
  char *save = NULL;
  for (char *tok = strtok_r(copy, ",", &save); tok; tok = strtok_r(NULL, ",", &save)) {
    while (*tok == ' ') tok++;
    /* Empty entries are left out: "a,, b" gives "a" and "b". */
    if (*tok) cJSON_AddItemToArray(arr, cJSON_CreateString(tok));
  }
  free(copy);
  char *text = cJSON_PrintUnformatted(root);
  cJSON_Delete(root);
  return text;
}

int trv_data_dir(char *out, size_t size) {
  const char *base = getenv("TRELV_APPDATA_DIR");
  char tmp[1024];
  if (!base || !*base) {
    const char *xdg = getenv("XDG_DATA_HOME");
    const char *home = getenv("HOME");
    if (xdg && *xdg) {
      base = xdg;
    } else if (home && *home) {
      snprintf(tmp, sizeof(tmp), "%s/.local/share", home);
      /* tmp is declared outside this block because base still points to it below. */
      base = tmp;
    } else {
      return -1;
    }
  }
  int n = snprintf(out, size, "%s/trelv", base);
  return (n < 0 || (size_t)n >= size) ? -1 : 0;
}

int trv_sdk_cfg_path(char *out, size_t size) {
  char dir[1024];
  if (trv_data_dir(dir, sizeof(dir)) != 0) return -1;
  int n = snprintf(out, size, "%s/sdk.cfg", dir);
  return (n < 0 || (size_t)n >= size) ? -1 : 0;
}

static void file_key(unsigned char key[16]) {
  memset(key, 0, 16);
  const char *k = list_key();
  size_t n = strlen(k);
  /* At most 9 bytes of the list key are used; the rest of the key stays zero. */
  memcpy(key, k, n < 9 ? n : 9);
}

static int is_server_list(const char *text) {
  cJSON *root = cJSON_Parse(text);
  cJSON *arr = cJSON_GetObjectItemCaseSensitive(root, "serverList");
  /* A text that is not JSON gives a NULL root, which cJSON passes on as not an array. An empty
     array is refused too. */
  int ok = cJSON_IsArray(arr) && cJSON_GetArraySize(arr) > 0;
  for (cJSON *e = ok ? arr->child : NULL; e; e = e->next)
    if (!cJSON_IsString(e)) ok = 0;
  cJSON_Delete(root);
  return ok;
}

char *trv_server_list_decode(const unsigned char *file, size_t len) {
  if (!file || len < 2 || len > 4096) return NULL;
  unsigned char key[16];
  file_key(key);
  size_t plain_len = 0;
  unsigned char *plain = trv_xxtea_decrypt(file + 1, len - 1, key, 16, &plain_len);
  if (!plain || !plain_len) {
    free(plain);
    return NULL;
  }
  /* Byte 0 times the compressed length is the size of the output buffer. got must stay below it to
     leave a byte for the NUL. */
  uLongf cap = (uLongf)file[0] * plain_len;
  char *text = cap ? malloc(cap) : NULL;
  uLongf got = cap;
  int ok = text && uncompress((Bytef *)text, &got, plain, plain_len) == Z_OK && got < cap;
  free(plain);
  if (!ok) {
    free(text);
    return NULL;
  }
  text[got] = 0;
  if (!is_server_list(text)) {
    free(text);
    return NULL;
  }
  return text;
}

unsigned char *trv_server_list_encode(const char *text, size_t *out_len) {
  uLongf zcap = compressBound(strlen(text));
  unsigned char *z = malloc(zcap);
  if (!z || compress(z, &zcap, (const Bytef *)text, strlen(text)) != Z_OK) {
    free(z);
    return NULL;
  }
  unsigned char key[16];
  file_key(key);
  size_t clen = 0;
  unsigned char *c = trv_xxtea_encrypt(z, zcap, key, 16, &clen);
  free(z);
  unsigned char *out = c ? malloc(clen + 1) : NULL;
  if (!out) {
    free(c);
    return NULL;
  }
  /* Rounds up with room for the NUL: 1000 characters compressed to 200 bytes give 1001 / 200 + 2 =
     7, a buffer of 1400. */
  size_t factor = (strlen(text) + 1) / zcap + 2;
  out[0] = (unsigned char)(factor > 255 ? 255 : factor);
  memcpy(out + 1, c, clen);
  free(c);
  *out_len = clen + 1;
  return out;
}

void trv_server_list_load(trv_buf *buf) {
  char path[1100];
  char *text = NULL;
  if (trv_sdk_cfg_path(path, sizeof(path)) == 0) {
    TRV_LOG(TRV_LOG_DEBUG, "%s", path);
    FILE *f = fopen(path, "rb");
    if (f) {
      /* One byte more than the limit, so that a file over 4096 bytes is noticed and refused. */
      unsigned char data[4097];
      size_t n = fread(data, 1, sizeof(data), f);
      fclose(f);
      if (n > 0 && n <= 4096) text = trv_server_list_decode(data, n);
    }
  }
  if (!text) text = trv_builtin_server_list();
  if (text) trv_buf_append_str(buf, text);
  free(text);
}
