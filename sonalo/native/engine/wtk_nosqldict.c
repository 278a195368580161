/*
 * Words are looked up in an in-memory dictionary first and fetched from a key-value store on a
 * miss. A shared instance has its own dictionary but borrows the store, so the instance that
 * opened the store must outlive it.
 */
#include "wtk_nosqldict.h"

#include <stdio.h>

#include "wtk_alloc.h"

#define NOSQLDICT_LABEL_SLOTS 1033
#define NOSQLDICT_DB_SLOTS 100000
#define NOSQLDICT_MAX_VALUE 65535

static wtk_nosqldict *new_cache(nosqlite *db, unsigned char share) {
  wtk_nosqldict *d = wtk_zalloc(sizeof(*d));
  if (!d) {
    /* An owned store passes to this function even on failure, so the caller has nothing to close. */
    if (share == WTK_SHARE_OWN) nosqlite_close(db);
    return NULL;
  }
  d->db = db;
  d->share = share;
  d->label = wtk_label_new(NOSQLDICT_LABEL_SLOTS);
  d->dict = d->label ? wtk_dict_new(d->label, 1) : NULL;
  if (!d->dict) {
    wtk_nosqldict_delete(d);
    return NULL;
  }
  return d;
}

wtk_nosqldict *wtk_nosqldict_new(const char *path) {
  nosqlite *db = nosqlite_open(path, NOSQLDICT_DB_SLOTS);
  if (!db) {
    fprintf(stderr, "failed to open nosqlite db: %s\n", path ? path : "");
    return NULL;
  }
  return new_cache(db, WTK_SHARE_OWN);
}

wtk_nosqldict *wtk_nosqldict_new_shared(wtk_nosqldict *src) {
  return src && src->db ? new_cache(src->db, WTK_SHARE_USED) : NULL;
}

void wtk_nosqldict_delete(wtk_nosqldict *d) {
  if (!d) return;
  if (d->share != WTK_SHARE_USED) nosqlite_close(d->db);
  if (d->dict) wtk_dict_delete(d->dict);
  if (d->label) wtk_label_delete(d->label);
  wtk_free(d);
}

int wtk_nosqldict_reset(wtk_nosqldict *d) { return wtk_dict_reset(d->dict); }

wtk_dict_word *wtk_dict_add_word_from_text(wtk_dict *d, const char *data, int len, const char *text, int text_len) {
  wtk_dict_word *w = wtk_dict_get_word_str(d, data, len, 1);
  return w ? wtk_dict_add_prons(d, w, text, text_len) : NULL;
}

wtk_dict_word *wtk_nosqldict_get_word(wtk_nosqldict *d, const char *data, int len) {
  wtk_dict_word *w = wtk_dict_find_word(d->dict, data, len);
  /* Empty or overlong spellings never reach the store, whose key length is passed as one byte. */
  if (w || len <= 0 || len > NOSQLITE_MAX_KEY) return w;
  char *value = wtk_malloc(NOSQLDICT_MAX_VALUE);
  if (!value) return NULL;
  /* Goes in as the buffer's capacity and comes back as the value's length; 65535 is the most an
     unsigned short can hold. */
  unsigned short vlen = NOSQLDICT_MAX_VALUE;
  /* A miss is not remembered, so the same unknown word queries the store again next time. */
  if (nosqlite_get(d->db, data, (unsigned char)len, value, &vlen) == 0) {
    w = wtk_dict_add_word_from_text(d->dict, data, len, value, vlen);
  }
  wtk_free(value);
  return w;
}

wtk_dict_word *wtk_nosqldict_add_word(wtk_nosqldict *d, const char *data, int len, const char *text, int text_len) {
  return wtk_dict_add_word_from_text(d->dict, data, len, text, text_len);
}

wtk_dict *wtk_nosqldict_get_dict(wtk_nosqldict *d) { return d->dict; }
