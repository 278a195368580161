/*
 * Maps state names to the network outputs that score them. A table is read from text or binary
 * into a hash that owns its records, and is attached to the configuration once the read has
 * succeeded. Binding then looks up the states of a model set by name and stores the record in each
 * match, so scoring needs no further look-up. The bound states point into the table, which must
 * therefore outlive their use.
 */
#include "wtk_dnn_state.h"

#include <stdlib.h>
#include <string.h>

/* Without use_bin the file is read as text. */
static const wtk_cfg_key kKeys[] = {
    WTK_CFG_KEY(wtk_dnn_state_cfg, state_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_dnn_state_cfg, use_bin, WTK_KEY_SWITCH, "0"),
};
WTK_CFG_KEYS_FUNCS(wtk_dnn_state_cfg, kKeys)

static wtk_dnn_state *add_state(wtk_str_hash *h, const char *name, int len) {
  /* Record and name both come from the hash's memory, so deleting the hash frees them and no
     single record is freed. */
  wtk_dnn_state *s = wtk_str_hash_malloc(h, sizeof(*s));
  char *copy = len > 0 ? wtk_str_hash_malloc(h, (size_t)len) : NULL;
  if (!s || (len > 0 && !copy)) return NULL;
  memset(s, 0, sizeof(*s));
  if (len > 0) memcpy(copy, name, (size_t)len);
  wtk_string_set(&s->name, copy, len);
  return wtk_str_hash_add(h, copy, len, s) == 0 ? s : NULL;
}

/* "n" gives element n + 1; "a_b_..." the list of the numbers as written. */
static int parse_index(wtk_str_hash *h, wtk_dnn_state *s, const char *text, int len) {
  int n = 1;
  /* One more number than there are underscores: "3_7_9" holds three. */
  for (int i = 0; i < len; ++i) n += text[i] == '_';
  if (n > 256) return -1;
  int values[256];
  const char *p = text, *end = text + len;
  for (int k = 0; k < n; ++k) {
    char *stop;
    /* strtol needs a terminated string, so the part is copied out. An empty part, as in "3__7",
       and one of 24 characters or more are refused. */
    char buf[24];
    const char *q = memchr(p, '_', (size_t)(end - p));
    int l = (int)((q ? q : end) - p);
    if (l <= 0 || l >= (int)sizeof(buf)) return -1;
    memcpy(buf, p, (size_t)l);
    buf[l] = 0;
    values[k] = (int)strtol(buf, &stop, 10);
    if (*stop) return -1;
    p += l + 1;
  }
  if (n == 1) {
    s->index = values[0] + 1;
    return 0;
  }
  /* Marks the list form for wtk_dnn_state_score. The list starts with its length: "3_7" is stored
     as 2, 3, 7, while a lone "4" becomes index 5. */
  s->index = -1;
  if (!(s->list = wtk_str_hash_malloc(h, sizeof(int) * ((size_t)n + 1)))) return -1;
  s->list[0] = n;
  memcpy(s->list + 1, values, sizeof(int) * (size_t)n);
  return 0;
}

int wtk_dnn_state_cfg_read_text(void *target, wtk_source *src) {
  wtk_dnn_state_cfg *cfg = target;
  wtk_str_hash *h = wtk_str_hash_new(1007);
  wtk_strbuf *name = wtk_strbuf_new(64, 1), *index = wtk_strbuf_new(64, 1);
  int ret = h && name && index ? 0 : -1;
  while (ret == 0) {
    /* The input may end here, before a name; ending inside a record is an error. */
    if ((ret = wtk_source_skip_sp(src, NULL)) != 0 || wtk_source_peek(src) < 0) break;
    float v;
    wtk_dnn_state *s;
    if (wtk_source_read_string(src, name) != 0 || wtk_source_read_float(src, &v, 1, 0) != 0 ||
        wtk_source_read_string(src, index) != 0 || !(s = add_state(h, name->data, name->pos)) ||
        parse_index(h, s, index->data, index->pos) != 0) {
      ret = -1;
      break;
    }
    /* The text form holds the value with the opposite sign; the binary form stores the bias as it
       is added. */
    s->bias = -v;
  }
  wtk_strbuf_delete(name);
  wtk_strbuf_delete(index);
  if (ret != 0) {
    if (h) wtk_str_hash_delete(h);
    return ret;
  }
  cfg->hash = h;
  return 0;
}

