/*
 * enginenet: a small client-side network event manager for the engine libraries.
 *
 * One manager (en_mgr) owns its connections and is polled by one thread, the owner's own; every
 * handler runs inside en_mgr_poll on that thread. Nothing here is locked: only en_pair_send may
 * be called from other threads.
 *
 * What it offers:
 *  - TCP client connections, resolved with getaddrinfo and connected without blocking;
 *  - TLS (OpenSSL) for "wss://", "https://" and "tls://": SNI, the server's chain verified against
 *    the system's trust store (or a CA file, see en_opts), and its name against the URL's host (or
 *    en_opts.tls_host); a server that fails the check is reported like a refused connection;
 *  - an HTTP/1.1 client request (any method, extra headers, body) whose reply is parsed
 *    (Content-Length, chunked or until close) and delivered as EN_EV_HTTP_REPLY;
 *  - a WebSocket client (RFC 6455 handshake and framing) that exposes its own Sec-WebSocket-Key and
 *    the reply's headers, and sends frames with any opcode and FIN bit, masked; it answers pings
 *    itself and, when asked, pings a connection from which nothing has been received for a while
 *    (whatever it sends itself meanwhile);
 *  - per-connection timers on the manager's clock (en_time);
 *  - a command channel: a connected pair of local stream sockets whose read end is a connection
 *    of the manager and whose write end may be written from any thread (en_pair_send).
 *
 * Events (en_handler's ev, with what ev_data points to):
 *   EN_EV_CONNECT     int status: 0 once TCP (and TLS) is up, else an errno value or EN_ERR_*;
 *                     a failed connection is closed afterwards (EN_EV_CLOSE follows)
 *   EN_EV_RECV        size_t count of new bytes in the receive buffer (raw and pair connections)
 *   EN_EV_SEND        size_t count of bytes just written to the socket
 *   EN_EV_POLL        NULL; once per en_mgr_poll for every connection
 *   EN_EV_TIMER       NULL; the connection's timer expired (it is cleared first)
 *   EN_EV_CLOSE       NULL; last event of a connection, which is freed right after
 *   EN_EV_HTTP_REPLY  en_http_msg*: a complete reply to an HTTP request
 *   EN_EV_WS_HANDSHAKE en_http_msg*: the reply to the upgrade; status 101 means the WebSocket is
 *                     open; any other status carries the whole reply and no frames follow
 *   EN_EV_WS_FRAME    en_ws_msg*: a text, binary or continuation frame, as received
 *   EN_EV_WS_CONTROL  en_ws_msg*: a ping (already answered), pong or close frame
 *
 * Output is queued by en_send / en_ws_send and written by en_mgr_poll; a caller that must know it
 * left polls until en_out_len is 0. A handler may open, send on and close connections.
 *
 * Ownership: en_mgr_free closes every connection without calling handlers. Data handed to a
 * handler is valid only during the call.
 */
#ifndef PLATFORM_ENGINENET_ENGINENET_H
#define PLATFORM_ENGINENET_ENGINENET_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct en_mgr en_mgr;
typedef struct en_conn en_conn;

enum {
  EN_EV_CONNECT = 1,
  EN_EV_RECV,
  EN_EV_SEND,
  EN_EV_POLL,
  EN_EV_TIMER,
  EN_EV_CLOSE,
  EN_EV_HTTP_REPLY,
  EN_EV_WS_HANDSHAKE,
  EN_EV_WS_FRAME,
  EN_EV_WS_CONTROL
};

/* Connect statuses beside errno values. */
enum {
  EN_ERR_RESOLVE = -1, /* the host name did not resolve */
  EN_ERR_TLS = -2      /* TLS handshake or certificate check failed */
};

/* WebSocket opcodes and the FIN flag for en_ws_send. */
enum {
  EN_WS_OP_CONTINUE = 0x0,
  EN_WS_OP_TEXT = 0x1,
  EN_WS_OP_BINARY = 0x2,
  EN_WS_OP_CLOSE = 0x8,
  EN_WS_OP_PING = 0x9,
  EN_WS_OP_PONG = 0xA,
  EN_WS_FIN = 0x80
};

typedef void (*en_handler)(en_conn *c, int ev, void *ev_data, void *user);

