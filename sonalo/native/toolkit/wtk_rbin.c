#include "wtk_rbin.h"

#include <stdint.h>
#include <string.h>

#include "wtk_util.h"

#define FIELD 10

static void scramble(char *p, int n) {
  for (int i = 0; i < n; ++i) p[i] = (char)(p[i] ^ WTK_RBIN_SCRAMBLE);
}

/* ---- file lists ---- */

wtk_flist *wtk_flist_new(const char *path) {
  int len = 0;
  char *text = wtk_file_read_buf(path, &len);
  if (!text) return NULL;
  wtk_flist *l = wtk_malloc(sizeof(*l));
  int ok = l != NULL;
  if (l) {
    wtk_queue_init(&l->lines);
    l->heap = wtk_heap_new(4096);
    ok = l->heap != NULL;
  }
  for (int i = 0, s = 0; ok && i <= len; ++i) {
    if (i < len && text[i] != '\n') continue;
    int e = i;
    if (e > s && text[e - 1] == '\r') --e;
    if (e > s) {
      wtk_flist_item *it = wtk_heap_malloc(l->heap, sizeof(*it));
      char *line = it ? wtk_heap_dup_str(l->heap, text + s, e - s) : NULL;
      it = line ? it : NULL;
      if (it) it->line = wtk_heap_dup_string(l->heap, line, e - s);
      if (!it || !it->line) {
        ok = 0;
        break;
      }
      it->line->data = line;
      wtk_queue_push(&l->lines, &it->n);
    }
    s = i + 1;
  }
  wtk_free(text);
  if (!ok) {
    wtk_flist_delete(l);
    return NULL;
  }
  return l;
}

int wtk_flist_delete(wtk_flist *l) {
  if (!l) return 0;
  wtk_heap_delete(l->heap);
  wtk_free(l);
  return 0;
}

int wtk_flist_process(const char *path, int (*f)(void *data, const char *line), void *data) {
  wtk_flist *l = wtk_flist_new(path);
  if (!l) return -1;
  int ret = 0;
  for (wtk_queue_node *n = l->lines.first; n && ret == 0; n = n->next)
    ret = f(data, wtk_data_of(n, wtk_flist_item, n)->line->data);
  wtk_flist_delete(l);
  return ret;
}

/* ---- first form ---- */

wtk_rbin *wtk_rbin_new(void) {
  wtk_rbin *rb = wtk_calloc(1, sizeof(*rb));
  if (!rb) return NULL;
  wtk_queue_init(&rb->items);
  rb->buf = wtk_strbuf_new(1024, 1);
  if (!rb->buf) {
    wtk_free(rb);
    return NULL;
  }
  return rb;
}

static void rbin_item_delete(wtk_rbin_item *it) {
  wtk_string_delete(it->fn);
  wtk_string_delete(it->data);
  wtk_free(it);
}

int wtk_rbin_delete(wtk_rbin *rb) {
  if (!rb) return 0;
  wtk_queue_node *n;
  while ((n = wtk_queue_pop(&rb->items)) != NULL) rbin_item_delete(wtk_data_of(n, wtk_rbin_item, n));
  wtk_flist_delete(rb->list);
  wtk_strbuf_delete(rb->buf);
  wtk_free(rb);
  return 0;
}

/* A 10-byte field: decimal digits, then NUL padding; -1 for anything else. */
static long parse_field(const char *f) {
  long v = 0;
  int i = 0;
  for (; i < FIELD && f[i] >= '0' && f[i] <= '9'; ++i) {
    if (i >= 9) return -1;
    v = v * 10 + (f[i] - '0');
  }
  if (i == 0) return -1;
  for (; i < FIELD; ++i)
    if (f[i] != 0) return -1;
  return v;
}

/* Reads archive fields from a file or a memory image; every length is checked against what is left. */
typedef struct {
  FILE *f;
  const char *data;
  long pos;
  long size;
} rbin_reader;

