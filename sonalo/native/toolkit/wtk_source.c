#include "wtk_source.h"

#include <math.h>
#include <string.h>

#include "snl_util.h"
#include "wtk_alloc.h"

#define FILE_BUF 4096

typedef struct {
  FILE *f;
  unsigned char buf[FILE_BUF];
  int end;
  int pos;
  int eof;
} file_item;

typedef struct {
  const unsigned char *data;
  int len;
  int pos;
} str_item;

static int host_little(void) {
  unsigned v = 1;
  return *(unsigned char *)&v == 1;
}

void wtk_source_init(wtk_source *s) {
  memset(s, 0, sizeof(*s));
  s->swap = host_little();
}

static int file_refill(file_item *it) {
  if (it->eof) return -1;
  size_t n = fread(it->buf, 1, FILE_BUF, it->f);
  if (n < FILE_BUF) it->eof = 1;
  it->end = (int)n;
  it->pos = 0;
  return n ? 0 : -1;
}

static int file_get(void *data) {
  file_item *it = data;
  if (it->pos >= it->end && file_refill(it) != 0) return -1;
  return it->buf[it->pos++];
}

/* One byte may be given back; a second unget at the start of the buffer is refused. */
static int file_unget(void *data, int c) {
  file_item *it = data;
  if (c < 0) return 0;
  if (it->pos <= 0) {
    printf("unget\n");
    fflush(stdout);
    return -1;
  }
  it->buf[--it->pos] = (unsigned char)c;
  return 0;
}

static int file_read_buf(void *data, char *buf, int n) {
  file_item *it = data;
  int want = n;
  while (n > 0) {
    if (it->pos >= it->end && file_refill(it) != 0) return -1;
    int take = it->end - it->pos < n ? it->end - it->pos : n;
    memcpy(buf, it->buf + it->pos, (size_t)take);
    it->pos += take;
    buf += take;
    n -= take;
  }
  return want;
}

int wtk_source_init_file(wtk_source *s, const char *path) {
  wtk_source_init(s);
  FILE *f = fopen(path, "rb");
  if (!f) return -1;
  file_item *it = wtk_malloc(sizeof(*it));
  if (!it) {
    fclose(f);
    return -1;
  }
  it->f = f;
  it->end = it->pos = it->eof = 0;
  s->data = it;
  s->get = file_get;
  s->unget = file_unget;
  s->read_buf = file_read_buf;
  return 0;
}

void wtk_source_clean_file(wtk_source *s) {
  file_item *it = s->data;
  if (!it) return;
  fclose(it->f);
  wtk_free(it);
  s->data = NULL;
}

static int file2_get(void *data) { return fgetc((FILE *)data); }
static int file2_unget(void *data, int c) { return c < 0 || ungetc(c, (FILE *)data) != EOF ? 0 : -1; }

int wtk_source_init_file2(wtk_source *s, const char *path) {
  wtk_source_init(s);
  FILE *f = fopen(path, "rb");
  if (!f) return -1;
  s->data = f;
  s->get = file2_get;
  s->unget = file2_unget;
  return 0;
}

void wtk_source_clean_file2(wtk_source *s) {
  if (s->data) fclose(s->data);
  s->data = NULL;
}

static int str_get(void *data) {
  str_item *it = data;
  return it->pos < it->len ? it->data[it->pos++] : -1;
}

static int str_unget(void *data, int c) {
  str_item *it = data;
  if (c >= 0 && it->pos > 0) --it->pos;
  return 0;
}

static int str_read_buf(void *data, char *buf, int n) {
  str_item *it = data;
  if (it->len - it->pos < n) return -1;
  memcpy(buf, it->data + it->pos, (size_t)n);
  it->pos += n;
  return n;
}

int wtk_source_init_str(wtk_source *s, const char *data, int len) {
  wtk_source_init(s);
  str_item *it = wtk_malloc(sizeof(*it));
  if (!it) return -1;
  s->data = it;
  s->get = str_get;
  s->unget = str_unget;
  s->read_buf = str_read_buf;
  wtk_source_reset_str(s, data, len);
  return 0;
}

