/*
 * Links nodes embedded in larger structs into doubly linked queues, and builds a chunked slot
 * store and two chained hash tables on those queues. Beside them stand growable arrays, a pointer
 * ring, an in-place sort and a binary search. The queue functions allocate nothing: they only
 * relink nodes, and the caller gets back to the enclosing struct by subtracting the link's offset.
 * Arrays made by wtk_array_new and the entries the hash tables allocate live in a wtk_heap, so
 * they are given up with that heap rather than one by one, while the dyn arrays, the slot store
 * and the ring own separate allocations with their own delete calls.
 */
#include "wtk_container.h"

#include <stdio.h>
#include <string.h>

#include "wtk_source.h"
#include "wtk_util.h"

/* ---- queue ---- */

void wtk_queue_init(wtk_queue *q) { memset(q, 0, sizeof(*q)); }

/* Replaces the previous listener, as a queue holds just one. Passing a null f turns notification
   off, because queue_notify tests the pointer before calling. */
void wtk_queue_set_listener(wtk_queue *q, wtk_queue_listener_f f, void *data) {
  q->listener = f;
  q->listener_data = data;
}

/* Runs synchronously inside the call that added the node, after the links and length are updated,
   so the listener sees a consistent queue. */
static void queue_notify(wtk_queue *q) {
  if (q->listener) q->listener(q->listener_data, q);
}

/* Links at the tail without telling the listener. The hash tables and the touch functions use this
   form directly; wtk_queue_push adds the notification. */
static void queue_append(wtk_queue *q, wtk_queue_node *n) {
  n->next = NULL;
  n->prev = q->last;
  if (q->last)
    q->last->next = n;
  else
    q->first = n;
  q->last = n;
  ++q->length;
}

static void queue_prepend(wtk_queue *q, wtk_queue_node *n) {
  n->prev = NULL;
  n->next = q->first;
  if (q->first)
    q->first->prev = n;
  else
    q->last = n;
  q->first = n;
  ++q->length;
}

void wtk_queue_push(wtk_queue *q, wtk_queue_node *n) {
  queue_append(q, n);
  queue_notify(q);
}

void wtk_queue_push_front(wtk_queue *q, wtk_queue_node *n) {
  queue_prepend(q, n);
  queue_notify(q);
}

/* Unlinks n in constant time, without searching for it, so n must really be in q. A node with null
   links that isn't a member would be taken for the sole element and would clear both first and
   last. */
void wtk_queue_remove(wtk_queue *q, wtk_queue_node *n) {
  if (q->length <= 0 || !n) return;
  if (n->prev)
    n->prev->next = n->next;
  else
    q->first = n->next;
  if (n->next)
    n->next->prev = n->prev;
  else
    q->last = n->prev;
  /* Clearing the links lets the node go straight into another queue, but it also means that a loop
     which reads n->next after the removal ends early. */
  n->next = n->prev = NULL;
  --q->length;
}

wtk_queue_node *wtk_queue_pop(wtk_queue *q) {
  wtk_queue_node *n = q->first;
  if (n) wtk_queue_remove(q, n);
  return n;
}

wtk_queue_node *wtk_queue_pop_back(wtk_queue *q) {
  wtk_queue_node *n = q->last;
  if (n) wtk_queue_remove(q, n);
  return n;
}

/* Inserting after the last node has to go through wtk_queue_push, since there is no n->next to
   patch and q->last must move. That path calls the listener; an insertion in the middle does not. */
void wtk_queue_insert_after(wtk_queue *q, wtk_queue_node *n, wtk_queue_node *added) {
  if (n == q->last) {
    wtk_queue_push(q, added);
    return;
  }
  added->prev = n;
  added->next = n->next;
  n->next->prev = added;
  n->next = added;
  ++q->length;
}

/* Mirror of wtk_queue_insert_after: at the head it becomes a push to the front, which updates
   q->first and calls the listener, and elsewhere it only relinks. */
void wtk_queue_insert_before(wtk_queue *q, wtk_queue_node *n, wtk_queue_node *added) {
  if (n == q->first) {
    wtk_queue_push_front(q, added);
    return;
  }
  added->next = n;
  added->prev = n->prev;
  n->prev->next = added;
  n->prev = added;
  ++q->length;
}

/* Splices the whole chain of other onto the tail of q in constant time and calls the listener once
   for the batch. The fields of other are left as they were, so it still points at nodes that now
   belong to q; initialise it again before reusing it. */
void wtk_queue_link(wtk_queue *q, wtk_queue *other) {
  if (!other->first) return;
  if (q->last) {
    q->last->next = other->first;
    other->first->prev = q->last;
  } else {
    q->first = other->first;
  }
  q->last = other->last;
  q->length += other->length;
  queue_notify(q);
}

/* Exchanges the positions of two nodes of the same queue. Neighbours are handled apart, because
   there one node's saved predecessor is the other node and can't serve as an anchor once that node
   moves. */
void wtk_queue_swap(wtk_queue *q, wtk_queue_node *a, wtk_queue_node *b) {
  if (a == b) return;
  wtk_queue_node *ap = a->prev, *bp = b->prev;
  /* Here b stands directly before a, so moving a in front of b completes the swap. */
  if (ap == b) {
    wtk_queue_remove(q, a);
    wtk_queue_insert_before(q, b, a);
    return;
  }
  wtk_queue_remove(q, b);
  if (bp == a) {
    wtk_queue_insert_before(q, a, b);
    return;
  }
  /* For two nodes that aren't neighbours, b first takes the place after a's old predecessor, then
     a takes the place after b's. A null predecessor means the node was at the head. In w a x b, b
     goes after w, then a goes after x, giving w b x a. */
  if (ap)
    wtk_queue_insert_after(q, ap, b);
  else
    queue_prepend(q, b);
  wtk_queue_remove(q, a);
  if (bp)
    wtk_queue_insert_after(q, bp, a);
  else
    queue_prepend(q, a);
}

