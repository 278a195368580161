/*
 * Serves memory in three ways on top of thin allocation wrappers. The block heap hands out pieces
 * by moving a pointer and releases them only together; requests above its max_size get their own
 * allocation, remembered by a small record on the heap itself. The element pool keeps equal-sized
 * slots in blocks with a bitmap, so single elements can be given back. The hoard recycles objects
 * made by the caller's function, moving them between a free and an in-use list through a link
 * inside each object. Nothing here locks, so threads must not share one of these without their own
 * locking.
 */
#include "wtk_alloc.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "snl_mem.h"
#include "wtk_str.h"

/* The library's wrappers: a refusal reaches the thread's out-of-memory handler, then NULL. */
void *wtk_malloc(size_t size) { return snl_malloc(size); }
void *wtk_calloc(size_t count, size_t size) { return snl_calloc(count, size); }
void *wtk_zalloc(size_t size) { return snl_calloc(1, size); }
void *wtk_realloc(void *p, size_t size) { return snl_realloc(p, size); }
void wtk_free(void *p) { free(p); }

/* ---- block heap ---- */

static size_t align_up(size_t v, size_t a) { return a > 1 ? (v + a - 1) / a * a : v; }

/* Data area first, the header behind it on an 8-byte boundary. */
static wtk_heap_block *heap_block_new(wtk_heap *heap) {
  /* A block size of 100 gives a data area of 104, so the header starts aligned, while end stays at
     100. Both share one allocation that begins at first, and freeing first therefore releases the
     header too. */
  size_t data = align_up(heap->block_size, 8);
  char *p = wtk_malloc(data + sizeof(wtk_heap_block));
  if (!p) return NULL;
  wtk_heap_block *b = (wtk_heap_block *)(p + data);
  b->first = b->cur = p;
  b->end = p + heap->block_size;
  b->next = NULL;
  return b;
}

/* Requests up to max_size come from the blocks: a block size of 1000 allows up to 1000, one of
   8192 only up to 4095. The minimum of 64 leaves room for the records of large allocations. An
   align of 0 becomes 1, meaning no alignment. */
wtk_heap *wtk_heap_new2(size_t block_size, size_t align) {
  wtk_heap *heap = wtk_malloc(sizeof(*heap));
  if (!heap) return NULL;
  heap->block_size = block_size < 64 ? 64 : block_size;
  heap->max_size = heap->block_size < 4095 ? heap->block_size : 4095;
  heap->align = align ? align : 1;
  heap->large = NULL;
  heap->first = heap->cur = heap_block_new(heap);
  if (!heap->first) {
    wtk_free(heap);
    return NULL;
  }
  return heap;
}

/* Pointer alignment by default: records on the heap hold pointers and doubles. */
wtk_heap *wtk_heap_new(size_t block_size) { return wtk_heap_new2(block_size, sizeof(void *)); }

/* The large allocations go first because their list records live inside the blocks freed
   afterwards. With keep_first the first block is rewound and cut off from the rest, but its bytes
   are not cleared. */
static void heap_free_all(wtk_heap *heap, int keep_first) {
  for (wtk_heap_large *l = heap->large; l; l = l->next) wtk_free(l->data);
  heap->large = NULL;
  wtk_heap_block *b = heap->first;
  if (keep_first && b) {
    b->cur = b->first;
    wtk_heap_block *n = b->next;
    b->next = NULL;
    b = n;
  }
  while (b) {
    /* The header lies in the memory about to be freed, so next has to be read beforehand. */
    wtk_heap_block *n = b->next;
    wtk_free(b->first);
    b = n;
  }
  if (!keep_first) heap->first = NULL;
  heap->cur = heap->first;
}

int wtk_heap_delete(wtk_heap *heap) {
  if (!heap) return 0;
  heap_free_all(heap, 0);
  wtk_free(heap);
  return 0;
}

/* Every pointer handed out earlier becomes invalid, even those into the block that is kept, as the
   next requests will overwrite it. */
int wtk_heap_reset(wtk_heap *heap) {
  heap_free_all(heap, 1);
  return 0;
}

/* Returns NULL without changing the block if the request does not fit. */
static void *block_take(wtk_heap *heap, wtk_heap_block *b, size_t size) {
  if (!b) return NULL;
  uintptr_t at = align_up((uintptr_t)b->cur, heap->align);
  /* Alignment can push the address past the end. That must be tested first, because the unsigned
     subtraction would otherwise wrap to a huge amount of room. */
  if (at > (uintptr_t)b->end || (uintptr_t)b->end - at < size) return NULL;
  b->cur = (char *)(at + size);
  return (void *)at;
}

