/*
 * Keeps counted strings in one allocation and byte buffers that grow by a factor. Appends make
 * room through wtk_strbuf_expand, which may move the bytes, so a pointer taken from b->data can be
 * stale after a push. Neither type carries a closing NUL by default; len or pos alone gives the
 * size.
 */
#include "wtk_str.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "snl_util.h"
#include "wtk_alloc.h"

/* The bytes sit right behind the record, so one free releases both. A length of zero or less gives
   an empty string with NULL data. */
wtk_string *wtk_string_new(int len) {
  wtk_string *s = wtk_malloc(sizeof(*s) + (len > 0 ? (size_t)len : 0));
  if (!s) return NULL;
  s->len = len > 0 ? len : 0;
  s->data = len > 0 ? (char *)(s + 1) : NULL;
  return s;
}

int wtk_string_delete(wtk_string *s) {
  wtk_free(s);
  return 0;
}

wtk_string *wtk_string_dup_data(const char *data, int len) {
  wtk_string *s = wtk_string_new(len);
  if (s && len > 0) memcpy(s->data, data, (size_t)len);
  return s;
}

/* Length decides first, whatever the bytes are: "b" sorts before "aa". */
int wtk_string_cmp(const wtk_string *s, const char *data, int len) {
  if (s->len != len) return s->len - len;
  return len > 0 ? strncmp(s->data, data, (size_t)len) : 0;
}

int wtk_string_equal(const wtk_string *a, const wtk_string *b) {
  if (a == b) return 0;
  if (!a || !b || a->len != b->len) return -1;
  return a->len == 0 || memcmp(a->data, b->data, (size_t)a->len) == 0 ? 0 : -1;
}

int wtk_string_cmp_prefix(const wtk_string *s, const char *data, int len) {
  if (s->len < len) return s->len - len;
  return len > 0 ? strncmp(s->data, data, (size_t)len) : 0;
}

/* rate is the extra share added per growth: 1 is stored as 2.0 and doubles the buffer. */
wtk_strbuf *wtk_strbuf_new(int size, float rate) {
  wtk_strbuf *b = wtk_malloc(sizeof(*b));
  if (!b) return NULL;
  if (size < 1) size = 1;
  b->data = wtk_malloc((size_t)size);
  if (!b->data) {
    wtk_free(b);
    return NULL;
  }
  b->pos = 0;
  b->length = size;
  b->rate = 1.0f + rate;
  return b;
}

int wtk_strbuf_delete(wtk_strbuf *b) {
  if (!b) return 0;
  wtk_free(b->data);
  wtk_free(b);
  return 0;
}

size_t wtk_strbuf_bytes(wtk_strbuf *b) { return (size_t)b->length + sizeof(*b); }

int wtk_strbuf_expand(wtk_strbuf *b, int n) {
  if (b->length - b->pos >= n) return 0;
  int want = (int)(b->length * b->rate);
  /* With 60 of 64 bytes used and a stored rate of 2, asking for 10 more gives 128, while asking
     for 100 gives 160. */
  if (want < b->pos + n) want = b->pos + n;
  char *p = wtk_malloc((size_t)want);
  if (!p) return -1;
  if (b->pos) memcpy(p, b->data, (size_t)b->pos);
  wtk_free(b->data);
  b->data = p;
  b->length = want;
  return 0;
}

int wtk_strbuf_push(wtk_strbuf *b, const char *data, int n) {
  if (!data || n <= 0) return 0;
  if (wtk_strbuf_expand(b, n) != 0) return -1;
  memcpy(b->data + b->pos, data, (size_t)n);
  b->pos += n;
  return 0;
}

int wtk_strbuf_push_front(wtk_strbuf *b, const char *data, int n) {
  if (!data || n <= 0) return 0;
  if (wtk_strbuf_expand(b, n) != 0) return -1;
  /* memmove, because the old and new places can overlap. */
  memmove(b->data + n, b->data, (size_t)b->pos);
  memcpy(b->data, data, (size_t)n);
  b->pos += n;
  return 0;
}

int wtk_strbuf_push_c(wtk_strbuf *b, char c) {
  if (b->pos >= b->length && wtk_strbuf_expand(b, 1) != 0) return -1;
  b->data[b->pos++] = c;
  return 0;
}

int wtk_strbuf_push_f(wtk_strbuf *b, const char *fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  locale_t previous = snl_c_numbers_begin();
  int n = vsnprintf(buf, sizeof(buf), fmt, ap);
  snl_c_numbers_end(previous);
  va_end(ap);
  if (n < 0) return -1;
  /* vsnprintf reports the full length even when it cut the text, so the count is held to the 4095
     bytes written. */
  if (n > (int)sizeof(buf) - 1) n = sizeof(buf) - 1;
  return wtk_strbuf_push(b, buf, n);
}

int wtk_strbuf_push_texts(wtk_strbuf *b, ...) {
  va_list ap;
  va_start(ap, b);
  int ret = 0;
  const char *t;
  while (ret == 0 && (t = va_arg(ap, const char *)) != NULL) ret = wtk_strbuf_push(b, t, (int)strlen(t));
  va_end(ap);
  return ret;
}

int wtk_strbuf_pop(wtk_string *s, char *out, int n) {
  if (s->len < n) return -1;
  if (out && n > 0) memcpy(out, s->data, (size_t)n);
  /* Only the view moves forward; no byte is freed or shifted. */
  s->data += n;
  s->len -= n;
  return 0;
}

int wtk_strbuf_terminate(wtk_strbuf *b) {
  if (wtk_strbuf_expand(b, 1) != 0) return -1;
  /* pos stays put, so the next push overwrites the NUL. */
  b->data[b->pos] = 0;
  return 0;
}