/* Moves a member to the tail, as needed for a least-recently-used order. It uses queue_append
   rather than wtk_queue_push, so a mere reordering doesn't reach the listener. */
void wtk_queue_touch_back(wtk_queue *q, wtk_queue_node *n) {
  wtk_queue_remove(q, n);
  queue_append(q, n);
}

void wtk_queue_touch_front(wtk_queue *q, wtk_queue_node *n) {
  wtk_queue_remove(q, n);
  queue_prepend(q, n);
}

/* Counts from 0 at the head and walks there node by node, so the cost grows with n. A negative
   index or one at or past the length gives NULL. */
wtk_queue_node *wtk_queue_peek(wtk_queue *q, int n) {
  if (n < 0 || n >= q->length) return NULL;
  wtk_queue_node *node = q->first;
  while (n-- > 0 && node) node = node->next;
  return node;
}

/* Keeps the queue in descending order as judged by cmp, provided it was so ordered before. Equal
   nodes keep their arrival order, since only a strictly positive result stops the scan: with 9 5 5
   2, a new 5 passes both old ones and lands before 2. */
void wtk_queue_insert_sorted(wtk_queue *q, wtk_queue_node *n, wtk_queue_cmp_f cmp) {
  for (wtk_queue_node *it = q->first; it; it = it->next) {
    if (cmp(n, it) > 0) {
      wtk_queue_insert_before(q, it, n);
      return;
    }
  }
  queue_append(q, n);
}

/* Here 0 from f means a match and ends the search, the reverse of wtk_queue_walk, where 0 means
   carry on. The offset is that of the link within the element, so f receives the element and not
   the node. */
void *wtk_queue_find(wtk_queue *q, size_t offset, wtk_queue_walk_f f, void *data) {
  for (wtk_queue_node *n = q->first; n; n = n->next) {
    void *e = (char *)n - offset;
    if (f(data, e) == 0) return e;
  }
  return NULL;
}

/* Passes each element to f until one call returns nonzero, and hands that value back; 0 means the
   end was reached. */
int wtk_queue_walk(wtk_queue *q, size_t offset, wtk_queue_walk_f f, void *data) {
  for (wtk_queue_node *n = q->first, *next; n; n = next) {
    /* The successor is read before the call, so f may unlink or free the element it is given. It
       must not remove the following one, which is already saved here. */
    next = n->next;
    int ret = f(data, (char *)n - offset);
    if (ret != 0) return ret;
  }
  return 0;
}

void wtk_queue_each(wtk_queue *q, size_t offset, void (*f)(void *data, void *elem), void *data) {
  for (wtk_queue_node *n = q->first, *next; n; n = next) {
    next = n->next;
    f(data, (char *)n - offset);
  }
}

/* Follows only the next links, so a wrong prev link isn't noticed. */
int wtk_queue_check(wtk_queue *q) {
  int count = 0;
  for (wtk_queue_node *n = q->first; n; n = n->next) ++count;
  if (count == q->length) return 0;
  printf("%d=%d\n", count, q->length);
  fflush(stdout);
  return -1;
}

/* ---- heap arrays ---- */

wtk_array *wtk_array_new(wtk_heap *heap, int n, int slot_size) {
  wtk_array *a = wtk_heap_malloc(heap, sizeof(*a));
  if (!a) return NULL;
  /* At least one slot is allocated, so slot is a real address even for an array created with n of
     0. */
  if (n < 1) n = 1;
  a->slot = wtk_heap_malloc(heap, (size_t)n * (size_t)slot_size);
  if (!a->slot) return NULL;
  a->nslot = 0;
  a->slot_size = slot_size;
  a->slot_alloc = n;
  a->heap = heap;
  return a;
}

/* Forgets the contents but keeps the storage, so later pushes reuse and overwrite the same slots. */
void wtk_array_reset(wtk_array *a) { a->nslot = 0; }

/* Reserves n consecutive slots and returns the first; the caller fills them in. Pointers from
   earlier pushes may go stale, as the slots can move to a new place. On NULL the array is
   unchanged. */
void *wtk_array_push_n(wtk_array *a, int n) {
  if (a->nslot + n > a->slot_alloc) {
    wtk_heap_block *b = a->heap->cur;
    char *end = (char *)a->slot + (size_t)a->slot_alloc * (size_t)a->slot_size;
    size_t more = (size_t)n * (size_t)a->slot_size;
    /* If the slots end exactly where the heap's current block is filled, and the block has room,
       the array grows by n on the spot and nothing is copied. */
    if (b && end == b->cur && (size_t)(b->end - b->cur) >= more) {
      b->cur += more;
      a->slot_alloc += n;
    } else {
      /* Doubling the larger of n and the current capacity leaves room for both the old slots and
         the new ones: capacity 4 and n 10 give 20. The old slots aren't returned to the heap and
         stay occupied until it is reset or deleted. */
      int want = 2 * (n > a->slot_alloc ? n : a->slot_alloc);
      void *p = wtk_heap_malloc(a->heap, (size_t)want * (size_t)a->slot_size);
      if (!p) return NULL;
      memcpy(p, a->slot, (size_t)a->nslot * (size_t)a->slot_size);
      a->slot = p;
      a->slot_alloc = want;
    }
  }
  void *first = (char *)a->slot + (size_t)a->nslot * (size_t)a->slot_size;
  a->nslot += n;
  return first;
}