static int heap_grow(wtk_heap *heap);

static void *heap_large(wtk_heap *heap, size_t size) {
  void *data = wtk_malloc(size);
  if (!data) return NULL;
  /* On failure the call has already freed data, so freeing it here would do so twice. */
  if (wtk_heap_add_large(heap, data, size) != 0) return NULL;
  return data;
}

/* Tries the current block, then one new block, and last a separate allocation. The last step
   matters when alignment eats up a fresh block: with block size and align both 64 and a start 16
   bytes past a boundary, 48 bytes are padding and a request for 64 cannot fit. */
void *wtk_heap_malloc(wtk_heap *heap, size_t size) {
  if (size > heap->max_size) return heap_large(heap, size);
  void *p = block_take(heap, heap->cur, size);
  if (p) return p;
  if (heap_grow(heap) != 0) return NULL;
  p = block_take(heap, heap->cur, size);
  return p ? p : heap_large(heap, size);
}

void *wtk_heap_zalloc(wtk_heap *heap, size_t size) {
  void *p = wtk_heap_malloc(heap, size);
  if (p) memset(p, 0, size);
  return p;
}

/* Appends the new block and makes it current, so cur is the last block in the list. What was left
   in the previous block stays unused until a reset. */
static int heap_grow(wtk_heap *heap) {
  wtk_heap_block *b = heap_block_new(heap);
  if (!b) return -1;
  if (heap->cur)
    heap->cur->next = b;
  else
    heap->first = b;
  heap->cur = b;
  return 0;
}

/* Takes over buf in every case: on success the heap frees it later, on failure it is freed here.
   It must therefore come from the wtk_malloc family. size only feeds the statistics. */
int wtk_heap_add_large(wtk_heap *heap, void *buf, size_t size) {
  wtk_heap_large *l = block_take(heap, heap->cur, sizeof(*l));
  if (!l && heap_grow(heap) == 0) l = block_take(heap, heap->cur, sizeof(*l));
  if (!l) {
    wtk_free(buf);
    return -1;
  }
  l->data = buf;
  l->size = size;
  l->next = heap->large;
  heap->large = l;
  return 0;
}

void *wtk_heap_dup_data(wtk_heap *heap, const void *data, size_t len) {
  void *p = wtk_heap_malloc(heap, len);
  if (p && len) memcpy(p, data, len);
  return p;
}

/* The header and the characters share one piece, with data pointing just behind the header. No
   terminator is added, so readers must go by len. With data null the characters are left unset for
   the caller to fill. */
wtk_string *wtk_heap_dup_string(wtk_heap *heap, const char *data, int len) {
  if (len < 0) len = 0;
  wtk_string *s = wtk_heap_malloc(heap, sizeof(wtk_string) + (size_t)len);
  if (!s) return NULL;
  s->data = (char *)(s + 1);
  s->len = len;
  if (data && len) memcpy(s->data, data, (size_t)len);
  return s;
}

/* Empty or negative lengths also return NULL, so NULL alone does not mean that memory ran out. */
char *wtk_heap_dup_str(wtk_heap *heap, const char *data, int len) {
  if (len <= 0) return NULL;
  char *p = wtk_heap_malloc(heap, (size_t)len + 1);
  if (!p) return NULL;
  memcpy(p, data, (size_t)len);
  p[len] = 0;
  return p;
}

char *wtk_heap_dup_cstr(wtk_heap *heap, const char *text) {
  size_t n = strlen(text);
  char *p = wtk_heap_malloc(heap, n + 1);
  if (p) memcpy(p, text, n + 1);
  return p;
}

/* Empty input succeeds with a null data and length 0. If memory runs out, str keeps its old value. */
int wtk_heap_fill_string(wtk_heap *heap, wtk_string *str, const char *data, int len) {
  char *p = len > 0 ? wtk_heap_dup_data(heap, data, (size_t)len) : NULL;
  if (len > 0 && !p) return -1;
  str->data = p;
  str->len = len > 0 ? len : 0;
  return 0;
}

/* Counts blocks at full size whether used or not, while wtk_heap_print shows the bytes taken from
   them, padding included. */
size_t wtk_heap_bytes(wtk_heap *heap) {
  size_t n = 0;
  for (wtk_heap_large *l = heap->large; l; l = l->next) n += l->size;
  for (wtk_heap_block *b = heap->first; b; b = b->next) n += heap->block_size + sizeof(wtk_heap_block);
  return n;
}