static int reader_take(rbin_reader *r, char *out, long n) {
  if (n < 0 || n > r->size - r->pos) return -1;
  if (r->f) {
    if (n && fread(out, 1, (size_t)n, r->f) != (size_t)n) return -1;
  } else if (n) {
    memcpy(out, r->data + r->pos, (size_t)n);
  }
  r->pos += n;
  return 0;
}

static long reader_field(rbin_reader *r) {
  char f[FIELD];
  return reader_take(r, f, FIELD) == 0 ? parse_field(f) : -1;
}

static wtk_string *reader_block(rbin_reader *r, long n, int nul) {
  if (n < 0 || n > r->size - r->pos) return NULL;
  wtk_string *s = wtk_string_new((int)n + 1);
  if (!s) return NULL;
  if (reader_take(r, s->data, n) != 0) {
    wtk_string_delete(s);
    return NULL;
  }
  scramble(s->data, (int)n);
  s->data[n] = 0;
  s->len = (int)n + (nul ? 1 : 0);
  return s;
}

static int rbin_parse(wtk_rbin *rb, rbin_reader *r, int nul) {
  long count = reader_field(r);
  if (count < 0 || count > (r->size - r->pos) / (2 * FIELD)) return -1;
  for (long i = 0; i < count; ++i) {
    wtk_rbin_item *it = wtk_calloc(1, sizeof(*it));
    if (!it) return -1;
    it->fn = reader_block(r, reader_field(r), 0);
    if (it->fn) it->data = reader_block(r, reader_field(r), nul);
    if (!it->fn || !it->data) {
      rbin_item_delete(it);
      return -1;
    }
    wtk_queue_push(&rb->items, &it->n);
  }
  return 0;
}

int wtk_rbin_read(wtk_rbin *rb, const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    printf("%s not exist.\n", path);
    fflush(stdout);
    return -1;
  }
  rbin_reader r = {f, NULL, 0, wtk_file_size(f)};
  int ret = rbin_parse(rb, &r, 0);
  fclose(f);
  return ret;
}

int wtk_rbin_read_data(wtk_rbin *rb, const char *data, int len) {
  if (len < FIELD) return -1;
  rbin_reader r = {NULL, data, 0, len};
  return rbin_parse(rb, &r, 1);
}

static wtk_rbin_item *rbin_find_self(wtk_rbin *rb, const char *name, int len) {
  for (wtk_queue_node *n = rb->items.first; n; n = n->next) {
    wtk_rbin_item *it = wtk_data_of(n, wtk_rbin_item, n);
    if (wtk_string_cmp(it->fn, name, len) == 0) return it;
  }
  return NULL;
}

wtk_rbin_item *wtk_rbin_find(wtk_rbin *rb, const char *name, int len) {
  wtk_rbin_item *it = rbin_find_self(rb, name, len);
  for (wtk_rbin *o = rb->left; !it && o && o != rb; o = o->left) it = rbin_find_self(o, name, len);
  for (wtk_rbin *o = rb->right; !it && o && o != rb; o = o->right) it = rbin_find_self(o, name, len);
  return it;
}

int wtk_source_init_rbin_item(wtk_source *s, wtk_rbin_item *item) {
  return wtk_source_init_str(s, item->data->data, item->data->len);
}

void wtk_source_clean_rbin_item(wtk_source *s) { wtk_source_clean_str(s); }

int wtk_rbin_load_file(void *hook, void *target, wtk_source_read_f read, const char *name) {
  wtk_rbin *rb = hook;
  int len = (int)strlen(name);
  if (rb->share) {
    wtk_rbin_share_entry *e = wtk_str_hash_find(rb->share, name, len);
    if (e && e->obj && e->replace && (e->mask & rb->mask) && e->replace(target, e->obj, read) == 0) return 0;
  }
  wtk_rbin_item *it = wtk_rbin_find(rb, name, len);
  if (!it) return -1;
  wtk_source s;
  if (wtk_source_init_rbin_item(&s, it) != 0) return -1;
  int ret = read(target, &s);
  wtk_source_clean_rbin_item(&s);
  return ret;
}

