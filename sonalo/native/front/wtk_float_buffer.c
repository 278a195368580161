/*
 * Queues samples in one allocation, with the unread ones between cur and pos. The push functions
 * append at pos and return how much they took, which is less than offered once end is reached.
 * Peek, read and pop look at the samples from cur without consuming them; skip does that, so a
 * caller can step by less than it looked at and get overlapping frames. Reset empties the queue
 * and drops a carried byte.
 */
#include "wtk_float_buffer.h"

#include <string.h>

wtk_float_buffer *wtk_float_buffer_new(int n) {
  wtk_float_buffer *b = wtk_malloc(sizeof(*b) + sizeof(float) * (size_t)(n > 0 ? n : 0));
  if (!b) return NULL;
  b->start = (float *)(b + 1);
  b->end = b->start + (n > 0 ? n : 0);
  wtk_float_buffer_reset(b);
  return b;
}

int wtk_float_buffer_delete(wtk_float_buffer *b) {
  wtk_free(b);
  return 0;
}

void wtk_float_buffer_reset(wtk_float_buffer *b) {
  b->cur = b->pos = b->start;
  b->carry = 0;
  b->flags = 0;
}

int wtk_float_buffer_push(wtk_float_buffer *b, const short *data, int n) {
  int room = (int)(b->end - b->pos);
  if (n > room) n = room;
  for (int i = 0; i < n; ++i) b->pos[i] = data[i];
  b->pos += n;
  return n > 0 ? n : 0;
}

static short le16(unsigned char lo, unsigned char hi) { return (short)(unsigned short)(lo | (unsigned)hi << 8); }

/* Returns the bytes taken, counting one newly put in carry. Five bytes with none carried and
   enough room make two samples, the fifth goes to carry, and 5 is returned. */
int wtk_float_buffer_push_c(wtk_float_buffer *b, const char *data, int len) {
  if (len <= 0 || b->pos >= b->end) return 0;
  const unsigned char *p = (const unsigned char *)data;
  int used = 0;
  if (b->flags & 1) {
    *b->pos++ = le16(b->carry, p[0]);
    b->flags = 0;
    used = 1;
  }
  int want = (len - used) / 2, done = want < b->end - b->pos ? want : (int)(b->end - b->pos);
  float *pos = b->pos;
  const unsigned char *q = p + used;
  for (int i = 0; i < done; ++i) pos[i] = le16(q[2 * i], q[2 * i + 1]);
  b->pos = pos + done;
  used += 2 * done;
  /* The odd byte is carried when the whole pairs before it all fitted; otherwise it stays with the
     caller, or bytes would be skipped. */
  if (done == want && used < len) {
    b->carry = p[used++];
    b->flags = 1;
  }
  return used;
}

float *wtk_float_buffer_peek(wtk_float_buffer *b, int n) { return wtk_float_buffer_unread(b) >= n ? b->cur : NULL; }

int wtk_float_buffer_read(wtk_float_buffer *b, float *out, int n) {
  if (wtk_float_buffer_unread(b) < n) return -1;
  memcpy(out, b->cur, sizeof(float) * (size_t)n);
  return 0;
}

/* With pad, a vector shorter than the unread samples takes only what fits. */
int wtk_float_buffer_pop(wtk_float_buffer *b, wtk_vector *v, int pad) {
  int m = wtk_vector_size(v), have = wtk_float_buffer_unread(b);
  if (!pad) {
    if (have < m) return -1;
    memcpy(v + 1, b->cur, sizeof(float) * (size_t)m);
    return 0;
  }
  int take = have < m ? have : m;
  memcpy(v + 1, b->cur, sizeof(float) * (size_t)take);
  for (int i = take + 1; i <= m; ++i) v[i] = 0;
  return 0;
}

void wtk_float_buffer_skip(wtk_float_buffer *b, int n, int room) {
  int have = wtk_float_buffer_unread(b);
  if (n > have) n = have;
  b->cur += n;
  /* room is measured from cur, so it covers the unread samples too. The old and new places may
     overlap, hence memmove. */
  if (b->end - b->cur < room) {
    int left = wtk_float_buffer_unread(b);
    memmove(b->start, b->cur, sizeof(float) * (size_t)left);
    b->cur = b->start;
    b->pos = b->start + left;
  }
}