void wtk_heap_print(wtk_heap *heap) {
  int nl = 0, nb = 0;
  size_t lb = 0, bb = 0;
  for (wtk_heap_large *l = heap->large; l; l = l->next) ++nl, lb += l->size;
  for (wtk_heap_block *b = heap->first; b; b = b->next) ++nb, bb += (size_t)(b->cur - b->first);
  printf("########## Heap #############\n");
  printf("large list:\t%d\n", nl);
  printf("large bytes:\t%d\n", (int)lb);
  printf("block list:\t%d\n", nb);
  printf("block bytes:\t%d\n", (int)bb);
  fflush(stdout);
}

/* ---- element pool ---- */

void wtk_bit_heap_init(wtk_bit_heap *pool, size_t elem_size, int min_count, int max_count, float growth) {
  /* No block is allocated yet; the first request does that. An element size of 0 is raised to 1
     because freeing divides by it. */
  memset(pool, 0, sizeof(*pool));
  pool->elem_size = elem_size ? elem_size : 1;
  pool->min_count = min_count > 0 ? min_count : 1;
  pool->max_count = max_count >= pool->min_count ? max_count : pool->min_count;
  pool->next_count = pool->min_count;
  pool->growth = growth;
}

wtk_bit_heap *wtk_bit_heap_new(size_t elem_size, int min_count, int max_count, float growth) {
  wtk_bit_heap *pool = wtk_malloc(sizeof(*pool));
  if (pool) wtk_bit_heap_init(pool, elem_size, min_count, max_count, growth);
  return pool;
}

wtk_bit_heap *wtk_bit_heap_new2(size_t elem_size) {
  /* Fills about 4096 bytes per block: elements of 24 bytes give 170. Larger ones get a block each. */
  int n = elem_size && elem_size < 4096 ? (int)(4096 / elem_size) : 1;
  return wtk_bit_heap_new(elem_size, n, n, 0);
}

static wtk_bit_block *bit_block_new(wtk_bit_heap *pool, int count) {
  size_t nbits = ((size_t)count + 7) / 8, align = _Alignof(max_align_t);
  /* One allocation holds header, bitmap, padding and elements; the align - 1 spare bytes cover the
     worst padding. */
  wtk_bit_block *b = wtk_calloc(1, sizeof(*b) + nbits + align - 1 + (size_t)count * pool->elem_size);
  if (!b) return NULL;
  b->count = b->nfree = count;
  b->bits = (unsigned char *)(b + 1);
  /* Elements hold pointers and doubles: they start on the platform's widest alignment. */
  b->data = (char *)align_up((uintptr_t)(b->bits + nbits), align);
  /* Bits beyond the last element are marked as taken: with 10 elements the bitmap has 2 bytes, and
     bits 10 to 15 are set. */
  for (int i = count; i < (int)(nbits * 8); ++i) b->bits[i / 8] |= (unsigned char)(1u << (i % 8));
  return b;
}

void *wtk_bit_heap_malloc(wtk_bit_heap *pool) {
  /* The head block is full but another one has room. Moving that one to the front lets the code
     below look at the head only. */
  if (pool->used < pool->total && pool->blocks->nfree == 0) {
    wtk_bit_block *prev = pool->blocks, *b = prev->next;
    while (b && b->nfree == 0) prev = b, b = b->next;
    if (b) {
      prev->next = b->next;
      b->next = pool->blocks;
      pool->blocks = b;
    }
  }
  if (pool->used >= pool->total) {
    int count = pool->next_count;
    if (pool->blocks) {
      /* With minimum 4, maximum 10 and growth 1, the blocks hold 4, 8 and then 10 elements.
         Comparing as double before the cast keeps a large product from overflowing int. */
      double c = (double)pool->next_count * (1.0 + pool->growth);
      count = c > pool->max_count ? pool->max_count : (int)c;
    }
    if (count < pool->min_count) count = pool->min_count;
    if (count > pool->max_count) count = pool->max_count;
    wtk_bit_block *b = bit_block_new(pool, count);
    if (!b) return NULL;
    /* Updated only after the allocation worked, so a failed request leaves the sizes as they were. */
    pool->next_count = count;
    pool->total += count;
    b->next = pool->blocks;
    pool->blocks = b;
  }
  wtk_bit_block *b = pool->blocks;
  if (!b || b->nfree == 0 || b->lowest >= b->count) {
    printf("get null pointer.\n");
    fflush(stdout);
    return NULL;
  }
  /* lowest is the first free slot, or count when the block is full. Since everything below it is
     taken, the search for the next one can restart at the current byte: after slot 13 it begins at
     8. */
  int i = b->lowest;
  b->bits[i / 8] |= (unsigned char)(1u << (i % 8));
  if (--b->nfree == 0) {
    b->lowest = b->count;
  } else {
    int j = i / 8 * 8;
    while (j < b->count && (b->bits[j / 8] & (1u << (j % 8)))) ++j;
    b->lowest = j;
  }
  ++pool->used;
  return b->data + (size_t)i * pool->elem_size;
}

