/* A WebSocket client with at most one connection, on the enginenet manager of its owner.
   Frames handed over before the handshake wait in order; a timer guards connecting and sending. */
#ifndef SONALO_SRC_OTTER_SNL_OTTER_WSC_H
#define SONALO_SRC_OTTER_SNL_OTTER_WSC_H

#include <stddef.h>

#include "platform/enginenet/enginenet.h"
#include "sonalo/common/snl_queue.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Events to the sink. */
enum {
  SNL_WSC_EV_ERROR = -1,     /* data: int code, 16385 connect failed or 16386 time-out */
  SNL_WSC_EV_FRAME = 0,      /* data: snl_wsc_data */
  SNL_WSC_EV_HANDSHAKE = 1,  /* data: NULL */
  SNL_WSC_EV_HTTP = 2,       /* data: snl_wsc_http */
  SNL_WSC_EV_CLOSE = 3,      /* data: NULL */
  SNL_WSC_EV_CONNECTED = 4   /* data: int status 0 */
};

typedef struct snl_wsc_data {
  const char *data;
  size_t len;
} snl_wsc_data;

typedef struct snl_wsc_http {
  const char *head;
  size_t head_len;
  const char *body;
  size_t body_len;
} snl_wsc_http;

typedef void (*snl_wsc_sink_fn)(void *sink, int event, void *data);

typedef struct snl_otter_wsc {
  void *sink;
  snl_wsc_sink_fn fn;
  en_mgr *mgr;
  en_conn *conn;
  int timeout;
  int ready;
  snl_queue pending;
  char tls_host[256];
} snl_otter_wsc;

snl_otter_wsc *snl_otter_wsc_new(en_mgr *mgr, void *sink, snl_wsc_sink_fn fn);
void snl_otter_wsc_delete(snl_otter_wsc *w);
void snl_otter_wsc_set_timeout(snl_otter_wsc *w, int seconds);
/* Name the server certificate must carry when the URL holds an address ("" for the URL's host). */
void snl_otter_wsc_set_tls_host(snl_otter_wsc *w, const char *name);
/* Reuses a ready connection (*reused = 1) or opens a new one. */
int snl_otter_wsc_connect(snl_otter_wsc *w, const char *url, int *reused);
int snl_otter_wsc_send_frame(snl_otter_wsc *w, int final, int opcode, const void *data, size_t len);
void snl_otter_wsc_flush(snl_otter_wsc *w, int all);
int snl_otter_wsc_drain(snl_otter_wsc *w);
void snl_otter_wsc_disconnect(snl_otter_wsc *w, int at_once);
void snl_otter_wsc_set_close(snl_otter_wsc *w, int at_once);
int snl_otter_wsc_is_ready(const snl_otter_wsc *w);
int snl_otter_wsc_is_unconnected(const snl_otter_wsc *w);

#ifdef __cplusplus
}
#endif

#endif
