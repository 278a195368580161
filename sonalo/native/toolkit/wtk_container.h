/* Intrusive queue, arrays, the pointer ring, hash tables, sorting and searching. */
#ifndef SONALO_NATIVE_TOOLKIT_WTK_CONTAINER_H
#define SONALO_NATIVE_TOOLKIT_WTK_CONTAINER_H

#include <stddef.h>

#include "wtk_alloc.h"
#include "wtk_str.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Turns a pointer to an embedded link back into a pointer to its struct: with the link at offset
   16, a node at 1016 belongs to a struct at 1000. The node must not be null, since subtracting the
   offset would give a bad pointer that passes a null test. */
#define wtk_data_of(node, type, link) ((type *)((char *)(node) - offsetof(type, link)))

typedef struct wtk_queue_node wtk_queue_node;
/* Meant to be a member of the caller's struct. One node can be in one queue at a time; a struct
   that belongs to several queues needs a separate link for each. */
struct wtk_queue_node {
  wtk_queue_node *next;
  wtk_queue_node *prev;
};

typedef struct wtk_queue wtk_queue;
typedef void (*wtk_queue_listener_f)(void *data, wtk_queue *q);
/* first and last are both null when the queue is empty. Nodes are borrowed, so dropping a queue
   frees none of them. */
struct wtk_queue {
  wtk_queue_node *first;
  wtk_queue_node *last;
  wtk_queue_listener_f listener;
  void *listener_data;
  /* Maintained by each insertion and removal; code that edits the links by hand must adjust it
     too. */
  int length;
};

/* Positive when a belongs before b. It receives the bare links, so the comparison uses wtk_data_of
   to reach the data. */
typedef int (*wtk_queue_cmp_f)(wtk_queue_node *a, wtk_queue_node *b);
/* Receives the enclosing element. What 0 means depends on the function called: a hit for
   wtk_queue_find, continue for wtk_queue_walk. */
typedef int (*wtk_queue_walk_f)(void *data, void *elem);

void wtk_queue_init(wtk_queue *q);
void wtk_queue_set_listener(wtk_queue *q, wtk_queue_listener_f f, void *data);
void wtk_queue_push(wtk_queue *q, wtk_queue_node *n);
void wtk_queue_push_front(wtk_queue *q, wtk_queue_node *n);
wtk_queue_node *wtk_queue_pop(wtk_queue *q);
wtk_queue_node *wtk_queue_pop_back(wtk_queue *q);
void wtk_queue_remove(wtk_queue *q, wtk_queue_node *n);
void wtk_queue_insert_after(wtk_queue *q, wtk_queue_node *n, wtk_queue_node *added);
void wtk_queue_insert_before(wtk_queue *q, wtk_queue_node *n, wtk_queue_node *added);
void wtk_queue_link(wtk_queue *q, wtk_queue *other);
void wtk_queue_swap(wtk_queue *q, wtk_queue_node *a, wtk_queue_node *b);
void wtk_queue_touch_back(wtk_queue *q, wtk_queue_node *n);
void wtk_queue_touch_front(wtk_queue *q, wtk_queue_node *n);
wtk_queue_node *wtk_queue_peek(wtk_queue *q, int n);
void wtk_queue_insert_sorted(wtk_queue *q, wtk_queue_node *n, wtk_queue_cmp_f cmp);
void *wtk_queue_find(wtk_queue *q, size_t offset, wtk_queue_walk_f f, void *data);
int wtk_queue_walk(wtk_queue *q, size_t offset, wtk_queue_walk_f f, void *data);
void wtk_queue_each(wtk_queue *q, size_t offset, void (*f)(void *data, void *elem), void *data);
/* 0 when the node count matches the length, else the mismatch is printed and -1 returned. */
int wtk_queue_check(wtk_queue *q);

/* Growable array whose header and slots both come from heap. There is no delete call; the memory
   goes with the heap, or through wtk_array_dispose when it was the last thing allocated. */
typedef struct {
  void *slot;
  /* Slots in use, at most slot_alloc. */
  int nslot;
  int slot_size;
  int slot_alloc;
  /* Needed again for growth, so the heap must outlive the array. */
  wtk_heap *heap;
} wtk_array;

