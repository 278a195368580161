#include "wtk_cfg.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wtk_util.h"

enum {
  ST_ITEM,
  ST_NAME,
  ST_QUOTED_NAME_END,
  ST_VALUE_START,
  ST_VALUE,
  ST_VALUE_END,
  ST_VAR_START,
  ST_VAR_TOK_START,
  ST_VAR_TOK,
  ST_ARRAY_TOK_START,
  ST_ARRAY_TOK,
  ST_ARRAY_TOK_END,
  ST_COMMENT,
  ST_ESCAPE,
  ST_HEX1,
  ST_HEX2,
  ST_OCT2,
  ST_OCT3,
};

static int is_alnum(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
static int is_ws(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
static int is_name_byte(int c) {
  return is_alnum(c) || c == '_' || c == '-' || c == '.' || c == '/' || c == ':' || c == '@';
}
static int is_name_start(int c) { return is_name_byte(c) || c == '"' || c == '\''; }
static int is_value_start(int c) {
  return is_alnum(c) || c == '_' || c == '"' || c == '$' || c == '-' || c == '.' || c == '/' || c == ':' || c == '@';
}
static int is_value_byte(int c) {
  return is_alnum(c) || c == ':' || c == '_' || c == '-' || c == '.' || c == '/' || c == '|';
}
static int is_octal(int c) { return c >= '0' && c <= '7'; }

/* ---- sections ---- */

static wtk_cfg_section *section_new(wtk_cfg_file *cfg, const char *name, int len, wtk_cfg_section *parent) {
  wtk_cfg_section *s = wtk_heap_zalloc(cfg->heap, sizeof(*s));
  if (!s) return NULL;
  wtk_queue_init(&s->items);
  s->heap = cfg->heap;
  s->parent = parent;
  if (len > 0) {
    s->name.data = wtk_heap_dup_str(cfg->heap, name, len);
    if (!s->name.data) return NULL;
    s->name.len = len;
  }
  wtk_queue_push(&cfg->sections, &s->n);
  return s;
}

wtk_cfg_item *wtk_cfg_section_find_item(wtk_cfg_section *s, const char *name, int len) {
  if (!s) return NULL;
  for (wtk_queue_node *n = s->items.first; n; n = n->next) {
    wtk_cfg_item *it = wtk_data_of(n, wtk_cfg_item, n);
    if (wtk_string_cmp(it->key, name, len) == 0) return it;
  }
  return NULL;
}

wtk_cfg_item *wtk_cfg_section_find_item_up(wtk_cfg_section *s, const char *name, int len) {
  for (; s; s = s->parent) {
    wtk_cfg_item *it = wtk_cfg_section_find_item(s, name, len);
    if (it) return it;
  }
  return NULL;
}

static int is_pwd_name(const char *name, int len) {
  return (len == 3 && memcmp(name, "pwd", 3) == 0) || (len == 11 && memcmp(name, "pwd_db_path", 11) == 0);
}

wtk_string *wtk_cfg_section_find_str(wtk_cfg_section *s, const char *name, int len) {
  if (!s) return NULL;
  wtk_cfg_item *it = is_pwd_name(name, len) ? wtk_cfg_section_find_item_up(s, name, len)
                                            : wtk_cfg_section_find_item(s, name, len);
  return it && it->type == WTK_CFG_STRING ? it->value.str : NULL;
}

wtk_cfg_section *wtk_cfg_section_find_section(wtk_cfg_section *s, const char *name, int len) {
  wtk_cfg_item *it = wtk_cfg_section_find_item(s, name, len);
  return it && it->type == WTK_CFG_LC ? it->value.cfg : NULL;
}

wtk_cfg_section *wtk_cfg_section_find_section_path(wtk_cfg_section *s, const char *path, int len) {
  int start = 0;
  for (int i = 0; i <= len && s; ++i) {
    if (i == len || path[i] == ':') {
      s = wtk_cfg_section_find_section(s, path + start, i - start);
      start = i + 1;
    }
  }
  return s;
}

wtk_array *wtk_cfg_section_find_array(wtk_cfg_section *s, const char *name, int len) {
  for (; s; s = s->parent) {
    wtk_cfg_item *it = wtk_cfg_section_find_item(s, name, len);
    if (it && it->type == WTK_CFG_ARRAY) return it->value.array;
  }
  return NULL;
}

static wtk_array *convert_array(wtk_cfg_section *s, const char *name, int len, int is_float) {
  wtk_array *a = wtk_cfg_section_find_array(s, name, len);
  if (!a) return NULL;
  wtk_array *out = wtk_array_new(s->heap, a->nslot, is_float ? sizeof(float) : sizeof(int));
  if (!out) return NULL;
  for (int i = 0; i < a->nslot; ++i) {
    wtk_string *v = ((wtk_string **)a->slot)[i];
    void *slot = wtk_array_push(out);
    if (!slot) return NULL;
    if (is_float)
      *(float *)slot = (float)wtk_str_atof(v->data, v->len);
    else
      *(int *)slot = (int)wtk_str_atoi(v->data, v->len);
  }
  return out;
}

wtk_array *wtk_cfg_section_find_int_array(wtk_cfg_section *s, const char *name, int len) {
  return convert_array(s, name, len, 0);
}

wtk_array *wtk_cfg_section_find_float_array(wtk_cfg_section *s, const char *name, int len) {
  return convert_array(s, name, len, 1);
}

/* The item of that name, added at the end when absent. */
static wtk_cfg_item *section_item(wtk_cfg_section *s, const char *name, int nlen) {
  wtk_cfg_item *it = wtk_cfg_section_find_item(s, name, nlen);
  if (it) return it;
  it = wtk_heap_zalloc(s->heap, sizeof(*it));
  if (!it) return NULL;
  it->key = wtk_heap_dup_string(s->heap, NULL, nlen + 1);
  if (!it->key) return NULL;
  memcpy(it->key->data, name, (size_t)nlen);
  it->key->data[nlen] = 0;
  it->key->len = nlen;
  it->type = -1;
  wtk_queue_push(&s->items, &it->n);
  return it;
}

static wtk_string *heap_cstring(wtk_heap *heap, const char *value, int vlen) {
  if (vlen <= 0) return wtk_heap_dup_string(heap, NULL, 0);
  wtk_string *v = wtk_heap_dup_string(heap, NULL, vlen + 1);
  if (!v) return NULL;
  memcpy(v->data, value, (size_t)vlen);
  v->data[vlen] = 0;
  v->len = vlen;
  return v;
}

int wtk_cfg_section_set_str(wtk_cfg_section *s, const char *name, int nlen, const char *value, int vlen) {
  wtk_string *v = heap_cstring(s->heap, value, vlen);
  if (!v) return -1;
  if (vlen <= 0) v->data = NULL;
  wtk_cfg_item *it = section_item(s, name, nlen);
  if (!it) return -1;
  it->type = WTK_CFG_STRING;
  it->value.str = v;
  return 0;
}

int wtk_cfg_section_set_section(wtk_cfg_section *s, const char *name, int nlen, wtk_cfg_section *value) {
  wtk_cfg_item *it = section_item(s, name, nlen);
  if (!it) return -1;
  it->type = WTK_CFG_LC;
  it->value.cfg = value;
  return 0;
}

int wtk_cfg_section_set_array(wtk_cfg_section *s, const char *name, int nlen, wtk_array *value) {
  wtk_cfg_item *it = section_item(s, name, nlen);
  if (!it) return -1;
  it->type = WTK_CFG_ARRAY;
  it->value.array = value;
  return 0;
}

int wtk_cfg_section_remove(wtk_cfg_section *s, const char *name, int len) {
  wtk_cfg_item *it = wtk_cfg_section_find_item(s, name, len);
  if (it) wtk_queue_remove(&s->items, &it->n);
  return 0;
}

static void print_section(wtk_cfg_section *s) {
  for (wtk_queue_node *n = s->items.first; n; n = n->next) {
    wtk_cfg_item *it = wtk_data_of(n, wtk_cfg_item, n);
    printf("%.*s=", it->key->len, it->key->data);
    if (it->type == WTK_CFG_STRING) {
      printf("%.*s", it->value.str->len, it->value.str->data ? it->value.str->data : "");
    } else if (it->type == WTK_CFG_LC) {
      printf("{\n");
      print_section(it->value.cfg);
      printf("}");
    } else {
      printf("[");
      for (int i = 0; i < it->value.array->nslot; ++i) {
        wtk_string *v = ((wtk_string **)it->value.array->slot)[i];
        printf("%s%.*s", i ? "," : "", v->len, v->data ? v->data : "");
      }
      printf("]");
    }
    printf(";\n");
  }
}

void wtk_cfg_section_print(wtk_cfg_section *s) {
  print_section(s);
  fflush(stdout);
}

int wtk_cfg_section_write(wtk_cfg_section *s, wtk_strbuf *buf) {
  int ret = 0;
  for (wtk_queue_node *n = s->items.first; n && ret == 0; n = n->next) {
    wtk_cfg_item *it = wtk_data_of(n, wtk_cfg_item, n);
    ret |= wtk_strbuf_push(buf, it->key->data, it->key->len);
    ret |= wtk_strbuf_push_c(buf, '=');
    if (it->type == WTK_CFG_STRING) {
      ret |= wtk_strbuf_push_c(buf, '"');
      ret |= wtk_strbuf_push(buf, it->value.str->data, it->value.str->len);
      ret |= wtk_strbuf_push_c(buf, '"');
    } else if (it->type == WTK_CFG_LC) {
      ret |= wtk_strbuf_push_c(buf, '{');
      ret |= wtk_cfg_section_write(it->value.cfg, buf);
      ret |= wtk_strbuf_push_c(buf, '}');
    } else {
      ret |= wtk_strbuf_push_c(buf, '[');
      for (int i = 0; i < it->value.array->nslot; ++i) {
        wtk_string *v = ((wtk_string **)it->value.array->slot)[i];
        if (i) ret |= wtk_strbuf_push_c(buf, ',');
        ret |= wtk_strbuf_push(buf, v->data, v->len);
      }
      ret |= wtk_strbuf_push_c(buf, ']');
    }
    ret |= wtk_strbuf_push_c(buf, ';');
  }
  return ret ? -1 : 0;
}

int wtk_cfg_section_update(wtk_cfg_section *s, const wtk_cfg_setting *settings, int n, int print) {
  if (print) printf("================ update ===============\n");
  int ret = 0;
  for (int i = 0; i < n; ++i) {
    const wtk_cfg_setting *set = &settings[i];
    if (set->len <= 0) continue;
    int klen = (int)strlen(set->key), start = 0;
    wtk_cfg_section *sec = s;
    for (int k = 0; k < klen && sec; ++k) {
      if (set->key[k] == ':') {
        sec = wtk_cfg_section_find_section(sec, set->key + start, k - start);
        start = k + 1;
      }
    }
    if (!sec) continue;
    wtk_string *old = wtk_cfg_section_find_str(sec, set->key + start, klen - start);
    if (old) {
      old->data = (char *)set->value;
      old->len = set->len;
      if (print) printf("[cmd] update %.*s=%s\n", klen, set->key, set->value);
    } else {
      if (wtk_cfg_section_set_str(sec, set->key + start, klen - start, set->value, set->len) != 0) ret = -1;
      if (print) printf("[cmd] set %.*s=%s\n", klen, set->key, set->value);
    }
  }
  if (print) printf("=======================================\n\n");
  fflush(stdout);
  return ret;
}

/* ---- parser ---- */

wtk_cfg_file *wtk_cfg_file_new2(int buf_size, int heap_size) {
  wtk_cfg_file *cfg = wtk_calloc(1, sizeof(*cfg));
  if (!cfg) return NULL;
  wtk_queue_init(&cfg->sections);
  cfg->heap = wtk_heap_new((size_t)heap_size);
  cfg->tok = wtk_strbuf_new(buf_size, 1);
  cfg->value = wtk_strbuf_new(buf_size, 1);
  cfg->var = wtk_strbuf_new(buf_size, 1);
  if (!cfg->heap || !cfg->tok || !cfg->value || !cfg->var || wtk_cfg_file_reset(cfg) != 0) {
    wtk_cfg_file_delete(cfg);
    return NULL;
  }
  return cfg;
}

wtk_cfg_file *wtk_cfg_file_new(void) { return wtk_cfg_file_new2(2048, 4096); }

int wtk_cfg_file_delete(wtk_cfg_file *cfg) {
  if (!cfg) return 0;
  wtk_heap_delete(cfg->heap);
  wtk_strbuf_delete(cfg->tok);
  wtk_strbuf_delete(cfg->value);
  wtk_strbuf_delete(cfg->var);
  wtk_free(cfg);
  return 0;
}

int wtk_cfg_file_reset(wtk_cfg_file *cfg) {
  wtk_heap_reset(cfg->heap);
  wtk_queue_init(&cfg->sections);
  cfg->main = section_new(cfg, "main", 4, NULL);
  cfg->cur = cfg->main;
  cfg->state = ST_ITEM;
  cfg->scope = 0;
  cfg->array = NULL;
  cfg->included = cfg->escaped = cfg->quoted = 0;
  cfg->include_depth = 0;
  return cfg->main ? 0 : -1;
}

size_t wtk_cfg_file_bytes(wtk_cfg_file *cfg) {
  return sizeof(*cfg) + wtk_heap_bytes(cfg->heap) + wtk_strbuf_bytes(cfg->tok) + wtk_strbuf_bytes(cfg->value) +
         wtk_strbuf_bytes(cfg->var);
}

int wtk_cfg_file_add_var(wtk_cfg_file *cfg, const char *name, int nlen, const char *value, int vlen) {
  return wtk_cfg_section_set_str(cfg->main, name, nlen, value, vlen);
}

static int feed_bytes(wtk_cfg_file *cfg, const char *data, int len);

/* Sets name = value in the current section; "nil" removes the name. */
static int set_value(wtk_cfg_file *cfg) {
  wtk_strbuf *t = cfg->tok, *v = cfg->value;
  if (v->pos == 3 && memcmp(v->data, "nil", 3) == 0) return wtk_cfg_section_remove(cfg->cur, t->data, t->pos);
  return wtk_cfg_section_set_str(cfg->cur, t->data, t->pos, v->data, v->pos);
}

static int wtk_cfg_file_process_include(wtk_cfg_file *cfg) {
  cfg->included = 0;
  if (wtk_strbuf_terminate(cfg->value) != 0) return -1;
  if (cfg->include_depth >= WTK_CFG_MAX_INCLUDE) {
    wtk_debug("include %s nested too deep.\n", cfg->value->data);
    return -1;
  }
  char *path = wtk_str_dup(cfg->value->data);
  if (!path) return -1;
  int len = 0;
  char *text = wtk_file_read_buf(path, &len);
  if (!text) {
    wtk_debug("%s not found.\n", path);
    wtk_free(path);
    return -1;
  }
  wtk_cfg_section *sec = cfg->cur;
  wtk_cfg_item *saved = wtk_cfg_section_find_item(sec, "pwd", 3);
  if (saved) wtk_queue_remove(&sec->items, &saved->n);
  const char *slash = strrchr(path, '/');
  int ret = wtk_cfg_section_set_str(sec, "pwd", 3, path, slash ? (int)(slash - path) : 0);
  if (ret == 0) {
    ++cfg->include_depth;
    cfg->state = ST_ITEM;
    ret = feed_bytes(cfg, text, len);
    --cfg->include_depth;
  }
  wtk_cfg_section_remove(sec, "pwd", 3);
  if (saved) wtk_queue_push(&sec->items, &saved->n);
  cfg->state = ST_ITEM;
  wtk_free(text);
  wtk_free(path);
  return ret;
}

static int feed_char(wtk_cfg_file *cfg, int c);

static int wtk_cfg_file_feed_item(wtk_cfg_file *cfg, int c) {
  if (is_name_start(c)) {
    wtk_strbuf_reset(cfg->tok);
    cfg->quote = c == '"' || c == '\'' ? c : 0;
    cfg->state = ST_NAME;
    return cfg->quote ? 0 : wtk_strbuf_push_c(cfg->tok, (char)c);
  }
  if (c == '}') {
    if (cfg->scope <= 0) return -1;
    --cfg->scope;
    cfg->cur = cfg->cur->parent ? cfg->cur->parent : cfg->main;
    return 0;
  }
  if (c == '#') {
    wtk_strbuf_reset(cfg->tok);
    cfg->state = ST_COMMENT;
  }
  return 0;
}

static int wtk_cfg_file_feed_name(wtk_cfg_file *cfg, int c) {
  if (cfg->quote) {
    if (c == cfg->quote) {
      cfg->state = ST_QUOTED_NAME_END;
      return 0;
    }
    return wtk_strbuf_push_c(cfg->tok, (char)c);
  }
  if (is_name_byte(c)) return wtk_strbuf_push_c(cfg->tok, (char)c);
  if (c == '=') {
    cfg->state = ST_VALUE_START;
    return 0;
  }
  return is_ws(c) ? 0 : -1;
}

static int wtk_cfg_file_feed_expr_value_start(wtk_cfg_file *cfg, int c) {
  if (c == '{' && !cfg->included) {
    wtk_strbuf *t = cfg->tok;
    wtk_cfg_section *s = wtk_cfg_section_find_section(cfg->cur, t->data, t->pos);
    if (!s) {
      s = section_new(cfg, t->data, t->pos, cfg->cur);
      if (!s || wtk_cfg_section_set_section(cfg->cur, t->data, t->pos, s) != 0) return -1;
    }
    cfg->cur = s;
    ++cfg->scope;
    cfg->state = ST_ITEM;
    return 0;
  }
  if (c == '[' && !cfg->included) {
    cfg->array = wtk_array_new(cfg->heap, 5, sizeof(wtk_string *));
    if (!cfg->array || wtk_cfg_section_set_array(cfg->cur, cfg->tok->data, cfg->tok->pos, cfg->array) != 0) return -1;
    cfg->state = ST_ARRAY_TOK_START;
    return 0;
  }
  if (is_value_start(c)) {
    wtk_strbuf_reset(cfg->value);
    cfg->state = ST_VALUE;
    cfg->quoted = c == '"';
    return cfg->quoted ? 0 : feed_char(cfg, c);
  }
  if (is_ws(c)) return 0;
  wtk_debug("expect expr value start %c.\n", c);
  return -1;
}

static int wtk_cfg_file_feed_expr_value_tok_start(wtk_cfg_file *cfg, int c) {
  if (c == '\\') {
    cfg->state = ST_ESCAPE;
    return 0;
  }
  if (cfg->quoted) {
    if (c == '"') {
      cfg->state = ST_VALUE_END;
      return 0;
    }
    return wtk_strbuf_push_c(cfg->value, (char)c);
  }
  if (is_value_byte(c)) return wtk_strbuf_push_c(cfg->value, (char)c);
  if (c == '$') {
    cfg->var_return_state = ST_VALUE;
    cfg->state = ST_VAR_START;
    return 0;
  }
  if (c == ';') {
    cfg->state = ST_VALUE_END;
    return feed_char(cfg, c);
  }
  wtk_debug("expect var value %c end.\n", c);
  return -1;
}

static int wtk_cfg_file_feed_expr_value_tok_end(wtk_cfg_file *cfg, int c) {
  if (c == ';') {
    int ret = cfg->included ? wtk_cfg_file_process_include(cfg) : set_value(cfg);
    cfg->state = ST_ITEM;
    return ret;
  }
  if (is_ws(c)) return 0;
  wtk_debug("expect \";\"\n");
  return -1;
}

static int wtk_cfg_file_feed_var_start(wtk_cfg_file *cfg, int c) {
  if (c == '{') {
    cfg->state = ST_VAR_TOK_START;
    return 0;
  }
  wtk_debug("expect var { start.\n");
  return -1;
}

static int wtk_cfg_file_feed_var_tok_start(wtk_cfg_file *cfg, int c) {
  if (is_ws(c)) return 0;
  wtk_strbuf_reset(cfg->var);
  cfg->state = ST_VAR_TOK;
  return feed_char(cfg, c);
}

static int wtk_cfg_file_feed_var_tok(wtk_cfg_file *cfg, int c) {
  if (is_name_byte(c)) return wtk_strbuf_push_c(cfg->var, (char)c);
  if (c == '}') {
    wtk_string *v = wtk_cfg_section_find_str(cfg->cur, cfg->var->data, cfg->var->pos);
    if (!v) {
      wtk_debug("var %*.*s not found.\n", cfg->var->pos, cfg->var->pos, cfg->var->data);
      return -1;
    }
    cfg->state = cfg->var_return_state;
    return wtk_strbuf_push(cfg->value, v->data, v->len);
  }
  if (is_ws(c)) return 0;
  wtk_debug("expect expr tok start.\n");
  return -1;
}

static int push_element(wtk_cfg_file *cfg) {
  wtk_string *s = heap_cstring(cfg->heap, cfg->value->data, cfg->value->pos);
  return s ? wtk_array_push2(cfg->array, &s) : -1;
}

static int wtk_cfg_file_feed_array_tok_start(wtk_cfg_file *cfg, int c) {
  if (is_ws(c)) return 0;
  wtk_strbuf_reset(cfg->value);
  cfg->state = ST_ARRAY_TOK;
  cfg->escaped = 0;
  if (c == '"' || c == '\'') {
    cfg->quote = c;
    return 0;
  }
  cfg->quote = 0;
  return feed_char(cfg, c);
}

static int wtk_cfg_file_feed_array_tok(wtk_cfg_file *cfg, int c) {
  if (cfg->quote) {
    if (cfg->escaped) {
      cfg->escaped = 0;
      return wtk_strbuf_push_c(cfg->value, (char)c);
    }
    if (c == '\\') {
      cfg->escaped = 1;
      return 0;
    }
    if (c == cfg->quote) {
      cfg->state = ST_ARRAY_TOK_END;
      return push_element(cfg);
    }
    return wtk_strbuf_push_c(cfg->value, (char)c);
  }
  if (is_ws(c) || c == ',' || c == ']') {
    if (cfg->value->pos > 0 && push_element(cfg) != 0) return -1;
    cfg->state = ST_ARRAY_TOK_END;
    return feed_char(cfg, c);
  }
  if (c == '$') {
    cfg->var_return_state = ST_ARRAY_TOK;
    cfg->state = ST_VAR_START;
    return 0;
  }
  return wtk_strbuf_push_c(cfg->value, (char)c);
}

static int wtk_cfg_file_feed_array_tok_end(wtk_cfg_file *cfg, int c) {
  if (c == ',') {
    cfg->state = ST_ARRAY_TOK_START;
    return 0;
  }
  if (c == ']') {
    cfg->state = ST_ITEM;
    return 0;
  }
  if (is_ws(c)) return 0;
  wtk_debug("expect array tok like \",\" or \"]\",buf found[%c]\n", c);
  return -1;
}

static int wtk_cfg_file_feed_comment(wtk_cfg_file *cfg, int c) {
  if (c == '\n') {
    cfg->state = ST_ITEM;
    return 0;
  }
  if (cfg->tok->pos < 7) {
    if (wtk_strbuf_push_c(cfg->tok, (char)c) != 0) return -1;
    if (cfg->tok->pos == 7 && memcmp(cfg->tok->data, "include", 7) == 0) {
      cfg->included = 1;
      cfg->state = ST_VALUE_START;
    }
  }
  return 0;
}

static int wtk_cfg_file_feed_escape(wtk_cfg_file *cfg, int c) {
  cfg->state = ST_VALUE;
  switch (c) {
    case 'x':
    case 'X':
      cfg->escape_acc = 0;
      cfg->state = ST_HEX1;
      return 0;
    case 'n': return wtk_strbuf_push_c(cfg->value, '\n');
    case 'r': return wtk_strbuf_push_c(cfg->value, '\r');
    case 't': return wtk_strbuf_push_c(cfg->value, '\t');
    default: break;
  }
  if (is_octal(c)) {
    cfg->escape_acc = c - '0';
    cfg->state = ST_OCT2;
    return 0;
  }
  return wtk_strbuf_push_c(cfg->value, (char)c);
}

static int feed_char(wtk_cfg_file *cfg, int c) {
  int h;
  switch (cfg->state) {
    case ST_ITEM: return wtk_cfg_file_feed_item(cfg, c);
    case ST_NAME: return wtk_cfg_file_feed_name(cfg, c);
    case ST_QUOTED_NAME_END:
      if (c == '=') cfg->state = ST_VALUE_START;
      return 0;
    case ST_VALUE_START: return wtk_cfg_file_feed_expr_value_start(cfg, c);
    case ST_VALUE: return wtk_cfg_file_feed_expr_value_tok_start(cfg, c);
    case ST_VALUE_END: return wtk_cfg_file_feed_expr_value_tok_end(cfg, c);
    case ST_VAR_START: return wtk_cfg_file_feed_var_start(cfg, c);
    case ST_VAR_TOK_START: return wtk_cfg_file_feed_var_tok_start(cfg, c);
    case ST_VAR_TOK: return wtk_cfg_file_feed_var_tok(cfg, c);
    case ST_ARRAY_TOK_START: return wtk_cfg_file_feed_array_tok_start(cfg, c);
    case ST_ARRAY_TOK: return wtk_cfg_file_feed_array_tok(cfg, c);
    case ST_ARRAY_TOK_END: return wtk_cfg_file_feed_array_tok_end(cfg, c);
    case ST_COMMENT: return wtk_cfg_file_feed_comment(cfg, c);
    case ST_ESCAPE: return wtk_cfg_file_feed_escape(cfg, c);
    case ST_HEX1:
      if ((h = wtk_hex_value(c)) < 0) return -1;
      cfg->escape_acc = h;
      cfg->state = ST_HEX2;
      return 0;
    case ST_HEX2:
      if ((h = wtk_hex_value(c)) < 0) return -1;
      cfg->state = ST_VALUE;
      return wtk_strbuf_push_c(cfg->value, (char)(cfg->escape_acc * 16 + h));
    case ST_OCT2:
      if (!is_octal(c)) return -1;
      cfg->escape_acc = cfg->escape_acc * 8 + (c - '0');
      cfg->state = ST_OCT3;
      return 0;
    case ST_OCT3:
      if (!is_octal(c)) return -1;
      cfg->state = ST_VALUE;
      return wtk_strbuf_push_c(cfg->value, (char)((cfg->escape_acc * 8 + (c - '0')) & 0xff));
    default: return -1;
  }
}

static int feed_bytes(wtk_cfg_file *cfg, const char *data, int len) {
  for (int i = 0; i < len; ++i) {
    if (feed_char(cfg, (unsigned char)data[i]) != 0) {
      wtk_print_data(data, i);
      return -1;
    }
  }
  return 0;
}

int wtk_cfg_file_feed(wtk_cfg_file *cfg, const char *data, int len) {
  if (!data || len <= 0) return -1;
  cfg->state = ST_ITEM;
  cfg->cur = cfg->main;
  cfg->scope = 0;
  cfg->included = 0;
  return feed_bytes(cfg, data, len);
}

int wtk_cfg_file_feed_fn(wtk_cfg_file *cfg, const char *path) {
  int len = 0;
  char *text = wtk_file_read_buf(path, &len);
  if (!text) return -1;
  int ret = wtk_cfg_file_feed(cfg, text, len);
  wtk_free(text);
  return ret;
}

wtk_cfg_file *wtk_cfg_file_new_fn(const char *path) {
  int len = 0;
  char *text = wtk_file_read_buf(path, &len);
  if (!text) return NULL;
  wtk_cfg_file *cfg = wtk_cfg_file_new();
  const char *slash = strrchr(path, '/');
  if (!cfg || wtk_cfg_file_add_var(cfg, "pwd", 3, path, slash ? (int)(slash - path) : 0) != 0 ||
      wtk_cfg_file_feed(cfg, text, len) != 0) {
    wtk_cfg_file_delete(cfg);
    cfg = NULL;
  }
  wtk_free(text);
  return cfg;
}

/* ---- key tables ---- */

static void key_set(void *rec, const wtk_cfg_key *k, const char *text, int len) {
  char *field = (char *)rec + k->offset;
  switch (k->type) {
    case WTK_KEY_INT: *(int *)field = text ? (int)wtk_str_atoi(text, len) : 0; break;
    case WTK_KEY_SWITCH: *(int *)field = text && wtk_str_atoi(text, len) == 1; break;
    case WTK_KEY_FLOAT: *(float *)field = text ? (float)wtk_str_atof(text, len) : 0; break;
    case WTK_KEY_DOUBLE: *(double *)field = text ? wtk_str_atof(text, len) : 0; break;
    case WTK_KEY_STR: *(char **)field = text && len > 0 ? (char *)text : NULL; break;
    case WTK_KEY_STRING: wtk_string_set((wtk_string *)field, text, text ? len : 0); break;
  }
}

void wtk_cfg_keys_init(void *rec, const wtk_cfg_key *keys, int n) {
  for (int i = 0; i < n; ++i) key_set(rec, &keys[i], keys[i].def, keys[i].def ? (int)strlen(keys[i].def) : 0);
}

void wtk_cfg_keys_update(void *rec, const wtk_cfg_key *keys, int n, wtk_cfg_section *s) {
  if (!s) return;
  for (int i = 0; i < n; ++i) {
    wtk_string *v = wtk_cfg_section_find_str(s, keys[i].key, (int)strlen(keys[i].key));
    if (v) key_set(rec, &keys[i], v->data, v->len);
  }
}
