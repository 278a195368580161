#include "wtk_label.h"

#include <string.h>

int wtk_label_init(wtk_label *l, int slots) {
  l->hash = wtk_str_hash_new(slots);
  l->heap = wtk_heap_new(4096);
  if (!l->hash || !l->heap) {
    wtk_label_clean(l);
    return -1;
  }
  return 0;
}

wtk_label *wtk_label_new(int slots) {
  wtk_label *l = wtk_calloc(1, sizeof(*l));
  if (!l) return NULL;
  if (wtk_label_init(l, slots) != 0) {
    wtk_free(l);
    return NULL;
  }
  return l;
}

int wtk_label_clean(wtk_label *l) {
  if (l->hash) wtk_str_hash_delete(l->hash);
  if (l->heap) wtk_heap_delete(l->heap);
  l->hash = NULL;
  l->heap = NULL;
  return 0;
}

int wtk_label_delete(wtk_label *l) {
  if (!l) return 0;
  wtk_label_clean(l);
  wtk_free(l);
  return 0;
}

int wtk_label_reset(wtk_label *l) {
  wtk_str_hash_reset(l->hash);
  wtk_heap_reset(l->heap);
  return 0;
}

wtk_name *wtk_label_find_exact(wtk_label *l, const char *data, int len) { return wtk_str_hash_find(l->hash, data, len); }

wtk_name *wtk_label_find(wtk_label *l, const char *data, int len, int insert) {
  if (!insert) return wtk_str_hash_find_fast(l->hash, data, len);
  wtk_name *n = wtk_str_hash_find(l->hash, data, len);
  if (n) return n;
  n = wtk_heap_zalloc(l->heap, sizeof(*n));
  if (!n) return NULL;
  n->name = wtk_heap_dup_string(l->heap, data, len);
  if (!n->name) return NULL;
  wtk_str_hash_add_node(l->hash, n->name->data, n->name->len, n, &n->hash_n);
  return n;
}

size_t wtk_label_bytes(wtk_label *l) { return wtk_str_hash_bytes(l->hash) + wtk_heap_bytes(l->heap); }
