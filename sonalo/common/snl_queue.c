#include "sonalo/common/snl_queue.h"

#include <stdlib.h>
#include <string.h>

#include "sonalo/common/snl_error.h"
#include "sonalo/common/snl_mem.h"

static void lock(snl_queue *q) {
  if (q->mutex) pthread_mutex_lock(q->mutex);
}
static void unlock(snl_queue *q) {
  if (q->mutex) pthread_mutex_unlock(q->mutex);
}

int snl_agn_queue_init(snl_queue *q, int with_mutex) {
  if (!q) return SNL_EPARAM;
  q->head.prev = q->head.next = &q->head;
  q->count = 0;
  q->mutex = NULL;
  if (with_mutex) {
    q->mutex = snl_malloc(sizeof(*q->mutex));
    if (!q->mutex) return SNL_ENOMEM;
    if (pthread_mutex_init(q->mutex, NULL) != 0) {
      free(q->mutex);
      q->mutex = NULL;
      return SNL_EMUTEX;
    }
  }
  return 0;
}

int snl_list_push_wsc_pkg(snl_queue *q, const void *data, size_t len, int type) {
  if (!q) return SNL_EPARAM;
  snl_wsc_pkg *p = snl_calloc(1, sizeof(*p));
  if (!p) return SNL_ENOMEM;
  p->type = type;
  if (data) {
    p->data = snl_memdup(data, len);
    if (!p->data) {
      free(p);
      return SNL_ENOMEM;
    }
    p->len = len;
  }
  lock(q);
  p->prev = q->head.prev;
  p->next = &q->head;
  q->head.prev->next = p;
  q->head.prev = p;
  q->count++;
  unlock(q);
  return 0;
}

int snl_list_pop_wsc_pkg(snl_queue *q, snl_wsc_pkg **out) {
  if (!q || !out) return SNL_EPARAM;
  lock(q);
  snl_wsc_pkg *p = q->head.next;
  if (p == &q->head) {
    *out = NULL;
  } else {
    p->prev->next = p->next;
    p->next->prev = p->prev;
    p->prev = p->next = NULL;
    q->count--;
    *out = p;
  }
  unlock(q);
  return 0;
}

void snl_list_move_all(snl_queue *to, snl_queue *from) {
  if (!to || !from || from->head.next == &from->head) return;
  lock(to);
  snl_wsc_pkg *first = from->head.next, *last = from->head.prev;
  first->prev = to->head.prev;
  to->head.prev->next = first;
  last->next = &to->head;
  to->head.prev = last;
  to->count += from->count;
  unlock(to);
  from->head.prev = from->head.next = &from->head;
  from->count = 0;
}

void snl_wsc_pkg_free(snl_wsc_pkg *p) {
  if (!p) return;
  free(p->data);
  free(p);
}

void snl_list_clear(snl_queue *q) {
  snl_wsc_pkg *p;
  if (!q || !q->head.next) return;
  while (snl_list_pop_wsc_pkg(q, &p) == 0 && p) snl_wsc_pkg_free(p);
}

int snl_list_empty(snl_queue *q) {
  if (!q) return 1;
  lock(q);
  int empty = q->head.next == &q->head;
  unlock(q);
  return empty;
}

void snl_agn_queue_free(snl_queue *q) {
  if (!q) return;
  snl_list_clear(q);
  if (q->mutex) {
    pthread_mutex_destroy(q->mutex);
    free(q->mutex);
    q->mutex = NULL;
  }
}