void *wtk_bit_heap_zalloc(wtk_bit_heap *pool) {
  void *p = wtk_bit_heap_malloc(pool);
  /* Cleared on each call, since a slot given back earlier still holds its old contents. */
  if (p) memset(p, 0, pool->elem_size);
  return p;
}

/* Finds the owning block by address, so the cost grows with the number of blocks. A pointer
   outside all blocks gives -1, as does a slot that is already free; one into the middle of an
   element counts as that element. */
int wtk_bit_heap_free(wtk_bit_heap *pool, void *elem) {
  wtk_bit_block *prev = NULL;
  for (wtk_bit_block *b = pool->blocks; b; prev = b, b = b->next) {
    char *p = elem;
    if (p < b->data || p >= b->data + (size_t)b->count * pool->elem_size) continue;
    int i = (int)((size_t)(p - b->data) / pool->elem_size);
    if (!(b->bits[i / 8] & (1u << (i % 8)))) return -1; /* already free */
    b->bits[i / 8] &= (unsigned char)~(1u << (i % 8));
    if (i < b->lowest) b->lowest = i;
    ++b->nfree;
    --pool->used;
    /* A block is released as soon as its last element comes back, and total shrinks with it. prev
       is needed to close the gap in the list. */
    if (b->nfree == b->count) {
      if (prev)
        prev->next = b->next;
      else
        pool->blocks = b->next;
      pool->total -= b->count;
      wtk_free(b);
    }
    return 0;
  }
  return -1;
}

/* Releases all elements at once and returns block growth to its starting size. Unlike
   wtk_bit_heap_delete it keeps the pool structure, so it also suits a pool set up in place by
   wtk_bit_heap_init. */
int wtk_bit_heap_reset(wtk_bit_heap *pool) {
  wtk_bit_block *b = pool->blocks;
  while (b) {
    wtk_bit_block *n = b->next;
    wtk_free(b);
    b = n;
  }
  pool->blocks = NULL;
  pool->next_count = pool->min_count;
  pool->total = pool->used = 0;
  return 0;
}

int wtk_bit_heap_clean(wtk_bit_heap *pool) { return wtk_bit_heap_reset(pool); }

int wtk_bit_heap_delete(wtk_bit_heap *pool) {
  if (!pool) return 0;
  wtk_bit_heap_reset(pool);
  wtk_free(pool);
  return 0;
}

size_t wtk_bit_heap_bytes(wtk_bit_heap *pool) {
  size_t n = sizeof(*pool);
  for (wtk_bit_block *b = pool->blocks; b; b = b->next)
    n += (size_t)b->count * pool->elem_size + ((size_t)b->count + 7) / 8 + sizeof(*b);
  return n;
}

/* Recounts the blocks and compares them with the pool's running totals; a difference means the
   bookkeeping and the blocks disagree. */
int wtk_bit_heap_is_valid(wtk_bit_heap *pool) {
  int count = 0, nfree = 0;
  for (wtk_bit_block *b = pool->blocks; b; b = b->next) count += b->count, nfree += b->nfree;
  if (count != pool->total) {
    printf("heap alloc is not equal: (real=%d,want=%d)\n", count, pool->total);
    fflush(stdout);
    return 0;
  }
  if (nfree != pool->total - pool->used) {
    printf("heap free is not equal: (real=%d,want=%d)\n", nfree, pool->total - pool->used);
    fflush(stdout);
    return 0;
  }
  return 1;
}

void wtk_bit_heap_print(wtk_bit_heap *pool) {
  printf("=============== bit heap ============\n");
  printf("alloc: %d\n", pool->total);
  printf("used: %d\n", pool->used);
  fflush(stdout);
}

/* ---- free-list pool ---- */

#define HOARD_ELEM(h, l) ((void *)((char *)(l) - (h)->offset))
/* offset is the byte position of the link within the caller's object. This macro goes from object
   to link and the one above goes back, so a wrong offset corrupts both lists. */