void wtk_source_reset_str(wtk_source *s, const char *data, int len) {
  str_item *it = s->data;
  it->data = (const unsigned char *)data;
  it->len = len > 0 ? len : 0;
  it->pos = 0;
}

void wtk_source_clean_str(wtk_source *s) {
  wtk_free(s->data);
  s->data = NULL;
}

int wtk_source_peek(wtk_source *s) {
  int c = wtk_source_get(s);
  wtk_source_unget(s, c);
  return c;
}

int wtk_source_fill(wtk_source *s, char *buf, int n) {
  if (s->read_buf) return s->read_buf(s->data, buf, n) == n ? 0 : -1;
  for (int i = 0; i < n; ++i) {
    int c = wtk_source_get(s);
    if (c < 0) return -1;
    buf[i] = (char)c;
  }
  return 0;
}

static int is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int wtk_source_skip_sp(wtk_source *s, int *nl) {
  int c;
  if (nl) *nl = 0;
  while ((c = wtk_source_get(s)) >= 0 && is_space(c))
    if (c == '\n' && nl) *nl = 1;
  if (c < 0) {
    if (nl) *nl = 1;
    return 0;
  }
  return wtk_source_unget(s, c);
}

static int is_octal(int c) { return c >= '0' && c <= '7'; }

int wtk_source_read_string(wtk_source *s, wtk_strbuf *buf) {
  if (s->read_str) return s->read_str(s->data, buf);
  wtk_strbuf_reset(buf);
  if (wtk_source_skip_sp(s, NULL) != 0) return -1;
  int c = wtk_source_get(s);
  if (c < 0) return -1;
  int quote = 0;
  if (c == '"' || c == '\'') {
    quote = c;
    c = wtk_source_get(s);
  }
  for (; c >= 0; c = wtk_source_get(s)) {
    if (quote ? c == quote : is_space(c)) {
      if (!quote) wtk_source_unget(s, c);
      return 0;
    }
    if (c == '\\') {
      c = wtk_source_get(s);
      if (c < 0) return -1;
      if (is_octal(c)) {
        int c2 = wtk_source_get(s), c3 = wtk_source_get(s);
        if (!is_octal(c2) || !is_octal(c3)) return -1;
        c = ((c - '0') * 8 + (c2 - '0')) * 8 + (c3 - '0');
      }
    }
    if (wtk_strbuf_push_c(buf, (char)c) != 0) return -1;
  }
  return 0;
}

static int read_text_int(wtk_source *s, long long *out) {
  if (wtk_source_skip_sp(s, NULL) != 0) return -1;
  int c = wtk_source_get(s);
  if (c < '0' || c > '9') {
    wtk_source_unget(s, c);
    return -1;
  }
  long long v = 0;
  for (; c >= '0' && c <= '9'; c = wtk_source_get(s)) v = v * 10 + (c - '0');
  wtk_source_unget(s, c);
  *out = v;
  return 0;
}

static double pow10_int(int e) {
  double r = 1, b = 10;
  while (e > 0) {
    if (e & 1) r *= b;
    b *= b;
    e >>= 1;
  }
  return r;
}

/* Reads the number's bytes through get/unget callbacks so both sources and byte ranges share it. */
typedef struct {
  int (*get)(void *);
  int (*unget)(void *, int);
  void *data;
} byte_reader;