wtk_array *wtk_array_new(wtk_heap *heap, int n, int slot_size);
void wtk_array_reset(wtk_array *a);
void *wtk_array_push_n(wtk_array *a, int n);
void *wtk_array_push(wtk_array *a);
int wtk_array_push2(wtk_array *a, const void *value);
void wtk_array_dispose(wtk_array *a);
wtk_array *wtk_array_str_split(wtk_heap *heap, const char *text, int len, char sep);
wtk_array *wtk_array_str_split_ws(wtk_heap *heap, const char *text, int len);
wtk_array *wtk_array_utf8_chars(wtk_heap *heap, const char *text, int len);
void wtk_array_print_int(wtk_array *a);
void wtk_array_print_float(wtk_array *a);
void wtk_array_print_string(wtk_array *a);

/* Same layout idea as wtk_array, but the slots are a separate allocation that the array frees and
   replaces when it grows. */
typedef struct {
  void *slot;
  int nslot;
  int slot_size;
  int slot_alloc;
} wtk_dyn_array;

wtk_dyn_array *wtk_dyn_array_new(int n, int slot_size);
int wtk_dyn_array_delete(wtk_dyn_array *a);
void wtk_dyn_array_reset(wtk_dyn_array *a);
void *wtk_dyn_array_push_n(wtk_dyn_array *a, int n);
void *wtk_dyn_array_push(wtk_dyn_array *a);
int wtk_dyn_array_push2(wtk_dyn_array *a, const void *value);
wtk_dyn_array *wtk_dyn_array_dup(wtk_dyn_array *a);
int wtk_dyn_array_reset2(wtk_dyn_array *a, int n);
void *wtk_dyn_array_get(wtk_dyn_array *a, int i);
size_t wtk_dyn_array_bytes(wtk_dyn_array *a);
/* Stores the pointer itself in a slot. It takes the address of p, so p must be a variable and not
   an expression, and the array's slot_size must be the size of a pointer. */
#define wtk_dyn_array_push_ptr(a, p) wtk_dyn_array_push2(a, &(p))

typedef struct {
  int *data;
  int n;
} wtk_int_array;
wtk_int_array *wtk_int_array_new(int n);
int wtk_int_array_delete(wtk_int_array *a);
void wtk_int_array_zero(wtk_int_array *a);

/* Slots spread over fixed-size chunks, so adding more doesn't move those already stored. */
typedef struct {
  wtk_queue chunks;
  /* Fixed at creation, as every chunk is allocated for this many slots. */
  int chunk_slots;
  int slot_size;
  /* Total over all chunks. */
  int nslot;
} wtk_array_list;

wtk_array_list *wtk_array_list_new(int slot_size, int chunk_slots);
int wtk_array_list_delete(wtk_array_list *l);
void wtk_array_list_reset(wtk_array_list *l);
int wtk_array_list_push(wtk_array_list *l, const void *data, int n);
/* Calls f with each block's slots in order. */
void wtk_array_list_walk(wtk_array_list *l, void (*f)(void *data, const void *slots, int n), void *data);
void wtk_array_list_print(wtk_array_list *l);
int wtk_array_list_write(wtk_array_list *l, const char *path);

/* Fixed-capacity ring of borrowed pointers. The entries start at pop and run on for used places,
   wrapping at nslot. */
typedef struct {
  int nslot;
  int pop; /* index of the oldest entry */
  int used;
  void **r;
} wtk_robin;

wtk_robin *wtk_robin_new(int n);
int wtk_robin_delete(wtk_robin *r);
void wtk_robin_reset(wtk_robin *r);
void wtk_robin_push(wtk_robin *r, void *p);
void *wtk_robin_pop(wtk_robin *r);
void *wtk_robin_at(wtk_robin *r, int i);
void **wtk_robin_fill(wtk_robin *r, void **out, int no_pad);

/* One entry in a slot's chain. The value is stored as a bare pointer, so what it points at must
   stay valid as long as it is looked up. */
typedef struct {
  wtk_queue_node q_n;
  wtk_string key;
  void *value;
} hash_str_node_t;

/* Chained table with string keys. The slot count is fixed at creation and isn't adjusted to the
   number of entries, so it should be chosen for the expected load. */
typedef struct {
  wtk_heap *heap;
  /* A slot stays null until its first entry arrives, and may hold an empty queue after removals;
     readers have to allow for both. */
  wtk_queue **slot;
  int nslot;
  unsigned use_ref : 4; /* shared mark */
} wtk_str_hash;