int wtk_rbin_read_list(wtk_rbin *rb, const char *list_path) {
  wtk_flist_delete(rb->list);
  rb->list = wtk_flist_new(list_path);
  return rb->list ? 0 : -1;
}

/* At most 9 digits, NUL-padded. */
static int write_field(FILE *f, long v) {
  char text[24], field[FIELD] = {0};
  if (v < 0 || v > 999999999) return -1;
  int n = snprintf(text, sizeof(text), "%ld", v);
  memcpy(field, text, (size_t)n);
  return fwrite(field, 1, FIELD, f) == FIELD ? 0 : -1;
}

static int write_scrambled(FILE *f, const char *data, int len) {
  char buf[4096];
  for (int done = 0; done < len;) {
    int n = len - done < (int)sizeof(buf) ? len - done : (int)sizeof(buf);
    memcpy(buf, data + done, (size_t)n);
    scramble(buf, n);
    if (fwrite(buf, 1, (size_t)n, f) != (size_t)n) return -1;
    done += n;
  }
  return 0;
}

int wtk_rbin_write(wtk_rbin *rb, const char *folder, const char *path) {
  if (!rb->list) return -1;
  FILE *f = fopen(path, "wb");
  if (!f) return -1;
  size_t flen = strlen(folder);
  int sep = flen > 0 && folder[flen - 1] != '/';
  int ret = write_field(f, rb->list->lines.length);
  for (wtk_queue_node *n = rb->list->lines.first; n && ret == 0; n = n->next) {
    wtk_string *line = wtk_data_of(n, wtk_flist_item, n)->line;
    wtk_strbuf_reset(rb->buf);
    wtk_strbuf_push(rb->buf, folder, (int)flen);
    if (sep) wtk_strbuf_push_c(rb->buf, '/');
    wtk_strbuf_push(rb->buf, line->data, line->len);
    if (wtk_strbuf_terminate(rb->buf) != 0) {
      ret = -1;
      break;
    }
    int dlen = 0;
    char *data = wtk_file_read_buf(rb->buf->data, &dlen);
    if (!data) {
      ret = -1;
      break;
    }
    ret = write_field(f, line->len);
    if (ret == 0) ret = write_scrambled(f, line->data, line->len);
    if (ret == 0) ret = write_field(f, dlen);
    if (ret == 0) ret = write_scrambled(f, data, dlen);
    wtk_free(data);
  }
  if (fclose(f) != 0) ret = -1;
  return ret;
}

/* An item name may only name a file below the folder: not absolute, no ".." component. */
static int item_name_safe(const char *name, int len) {
  if (len <= 0 || name[0] == '/' || memchr(name, 0, (size_t)len)) return 0;
  for (int i = 0, s = 0; i <= len; ++i) {
    if (i < len && name[i] != '/') continue;
    if (i - s == 2 && name[s] == '.' && name[s + 1] == '.') return 0;
    s = i + 1;
  }
  return 1;
}

static int extract_one(wtk_strbuf *buf, const char *folder, const char *name, int nlen, const char *data, int len) {
  if (!item_name_safe(name, nlen)) return -1;
  wtk_strbuf_reset(buf);
  wtk_strbuf_push_texts(buf, folder, "/", (char *)NULL);
  wtk_strbuf_push(buf, name, nlen);
  if (wtk_strbuf_terminate(buf) != 0) return -1;
  return wtk_file_write(buf->data, data, len);
}

int wtk_rbin_extract(wtk_rbin *rb, const char *folder) {
  if (rb->items.length == 0) return -1;
  if (wtk_mkdir_p(folder, '/', 1) != 0) return -1;
  for (wtk_queue_node *n = rb->items.first; n; n = n->next) {
    wtk_rbin_item *it = wtk_data_of(n, wtk_rbin_item, n);
    if (extract_one(rb->buf, folder, it->fn->data, it->fn->len, it->data->data, it->data->len) != 0) {
      printf("write %*.*s failed.\n", it->fn->len, it->fn->len, it->fn->data);
      fflush(stdout);
      return -1;
    }
  }
  return 0;
}

