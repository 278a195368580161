/* Resource archives: the whole-file form (rbin) and the indexed form (rbin2); file lists. */
#ifndef SONALO_NATIVE_TOOLKIT_WTK_RBIN_H
#define SONALO_NATIVE_TOOLKIT_WTK_RBIN_H

#include <stdio.h>

#include "wtk_container.h"
#include "wtk_rbin_scramble.h"
#include "wtk_source.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  wtk_heap *heap;
  wtk_queue lines; /* of wtk_flist_item */
} wtk_flist;

typedef struct {
  wtk_queue_node n;
  wtk_string *line;
} wtk_flist_item;

wtk_flist *wtk_flist_new(const char *path);
int wtk_flist_delete(wtk_flist *l);
int wtk_flist_process(const char *path, int (*f)(void *data, const char *line), void *data);

/* An entry of the shared resources that an archive loader may use instead of its own item. */
typedef struct {
  void *obj;
  unsigned mask; /* core types that may use it */
  int (*replace)(void *target, void *obj, wtk_source_read_f read);
} wtk_rbin_share_entry;

typedef struct {
  wtk_queue_node n;
  wtk_string *fn;
  wtk_string *data;
} wtk_rbin_item;

typedef struct wtk_rbin wtk_rbin;
struct wtk_rbin {
  wtk_queue items;
  wtk_flist *list;
  wtk_strbuf *buf;
  wtk_rbin *left;
  wtk_rbin *right;
  wtk_str_hash *share; /* name -> wtk_rbin_share_entry, borrowed, may be NULL */
  unsigned mask;
};

wtk_rbin *wtk_rbin_new(void);
int wtk_rbin_delete(wtk_rbin *rb);
int wtk_rbin_read(wtk_rbin *rb, const char *path);
/* Items from an archive image in memory; each item's data gets a NUL counted in its length. */
int wtk_rbin_read_data(wtk_rbin *rb, const char *data, int len);
wtk_rbin_item *wtk_rbin_find(wtk_rbin *rb, const char *name, int len);
int wtk_source_init_rbin_item(wtk_source *s, wtk_rbin_item *item);
void wtk_source_clean_rbin_item(wtk_source *s);
int wtk_rbin_load_file(void *rb, void *target, wtk_source_read_f read, const char *name);
int wtk_rbin_read_list(wtk_rbin *rb, const char *list_path);
int wtk_rbin_write(wtk_rbin *rb, const char *folder, const char *path);
int wtk_rbin_extract(wtk_rbin *rb, const char *folder);
void wtk_rbin_item_print(wtk_rbin_item *item);

typedef struct {
  wtk_queue_node n;
  wtk_string *fn;
  wtk_string *data; /* loaded data or NULL */
  int pos;
  int len;
  unsigned scrambled : 1;
  unsigned heap_data : 1;
  /* file-backed source: next item byte to fetch, cursor and fill of the archive's buffer */
  int file_pos;
  int buf_pos;
  int buf_len;
} wtk_rbin2_item;

typedef struct {
  wtk_queue items;
  wtk_heap *heap;
  FILE *f;
  char *path;
  long file_size;
  char *buf;
} wtk_rbin2;

wtk_rbin2 *wtk_rbin2_new(void);
int wtk_rbin2_delete(wtk_rbin2 *rb);
int wtk_rbin2_add(wtk_rbin2 *rb, const char *name, int nlen, const char *data, int len);
int wtk_rbin2_add_file(wtk_rbin2 *rb, const char *name, int nlen, const char *path);
int wtk_rbin2_write(wtk_rbin2 *rb, const char *path);
int wtk_rbin2_read(wtk_rbin2 *rb, const char *path);
wtk_rbin2_item *wtk_rbin2_find(wtk_rbin2 *rb, const char *name, int len);
int wtk_rbin2_item_load(wtk_rbin2 *rb, wtk_rbin2_item *item);
void wtk_rbin2_item_release(wtk_rbin2_item *item);
wtk_rbin2_item *wtk_rbin2_get(wtk_rbin2 *rb, const char *name, int len);
int wtk_rbin2_load_all(wtk_rbin2 *rb);
int wtk_rbin2_load_file(void *rb, void *target, wtk_source_read_f read, const char *name);
void wtk_rbin2_print(wtk_rbin2 *rb);
int wtk_rbin2_extract(wtk_rbin2 *rb, const char *folder);
int wtk_source_init_rbin2_item(wtk_source *s, wtk_rbin2_item *item);
void wtk_source_clean_rbin2_item(wtk_source *s);
/* A source reading the item from the open archive through its 4096-byte buffer, without loading
   it; one such source at a time per archive. Cleaned by wtk_source_clean_rbin2_item. */
int wtk_source_init_rbin2_file_item(wtk_source *s, wtk_rbin2 *rb, wtk_rbin2_item *item);

#ifdef __cplusplus
}
#endif

#endif