typedef struct en_opts {
  /* PEM file whose certificates are the only trusted ones; NULL: the environment variable
     ENGINENET_CA_FILE when set, else the system's trust store. */
  const char *ca_file;
  /* Name the server certificate must carry; NULL: the URL's host. */
  const char *tls_host;
  /* Seconds without received bytes after which a WebSocket pings (and again after as many
     seconds while the silence lasts); 0: never. */
  double ws_ping_idle;
  /* Receives the reason when a connect function returns NULL. */
  char *err;
  size_t err_size;
} en_opts;

typedef struct en_http_msg {
  int status;            /* HTTP status code of the reply */
  const char *head;      /* status line and headers, up to and without the empty line */
  size_t head_len;
  const char *body;      /* body bytes (NUL-terminated for convenience) */
  size_t body_len;
} en_http_msg;

typedef struct en_ws_msg {
  unsigned char opcode;  /* EN_WS_OP_* */
  int fin;               /* 1 when the FIN bit was set */
  const unsigned char *data;
  size_t len;
} en_ws_msg;

/* Manager. en_mgr_poll waits at most timeout_ms for socket activity, handles it, fires timers and
   EN_EV_POLL, and closes connections marked for closing; it returns the number of connections. */
en_mgr *en_mgr_new(void);
void en_mgr_free(en_mgr *m);
int en_mgr_poll(en_mgr *m, int timeout_ms);

/* Seconds of a monotonic clock, with fractions. */
double en_time(void);

/* Opens a raw connection to "tcp://host:port" or "tls://host:port". */
en_conn *en_connect(en_mgr *m, const char *url, en_handler fn, void *user, const en_opts *o);

/* Opens a connection to an "http://" or "https://" URL and, once connected, sends one request:
   method (NULL: GET without body, POST with one), the URL's path and query, Host, Content-Length
   when there is a body or the method is not GET, Authorization (Basic) when the URL carries user
   information, extra_headers (complete "Name: value\r\n" lines, may be NULL), then the body. */
en_conn *en_http_connect(en_mgr *m, const char *url, const char *method, const char *extra_headers,
                         const void *body, size_t body_len, en_handler fn, void *user,
                         const en_opts *o);

/* Opens a WebSocket to a "ws://" or "wss://" URL with an optional subprotocol and extra headers. */
en_conn *en_ws_connect(en_mgr *m, const char *url, const char *subprotocol,
                       const char *extra_headers, en_handler fn, void *user, const en_opts *o);

/* Queues one masked frame: flags is an opcode, with EN_WS_FIN for a final fragment. Returns -1
   before the upgrade was answered with 101 (queue frames yourself until EN_EV_WS_HANDSHAKE). */
int en_ws_send(en_conn *c, unsigned flags, const void *data, size_t len);

/* The Sec-WebSocket-Key this connection sent (empty for other connections). */
const char *en_ws_key(const en_conn *c);

/* Writes the Sec-WebSocket-Accept value for key into out (at least 29 bytes). */
void en_ws_accept_key(const char *key, char out[29]);

/* Value of header name (case-insensitive) in msg->head, copied into out; returns its length or
   -1 when absent. A value longer than out_size - 1 is cut. */
int en_http_header(const en_http_msg *msg, const char *name, char *out, size_t out_size);

/* Connection operations. Raw bytes queue behind the request an HTTP or WebSocket connection
   sends first, and leave once connected. */
int en_send(en_conn *c, const void *data, size_t len);      /* raw bytes; 0 or -1 */
void en_close(en_conn *c, int at_once);                      /* at once, or once output is sent */
void en_set_timer(en_conn *c, double when);                  /* en_time() value; 0 clears */
void *en_user(const en_conn *c);
void en_set_user(en_conn *c, void *user);
size_t en_out_len(const en_conn *c);
const char *en_peer(const en_conn *c);                       /* "address:port" once connected */
const unsigned char *en_recv_data(const en_conn *c, size_t *len);
void en_recv_consume(en_conn *c, size_t n);
en_mgr *en_conn_mgr(const en_conn *c);

/* Command channel: a socket pair. The read end becomes a connection of m (EN_EV_RECV, then
   en_recv_data / en_recv_consume); *send_fd is the write end, for en_pair_send from any thread.
   Both ends close with the connection. */
en_conn *en_pair_new(en_mgr *m, en_handler fn, void *user, int *send_fd);
/* Writes all len bytes (or fails); returns the count written or -1. */
long en_pair_send(int send_fd, const void *data, size_t len);

#ifdef __cplusplus
}
#endif

#endif