void wtk_rbin_item_print(wtk_rbin_item *item) {
  wtk_print_data(item->fn->data, item->fn->len);
  printf("data: %d\n", item->data->len);
  fflush(stdout);
}

/* ---- second form ---- */

wtk_rbin2 *wtk_rbin2_new(void) {
  wtk_rbin2 *rb = wtk_calloc(1, sizeof(*rb));
  if (!rb) return NULL;
  wtk_queue_init(&rb->items);
  rb->heap = wtk_heap_new(4096);
  rb->buf = wtk_malloc(4096);
  if (!rb->heap || !rb->buf) {
    wtk_rbin2_delete(rb);
    return NULL;
  }
  return rb;
}

int wtk_rbin2_delete(wtk_rbin2 *rb) {
  if (!rb) return 0;
  for (wtk_queue_node *n = rb->items.first; n; n = n->next) wtk_rbin2_item_release(wtk_data_of(n, wtk_rbin2_item, n));
  if (rb->f) fclose(rb->f);
  wtk_free(rb->path);
  wtk_free(rb->buf);
  wtk_heap_delete(rb->heap);
  wtk_free(rb);
  return 0;
}

static wtk_rbin2_item *rbin2_item_new(wtk_rbin2 *rb, const char *name, int nlen) {
  wtk_rbin2_item *it = wtk_heap_zalloc(rb->heap, sizeof(*it));
  if (!it) return NULL;
  it->fn = wtk_heap_dup_string(rb->heap, NULL, nlen + 1);
  if (!it->fn) return NULL;
  memcpy(it->fn->data, name, (size_t)nlen);
  it->fn->data[nlen] = 0;
  it->fn->len = nlen;
  it->scrambled = nlen > 0 && name[nlen - 1] == 'r';
  return it;
}

int wtk_rbin2_add(wtk_rbin2 *rb, const char *name, int nlen, const char *data, int len) {
  wtk_strbuf *b = wtk_strbuf_new(nlen + 3, 1);
  if (!b) return -1;
  wtk_strbuf_push_s(b, "./");
  wtk_strbuf_push(b, name, nlen);
  wtk_rbin2_item *it = rbin2_item_new(rb, b->data, b->pos);
  wtk_strbuf_delete(b);
  if (!it) return -1;
  it->data = wtk_heap_dup_string(rb->heap, data, len);
  if (!it->data) return -1;
  it->heap_data = 1;
  it->len = len;
  wtk_queue_push(&rb->items, &it->n);
  return 0;
}

int wtk_rbin2_add_file(wtk_rbin2 *rb, const char *name, int nlen, const char *path) {
  int len = 0;
  char *data = wtk_file_read_buf(path, &len);
  if (!data) return -1;
  int ret = wtk_rbin2_add(rb, name, nlen, data, len);
  wtk_free(data);
  return ret;
}

static int put_u32(FILE *f, uint32_t v) {
  unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16), (unsigned char)(v >> 24)};
  return fwrite(b, 1, 4, f) == 4 ? 0 : -1;
}

int wtk_rbin2_write(wtk_rbin2 *rb, const char *path) {
  FILE *f = fopen(path, "wb");
  if (!f) return -1;
  long off = 4;
  for (wtk_queue_node *n = rb->items.first; n; n = n->next) off += wtk_data_of(n, wtk_rbin2_item, n)->fn->len + 12;
  int ret = put_u32(f, (uint32_t)rb->items.length);
  for (wtk_queue_node *n = rb->items.first; n && ret == 0; n = n->next) {
    wtk_rbin2_item *it = wtk_data_of(n, wtk_rbin2_item, n);
    it->pos = (int)off;
    off += it->len;
    ret = put_u32(f, (uint32_t)it->fn->len);
    if (ret == 0) ret = write_scrambled(f, it->fn->data, it->fn->len);
    if (ret == 0) ret = put_u32(f, (uint32_t)it->pos);
    if (ret == 0) ret = put_u32(f, (uint32_t)it->len);
  }
  for (wtk_queue_node *n = rb->items.first; n && ret == 0; n = n->next) {
    wtk_rbin2_item *it = wtk_data_of(n, wtk_rbin2_item, n);
    if (!it->data || it->len == 0) continue;
    if (it->scrambled)
      ret = write_scrambled(f, it->data->data, it->len);
    else
      ret = fwrite(it->data->data, 1, (size_t)it->len, f) == (size_t)it->len ? 0 : -1;
  }
  if (fclose(f) != 0) ret = -1;
  return ret;
}

