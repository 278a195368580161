/* Growable byte buffers, command nodes and their queues, shared by the engine's modules. */
#ifndef TRELV_SRC_EGN_TRV_UTIL_H
#define TRELV_SRC_EGN_TRV_UTIL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TRV_VERSION "2.0.28"

typedef struct trv_buf {
  size_t cap;
  size_t len;
  unsigned char *data; /* always NUL-terminated */
} trv_buf;

trv_buf *trv_buf_new(void);
void trv_buf_free(trv_buf *b);
int trv_buf_append(trv_buf *b, const void *data, size_t len);
int trv_buf_append_str(trv_buf *b, const char *s);
void trv_buf_clear(trv_buf *b);

enum {
  TRELV_START_TYPE = 1,
  TRELV_FEED_TYPE = 2,
  TRELV_STOP_TYPE = 3,
  TRELV_CANCEL_TYPE = 4,
  TRELV_DELETE_TYPE = 5,
  TRELV_LOG_TYPE = 6
};

typedef int (*trv_callback_fn)(const void *usrdata, const char *id, int type, const void *message,
                               int size);

/* What trelv_start hands to the poll thread with its start command. */
typedef struct trv_start_info {
  const void *usrdata;
  trv_callback_fn callback;
  char token_id[64];
} trv_start_info;

/* One command: header and data in one allocation. */
typedef struct trv_cmd_node {
  unsigned int type;
  int len;
  trv_start_info *start;
  struct trv_cmd_node *next;
  unsigned char data[];
} trv_cmd_node;

trv_cmd_node *trv_node_new(unsigned int type, const void *data, int len);
void trv_node_free(trv_cmd_node *n);

/* First in, first out. */
typedef struct trv_queue {
  trv_cmd_node *head;
  trv_cmd_node *tail;
} trv_queue;

void trv_queue_push(trv_queue *q, trv_cmd_node *n);
trv_cmd_node *trv_queue_pop(trv_queue *q);
void trv_queue_clear(trv_queue *q);
void trv_queue_move(trv_queue *to, trv_queue *from);

/* Copies src into dst of size n, cutting it to n - 1 characters. */
void trv_strlcpy(char *dst, const char *src, size_t n);

/* Lower-case hex of len bytes into out (2 * len + 1 chars). */
void trv_hex(const unsigned char *in, size_t len, char *out);

#ifdef __cplusplus
}
#endif

#endif
