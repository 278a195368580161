/* The cfg text language: parser, section tree, look-ups and the key-table reader. */
#ifndef SONALO_NATIVE_TOOLKIT_WTK_CFG_H
#define SONALO_NATIVE_TOOLKIT_WTK_CFG_H

#include <stddef.h>

#include "wtk_container.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Diagnostics: location prefix, message, flushed at once. */
#define wtk_debug(...)                          \
  do {                                          \
    printf("%s:%d:", __func__, __LINE__);       \
    printf(__VA_ARGS__);                        \
    fflush(stdout);                             \
  } while (0)

typedef struct wtk_cfg_section wtk_cfg_section;

enum { WTK_CFG_STRING = 0, WTK_CFG_LC = 1, WTK_CFG_ARRAY = 2 };

typedef struct {
  wtk_queue_node n;
  wtk_string *key;
  int type;
  union {
    wtk_string *str;
    wtk_cfg_section *cfg;
    wtk_array *array;
  } value;
} wtk_cfg_item;

struct wtk_cfg_section {
  wtk_queue_node n; /* in the parser's list of sections */
  wtk_queue items;
  wtk_string name;
  wtk_heap *heap;
  wtk_cfg_section *parent;
};

typedef struct {
  wtk_queue sections;
  wtk_heap *heap;
  wtk_cfg_section *main;
  wtk_cfg_section *cur;
  int state;
  int var_return_state;
  int scope;
  wtk_array *array;
  wtk_strbuf *tok;
  wtk_strbuf *value;
  wtk_strbuf *var;
  int quote;
  int escape_acc;
  unsigned escaped : 1;
  unsigned quoted : 1;
  unsigned included : 1;
  int include_depth;
} wtk_cfg_file;

/* Includes nest at most this deep (a file including itself fails). */
#define WTK_CFG_MAX_INCLUDE 32

wtk_cfg_file *wtk_cfg_file_new(void);
wtk_cfg_file *wtk_cfg_file_new2(int buf_size, int heap_size);
int wtk_cfg_file_delete(wtk_cfg_file *cfg);
int wtk_cfg_file_reset(wtk_cfg_file *cfg);
size_t wtk_cfg_file_bytes(wtk_cfg_file *cfg);
int wtk_cfg_file_add_var(wtk_cfg_file *cfg, const char *name, int nlen, const char *value, int vlen);
int wtk_cfg_file_feed(wtk_cfg_file *cfg, const char *data, int len);
int wtk_cfg_file_feed_fn(wtk_cfg_file *cfg, const char *path);
wtk_cfg_file *wtk_cfg_file_new_fn(const char *path);

wtk_cfg_item *wtk_cfg_section_find_item(wtk_cfg_section *s, const char *name, int len);
wtk_cfg_item *wtk_cfg_section_find_item_up(wtk_cfg_section *s, const char *name, int len);
wtk_string *wtk_cfg_section_find_str(wtk_cfg_section *s, const char *name, int len);
wtk_cfg_section *wtk_cfg_section_find_section(wtk_cfg_section *s, const char *name, int len);
wtk_cfg_section *wtk_cfg_section_find_section_path(wtk_cfg_section *s, const char *path, int len);
wtk_array *wtk_cfg_section_find_array(wtk_cfg_section *s, const char *name, int len);
wtk_array *wtk_cfg_section_find_int_array(wtk_cfg_section *s, const char *name, int len);
wtk_array *wtk_cfg_section_find_float_array(wtk_cfg_section *s, const char *name, int len);
int wtk_cfg_section_set_str(wtk_cfg_section *s, const char *name, int nlen, const char *value, int vlen);
int wtk_cfg_section_set_section(wtk_cfg_section *s, const char *name, int nlen, wtk_cfg_section *value);
int wtk_cfg_section_set_array(wtk_cfg_section *s, const char *name, int nlen, wtk_array *value);
int wtk_cfg_section_remove(wtk_cfg_section *s, const char *name, int len);
void wtk_cfg_section_print(wtk_cfg_section *s);
int wtk_cfg_section_write(wtk_cfg_section *s, wtk_strbuf *buf);

typedef struct {
  const char *key;
  const char *value;
  int len;
} wtk_cfg_setting;
int wtk_cfg_section_update(wtk_cfg_section *s, const wtk_cfg_setting *settings, int n, int print);

#define wtk_cfg_find_s(s, lit) wtk_cfg_section_find_str(s, lit, sizeof(lit) - 1)
#define wtk_cfg_section_s(s, lit) wtk_cfg_section_find_section(s, lit, sizeof(lit) - 1)

/* Key tables: every cfg record names its keys once and one reader fills it. */
typedef enum {
  WTK_KEY_INT,    /* int */
  WTK_KEY_SWITCH, /* int, on (1) only for the value 1 */
  WTK_KEY_FLOAT,  /* float */
  WTK_KEY_DOUBLE, /* double */
  WTK_KEY_STR,    /* char *, the tree's NUL-terminated bytes (NULL for an empty value) */
  WTK_KEY_STRING, /* wtk_string, the tree's bytes */
} wtk_cfg_key_type;

typedef struct {
  const char *key;
  wtk_cfg_key_type type;
  size_t offset;
  const char *def; /* default as text, NULL for none */
} wtk_cfg_key;

#define WTK_CFG_KEY(rec, field, type, def) {#field, type, offsetof(rec, field), def}
#define WTK_CFG_KEY_NAMED(name, rec, field, type, def) {name, type, offsetof(rec, field), def}

void wtk_cfg_keys_init(void *rec, const wtk_cfg_key *keys, int n);
/* Missing keys keep their values; a section of NULL changes nothing. */
void wtk_cfg_keys_update(void *rec, const wtk_cfg_key *keys, int n, wtk_cfg_section *s);

/* TYPE_init (zeroed record, the keys' defaults) and TYPE_update_local (the keys of a section)
   of a cfg record read through one key table. */
#define WTK_CFG_KEYS_FUNCS(type, keys)                                                   \
  int type##_init(type *cfg) {                                                          \
    memset(cfg, 0, sizeof(*cfg));                                                       \
    wtk_cfg_keys_init(cfg, keys, (int)(sizeof(keys) / sizeof(keys[0])));                \
    return 0;                                                                           \
  }                                                                                     \
  int type##_update_local(type *cfg, wtk_cfg_section *section) {                        \
    wtk_cfg_keys_update(cfg, keys, (int)(sizeof(keys) / sizeof(keys[0])), section);     \
    return 0;                                                                           \
  }

#ifdef __cplusplus
}
#endif

#endif