#define HOARD_LINK(h, e) ((wtk_hoard_link *)((char *)(e) + (h)->offset))

static void hoard_setup(wtk_hoard *h, size_t offset, int max_free, wtk_hoard_new_f newf, void *data) {
  memset(h, 0, sizeof(*h));
  h->offset = offset;
  h->max_free = max_free;
  h->newf = newf;
  h->data = data;
}

void wtk_hoard_init(wtk_hoard *h, size_t offset, int max_free, wtk_hoard_new_f newf, wtk_hoard_delete_f deletef,
                    void *data) {
  hoard_setup(h, offset, max_free, newf, data);
  h->deletef = deletef;
}

void wtk_hoard_init2(wtk_hoard *h, size_t offset, int max_free, wtk_hoard_new_f newf,
                     wtk_hoard_delete2_f delete2f, void *data) {
  hoard_setup(h, offset, max_free, newf, data);
  h->delete2f = delete2f;
}

static void hoard_link(wtk_hoard_link **head, wtk_hoard_link *l) {
  l->prev = NULL;
  l->next = *head;
  if (*head) (*head)->prev = l;
  *head = l;
}

/* A link without prev is taken to be the head, so the list passed must be the one it is on;
   otherwise the other list's head would be overwritten. */
static void hoard_unlink(wtk_hoard_link **head, wtk_hoard_link *l) {
  if (l->prev)
    l->prev->next = l->next;
  else
    *head = l->next;
  if (l->next) l->next->prev = l->prev;
  l->prev = l->next = NULL;
}

static void hoard_delete_elem(wtk_hoard *h, void *e) {
  if (h->delete2f)
    h->delete2f(h->data, e);
  else if (h->deletef)
    h->deletef(e);
}

/* Prefers the most recently freed object and returns it with its contents as they were left. If a
   new one cannot be made, the lists and counts stay unchanged. */
void *wtk_hoard_pop(wtk_hoard *h) {
  void *e;
  if (h->free) {
    wtk_hoard_link *l = h->free;
    hoard_unlink(&h->free, l);
    --h->nfree;
    e = HOARD_ELEM(h, l);
  } else {
    e = h->newf ? h->newf(h->data) : NULL;
    if (!e) return NULL;
  }
  hoard_link(&h->use, HOARD_LINK(h, e));
  ++h->nuse;
  return e;
}

/* e must be in use, having come from wtk_hoard_pop, since it is unlinked from that list without a
   check. With max_free 2, a third free object is deleted instead of kept. */
void wtk_hoard_push(wtk_hoard *h, void *e) {
  wtk_hoard_link *l = HOARD_LINK(h, e);
  hoard_unlink(&h->use, l);
  --h->nuse;
  if (h->nfree < h->max_free) {
    hoard_link(&h->free, l);
    ++h->nfree;
  } else {
    hoard_delete_elem(h, e);
  }
}

/* Takes back all objects in use, then trims: with max_free 2, one free and three in use, four
   become free and two are deleted. */
void wtk_hoard_reuse(wtk_hoard *h) {
  while (h->use) {
    wtk_hoard_link *l = h->use;
    hoard_unlink(&h->use, l);
    hoard_link(&h->free, l);
    ++h->nfree;
  }
  h->nuse = 0;
  while (h->nfree > h->max_free) {
    wtk_hoard_link *l = h->free;
    hoard_unlink(&h->free, l);
    --h->nfree;
    hoard_delete_elem(h, HOARD_ELEM(h, l));
  }
}

/* Objects still in use are deleted too, so pointers to them become invalid. The functions and
   limits stay set, and the hoard can be used again. */
void wtk_hoard_clean(wtk_hoard *h) {
  wtk_hoard_link **lists[2] = {&h->free, &h->use};
  for (int i = 0; i < 2; ++i) {
    while (*lists[i]) {
      wtk_hoard_link *l = *lists[i];
      /* Unlinking comes first because the link is part of the object being deleted. */
      hoard_unlink(lists[i], l);
      hoard_delete_elem(h, HOARD_ELEM(h, l));
    }
  }
  h->nfree = h->nuse = 0;
}

size_t wtk_hoard_sum(wtk_hoard *h, size_t (*f)(void *elem)) {
  size_t n = 0;
  for (wtk_hoard_link *l = h->free; l; l = l->next) n += f(HOARD_ELEM(h, l));
  for (wtk_hoard_link *l = h->use; l; l = l->next) n += f(HOARD_ELEM(h, l));
  return n;
}