void *wtk_array_push(wtk_array *a) { return wtk_array_push_n(a, 1); }

int wtk_array_push2(wtk_array *a, const void *value) {
  void *p = wtk_array_push(a);
  if (!p) return -1;
  memcpy(p, value, (size_t)a->slot_size);
  return 0;
}

/* Gives the memory back only if the slots are the last thing taken from the heap's current block;
   otherwise it does nothing. After a successful rollback the space can be handed out again, so the
   array must not be used any more. */
void wtk_array_dispose(wtk_array *a) {
  wtk_heap_block *b = a->heap->cur;
  char *end = (char *)a->slot + (size_t)a->slot_alloc * (size_t)a->slot_size;
  if (!b || end != b->cur) return;
  b->cur = a->slot;
  /* If the array header lies in the same block just before the slots, with a gap smaller than the
     heap's alignment, the header is released as well. Any larger gap could hold another
     allocation, and then the rollback stops at the slots. */
  if ((char *)a + sizeof(*a) <= (char *)a->slot && (char *)a >= b->first &&
      (char *)a + sizeof(*a) + a->heap->align > (char *)a->slot)
    b->cur = (char *)a;
}

static int push_piece(wtk_heap *heap, wtk_array *a, const char *s, int len) {
  wtk_string *str = wtk_heap_dup_string(heap, s, len);
  return str ? wtk_array_push2(a, &str) : -1;
}

/* Returns an array of wtk_string pointers, all allocated from heap. Empty pieces are dropped, so
   "a,,b" gives two entries and a separator at either end adds none. NULL means an allocation
   failed. */
wtk_array *wtk_array_str_split(wtk_heap *heap, const char *text, int len, char sep) {
  /* The most pieces possible is one per two bytes, rounded up: "a,b,c" has len 5 and 5 / 2 + 1 = 3
     pieces, so the array doesn't need to grow. */
  wtk_array *a = wtk_array_new(heap, len / 2 + 1, sizeof(wtk_string *));
  if (!a) return NULL;
  int start = 0;
  /* The loop runs one step past the text so that its end closes the last piece like a separator.
     The test for i == len comes first, which keeps text[len] from being read. */
  for (int i = 0; i <= len; ++i) {
    if (i == len || text[i] == sep) {
      if (i > start && push_piece(heap, a, text + start, i - start) != 0) return NULL;
      start = i + 1;
    }
  }
  return a;
}

wtk_array *wtk_array_str_split_ws(wtk_heap *heap, const char *text, int len) {
  wtk_array *a = wtk_array_new(heap, len / 2 + 1, sizeof(wtk_string *));
  if (!a) return NULL;
  int start = 0;
  for (int i = 0; i <= len; ++i) {
    if (i == len || text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r') {
      if (i > start && push_piece(heap, a, text + start, i - start) != 0) return NULL;
      start = i + 1;
    }
  }
  return a;
}

/* Splits the text into one string per character, using the first byte of each to get its length.
   The initial capacity is only an estimate: plain ASCII needs len entries, and the pushes grow the
   array for that. */
wtk_array *wtk_array_utf8_chars(wtk_heap *heap, const char *text, int len) {
  wtk_array *a = wtk_array_new(heap, 2 * len / 3 + 1, sizeof(wtk_string *));
  if (!a) return NULL;
  for (int i = 0; i < len;) {
    int n = wtk_utf8_bytes((unsigned char)text[i]);
    /* A sequence cut off at the end of the text is shortened to the bytes that remain, so nothing
       past len is read. */
    if (n > len - i) n = len - i;
    if (push_piece(heap, a, text + i, n) != 0) return NULL;
    i += n;
  }
  return a;
}

void wtk_array_print_int(wtk_array *a) {
  for (int i = 0; i < a->nslot; ++i) printf("v[%d]=%d\n", i, ((int *)a->slot)[i]);
  fflush(stdout);
}

void wtk_array_print_float(wtk_array *a) {
  for (int i = 0; i < a->nslot; ++i) printf("v[%d]=%f\n", i, ((float *)a->slot)[i]);
  fflush(stdout);
}

void wtk_array_print_string(wtk_array *a) {
  for (int i = 0; i < a->nslot; ++i) {
    wtk_string *s = ((wtk_string **)a->slot)[i];
    printf("v[%d]=%.*s\n", i, s->len, s->data);
  }
  fflush(stdout);
}

/* ---- C-heap arrays ---- */

wtk_dyn_array *wtk_dyn_array_new(int n, int slot_size) {
  wtk_dyn_array *a = wtk_malloc(sizeof(*a));
  if (!a) return NULL;
  if (n < 1) n = 1;
  a->slot = wtk_calloc((size_t)n, (size_t)slot_size);
  if (!a->slot) {
    wtk_free(a);
    return NULL;
  }
  a->nslot = 0;
  a->slot_size = slot_size;
  a->slot_alloc = n;
  return a;
}

int wtk_dyn_array_delete(wtk_dyn_array *a) {
  if (!a) return 0;
  wtk_free(a->slot);
  wtk_free(a);
  return 0;
}

