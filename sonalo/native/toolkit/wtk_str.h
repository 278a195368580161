/* The string record and the growable byte buffer. */
#ifndef SONALO_NATIVE_TOOLKIT_WTK_STR_H
#define SONALO_NATIVE_TOOLKIT_WTK_STR_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct wtk_string {
  char *data;
  int len;
} wtk_string;

#define wtk_string_set(s, d, l) ((s)->data = (char *)(d), (s)->len = (int)(l))
#define wtk_string_set_s(s, lit) wtk_string_set(s, lit, sizeof(lit) - 1)

/* The bytes follow the record in the same allocation. */
wtk_string *wtk_string_new(int len);
int wtk_string_delete(wtk_string *s);
wtk_string *wtk_string_dup_data(const char *data, int len);
int wtk_string_cmp(const wtk_string *s, const char *data, int len);
int wtk_string_equal(const wtk_string *a, const wtk_string *b);
/* Negative length difference when s is shorter, else the comparison of the first len bytes. */
int wtk_string_cmp_prefix(const wtk_string *s, const char *data, int len);

typedef struct {
  char *data;
  int pos; /* length */
  int length; /* capacity */
  float rate; /* growth factor */
} wtk_strbuf;

wtk_strbuf *wtk_strbuf_new(int size, float rate);
int wtk_strbuf_delete(wtk_strbuf *b);
size_t wtk_strbuf_bytes(wtk_strbuf *b);
/* 0, or -1 when the memory is refused (the contents stay). */
int wtk_strbuf_expand(wtk_strbuf *b, int n);
int wtk_strbuf_push(wtk_strbuf *b, const char *data, int n);
int wtk_strbuf_push_front(wtk_strbuf *b, const char *data, int n);
int wtk_strbuf_push_c(wtk_strbuf *b, char c);
int wtk_strbuf_push_f(wtk_strbuf *b, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* Appends the texts of a NULL-ended list. */
int wtk_strbuf_push_texts(wtk_strbuf *b, ...);
#define wtk_strbuf_push_s(b, lit) wtk_strbuf_push(b, lit, sizeof(lit) - 1)
#define wtk_strbuf_reset(b) ((b)->pos = 0)
/* Removes the first n bytes of s (into out when given); -1 when s is shorter. */
int wtk_strbuf_pop(wtk_string *s, char *out, int n);
/* A NUL after the data, not counted in the length; -1 when the memory is refused. */
int wtk_strbuf_terminate(wtk_strbuf *b);

#ifdef __cplusplus
}
#endif

#endif