static int get_u32(FILE *f, long *v) {
  unsigned char b[4];
  if (fread(b, 1, 4, f) != 4) return -1;
  *v = (long)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
  return 0;
}

int wtk_rbin2_read(wtk_rbin2 *rb, const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return -1;
  rb->f = f;
  rb->path = wtk_str_dup(path);
  rb->file_size = wtk_file_size(f);
  long count, pos = 4;
  if (!rb->path || get_u32(f, &count) != 0 || count > (rb->file_size - 4) / 12) return -1;
  for (long i = 0; i < count; ++i) {
    long nlen, off, len;
    if (get_u32(f, &nlen) != 0 || nlen > rb->file_size - pos - 12) return -1;
    char *name = wtk_malloc((size_t)nlen + 1);
    if (!name) return -1;
    int ok = fread(name, 1, (size_t)nlen, f) == (size_t)nlen;
    scramble(name, (int)nlen);
    wtk_rbin2_item *it = ok ? rbin2_item_new(rb, name, (int)nlen) : NULL;
    wtk_free(name);
    if (!it || get_u32(f, &off) != 0 || get_u32(f, &len) != 0) return -1;
    if (off > rb->file_size || len > rb->file_size - off) return -1;
    pos += nlen + 12;
    it->pos = (int)off;
    it->len = (int)len;
    wtk_queue_push(&rb->items, &it->n);
  }
  return 0;
}

wtk_rbin2_item *wtk_rbin2_find(wtk_rbin2 *rb, const char *name, int len) {
  for (wtk_queue_node *n = rb->items.first; n; n = n->next) {
    wtk_rbin2_item *it = wtk_data_of(n, wtk_rbin2_item, n);
    if (wtk_string_cmp(it->fn, name, len) == 0) return it;
  }
  return NULL;
}

int wtk_rbin2_item_load(wtk_rbin2 *rb, wtk_rbin2_item *it) {
  if (it->data) return 0;
  if (!rb->f || fseek(rb->f, it->pos, SEEK_SET) != 0) return -1;
  wtk_string *s = wtk_string_new(it->len + 1);
  if (!s) return -1;
  if (it->len && fread(s->data, 1, (size_t)it->len, rb->f) != (size_t)it->len) {
    wtk_string_delete(s);
    return -1;
  }
  if (it->scrambled) scramble(s->data, it->len);
  s->data[it->len] = 0;
  s->len = it->len;
  it->data = s;
  it->heap_data = 0;
  return 0;
}

void wtk_rbin2_item_release(wtk_rbin2_item *it) {
  if (it->data && !it->heap_data) wtk_string_delete(it->data);
  if (!it->heap_data) it->data = NULL;
}

wtk_rbin2_item *wtk_rbin2_get(wtk_rbin2 *rb, const char *name, int len) {
  wtk_rbin2_item *it = wtk_rbin2_find(rb, name, len);
  return it && wtk_rbin2_item_load(rb, it) == 0 ? it : NULL;
}

int wtk_rbin2_load_all(wtk_rbin2 *rb) {
  for (wtk_queue_node *n = rb->items.first; n; n = n->next)
    if (wtk_rbin2_item_load(rb, wtk_data_of(n, wtk_rbin2_item, n)) != 0) return -1;
  return 0;
}