void wtk_dyn_array_reset(wtk_dyn_array *a) { a->nslot = 0; }

/* Works like wtk_array_push_n, but on its own allocation: growth always moves the slots and frees
   the old ones, so pointers from earlier pushes become invalid. On NULL the old contents are still
   intact. */
void *wtk_dyn_array_push_n(wtk_dyn_array *a, int n) {
  if (a->slot_alloc < a->nslot + n) {
    int want = 2 * (a->slot_alloc > n ? a->slot_alloc : n);
    void *p = wtk_calloc((size_t)want, (size_t)a->slot_size);
    if (!p) return NULL;
    memcpy(p, a->slot, (size_t)a->nslot * (size_t)a->slot_size);
    wtk_free(a->slot);
    a->slot = p;
    a->slot_alloc = want;
  }
  void *first = (char *)a->slot + (size_t)a->nslot * (size_t)a->slot_size;
  a->nslot += n;
  return first;
}

void *wtk_dyn_array_push(wtk_dyn_array *a) { return wtk_dyn_array_push_n(a, 1); }

int wtk_dyn_array_push2(wtk_dyn_array *a, const void *value) {
  void *p = wtk_dyn_array_push(a);
  if (!p) return -1;
  memcpy(p, value, (size_t)a->slot_size);
  return 0;
}

wtk_dyn_array *wtk_dyn_array_dup(wtk_dyn_array *a) {
  wtk_dyn_array *d = wtk_dyn_array_new(a->slot_alloc, a->slot_size);
  if (!d) return NULL;
  memcpy(d->slot, a->slot, (size_t)a->nslot * (size_t)a->slot_size);
  d->nslot = a->nslot;
  return d;
}

/* Empties the array and makes its capacity exactly n, which can also shrink it. If the capacity
   already fits, the storage is kept with its old bytes. On -1 the array is empty but still usable
   with its former capacity. */
int wtk_dyn_array_reset2(wtk_dyn_array *a, int n) {
  a->nslot = 0;
  if (n < 1) n = 1;
  if (n == a->slot_alloc) return 0;
  void *p = wtk_calloc((size_t)n, (size_t)a->slot_size);
  if (!p) return -1;
  wtk_free(a->slot);
  a->slot = p;
  a->slot_alloc = n;
  return 0;
}

/* Does no bounds check; i has to stay within the allocated slots, and only those below nslot have
   been pushed. */
void *wtk_dyn_array_get(wtk_dyn_array *a, int i) { return (char *)a->slot + (size_t)i * (size_t)a->slot_size; }

size_t wtk_dyn_array_bytes(wtk_dyn_array *a) { return (size_t)a->slot_size * (size_t)a->slot_alloc + sizeof(*a); }

wtk_int_array *wtk_int_array_new(int n) {
  /* The header and the ints share one allocation, with data pointing just behind the header, so a
     single free releases both and data must not be freed or replaced. */
  wtk_int_array *a = wtk_calloc(1, sizeof(*a) + (n > 0 ? (size_t)n : 0) * sizeof(int));
  if (!a) return NULL;
  a->n = n > 0 ? n : 0;
  a->data = (int *)(a + 1);
  return a;
}

int wtk_int_array_delete(wtk_int_array *a) {
  wtk_free(a);
  return 0;
}

void wtk_int_array_zero(wtk_int_array *a) { memset(a->data, 0, (size_t)a->n * sizeof(int)); }

/* ---- chunked slot store ---- */

typedef struct {
  wtk_queue_node q_n;
  /* Slots filled so far, from 0 up to the list's chunk_slots. */
  int used;
  /* Points just behind this header, into the same allocation. */
  char *data;
} array_list_chunk;

wtk_array_list *wtk_array_list_new(int slot_size, int chunk_slots) {
  wtk_array_list *l = wtk_malloc(sizeof(*l));
  if (!l) return NULL;
  wtk_queue_init(&l->chunks);
  l->slot_size = slot_size;
  l->chunk_slots = chunk_slots > 0 ? chunk_slots : 1;
  l->nslot = 0;
  return l;
}

/* Frees the chunks themselves, so pointers to stored slots end here, unlike in the array resets,
   which keep their storage. */
void wtk_array_list_reset(wtk_array_list *l) {
  wtk_queue_node *n;
  while ((n = wtk_queue_pop(&l->chunks)) != NULL) wtk_free(wtk_data_of(n, array_list_chunk, q_n));
  l->nslot = 0;
}

int wtk_array_list_delete(wtk_array_list *l) {
  if (!l) return 0;
  wtk_array_list_reset(l);
  wtk_free(l);
  return 0;
}

static array_list_chunk *array_list_add_chunk(wtk_array_list *l) {
  array_list_chunk *c = wtk_calloc(1, sizeof(*c) + (size_t)l->chunk_slots * (size_t)l->slot_size);
  if (!c) return NULL;
  c->data = (char *)(c + 1);
  wtk_queue_push(&l->chunks, &c->q_n);
  return c;
}

/* Copies n slots in, splitting them over as many chunks as needed. Stored slots don't move
   afterwards, since growth adds chunks rather than reallocating. With 4 slots per chunk and 3
   used, pushing 6 copies 1, then 4, then 1. Slots copied before a failure stay stored and counted. */
