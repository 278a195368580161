#include "trelv/src/egn/trv_util.h"

#include <stdlib.h>
#include <string.h>

trv_buf *trv_buf_new(void) {
  trv_buf *b = calloc(1, sizeof(*b));
  if (!b) return NULL;
  b->data = malloc(1024);
  if (!b->data) {
    free(b);
    return NULL;
  }
  b->cap = 1024;
  b->data[0] = 0;
  return b;
}

void trv_buf_free(trv_buf *b) {
  if (!b) return;
  free(b->data);
  free(b);
}

/* Grows by the larger of 10240 bytes and the appended length, keeping room for a NUL. */
int trv_buf_append(trv_buf *b, const void *data, size_t len) {
  if (!b) return -1;
  if (b->len + len + 1 > b->cap) {
    size_t grow = len > 10240 ? len : 10240;
    unsigned char *p = realloc(b->data, b->cap + grow + 1);
    if (!p) return -1;
    b->data = p;
    b->cap += grow + 1;
  }
  if (len) memcpy(b->data + b->len, data, len);
  b->len += len;
  b->data[b->len] = 0;
  return 0;
}

int trv_buf_append_str(trv_buf *b, const char *s) { return trv_buf_append(b, s, strlen(s)); }

void trv_buf_clear(trv_buf *b) {
  if (!b) return;
  b->len = 0;
  b->data[0] = 0;
}

trv_cmd_node *trv_node_new(unsigned int type, const void *data, int len) {
  if (len < 0) return NULL;
  trv_cmd_node *n = malloc(sizeof(*n) + (size_t)len + 1);
  if (!n) return NULL;
  n->type = type;
  n->len = len;
  n->start = NULL;
  n->next = NULL;
  if (len && data) memcpy(n->data, data, (size_t)len);
  n->data[len] = 0;
  return n;
}

void trv_node_free(trv_cmd_node *n) {
  if (!n) return;
  free(n->start);
  free(n);
}

void trv_queue_push(trv_queue *q, trv_cmd_node *n) {
  n->next = NULL;
  if (q->tail)
    q->tail->next = n;
  else
    q->head = n;
  q->tail = n;
}

trv_cmd_node *trv_queue_pop(trv_queue *q) {
  trv_cmd_node *n = q->head;
  if (!n) return NULL;
  q->head = n->next;
  if (!q->head) q->tail = NULL;
  n->next = NULL;
  return n;
}

void trv_queue_clear(trv_queue *q) {
  trv_cmd_node *n;
  while ((n = trv_queue_pop(q))) trv_node_free(n);
}

void trv_queue_move(trv_queue *to, trv_queue *from) {
  trv_cmd_node *n;
  while ((n = trv_queue_pop(from))) trv_queue_push(to, n);
}

void trv_strlcpy(char *dst, const char *src, size_t n) {
  if (!n) return;
  size_t k = src ? strlen(src) : 0;
  if (k >= n) k = n - 1;
  if (k) memcpy(dst, src, k);
  dst[k] = 0;
}

void trv_hex(const unsigned char *in, size_t len, char *out) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < len; i++) {
    out[2 * i] = digits[in[i] >> 4];
    out[2 * i + 1] = digits[in[i] & 15];
  }
  out[2 * len] = 0;
}