/* Position of a scan, held by value and needing no cleanup. Resetting or deleting the table makes
   it invalid. */
typedef struct {
  wtk_str_hash *hash;
  hash_str_node_t *cur;
  /* The slot to look at once the chain of cur is used up. */
  int next_index;
} wtk_str_hash_it;

unsigned wtk_str_hash_index(const char *key, int len, int nslot);
wtk_str_hash *wtk_str_hash_new(int nslot);
int wtk_str_hash_delete(wtk_str_hash *h);
void wtk_str_hash_reset(wtk_str_hash *h);
size_t wtk_str_hash_bytes(wtk_str_hash *h);
int wtk_str_hash_add(wtk_str_hash *h, const char *key, int len, void *value);
int wtk_str_hash_add_node(wtk_str_hash *h, const char *key, int len, void *value, hash_str_node_t *node);
int wtk_str_hash_add2(wtk_str_hash *h, const char *key, int len, void *value);
void *wtk_str_hash_find(wtk_str_hash *h, const char *key, int len);
hash_str_node_t *wtk_str_hash_find_node(wtk_str_hash *h, const char *key, int len, unsigned *slot);
void *wtk_str_hash_find_fast(wtk_str_hash *h, const char *key, int len);
void *wtk_str_hash_find_prefix(wtk_str_hash *h, const char *prefix, int len);
hash_str_node_t *wtk_str_hash_remove(wtk_str_hash *h, const char *key, int len);
int wtk_str_hash_walk(wtk_str_hash *h, int (*f)(void *data, hash_str_node_t *n), void *data);
int wtk_str_hash_elems(wtk_str_hash *h);
void *wtk_str_hash_malloc(wtk_str_hash *h, size_t n);
wtk_str_hash_it wtk_str_hash_iterator(wtk_str_hash *h);
hash_str_node_t *wtk_str_hash_it_next(wtk_str_hash_it *it);
wtk_str_hash *wtk_str_hash_load(const char *path);

typedef struct {
  wtk_queue_node q_n;
  void *value;
} wtk_hash_node;

/* Chained table of plain pointers. It knows nothing of keys, so hashing and comparison are passed
   in with the calls, and the same hash must be used for adding, finding and removing. */
typedef struct {
  wtk_heap *heap;
  wtk_queue **slot;
  int nslot;
} wtk_hash;

/* Called with the stored value when adding and with the key when searching, so both must lead to
   the same result for a match. */
typedef unsigned (*wtk_hash_f)(void *value, int nslot);
typedef int (*wtk_hash_cmp_f)(void *value, void *key);

wtk_hash *wtk_hash_new(int nslot);
int wtk_hash_delete(wtk_hash *h);
void wtk_hash_reset(wtk_hash *h);
size_t wtk_hash_bytes(wtk_hash *h);
int wtk_hash_add(wtk_hash *h, void *value, wtk_hash_f hash);
int wtk_hash_add_index(wtk_hash *h, void *value, unsigned index);
void *wtk_hash_find(wtk_hash *h, void *key, wtk_hash_f hash, wtk_hash_cmp_f cmp);
void *wtk_hash_remove(wtk_hash *h, void *key, wtk_hash_f hash, wtk_hash_cmp_f cmp);
int wtk_hash_walk(wtk_hash *h, int (*f)(void *data, void *value), void *data);
int wtk_hash_elems(wtk_hash *h);
void wtk_hash_print(wtk_hash *h);

/* The result is a float, and only its sign matters: an element stays left of the pivot when the
   result is 0 or below. */
typedef float (*wtk_qsort_cmp_f)(void *data, void *a, void *b);
int wtk_qsort(void *base, int n, size_t size, wtk_qsort_cmp_f cmp, void *data);
void wtk_qsort2(void *base, int n, size_t size, wtk_qsort_cmp_f cmp, void *data, void *swap_buf);
void *wtk_binary_search(void *first, void *last, size_t size, int (*cmp)(void *data, void *elem), void *data);
int wtk_search_range(int from, int to, int step, int (*f)(void *data, int v), void *data);

/* Fixed-size vector in a wtk_heap. It doesn't record the element size, so users must know the type
   behind data. */
typedef struct {
  void *data;
  int n;
} wtk_heap_vec;
wtk_heap_vec *wtk_heap_vec_new(wtk_heap *heap, int n, size_t size);

#ifdef __cplusplus
}
#endif

#endif