int wtk_array_list_push(wtk_array_list *l, const void *data, int n) {
  array_list_chunk *c = l->chunks.last ? wtk_data_of(l->chunks.last, array_list_chunk, q_n) : array_list_add_chunk(l);
  if (!c) return -1;
  const char *p = data;
  while (n > 0) {
    int room = l->chunk_slots - c->used;
    int take = n < room ? n : room;
    memcpy(c->data + (size_t)c->used * (size_t)l->slot_size, p, (size_t)take * (size_t)l->slot_size);
    c->used += take;
    l->nslot += take;
    p += (size_t)take * (size_t)l->slot_size;
    n -= take;
    /* A full chunk gets its successor at once, so the last chunk normally has room when the next
       push starts. That can leave an empty chunk at the end, which is why the walk and the write
       skip chunks with nothing used. */
    if (c->used == l->chunk_slots && !(c = array_list_add_chunk(l))) return -1;
  }
  return 0;
}

void wtk_array_list_walk(wtk_array_list *l, void (*f)(void *data, const void *slots, int n), void *data) {
  for (wtk_queue_node *n = l->chunks.first; n; n = n->next) {
    array_list_chunk *c = wtk_data_of(n, array_list_chunk, q_n);
    if (c->used > 0) f(data, c->data, c->used);
  }
}

void wtk_array_list_print(wtk_array_list *l) {
  printf("=================== array  list ================\n");
  printf("nslot: %d\n", l->nslot);
  printf("bytes: %d\n", l->chunks.length * (int)(sizeof(array_list_chunk) + (size_t)l->chunk_slots * l->slot_size));
  fflush(stdout);
}

/* Writes the raw slot bytes with no header or count, in push order. A short write is remembered
   while the remaining chunks are still tried, and fclose is checked too, as buffered data may fail
   only then. */
int wtk_array_list_write(wtk_array_list *l, const char *path) {
  FILE *f = fopen(path, "wb");
  if (!f) return -1;
  int ret = 0;
  for (wtk_queue_node *n = l->chunks.first; n; n = n->next) {
    array_list_chunk *c = wtk_data_of(n, array_list_chunk, q_n);
    if (c->used && fwrite(c->data, (size_t)l->slot_size, (size_t)c->used, f) != (size_t)c->used) ret = -1;
  }
  if (fclose(f) != 0) ret = -1;
  return ret;
}

/* ---- ring ---- */

wtk_robin *wtk_robin_new(int n) {
  if (n < 1) n = 1;
  /* The ring's pointer table sits behind the header in the same allocation, so the delete needs
     only one free. */
  wtk_robin *r = wtk_calloc(1, sizeof(*r) + (size_t)n * sizeof(void *));
  if (!r) return NULL;
  r->nslot = n;
  r->r = (void **)(r + 1);
  return r;
}

int wtk_robin_delete(wtk_robin *r) {
  wtk_free(r);
  return 0;
}

void wtk_robin_reset(wtk_robin *r) { r->pop = r->used = 0; }

void wtk_robin_push(wtk_robin *r, void *p) {
  /* The next free position follows the newest entry and wraps around: with nslot 4, pop 3 and used
     2, it is (3 + 2) % 4 = 1. */
  r->r[(r->pop + r->used) % r->nslot] = p;
  ++r->used;
}

void *wtk_robin_pop(wtk_robin *r) {
  if (r->used <= 0) return NULL;
  void *p = r->r[r->pop];
  r->pop = (r->pop + 1) % r->nslot;
  --r->used;
  return p;
}

/* Counts from the oldest entry, so 0 is the one wtk_robin_pop would return next and used - 1 is
   the newest. */
void *wtk_robin_at(wtk_robin *r, int i) { return r->r[(r->pop + i) % r->nslot]; }

/* Lays the ring out in order over all nslot places of out and returns where the real entries
   begin. With nslot 5 and entries A B C, a no_pad of 0 gives A A A B C and returns out + 2; a
   nonzero no_pad gives A B C C C and returns out. An empty ring leaves out untouched. */
void **wtk_robin_fill(wtk_robin *r, void **out, int no_pad) {
  if (r->used <= 0) return out;
  int k = 0;
  if (!no_pad)
    for (; k < r->nslot - r->used; ++k) out[k] = wtk_robin_at(r, 0);
  void **first = out + k;
  for (int i = 0; i < r->used; ++i) out[k++] = wtk_robin_at(r, i);
  void *last = wtk_robin_at(r, r->used - 1);
  while (k < r->nslot) out[k++] = last;
  return first;
}

/* ---- string hash ---- */

unsigned wtk_str_hash_index(const char *key, int len, int nslot) {
  unsigned h = 0;
  for (int i = 0; i < len; ++i) h = h * 33 + (unsigned char)key[i];
  return (h & 0x7fffffffu) % (unsigned)nslot;
}

wtk_str_hash *wtk_str_hash_new(int nslot) {
  wtk_str_hash *h = wtk_calloc(1, sizeof(*h));
  if (!h) return NULL;
  h->nslot = nslot > 0 ? nslot : 1;
  h->heap = wtk_heap_new(1024);
  h->slot = wtk_calloc((size_t)h->nslot, sizeof(wtk_queue *));
  if (!h->heap || !h->slot) {
    wtk_heap_delete(h->heap);
    wtk_free(h->slot);
    wtk_free(h);
    return NULL;
  }
  return h;
}

