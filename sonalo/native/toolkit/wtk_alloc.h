/* Checked C-heap calls, the block heap, the element pool and the free-list pool. */
#ifndef SONALO_NATIVE_TOOLKIT_WTK_ALLOC_H
#define SONALO_NATIVE_TOOLKIT_WTK_ALLOC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* On a refusal these tell the library's out-of-memory handler and return NULL. */
void *wtk_malloc(size_t size);
void *wtk_calloc(size_t count, size_t size);
void *wtk_zalloc(size_t size);
void *wtk_realloc(void *p, size_t size);
void wtk_free(void *p);

typedef struct wtk_heap_block wtk_heap_block;
typedef struct wtk_heap_large wtk_heap_large;

struct wtk_heap_block {
  char *first;
  char *cur;
  char *end;
  wtk_heap_block *next;
};

struct wtk_heap_large {
  wtk_heap_large *next;
  void *data;
  size_t size;
};

typedef struct {
  wtk_heap_block *first;
  wtk_heap_block *cur;
  size_t block_size; /* data bytes of a block */
  size_t max_size;   /* largest request served from a block */
  size_t align;
  wtk_heap_large *large;
} wtk_heap;

wtk_heap *wtk_heap_new(size_t block_size);
wtk_heap *wtk_heap_new2(size_t block_size, size_t align);
int wtk_heap_delete(wtk_heap *heap);
/* Keeps the first block, rewound; frees the others and the large allocations. Never fails. */
int wtk_heap_reset(wtk_heap *heap);
void *wtk_heap_malloc(wtk_heap *heap, size_t size);
void *wtk_heap_zalloc(wtk_heap *heap, size_t size);
void *wtk_heap_dup_data(wtk_heap *heap, const void *data, size_t len);
struct wtk_string;
struct wtk_string *wtk_heap_dup_string(wtk_heap *heap, const char *data, int len);
char *wtk_heap_dup_str(wtk_heap *heap, const char *data, int len);
char *wtk_heap_dup_cstr(wtk_heap *heap, const char *text);
int wtk_heap_fill_string(wtk_heap *heap, struct wtk_string *str, const char *data, int len);
/* Takes over a C-heap buffer; on failure the buffer is freed and -1 returned. */
int wtk_heap_add_large(wtk_heap *heap, void *buf, size_t size);
size_t wtk_heap_bytes(wtk_heap *heap);
void wtk_heap_print(wtk_heap *heap);

typedef struct wtk_bit_block wtk_bit_block;
struct wtk_bit_block {
  int count;
  int nfree;
  int lowest; /* lowest free index, count when none */
  unsigned char *bits;
  char *data;
  wtk_bit_block *next;
};

typedef struct {
  wtk_bit_block *blocks;
  size_t elem_size;
  int next_count;
  int min_count;
  int max_count;
  int total;
  int used;
  float growth;
} wtk_bit_heap;

wtk_bit_heap *wtk_bit_heap_new(size_t elem_size, int min_count, int max_count, float growth);
wtk_bit_heap *wtk_bit_heap_new2(size_t elem_size);
void wtk_bit_heap_init(wtk_bit_heap *pool, size_t elem_size, int min_count, int max_count, float growth);
void *wtk_bit_heap_malloc(wtk_bit_heap *pool);
void *wtk_bit_heap_zalloc(wtk_bit_heap *pool);
int wtk_bit_heap_free(wtk_bit_heap *pool, void *elem);
int wtk_bit_heap_reset(wtk_bit_heap *pool);
int wtk_bit_heap_clean(wtk_bit_heap *pool); /* for pools made by wtk_bit_heap_init */
int wtk_bit_heap_delete(wtk_bit_heap *pool);
size_t wtk_bit_heap_bytes(wtk_bit_heap *pool);
int wtk_bit_heap_is_valid(wtk_bit_heap *pool);
void wtk_bit_heap_print(wtk_bit_heap *pool);

typedef struct wtk_hoard_link wtk_hoard_link;
struct wtk_hoard_link {
  wtk_hoard_link *prev;
  wtk_hoard_link *next;
};

typedef void *(*wtk_hoard_new_f)(void *data);
typedef int (*wtk_hoard_delete_f)(void *elem);
typedef int (*wtk_hoard_delete2_f)(void *data, void *elem);

typedef struct {
  wtk_hoard_link *free;
  wtk_hoard_link *use;
  wtk_hoard_new_f newf;
  wtk_hoard_delete_f deletef;
  wtk_hoard_delete2_f delete2f;
  void *data;
  size_t offset; /* of the link inside an element */
  int max_free;
  int nfree;
  int nuse;
} wtk_hoard;

void wtk_hoard_init(wtk_hoard *h, size_t offset, int max_free, wtk_hoard_new_f newf, wtk_hoard_delete_f deletef,
                    void *data);
void wtk_hoard_init2(wtk_hoard *h, size_t offset, int max_free, wtk_hoard_new_f newf,
                     wtk_hoard_delete2_f delete2f, void *data);
void *wtk_hoard_pop(wtk_hoard *h);
void wtk_hoard_push(wtk_hoard *h, void *elem);
void wtk_hoard_reuse(wtk_hoard *h);
void wtk_hoard_clean(wtk_hoard *h);
size_t wtk_hoard_sum(wtk_hoard *h, size_t (*f)(void *elem));

#ifdef __cplusplus
}
#endif

#endif
