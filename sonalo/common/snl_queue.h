/* Message queues: a circular doubly linked list with a head node, optionally with a mutex. */
#ifndef SONALO_COMMON_SNL_QUEUE_H
#define SONALO_COMMON_SNL_QUEUE_H

#include <pthread.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct snl_wsc_pkg {
  struct snl_wsc_pkg *prev, *next;
  int type;    /* topic type, or a frame operation in the WebSocket client */
  char *data;  /* len + 1 bytes, NUL-terminated; NULL when none was given */
  size_t len;
} snl_wsc_pkg;

typedef struct snl_queue {
  snl_wsc_pkg head;
  pthread_mutex_t *mutex;
  size_t count;
} snl_queue;

int snl_agn_queue_init(snl_queue *q, int with_mutex);
int snl_list_push_wsc_pkg(snl_queue *q, const void *data, size_t len, int type);
/* Takes the oldest item (NULL when empty). */
int snl_list_pop_wsc_pkg(snl_queue *q, snl_wsc_pkg **out);
/* Moves every item of from to the end of to (to is locked, from is not). */
void snl_list_move_all(snl_queue *to, snl_queue *from);
void snl_list_clear(snl_queue *q);
int snl_list_empty(snl_queue *q);
void snl_wsc_pkg_free(snl_wsc_pkg *p);
/* Clears the queue and releases its mutex. */
void snl_agn_queue_free(snl_queue *q);

#ifdef __cplusplus
}
#endif

#endif