int wtk_str_hash_delete(wtk_str_hash *h) {
  if (!h) return 0;
  /* use_ref decides what this table owns. With 0 everything is freed; with 1 the contents go but
     the struct stays; with 2 only the struct is freed, leaving heap and slots to another holder;
     higher values free neither of the two when bit 0, 2 or 3 is set. */
  if (h->use_ref < 2) {
    wtk_heap_delete(h->heap);
    wtk_free(h->slot);
  }
  if (!(h->use_ref & 0xd)) wtk_free(h);
  return 0;
}

/* The queues and nodes live in the heap, so once it is reset the slot pointers would dangle;
   clearing them has to go with it. */
void wtk_str_hash_reset(wtk_str_hash *h) {
  wtk_heap_reset(h->heap);
  memset(h->slot, 0, (size_t)h->nslot * sizeof(wtk_queue *));
}

size_t wtk_str_hash_bytes(wtk_str_hash *h) {
  return wtk_heap_bytes(h->heap) + sizeof(wtk_queue *) * (size_t)h->nslot + sizeof(*h);
}

/* Doesn't look for an existing entry: a repeated key is appended behind the older one, and lookups
   keep finding the older until it is removed. The caller supplies the node, which must outlive its
   stay in the table. */
int wtk_str_hash_add_node(wtk_str_hash *h, const char *key, int len, void *value, hash_str_node_t *node) {
  unsigned i = wtk_str_hash_index(key, len, h->nslot);
  if (!h->slot[i]) {
    h->slot[i] = wtk_heap_malloc(h->heap, sizeof(wtk_queue));
    if (!h->slot[i]) return -1;
    wtk_queue_init(h->slot[i]);
  }
  wtk_string_set(&node->key, key, len);
  node->value = value;
  queue_append(h->slot[i], &node->q_n);
  return 0;
}

int wtk_str_hash_add(wtk_str_hash *h, const char *key, int len, void *value) {
  hash_str_node_t *n = wtk_heap_malloc(h->heap, sizeof(*n));
  return n ? wtk_str_hash_add_node(h, key, len, value, n) : -1;
}

/* Duplicates the key into the table's heap first, so the caller's buffer may be reused afterwards.
   A null copy counts as a failure only when there were bytes to copy. */
int wtk_str_hash_add2(wtk_str_hash *h, const char *key, int len, void *value) {
  char *k = wtk_heap_dup_data(h->heap, key, (size_t)len);
  return k || len == 0 ? wtk_str_hash_add(h, k, len, value) : -1;
}

hash_str_node_t *wtk_str_hash_find_node(wtk_str_hash *h, const char *key, int len, unsigned *slot) {
  unsigned i = wtk_str_hash_index(key, len, h->nslot);
  if (slot) *slot = i;
  if (!h->slot[i]) return NULL;
  for (wtk_queue_node *n = h->slot[i]->first; n; n = n->next) {
    hash_str_node_t *hn = wtk_data_of(n, hash_str_node_t, q_n);
    if (hn->key.len == len && (len == 0 || memcmp(hn->key.data, key, (size_t)len) == 0)) return hn;
  }
  return NULL;
}

void *wtk_str_hash_find(wtk_str_hash *h, const char *key, int len) {
  hash_str_node_t *n = wtk_str_hash_find_node(h, key, len, NULL);
  return n ? n->value : NULL;
}

/* If the slot holds a single entry, its value is returned without comparing keys. Use it only for
   keys known to be in the table; an absent key can yield another key's value. */
void *wtk_str_hash_find_fast(wtk_str_hash *h, const char *key, int len) {
  unsigned i = wtk_str_hash_index(key, len, h->nslot);
  wtk_queue *q = h->slot[i];
  if (q && q->length == 1) return wtk_data_of(q->first, hash_str_node_t, q_n)->value;
  return wtk_str_hash_find(h, key, len);
}

/* The hash can't help with a prefix, so this scans the table. When several keys match, the winner
   depends on slot order, not on which was added first. */
void *wtk_str_hash_find_prefix(wtk_str_hash *h, const char *prefix, int len) {
  wtk_str_hash_it it = wtk_str_hash_iterator(h);
  for (hash_str_node_t *n; (n = wtk_str_hash_it_next(&it)) != NULL;)
    if (n->key.len >= len && memcmp(n->key.data, prefix, (size_t)len) == 0) return n->value;
  return NULL;
}

/* Unlinks the first entry with this key and returns its node, which is still readable because its
   memory isn't released here. An older duplicate thus uncovers the next one. */
hash_str_node_t *wtk_str_hash_remove(wtk_str_hash *h, const char *key, int len) {
  unsigned i;
  hash_str_node_t *n = wtk_str_hash_find_node(h, key, len, &i);
  if (n) wtk_queue_remove(h->slot[i], &n->q_n);
  return n;
}

/* Stops at the first nonzero result of f and returns it. f must not remove the entry it is given:
   that clears the link the iterator follows, and the rest of the slot's chain would be skipped. */
int wtk_str_hash_walk(wtk_str_hash *h, int (*f)(void *data, hash_str_node_t *n), void *data) {
  wtk_str_hash_it it = wtk_str_hash_iterator(h);
  for (hash_str_node_t *n; (n = wtk_str_hash_it_next(&it)) != NULL;) {
    int ret = f(data, n);
    if (ret != 0) return ret;
  }
  return 0;
}

int wtk_str_hash_elems(wtk_str_hash *h) {
  int n = 0;
  for (int i = 0; i < h->nslot; ++i)
    if (h->slot[i]) n += h->slot[i]->length;
  return n;
}