int wtk_rbin2_load_file(void *hook, void *target, wtk_source_read_f read, const char *name) {
  wtk_rbin2 *rb = hook;
  wtk_rbin2_item *it = wtk_rbin2_find(rb, name, (int)strlen(name));
  if (!it) {
    printf("[%s] not found\n", name);
    fflush(stdout);
    return -1;
  }
  int loaded = it->data != NULL;
  if (!loaded && wtk_rbin2_item_load(rb, it) != 0) {
    printf("[%s] load failed\n", name);
    fflush(stdout);
    return -1;
  }
  wtk_source s;
  int ret = wtk_source_init_rbin2_item(&s, it);
  if (ret == 0) {
    ret = read(target, &s);
    wtk_source_clean_rbin2_item(&s);
  }
  if (!loaded) wtk_rbin2_item_release(it);
  return ret;
}

void wtk_rbin2_print(wtk_rbin2 *rb) {
  for (wtk_queue_node *n = rb->items.first; n; n = n->next) {
    wtk_rbin2_item *it = wtk_data_of(n, wtk_rbin2_item, n);
    printf("[%.*s],pos=%d,len=%d\n", it->fn->len, it->fn->data, it->pos, it->len);
  }
  fflush(stdout);
}

int wtk_rbin2_extract(wtk_rbin2 *rb, const char *folder) {
  if (rb->items.length == 0 || wtk_mkdir_p(folder, '/', 1) != 0) return -1;
  wtk_strbuf *buf = wtk_strbuf_new(1024, 1);
  if (!buf) return -1;
  int ret = 0;
  for (wtk_queue_node *n = rb->items.first; n && ret == 0; n = n->next) {
    wtk_rbin2_item *it = wtk_data_of(n, wtk_rbin2_item, n);
    int loaded = it->data != NULL;
    if (!loaded && wtk_rbin2_item_load(rb, it) != 0) {
      printf("load [%.*s] failed\n", it->fn->len, it->fn->data);
      ret = -1;
      break;
    }
    ret = extract_one(buf, folder, it->fn->data, it->fn->len, it->data->data, it->len);
    if (ret == 0)
      printf("write [%s]\n", buf->data);
    else
      printf("write %*.*s failed.\n", it->fn->len, it->fn->len, it->fn->data);
    if (!loaded) wtk_rbin2_item_release(it);
  }
  fflush(stdout);
  wtk_strbuf_delete(buf);
  return ret;
}

/* Memory source over a loaded item, with its own token reader and the whole-data record. */
typedef struct {
  wtk_rbin2_item *item;
  int pos;
} rbin2_src;

static int rbin2_get(void *data) {
  rbin2_src *s = data;
  return s->pos < s->item->len ? (unsigned char)s->item->data->data[s->pos++] : -1;
}

static int rbin2_unget(void *data, int c) {
  rbin2_src *s = data;
  if (c >= 0 && s->pos > 0) --s->pos;
  return 0;
}

static int rbin2_read_buf(void *data, char *buf, int n) {
  rbin2_src *s = data;
  if (s->item->len - s->pos < n) return -1;
  memcpy(buf, s->item->data->data + s->pos, (size_t)n);
  s->pos += n;
  return n;
}

