/* The poll thread of a handle: command channel, command checks, the cloud session over WebSocket
   or HTTP, result delivery, the server-list download and the log posts. */
#ifndef TRELV_SRC_EGN_TRV_EVENT_H
#define TRELV_SRC_EGN_TRV_EVENT_H

#include "trelv/src/egn/trv_cfg.h"
#include "trelv/src/egn/trv_util.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct trv_event trv_event;

/* Makes the event for cfg (not owned): buffers, manager and command channel. NULL on failure. */
trv_event *trv_event_new(trv_cfg *cfg);
/* Starts the server-list download, the first log posts and the poll thread. 0 or -1. */
int trv_event_start(trv_event *ev);
/* Hands a node to the poll thread: its address goes through the command channel. Returns the
   number of bytes written (the size of a pointer on success) or -1; on failure the node stays
   the caller's. */
long trv_event_send(trv_event *ev, trv_cmd_node *node);
/* Waits for the poll thread to end (it ends once it has read a delete command), then frees. */
void trv_event_free(trv_event *ev);

/* The connect and start frames, exposed for tests: build into buf; protocol 1 WebSocket or
   2 HTTP (the start signature then includes the user id). */
int trv_build_connect_frame(const trv_cfg *cfg, int protocol, trv_buf *buf);
int trv_build_start_frame(const trv_cfg *cfg, const trv_start_param *p, const char *request,
                          const char *token_id, int protocol, trv_buf *buf);
/* The sound-intensity value of a feed of 16-bit samples. */
double trv_sound_intensity(const unsigned char *data, int len);

#ifdef __cplusplus
}
#endif

#endif