int wtk_dnn_state_cfg_read_bin(void *target, wtk_source *src) {
  wtk_dnn_state_cfg *cfg = target;
  int n;
  src->swap = 0;
  if (wtk_source_read_int(src, &n, 1, 1) != 0 || n <= 0) return -1;
  /* The record count from the header also sizes the hash. */
  wtk_str_hash *h = wtk_str_hash_new(n);
  wtk_strbuf *name = wtk_strbuf_new(64, 1);
  int ret = h && name ? 0 : -1;
  for (int k = 0; k < n && ret == 0; ++k) {
    int len;
    float b;
    wtk_dnn_state *s;
    if (wtk_source_read_int(src, &len, 1, 1) != 0 || len < 0 || len > 4096 || wtk_strbuf_expand(name, len + 1) != 0 ||
        wtk_source_fill(src, name->data, len) != 0 || wtk_source_read_float(src, &b, 1, 1) != 0 ||
        !(s = add_state(h, name->data, len))) {
      ret = -1;
      break;
    }
    /* The binary form carries no index: the first record gets 1, the next 2. */
    s->index = k + 1;
    s->bias = b;
  }
  wtk_strbuf_delete(name);
  if (ret != 0) {
    if (h) wtk_str_hash_delete(h);
    return ret;
  }
  cfg->hash = h;
  return 0;
}

int wtk_dnn_state_cfg_update(wtk_dnn_state_cfg *cfg, wtk_source_loader *loader) {
  if (!cfg->state_fn) return -1;
  /* The old table goes before the load, so a failed load leaves the configuration without one. */
  wtk_dnn_state_cfg_clean(cfg);
  return wtk_source_loader_load(loader, cfg, cfg->use_bin ? wtk_dnn_state_cfg_read_bin : wtk_dnn_state_cfg_read_text, cfg->state_fn);
}

/* A table marked WTK_SHARE_USED belongs to someone else, so just the pointer is dropped. The mark
   then returns to own, ready for a table loaded here. */
int wtk_dnn_state_cfg_clean(wtk_dnn_state_cfg *cfg) {
  if (cfg->hash && cfg->share != WTK_SHARE_USED) wtk_str_hash_delete(cfg->hash);
  cfg->hash = NULL;
  cfg->share = WTK_SHARE_OWN;
  return 0;
}

size_t wtk_dnn_state_cfg_bytes(wtk_dnn_state_cfg *cfg) { return cfg->hash ? wtk_str_hash_bytes(cfg->hash) : 0; }

wtk_dnn_state *wtk_dnn_state_cfg_find(wtk_dnn_state_cfg *cfg, const char *name, int len) {
  return cfg->hash ? wtk_str_hash_find(cfg->hash, name, len) : NULL;
}

int wtk_dnn_state_cfg_bind(wtk_dnn_state_cfg *cfg, wtk_hmmset *set) {
  if (set->share == WTK_SHARE_USED && cfg->share != WTK_SHARE_USED) {
    wtk_debug("the models are shared and the state table is not: the shared states would keep its records.\n");
    return -1;
  }
  wtk_hmm **hmms = set->hmm_array->slot;
  /* Runs from state 2 to num_state - 1, leaving out the entry and exit states. A state already
     bound is kept, so one shared by several models is looked up once when found; an unknown name
     leaves dnn null. */
  for (int k = 0; k < set->num_phy_hmm; ++k)
    for (int i = 2; hmms[k]->states && i < hmms[k]->num_state; ++i) {
      wtk_state *st = hmms[k]->states[i];
      if (!st->dnn && st->name) st->dnn = wtk_dnn_state_cfg_find(cfg, st->name->data, st->name->len);
    }
  return 0;
}

/* A single index adds its bias to that output. A list takes the largest of its outputs: for 2, 3,
   7 with output[3] = -4 and output[7] = -1 the score is -1. */
float wtk_dnn_state_score(const wtk_dnn_state *s, const float *output) {
  if (s->index >= 1) return s->bias + output[s->index];
  float best = output[s->list[1]];
  for (int i = 2; i <= s->list[0]; ++i)
    if (output[s->list[i]] > best) best = output[s->list[i]];
  return best;
}