void *wtk_str_hash_malloc(wtk_str_hash *h, size_t n) { return wtk_heap_malloc(h->heap, n); }

wtk_str_hash_it wtk_str_hash_iterator(wtk_str_hash *h) {
  wtk_str_hash_it it = {h, NULL, 0};
  return it;
}

/* Moves along the current chain first, then on to the next slot with an entry. next_index is
   already one past the slot being read, so a finished chain resumes at the right place, and calls
   after the end keep returning NULL. */
hash_str_node_t *wtk_str_hash_it_next(wtk_str_hash_it *it) {
  if (it->cur && it->cur->q_n.next) {
    it->cur = wtk_data_of(it->cur->q_n.next, hash_str_node_t, q_n);
    return it->cur;
  }
  while (it->next_index < it->hash->nslot) {
    wtk_queue *q = it->hash->slot[it->next_index++];
    if (q && q->first) {
      it->cur = wtk_data_of(q->first, hash_str_node_t, q_n);
      return it->cur;
    }
  }
  it->cur = NULL;
  return NULL;
}

/* Reads strings in alternation as key and value, and copies both into the table's heap because the
   two buffers are reused for every pair. Values are stored as wtk_string pointers. A final key
   with no value is dropped without an error. */
static int hash_load_pairs(void *target, wtk_source *src) {
  wtk_str_hash *h = target;
  wtk_strbuf *key = wtk_strbuf_new(256, 1), *val = wtk_strbuf_new(256, 1);
  int ret = key && val ? 0 : -1;
  while (ret == 0 && wtk_source_read_string(src, key) == 0) {
    if (wtk_source_read_string(src, val) != 0) break;
    char *k = wtk_heap_dup_data(h->heap, key->data, (size_t)key->pos);
    wtk_string *v = wtk_heap_dup_string(h->heap, val->data, val->pos);
    if ((!k && key->pos) || !v || wtk_str_hash_add(h, k, key->pos, v) != 0) ret = -1;
  }
  wtk_strbuf_delete(key);
  wtk_strbuf_delete(val);
  return ret;
}

wtk_str_hash *wtk_str_hash_load(const char *path) {
  int lines = wtk_file_lines(path);
  if (lines < 0) return NULL;
  /* Two slots per line plus one keep the chains short: a file of 10 lines gets 21 slots. */
  wtk_str_hash *h = wtk_str_hash_new(2 * lines + 1);
  if (!h) return NULL;
  if (wtk_source_load_file(h, hash_load_pairs, path) != 0) {
    wtk_str_hash_delete(h);
    return NULL;
  }
  return h;
}

/* ---- generic hash ---- */

wtk_hash *wtk_hash_new(int nslot) {
  wtk_hash *h = wtk_calloc(1, sizeof(*h));
  if (!h) return NULL;
  h->nslot = nslot > 0 ? nslot : 1;
  h->heap = wtk_heap_new(4096);
  h->slot = wtk_calloc((size_t)h->nslot, sizeof(wtk_queue *));
  if (!h->heap || !h->slot) {
    wtk_hash_delete(h);
    return NULL;
  }
  return h;
}

int wtk_hash_delete(wtk_hash *h) {
  if (!h) return 0;
  wtk_heap_delete(h->heap);
  wtk_free(h->slot);
  wtk_free(h);
  return 0;
}

void wtk_hash_reset(wtk_hash *h) {
  wtk_heap_reset(h->heap);
  memset(h->slot, 0, (size_t)h->nslot * sizeof(wtk_queue *));
}

size_t wtk_hash_bytes(wtk_hash *h) { return sizeof(wtk_queue *) * (size_t)h->nslot + wtk_heap_bytes(h->heap); }

/* Reduces the index to the slot count itself, so any unsigned value is accepted. Equal values
   aren't detected and are kept side by side. */
int wtk_hash_add_index(wtk_hash *h, void *value, unsigned index) {
  index %= (unsigned)h->nslot;
  if (!h->slot[index]) {
    h->slot[index] = wtk_heap_malloc(h->heap, sizeof(wtk_queue));
    if (!h->slot[index]) return -1;
    wtk_queue_init(h->slot[index]);
  }
  wtk_hash_node *n = wtk_heap_malloc(h->heap, sizeof(*n));
  if (!n) return -1;
  n->value = value;
  queue_append(h->slot[index], &n->q_n);
  return 0;
}

int wtk_hash_add(wtk_hash *h, void *value, wtk_hash_f hash) { return wtk_hash_add_index(h, value, hash(value, h->nslot)); }

/* Also hands the slot's queue back through q, so that wtk_hash_remove can unlink the node without
   hashing again. cmp gets the stored value first and the key second, and 0 means equal. */
static wtk_hash_node *hash_find_node(wtk_hash *h, void *key, wtk_hash_f hash, wtk_hash_cmp_f cmp, wtk_queue **q) {
  *q = h->slot[hash(key, h->nslot) % (unsigned)h->nslot];
  if (!*q) return NULL;
  for (wtk_queue_node *n = (*q)->first; n; n = n->next) {
    wtk_hash_node *hn = wtk_data_of(n, wtk_hash_node, q_n);
    if (cmp(hn->value, key) == 0) return hn;
  }
  return NULL;
}

void *wtk_hash_find(wtk_hash *h, void *key, wtk_hash_f hash, wtk_hash_cmp_f cmp) {
  wtk_queue *q;
  wtk_hash_node *n = hash_find_node(h, key, hash, cmp, &q);
  return n ? n->value : NULL;
}

