/*
 * Phone records are read from a source into a hash of float arrays, and a phone's base name can be
 * cut out of a model name.
 */
#include "wtk_phn_table.h"

#include <stdlib.h>
#include <string.h>

wtk_phn_table *wtk_phn_table_new(int nslot, int nvalue) {
  wtk_phn_table *t = calloc(1, sizeof(*t));
  if (!t) return NULL;
  if (!(t->hash = wtk_str_hash_new(nslot))) {
    free(t);
    return NULL;
  }
  t->nvalue = nvalue;
  return t;
}

void wtk_phn_table_delete(wtk_phn_table *t) {
  if (!t) return;
  wtk_str_hash_delete(t->hash);
  free(t);
}

int wtk_phn_table_load(void *data, wtk_source *s) {
  wtk_phn_table *t = data;
  wtk_strbuf *name = wtk_strbuf_new(64, 1);
  if (!name) return -1;
  float v[8];
  const int n = t->nvalue < 8 ? t->nvalue : 8;
  int ret = 0;
  /* End of input and a malformed record both end the loop with 0; -1 comes from a failed
     allocation or insert. */
  while (wtk_source_read_string(s, name) == 0 && wtk_source_read_float(s, v, n, 0) == 0) {
    /* Taken from the hash's own memory, so values are not freed one by one. */
    float *dst = wtk_str_hash_malloc(t->hash, sizeof(float) * (size_t)n);
    if (!dst) {
      ret = -1;
      break;
    }
    memcpy(dst, v, sizeof(float) * (size_t)n);
    if (wtk_str_hash_add2(t->hash, name->data, name->pos, dst) != 0) {
      ret = -1;
      break;
    }
  }
  wtk_strbuf_delete(name);
  return ret;
}

float *wtk_phn_table_find(wtk_phn_table *t, const char *name, int len) {
  return t ? wtk_str_hash_find(t->hash, name, len) : NULL;
}

/* For "a-b+c" the result is "b". It points into name without a terminator, so use its length. */
wtk_string wtk_phn_base(const wtk_string *name) {
  const char *b = name->data, *e = name->data + name->len;
  const char *m = name->len > 0 ? memchr(b, '-', (size_t)(e - b)) : NULL;
  if (m) b = m + 1;
  const char *p = e > b ? memchr(b, '+', (size_t)(e - b)) : NULL;
  if (p) e = p;
  wtk_string r = {(char *)b, (int)(e - b)};
  return r;
}