static int read_number(byte_reader *r, double *out) {
  int c = r->get(r->data), neg = 0, digits = 0, frac = 0, exp = 0;
  double m = 0;
  if (c == '+' || c == '-') neg = c == '-', c = r->get(r->data);
  for (; c >= '0' && c <= '9'; c = r->get(r->data)) m = m * 10 + (c - '0'), ++digits;
  if (c == '.') {
    for (c = r->get(r->data); c >= '0' && c <= '9'; c = r->get(r->data)) m = m * 10 + (c - '0'), ++digits, ++frac;
  }
  if (!digits) {
    r->unget(r->data, c);
    return -1;
  }
  if (c == 'e' || c == 'E') {
    int eneg = 0;
    c = r->get(r->data);
    if (c == '+' || c == '-') eneg = c == '-', c = r->get(r->data);
    for (; c >= '0' && c <= '9'; c = r->get(r->data))
      if (exp < 100000) exp = exp * 10 + (c - '0');
    if (eneg) exp = -exp;
  }
  r->unget(r->data, c);
  int e = exp - frac;
  if (e < -1021 || e > 1024) return -1;
  double v = e < 0 ? m / pow10_int(-e) : m * pow10_int(e);
  if (isinf(v) || isnan(v)) return -1;
  *out = neg ? -v : v;
  return 0;
}

static int read_text_double(wtk_source *s, double *out) {
  if (wtk_source_skip_sp(s, NULL) != 0) return -1;
  byte_reader r = {s->get, s->unget, s->data};
  return read_number(&r, out);
}

static int range_get(void *data) {
  str_item *it = data;
  return it->pos < it->len ? it->data[it->pos++] : (it->pos++, -1);
}

static int range_unget(void *data, int c) {
  (void)c;
  --((str_item *)data)->pos;
  return 0;
}

int wtk_text_to_double(const char *data, int len, double *out, int *consumed) {
  str_item it = {(const unsigned char *)data, len, 0};
  byte_reader r = {range_get, range_unget, &it};
  int ret = read_number(&r, out);
  if (consumed) *consumed = it.pos;
  return ret;
}

void wtk_swap_short(char *p) {
  char t = p[0];
  p[0] = p[1];
  p[1] = t;
}

void wtk_swap_int(char *p) {
  char t = p[0];
  p[0] = p[3];
  p[3] = t;
  t = p[1];
  p[1] = p[2];
  p[2] = t;
}

/* n binary numbers of `size` bytes, big-endian in the source. */
static int read_binary(wtk_source *s, void *out, int n, int size) {
  if (wtk_source_fill(s, out, size * n) != 0) return -1;
  if (s->swap)
    for (int i = 0; i < n; ++i) (size == 2 ? wtk_swap_short : wtk_swap_int)((char *)out + (size_t)i * (size_t)size);
  return 0;
}

/* n text numbers stored as ints (size 4), shorts (2) or floats (0). */
static int read_text(wtk_source *s, void *out, int n, int size) {
  for (int i = 0; i < n; ++i) {
    long long v = 0;
    double d = 0;
    if ((size ? read_text_int(s, &v) : read_text_double(s, &d)) != 0) return -1;
    if (size == 4)
      ((int *)out)[i] = (int)v;
    else if (size == 2)
      ((short *)out)[i] = (short)v;
    else
      ((float *)out)[i] = (float)d;
  }
  return 0;
}

int wtk_source_read_int(wtk_source *s, int *out, int n, int bin) {
  return bin ? read_binary(s, out, n, 4) : read_text(s, out, n, 4);
}

int wtk_source_read_short(wtk_source *s, short *out, int n, int bin) {
  return bin ? read_binary(s, out, n, 2) : read_text(s, out, n, 2);
}

int wtk_source_read_float(wtk_source *s, float *out, int n, int bin) {
  return bin ? read_binary(s, out, n, 4) : read_text(s, out, n, 0);
}

int wtk_source_read_double(wtk_source *s, double *out, int n) {
  for (int i = 0; i < n; ++i)
    if (read_text_double(s, out + i) != 0) return -1;
  return 0;
}

int wtk_source_read_line2(wtk_source *s, wtk_strbuf *buf, int *eof) {
  wtk_strbuf_reset(buf);
  int c;
  *eof = 0;
  while ((c = wtk_source_get(s)) >= 0 && c != 255 && c != '\n')
    if (wtk_strbuf_push_c(buf, (char)c) != 0) return -1;
  if (c != '\n') *eof = 1;
  return 0;
}