void *wtk_hash_remove(wtk_hash *h, void *key, wtk_hash_f hash, wtk_hash_cmp_f cmp) {
  wtk_queue *q;
  wtk_hash_node *n = hash_find_node(h, key, hash, cmp, &q);
  if (!n) return NULL;
  wtk_queue_remove(q, &n->q_n);
  return n->value;
}

/* f must not remove the entry being visited, as its next link is read only after f returns. A
   nonzero result ends the walk and is passed on. */
int wtk_hash_walk(wtk_hash *h, int (*f)(void *data, void *value), void *data) {
  for (int i = 0; i < h->nslot; ++i) {
    if (!h->slot[i]) continue;
    for (wtk_queue_node *n = h->slot[i]->first; n; n = n->next) {
      int ret = f(data, wtk_data_of(n, wtk_hash_node, q_n)->value);
      if (ret != 0) return ret;
    }
  }
  return 0;
}

int wtk_hash_elems(wtk_hash *h) {
  int n = 0;
  for (int i = 0; i < h->nslot; ++i)
    if (h->slot[i]) n += h->slot[i]->length;
  return n;
}

void wtk_hash_print(wtk_hash *h) {
  int total = 0;
  for (int i = 0; i < h->nslot; ++i) {
    int n = h->slot[i] ? h->slot[i]->length : 0;
    if (n)
      printf("%d: %d elems.\n", i, n);
    else
      printf("%d: 0 elems.\n", i);
    total += n;
  }
  printf("hash: %d\n", total);
  fflush(stdout);
}

/* ---- sorting and searching ---- */

static void swap_bytes(char *a, char *b, size_t size, char *tmp) {
  /* Skips the self-swap, which happens when the partition has nothing to move; memcpy isn't
     allowed on overlapping regions. */
  if (a == b) return;
  memcpy(tmp, a, size);
  memcpy(a, b, size);
  memcpy(b, tmp, size);
}

/* Sorts in place around the last element as pivot, recursing into the left part and looping on the
   right. swap_buf must hold size bytes and is shared by every level. Equal elements may change
   their relative order. */
void wtk_qsort2(void *base, int n, size_t size, wtk_qsort_cmp_f cmp, void *data, void *swap_buf) {
  char *lo = base;
  while (n > 1) {
    char *pivot = lo + (size_t)(n - 1) * size;
    int store = 0;
    for (int i = 0; i < n - 1; ++i) {
      char *e = lo + (size_t)i * size;
      /* Elements not above the pivot are gathered at the front. For 3 1 2 the pivot is 2: 1 is
         swapped to the front, giving 1 3 2, and then the pivot goes to position 1, giving 1 2 3. */
      if (cmp(data, e, pivot) <= 0) swap_bytes(lo + (size_t)store++ * size, e, size, swap_buf);
    }
    swap_bytes(lo + (size_t)store * size, pivot, size, swap_buf);
    wtk_qsort2(lo, store, size, cmp, data, swap_buf);
    lo += (size_t)(store + 1) * size;
    n -= store + 1;
  }
}

/* Elements up to 256 bytes use a stack buffer for swapping, larger ones a temporary allocation. If
   that fails, -1 is returned before anything has moved. */
int wtk_qsort(void *base, int n, size_t size, wtk_qsort_cmp_f cmp, void *data) {
  char small[256];
  char *tmp = size <= sizeof(small) ? small : wtk_malloc(size);
  if (!tmp) return -1;
  wtk_qsort2(base, n, size, cmp, data, tmp);
  if (tmp != small) wtk_free(tmp);
  return 0;
}

/* last points at the final element itself, not behind it. cmp must be negative when the wanted
   item comes before elem, positive when after. With 2 4 6 8 and a search for 8, the probes are 4
   and 6, and the closing comparison finds 8. */
void *wtk_binary_search(void *first, void *last, size_t size, int (*cmp)(void *data, void *elem), void *data) {
  char *f = first, *l = last;
  while (f < l) {
    char *mid = f + size * ((((size_t)(l - f)) / size - 1) / 2);
    int r = cmp(data, mid);
    if (r == 0) return mid;
    if (r < 0) {
      /* When the probe is the first element left, nothing lies before it, and stopping here avoids
         stepping the pointer in front of the range. */
      if (mid == f) return NULL;
      l = mid - size;
    } else {
      f = mid + size;
    }
  }
  return f == l && cmp(data, f) == 0 ? f : NULL;
}

/* Tries from, from + step and so on up to and including to, and returns the first value for which
   f gives 0. A result of 0 also stands for no match. A step of 0 or less becomes 1, as the loop
   would otherwise not advance. */
int wtk_search_range(int from, int to, int step, int (*f)(void *data, int v), void *data) {
  if (step <= 0) step = 1;
  for (int v = from; v <= to; v += step)
    if (f(data, v) == 0) return v;
  return 0;
}

/* For n of 0 or less the result is a valid vector with n 0 and null data, so NULL always means a
   failed allocation. */
wtk_heap_vec *wtk_heap_vec_new(wtk_heap *heap, int n, size_t size) {
  wtk_heap_vec *v = wtk_heap_malloc(heap, sizeof(*v));
  if (!v) return NULL;
  v->n = n > 0 ? n : 0;
  v->data = n > 0 ? wtk_heap_zalloc(heap, (size_t)n * size) : NULL;
  if (n > 0 && !v->data) return NULL;
  return v;
}