static int is_tok_space(int c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
static int is_oct(int c) { return c >= '0' && c <= '7'; }

static int rbin2_read_str(void *data, wtk_strbuf *buf) {
  rbin2_src *s = data;
  const unsigned char *p = (const unsigned char *)s->item->data->data;
  int len = s->item->len;
  wtk_strbuf_reset(buf);
  while (s->pos < len && is_tok_space(p[s->pos])) ++s->pos;
  if (s->pos >= len) return -1;
  if (p[s->pos] == '"' || p[s->pos] == '\'') {
    int q = p[s->pos++], start = s->pos;
    while (s->pos < len && p[s->pos] != q) ++s->pos;
    int ret = wtk_strbuf_push(buf, (const char *)p + start, s->pos - start);
    if (s->pos < len) ++s->pos;
    return ret;
  }
  while (s->pos < len && !is_tok_space(p[s->pos])) {
    if (p[s->pos] == '\\' && s->pos + 3 < len + 0 && is_oct(p[s->pos + 1]) && is_oct(p[s->pos + 2]) &&
        is_oct(p[s->pos + 3])) {
      int v = ((p[s->pos + 1] - '0') * 8 + (p[s->pos + 2] - '0')) * 8 + (p[s->pos + 3] - '0');
      if (wtk_strbuf_push_c(buf, (char)v) != 0) return -1;
      s->pos += 4;
      continue;
    }
    if (wtk_strbuf_push_c(buf, (char)p[s->pos++]) != 0) return -1;
  }
  return 0;
}

static wtk_string *rbin2_get_data(void *data) { return ((rbin2_src *)data)->item->data; }

int wtk_source_init_rbin2_item(wtk_source *s, wtk_rbin2_item *item) {
  wtk_source_init(s);
  rbin2_src *src = wtk_malloc(sizeof(*src));
  if (!src) return -1;
  src->item = item;
  src->pos = 0;
  s->data = src;
  s->get = rbin2_get;
  s->unget = rbin2_unget;
  s->read_buf = rbin2_read_buf;
  s->read_str = rbin2_read_str;
  s->get_data = rbin2_get_data;
  return 0;
}

void wtk_source_clean_rbin2_item(wtk_source *s) {
  wtk_free(s->data);
  s->data = NULL;
}

/* File-backed source: each refill reads up to 4096 bytes of the item at its offset. */
#define RBIN2_BUF 4096

typedef struct {
  wtk_rbin2 *rb;
  wtk_rbin2_item *item;
} rbin2_file_src;

static int rbin2_refill(rbin2_file_src *s) {
  wtk_rbin2_item *it = s->item;
  int n = it->len - it->file_pos < RBIN2_BUF ? it->len - it->file_pos : RBIN2_BUF;
  if (n <= 0) return -1;
  FILE *f = s->rb->f;
  if (!f || fseek(f, (long)it->pos + it->file_pos, SEEK_SET) != 0 || fread(s->rb->buf, 1, (size_t)n, f) != (size_t)n)
    return -1;
  if (it->scrambled) scramble(s->rb->buf, n);
  it->file_pos += n;
  it->buf_pos = 0;
  it->buf_len = n;
  return 0;
}

static int rbin2_file_get(void *data) {
  rbin2_file_src *s = data;
  wtk_rbin2_item *it = s->item;
  if (it->buf_pos >= it->buf_len && rbin2_refill(s) != 0) return -1;
  return (unsigned char)s->rb->buf[it->buf_pos++];
}

static int rbin2_file_unget(void *data, int c) {
  rbin2_file_src *s = data;
  if (c >= 0 && s->item->buf_pos > 0) --s->item->buf_pos;
  return 0;
}

static int rbin2_file_read_buf(void *data, char *buf, int n) {
  rbin2_file_src *s = data;
  wtk_rbin2_item *it = s->item;
  if (n < 0 || (it->buf_len - it->buf_pos) + (it->len - it->file_pos) < n) return -1;
  int done = 0;
  while (done < n) {
    if (it->buf_pos >= it->buf_len && rbin2_refill(s) != 0) return -1;
    int k = it->buf_len - it->buf_pos < n - done ? it->buf_len - it->buf_pos : n - done;
    memcpy(buf + done, s->rb->buf + it->buf_pos, (size_t)k);
    it->buf_pos += k;
    done += k;
  }
  return n;
}

int wtk_source_init_rbin2_file_item(wtk_source *s, wtk_rbin2 *rb, wtk_rbin2_item *item) {
  wtk_source_init(s);
  if (!rb || !rb->f || !item) return -1;
  rbin2_file_src *src = wtk_malloc(sizeof(*src));
  if (!src) return -1;
  src->rb = rb;
  src->item = item;
  item->file_pos = item->buf_pos = item->buf_len = 0;
  s->data = src;
  s->get = rbin2_file_get;
  s->unget = rbin2_file_unget;
  s->read_buf = rbin2_file_read_buf;
  return 0;
}