int wtk_source_read_line(wtk_source *s, wtk_strbuf *buf) {
  int eof;
  return wtk_source_read_line2(s, buf, &eof);
}

int wtk_source_read_line3(wtk_source *s, wtk_strbuf *buf) {
  int eof;
  if (wtk_source_read_line2(s, buf, &eof) != 0 || wtk_strbuf_push_c(buf, 0) != 0) return -1;
  return eof ? -1 : 0;
}

int wtk_source_read_all(wtk_source *s, wtk_strbuf *buf) {
  wtk_strbuf_reset(buf);
  for (int c; (c = wtk_source_get(s)) >= 0;)
    if (wtk_strbuf_push_c(buf, (char)c) != 0) return -1;
  return 0;
}

wtk_string *wtk_source_read_all_string(wtk_source *s) {
  wtk_strbuf *b = wtk_strbuf_new(4096, 1);
  if (!b) return NULL;
  wtk_string *str = wtk_source_read_all(s, b) == 0 ? wtk_string_dup_data(b->data, b->pos) : NULL;
  wtk_strbuf_delete(b);
  return str;
}

int wtk_source_read_to(wtk_source *s, const char *pat, int len, wtk_strbuf *buf) {
  if (buf) wtk_strbuf_reset(buf);
  int matched = 0;
  while (matched < len) {
    int c = wtk_source_get(s);
    if (c < 0) return -1;
    if ((unsigned char)pat[matched] == c) {
      ++matched;
      continue;
    }
    if (buf && (wtk_strbuf_push(buf, pat, matched) != 0 || wtk_strbuf_push_c(buf, (char)c) != 0)) return -1;
    matched = 0;
  }
  return 0;
}

int wtk_source_seek_to(wtk_source *s, const char *pat, int len) { return wtk_source_read_to(s, pat, len, NULL); }

int wtk_file_write_float(FILE *f, float *v, int n, int bin, int swap) {
  if (!bin) {
    locale_t previous = snl_c_numbers_begin();
    int i = 0;
    while (i < n && fprintf(f, " %e", v[i]) >= 0) ++i;
    snl_c_numbers_end(previous);
    return i < n ? -1 : 0;
  }
  if (swap)
    for (int i = 0; i < n; ++i) wtk_swap_int((char *)(v + i));
  size_t w = fwrite(v, 4, (size_t)n, f);
  if (swap)
    for (int i = 0; i < n; ++i) wtk_swap_int((char *)(v + i));
  return w == (size_t)n ? 0 : -1;
}

int wtk_source_load_file(void *target, wtk_source_read_f read, const char *path) {
  wtk_source s;
  int ret = -1;
  if (wtk_source_init_file(&s, path) == 0) {
    ret = read(target, &s);
    wtk_source_clean_file(&s);
  }
  if (ret != 0) {
    printf("load %s failed.\n", path);
    fflush(stdout);
  }
  return ret;
}

int wtk_source_load_file_v(void *hook, void *target, wtk_source_read_f read, const char *path) {
  (void)hook;
  return wtk_source_load_file(target, read, path);
}

int wtk_source_loader_load(wtk_source_loader *l, void *target, wtk_source_read_f read, const char *name) {
  return l->load(l->hook, target, read, name);
}

int wtk_source_count_lines(wtk_source *s) {
  int n = 0, at_start = 1;
  for (int c; (c = wtk_source_get(s)) >= 0;) {
    if (at_start && c != '\n') ++n;
    at_start = c == '\n';
  }
  return n;
}

static int count_lines(void *target, wtk_source *s) {
  *(int *)target = wtk_source_count_lines(s);
  return 0;
}

int wtk_source_loader_get_lines(wtk_source_loader *l, const char *name) {
  int n = -1;
  return wtk_source_loader_load(l, &n, count_lines, name) == 0 ? n : -1;
}
