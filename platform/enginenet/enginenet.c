/*
 * Runs raw TCP, TLS, HTTP and WebSocket client connections, plus local socket pairs, from one poll
 * loop that reports to handler callbacks. HTTP and WebSocket connects queue their request in the
 * out buffer; no event fires before en_mgr_poll. A poll waits on the sockets, takes connections
 * through connecting and optional TLS to open, reads into the in buffer, parses by kind, then runs
 * timers, pings and writes. Closing only sets flags, and the last pass of en_mgr_poll unlinks,
 * reports and frees what is marked. There are no locks, so one thread must own a manager and its
 * connections.
 */
#define _GNU_SOURCE
#include "platform/enginenet/enginenet.h"
#include "platform/enginenet/enginenet_internal.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

/* Chooses the treatment of input in handle_input: raw and pair bytes reach the handler unparsed,
   the other two kinds go through the reply and frame parsers. */
enum { KIND_RAW, KIND_HTTP, KIND_WS, KIND_PAIR };
/* ST_FAILED is 0, which is what calloc leaves in a new connection. Whoever calls conn_new must
   therefore set the state before the next poll, or the connection is reported as a failed connect. */
enum { ST_FAILED, ST_CONNECTING, ST_TLS, ST_OPEN };

/* Default of the manager's max_message, which bounds unread input, a decoded HTTP body and the
   payload of one WebSocket frame. */
#define EN_MAX_MESSAGE (64u * 1024u * 1024u)

/* Growable byte buffer. Once p is allocated, a zero byte follows the len counted bytes, so cap is
   at least len + 1 and text functions can run on the contents. */
typedef struct {
  unsigned char *p;
  size_t len, cap;
} en_buf;

/* One connection, owned by the manager's list. The handler's user pointer is only carried along
   and is not released with it. */
struct en_conn {
  en_mgr *mgr;
  en_conn *next;
  /* Both are -1 when absent, since 0 is a valid descriptor. peer_fd is used by pairs alone and
     holds the sending end. */
  int fd, peer_fd;
  int kind, state;
  /* Kept from start_connect until the next poll can report it: an errno value or EN_ERR_RESOLVE. */
  int fail_status;
  en_handler fn;
  void *user;
  en_buf in, out;
  SSL_CTX *ctx;
  SSL *ssl;
  int tls;
  /* close_now drops queued output and stops further events except the close itself;
     close_after_send waits until the out buffer is empty. */
  int close_now, close_after_send;
  int ws_open;       /* upgrade answered with 101 */
  int http_done;     /* upgrade answered otherwise: no framing any more */
  int close_sent;
  /* Absolute time on the en_time clock; 0 means no timer. */
  double timer;
  double last_io;
  double last_rx;   /* last bytes received */
  double last_ping;
  double ping_idle;
  char host[256];
  /* Name the certificate must match, which may differ from the host that is connected to. */
  char tls_host[256];
  char ca_file[512];
  char port[16];
  char peer[80];
  char ws_key[32];
};

struct en_mgr {
  en_conn *conns;
  uint64_t mask_state;
  size_t max_message;
};

/* ---- small helpers ---- */

static int buf_add(en_buf *b, const void *data, size_t len) {
  if (len > SIZE_MAX - 1 - b->len) return -1;
  size_t need = b->len + len + 1;
  if (need > b->cap) {
    /* Capacity doubles from 1024, so many small appends cost few reallocations: a need of 3001
       bytes gives 4096. Near the top of size_t it takes the exact need, as doubling would wrap. */
    size_t cap = b->cap ? b->cap : 1024;
    while (cap < need) cap = cap > SIZE_MAX / 2 ? need : cap * 2;
    unsigned char *p = realloc(b->p, cap);
    if (!p) return -1;
    b->p = p;
    b->cap = cap;
  }
  /* The test lets callers pass a null pointer with length 0, as the empty ping does. */
  if (len) memcpy(b->p + b->len, data, len);
  b->len += len;
  b->p[b->len] = 0;
  return 0;
}

/* Removes the first n bytes and moves the rest to the front. The storage is kept for reuse, and
   pointers into the contents no longer show the same bytes afterwards. */
static void buf_cut(en_buf *b, size_t n) {
  if (n >= b->len) {
    b->len = 0;
  } else {
    memmove(b->p, b->p + n, b->len - n);
    b->len -= n;
  }
  if (b->p) b->p[b->len] = 0;
}

static void set_err(const en_opts *o, const char *text) {
  if (o && o->err && o->err_size) snprintf(o->err, o->err_size, "%s", text);
}

/* Monotonic seconds, so a change of the wall clock neither fires nor delays timers. Times given to
   en_set_timer must come from this clock. */
double en_time(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* Handlers run inside en_mgr_poll. They may send, close or open connections, but must not call
   en_mgr_poll or en_mgr_free, since both free connections that the running poll still walks. */
static void fire(en_conn *c, int ev, void *data) {
  if (c->fn) c->fn(c, ev, data, c->user);
}

/* Writes 4 characters for each 3 input bytes begun, and a zero byte; out must have room for both.
   16 bytes give 24 characters plus the zero. */
static void base64(const unsigned char *in, size_t len, char *out) {
  EVP_EncodeBlock((unsigned char *)out, in, (int)len);
}

/* ---- manager ---- */

en_mgr *en_mgr_new(void) {
  en_mgr *m = calloc(1, sizeof(*m));
  if (!m) return NULL;
  m->max_message = EN_MAX_MESSAGE;
  /* The mask generator only shifts and xors its state, so a state of zero would give zero forever.
     A zero draw is replaced for that reason. */
  if (RAND_bytes((unsigned char *)&m->mask_state, sizeof(m->mask_state)) != 1 || !m->mask_state)
    m->mask_state = (uint64_t)time(NULL) * 2654435761u + 1;
  return m;
}

/* The caller must have taken c off the list, or be discarding the whole list. Freeing the SSL
   object does not close the socket given by SSL_set_fd, so the descriptor is closed separately. */
static void conn_free(en_conn *c) {
  if (c->ssl) SSL_free(c->ssl);
  if (c->ctx) SSL_CTX_free(c->ctx);
  if (c->fd >= 0) close(c->fd);
  if (c->peer_fd >= 0) close(c->peer_fd);
  free(c->in.p);
  free(c->out.p);
  free(c);
}

/* Takes effect at once for existing connections too, because the parsers read the limit from the
   manager at each check. */
void en_mgr_set_message_limit(en_mgr *m, size_t limit) {
  if (m) m->max_message = limit;
}

/* Frees the connections without firing EN_EV_CLOSE, so anything a handler would release on close
   has to be released by the caller. */
void en_mgr_free(en_mgr *m) {
  if (!m) return;
  en_conn *c = m->conns;
  while (c) {
    /* Read before conn_free, which releases the memory that holds the link. */
    en_conn *next = c->next;
    conn_free(c);
    c = next;
  }
  free(m);
}

/* ---- URL and connecting ---- */

typedef struct {
  char scheme[16];
  char userinfo[256];
  char host[256];
  char port[16];
  const char *path; /* points into the URL; "" means "/" */
} en_url;

/* Splits the URL into zero-terminated parts. With "u:p@name:8080/chat" after the scheme, userinfo
   is "u:p", host "name", port "8080" and path "/chat". A part that does not fit its array makes
   the whole URL invalid rather than being cut. The path is not copied, so url must outlive u. */
static int parse_url(const char *url, en_url *u) {
  /* The zero fill also terminates the parts copied below, each of which is checked to be shorter
     than its array. */
  memset(u, 0, sizeof(*u));
  const char *p = strstr(url, "://");
  if (!p || (size_t)(p - url) >= sizeof(u->scheme)) return -1;
  memcpy(u->scheme, url, (size_t)(p - url));
  p += 3;
  /* Searches for '@' and ':' stop at this end, so those characters in a path or query are not
     taken for userinfo or a port. */
  const char *end = p + strcspn(p, "/?#");
  const char *at = memchr(p, '@', (size_t)(end - p));
  if (at) {
    if ((size_t)(at - p) >= sizeof(u->userinfo)) return -1;
    memcpy(u->userinfo, p, (size_t)(at - p));
    p = at + 1;
  }
  const char *hs = p, *he, *colon = NULL;
  /* An IPv6 literal has colons of its own, so its end is found by the bracket and only a colon
     right after that starts a port. The host is stored without brackets. */
  if (*p == '[') {
    hs = p + 1;
    he = memchr(hs, ']', (size_t)(end - hs));
    if (!he) return -1;
    if (he + 1 < end && he[1] == ':') colon = he + 1;
  } else {
    colon = memchr(p, ':', (size_t)(end - p));
    he = colon ? colon : end;
  }
  if (he == hs || (size_t)(he - hs) >= sizeof(u->host)) return -1;
  memcpy(u->host, hs, (size_t)(he - hs));
  if (colon) {
    size_t n = (size_t)(end - colon - 1);
    if (n == 0 || n >= sizeof(u->port)) return -1;
    memcpy(u->port, colon + 1, n);
  } else {
    int secure = !strcasecmp(u->scheme, "https") || !strcasecmp(u->scheme, "wss");
    strcpy(u->port, secure ? "443" : "80");
  }
  u->path = end;
  return 0;
}

/* "address:port" of a socket address. */
static void format_addr(const struct sockaddr *sa, char *out, size_t size) {
  char addr[64] = "";
  int port = 0;
  if (sa->sa_family == AF_INET) {
    const struct sockaddr_in *s4 = (const struct sockaddr_in *)sa;
    inet_ntop(AF_INET, &s4->sin_addr, addr, sizeof(addr));
    port = ntohs(s4->sin_port);
  } else if (sa->sa_family == AF_INET6) {
    const struct sockaddr_in6 *s6 = (const struct sockaddr_in6 *)sa;
    inet_ntop(AF_INET6, &s6->sin6_addr, addr, sizeof(addr));
    port = ntohs(s6->sin6_port);
  }
  snprintf(out, size, "%s:%d", addr, port);
}

static int is_ip_literal(const char *host) {
  unsigned char tmp[16];
  return inet_pton(AF_INET, host, tmp) == 1 || inet_pton(AF_INET6, host, tmp) == 1;
}

/* Links the new connection at the front of the list. A poll pass already under way goes forward
   from its place, so it does not meet connections that handlers add meanwhile. */
static en_conn *conn_new(en_mgr *m, int kind, en_handler fn, void *user) {
  en_conn *c = calloc(1, sizeof(*c));
  if (!c) return NULL;
  c->mgr = m;
  c->fd = c->peer_fd = -1;
  c->kind = kind;
  c->fn = fn;
  c->user = user;
  c->last_io = en_time();
  c->next = m->conns;
  m->conns = c;
  return c;
}

/* Starts a non-blocking connect; resolution failures and refusals surface as EN_EV_CONNECT. */
static en_conn *start_connect(en_mgr *m, int kind, const en_url *u, int tls, en_handler fn,
                              void *user, const en_opts *o) {
  en_conn *c = conn_new(m, kind, fn, user);
  if (!c) {
    set_err(o, "out of memory");
    return NULL;
  }
  /* From here on failures are stored in the connection instead of returning NULL. The caller gets
     its handle first and hears of the failure through the handler at the next poll. */
  c->tls = tls;
  snprintf(c->host, sizeof(c->host), "%s", u->host);
  snprintf(c->port, sizeof(c->port), "%s", u->port);
  snprintf(c->tls_host, sizeof(c->tls_host), "%s", (o && o->tls_host) ? o->tls_host : u->host);
  const char *ca = (o && o->ca_file) ? o->ca_file : getenv("ENGINENET_CA_FILE");
  if (ca) snprintf(c->ca_file, sizeof(c->ca_file), "%s", ca);
  c->ping_idle = o ? o->ws_ping_idle : 0;
  c->state = ST_CONNECTING;

  struct addrinfo hints, *res = NULL;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  /* Only the connect is non-blocking: the name lookup runs to its end here, on the calling thread. */
  if (getaddrinfo(u->host, u->port, &hints, &res) != 0 || !res) {
    c->state = ST_FAILED;
    c->fail_status = EN_ERR_RESOLVE;
    return c;
  }
  int fd = socket(res->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    c->state = ST_FAILED;
    c->fail_status = errno;
    freeaddrinfo(res);
    return c;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  /* Stored before connect so that conn_free closes the descriptor after a failed attempt as well. */
  c->fd = fd;
  format_addr(res->ai_addr, c->peer, sizeof(c->peer));
  /* EINPROGRESS is the normal answer of a non-blocking socket; connect_step fetches the real
     result later. An immediate success takes the same path and is found writable at the next poll. */
  if (connect(fd, res->ai_addr, res->ai_addrlen) != 0 && errno != EINPROGRESS) {
    c->state = ST_FAILED;
    c->fail_status = errno;
  }
  freeaddrinfo(res);
  return c;
}

en_conn *en_connect(en_mgr *m, const char *url, en_handler fn, void *user, const en_opts *o) {
  en_url u;
  if (!m || !url || parse_url(url, &u) != 0) {
    set_err(o, "invalid URL");
    return NULL;
  }
  int tls = !strcasecmp(u.scheme, "tls") || !strcasecmp(u.scheme, "ssl");
  if (!tls && strcasecmp(u.scheme, "tcp") != 0) {
    set_err(o, "unsupported scheme");
    return NULL;
  }
  return start_connect(m, KIND_RAW, &u, tls, fn, user, o);
}

static const char *url_target(const en_url *u, char *tmp, size_t size) {
  const char *p = u->path;
  if (*p == '#' || *p == 0) return "/";
  if (*p == '?') {
    snprintf(tmp, size, "/%s", p);
    return tmp;
  }
  size_t n = strcspn(p, "#");
  snprintf(tmp, size, "%.*s", (int)n, p);
  return tmp;
}

/* parse_url leaves a colon only in a host that was in brackets, so a colon here means IPv6 and the
   brackets are put back to keep the port apart. */
static int host_header(const en_url *u, char *out, size_t size) {
  int v6 = strchr(u->host, ':') != NULL;
  return snprintf(out, size, v6 ? "[%s]:%s" : "%s:%s", u->host, u->port);
}

en_conn *en_http_connect(en_mgr *m, const char *url, const char *method, const char *extra_headers,
                         const void *body, size_t body_len, en_handler fn, void *user,
                         const en_opts *o) {
  en_url u;
  if (!m || !url || parse_url(url, &u) != 0) {
    set_err(o, "invalid URL");
    return NULL;
  }
  int tls = !strcasecmp(u.scheme, "https");
  if (!tls && strcasecmp(u.scheme, "http") != 0) {
    set_err(o, "unsupported scheme");
    return NULL;
  }
  if (!method) method = body ? "POST" : "GET";
  char target[2048], host[300], auth[400] = "";
  url_target(&u, target, sizeof(target));
  host_header(&u, host, sizeof(host));
  if (u.userinfo[0]) {
    /* Userinfo holds at most 255 bytes, which encode to 340 characters plus the zero. */
    char b64[360];
    base64((const unsigned char *)u.userinfo, strlen(u.userinfo), b64);
    snprintf(auth, sizeof(auth), "Authorization: Basic %s\r\n", b64);
  }
  char length[64] = "";
  /* A request other than GET without a body still states "Content-Length: 0", so the server does
     not wait for one. */
  if (body || strcmp(method, "GET") != 0)
    snprintf(length, sizeof(length), "Content-Length: %zu\r\n", body ? body_len : 0);
  if (!extra_headers) extra_headers = "";
  /* The 64 bytes cover the fixed text of the request line and headers. Each line in extra_headers
     must end in CRLF, since the blank line that ends the head follows it directly. */
  size_t head_cap = strlen(target) + strlen(host) + strlen(auth) + strlen(extra_headers) +
                    strlen(method) + strlen(length) + 64;
  char *req = malloc(head_cap + (body ? body_len : 0));
  if (!req) {
    set_err(o, "out of memory");
    return NULL;
  }
  int n = snprintf(req, head_cap, "%s %s HTTP/1.1\r\nHost: %s\r\n%s%s%s\r\n", method, target, host,
                   length, auth, extra_headers);
  size_t total = (size_t)n;
  if (body && body_len) {
    memcpy(req + total, body, body_len);
    total += body_len;
  }
  en_conn *c = start_connect(m, KIND_HTTP, &u, tls, fn, user, o);
  if (!c) {
    free(req);
    return NULL;
  }
  /* start_connect fires no event, so the request is the first thing in the out buffer and goes
     ahead of anything the connect handler sends. */
  buf_add(&c->out, req, total);
  free(req);
  return c;
}

en_conn *en_ws_connect(en_mgr *m, const char *url, const char *subprotocol,
                       const char *extra_headers, en_handler fn, void *user, const en_opts *o) {
  en_url u;
  if (!m || !url || parse_url(url, &u) != 0) {
    set_err(o, "invalid URL");
    return NULL;
  }
  int tls = !strcasecmp(u.scheme, "wss");
  if (!tls && strcasecmp(u.scheme, "ws") != 0) {
    set_err(o, "unsupported scheme");
    return NULL;
  }
  /* The handshake key is 16 random bytes in base64, 24 characters. It is kept in ws_key so that
     the handler can compare the server's answer through en_ws_accept_key. */
  unsigned char nonce[16];
  if (RAND_bytes(nonce, sizeof(nonce)) != 1) {
    set_err(o, "no random bytes");
    return NULL;
  }
  char key[32];
  base64(nonce, sizeof(nonce), key);
  char target[2048], host[300], proto[300] = "";
  url_target(&u, target, sizeof(target));
  host_header(&u, host, sizeof(host));
  if (subprotocol && *subprotocol)
    snprintf(proto, sizeof(proto), "Sec-WebSocket-Protocol: %s\r\n", subprotocol);
  if (!extra_headers) extra_headers = "";
  /* The 256 bytes cover the fixed header lines and the key, 138 bytes together. */
  size_t cap = strlen(target) + strlen(host) + strlen(proto) + strlen(extra_headers) + 256;
  char *req = malloc(cap);
  if (!req) {
    set_err(o, "out of memory");
    return NULL;
  }
  int n = snprintf(req, cap,
                   "GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: %s\r\n%s%s\r\n",
                   target, host, key, proto, extra_headers);
  en_conn *c = start_connect(m, KIND_WS, &u, tls, fn, user, o);
  if (!c) {
    free(req);
    return NULL;
  }
  memcpy(c->ws_key, key, sizeof(c->ws_key));
  buf_add(&c->out, req, (size_t)n);
  free(req);
  return c;
}

/* ---- pair ---- */

en_conn *en_pair_new(en_mgr *m, en_handler fn, void *user, int *send_fd) {
  int sv[2];
  if (!m || !send_fd) return NULL;
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return NULL;
  /* Only the receiving end is non-blocking. The sending end stays blocking, so en_pair_send waits
     while the socket buffer is full until a poll reads from the other end. */
  fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
  en_conn *c = conn_new(m, KIND_PAIR, fn, user);
  if (!c) {
    close(sv[0]);
    close(sv[1]);
    return NULL;
  }
  c->fd = sv[0];
  /* The connection owns both ends and conn_free closes them. The caller must not close send_fd
     itself or use it after the connection has closed. */
  c->peer_fd = sv[1];
  c->state = ST_OPEN;
  snprintf(c->peer, sizeof(c->peer), "pair");
  *send_fd = sv[1];
  return c;
}

/* Uses nothing but the descriptor, no manager or connection state. It loops over partial sends and
   returns len, or -1 on error, when part of the data may already have gone out. */
long en_pair_send(int send_fd, const void *data, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = send(send_fd, (const char *)data + done, len - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += (size_t)n;
  }
  return (long)done;
}

/* ---- connection operations ---- */

int en_send(en_conn *c, const void *data, size_t len) {
  if (!c || c->close_now) return -1;
  return buf_add(&c->out, data, len);
}

/* Only marks the connection, so a handler may close the one it was called for. The pointer stays
   valid until its EN_EV_CLOSE handler returns. */
void en_close(en_conn *c, int at_once) {
  if (!c) return;
  if (at_once)
    c->close_now = 1;
  else
    c->close_after_send = 1;
}

void en_set_timer(en_conn *c, double when) {
  if (c) c->timer = when;
}
void *en_user(const en_conn *c) { return c ? c->user : NULL; }
void en_set_user(en_conn *c, void *user) {
  if (c) c->user = user;
}
size_t en_out_len(const en_conn *c) { return c ? c->out.len : 0; }
const char *en_peer(const en_conn *c) { return c ? c->peer : ""; }
const char *en_ws_key(const en_conn *c) { return c ? c->ws_key : ""; }
en_mgr *en_conn_mgr(const en_conn *c) { return c ? c->mgr : NULL; }

/* Gives all bytes not yet consumed, not just the latest arrival. The pointer holds until the next
   consume or read, as either may move the buffer. */
const unsigned char *en_recv_data(const en_conn *c, size_t *len) {
  if (len) *len = c ? c->in.len : 0;
  return c ? c->in.p : NULL;
}

/* Raw and pair handlers must call this: unconsumed bytes stay in the buffer, count against the
   message limit, and end the connection once above it. */
void en_recv_consume(en_conn *c, size_t n) {
  if (c) buf_cut(&c->in, n);
}

/* SHA-1 of the key followed by the fixed GUID, in base64: 20 bytes become 28 characters, and the
   zero makes the 29 of out. The key is cut at 90 characters, so with the 36 of the GUID it fits in
   joined. */
void en_ws_accept_key(const char *key, char out[29]) {
  static const char guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int dlen = 0;
  char joined[128];
  int n = snprintf(joined, sizeof(joined), "%.90s%s", key, guid);
  EVP_Digest(joined, (size_t)n, digest, &dlen, EVP_sha1(), NULL);
  base64(digest, dlen, out);
}

/* One xorshift step. A state other than zero never becomes zero. */
static uint32_t next_mask(en_mgr *m) {
  uint64_t x = m->mask_state;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  m->mask_state = x;
  return (uint32_t)(x >> 16);
}

/* Queues one masked frame, as the protocol demands of clients. Flags carry the opcode in the low
   four bits and EN_WS_FIN. It fails until the server has answered the upgrade with 101. */
int en_ws_send(en_conn *c, unsigned flags, const void *data, size_t len) {
  if (!c || c->kind != KIND_WS || !c->ws_open || c->close_now) return -1;
  /* Room for the longest head: 2 bytes, 8 of extended length and 4 of mask. */
  unsigned char head[14];
  size_t h = 0;
  head[h++] = (unsigned char)((flags & EN_WS_FIN) | (flags & 0x0f));
  /* The smallest length form that fits is used: 125 goes into the second byte itself, 300 is sent
     as 126 then 0x01 0x2C, and 70000 as 127 then eight bytes, highest first. */
  if (len < 126) {
    head[h++] = (unsigned char)(0x80 | len);
  } else if (len <= 0xffff) {
    head[h++] = 0x80 | 126;
    head[h++] = (unsigned char)(len >> 8);
    head[h++] = (unsigned char)len;
  } else {
    head[h++] = 0x80 | 127;
    for (int i = 7; i >= 0; i--) head[h++] = (unsigned char)((uint64_t)len >> (8 * i));
  }
  uint32_t mask = next_mask(c->mgr);
  unsigned char mk[4] = {(unsigned char)(mask >> 24), (unsigned char)(mask >> 16),
                         (unsigned char)(mask >> 8), (unsigned char)mask};
  memcpy(head + h, mk, 4);
  h += 4;
  size_t start = c->out.len;
  if (buf_add(&c->out, head, h) != 0 || buf_add(&c->out, data, len) != 0) {
    /* Takes back a head whose payload could not be added; a lone head in the stream would make the
       peer read later frames as payload. */
    c->out.len = start;
    return -1;
  }
  /* Taken from the buffer only after both appends, since each may move it. */
  unsigned char *p = c->out.p + start + h;
  for (size_t i = 0; i < len; i++) p[i] ^= mk[i & 3];
  if ((flags & 0x0f) == EN_WS_OP_CLOSE) c->close_sent = 1;
  return 0;
}

/* Finds the first header of that name, ignoring case, and returns the full length of its value or
   -1. The copy may be shorter: a value of 100 characters in a 64-byte buffer copies 63 and returns
   100, so compare the result with the size to notice a cut. */
int en_http_header(const en_http_msg *msg, const char *name, char *out, size_t out_size) {
  if (!msg || !msg->head || !name) return -1;
  size_t nlen = strlen(name);
  const char *p = msg->head, *end = msg->head + msg->head_len;
  /* Starting at the first line end skips the status line. */
  const char *line = memchr(p, '\n', (size_t)(end - p));
  while (line && line + 1 < end) {
    const char *s = line + 1;
    const char *e = memchr(s, '\n', (size_t)(end - s));
    /* The head is passed without its closing blank line, so its last header has no line end. */
    if (!e) e = end;
    if ((size_t)(e - s) > nlen && !strncasecmp(s, name, nlen) && s[nlen] == ':') {
      const char *v = s + nlen + 1;
      while (v < e && (*v == ' ' || *v == '\t')) v++;
      const char *ve = e;
      while (ve > v && (ve[-1] == '\r' || ve[-1] == ' ' || ve[-1] == '\t')) ve--;
      size_t n = (size_t)(ve - v);
      if (out && out_size) {
        size_t k = n < out_size - 1 ? n : out_size - 1;
        memcpy(out, v, k);
        out[k] = 0;
      }
      return (int)n;
    }
    line = e < end ? e : NULL;
  }
  return -1;
}

/* ---- TLS ---- */

static int tls_begin(en_conn *c) {
  c->ctx = SSL_CTX_new(TLS_client_method());
  if (!c->ctx) return -1;
  SSL_CTX_set_min_proto_version(c->ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(c->ctx, SSL_VERIFY_PEER, NULL);
  /* A given CA file replaces the system's default certificates; the two are not combined. */
  if (c->ca_file[0]) {
    if (SSL_CTX_load_verify_locations(c->ctx, c->ca_file, NULL) != 1) return -1;
  } else if (SSL_CTX_set_default_verify_paths(c->ctx) != 1) {
    return -1;
  }
  c->ssl = SSL_new(c->ctx);
  if (!c->ssl) return -1;
  /* OpenSSL normally wants a repeated write to come from the same address. The out buffer may be
     moved by buf_add between tries, so that check is turned off. */
  SSL_set_mode(c->ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  X509_VERIFY_PARAM *param = SSL_get0_param(c->ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  /* An address is matched against the certificate's IP entries, and no server name is sent for it,
     as that extension carries host names only. */
  if (is_ip_literal(c->tls_host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, c->tls_host) != 1) return -1;
  } else {
    if (X509_VERIFY_PARAM_set1_host(param, c->tls_host, 0) != 1) return -1;
    SSL_set_tlsext_host_name(c->ssl, c->tls_host);
  }
  SSL_set_fd(c->ssl, c->fd);
  return 0;
}

/* ---- I/O ---- */

static void fail_connect(en_conn *c, int status) {
  c->state = ST_FAILED;
  fire(c, EN_EV_CONNECT, &status);
  c->close_now = 1;
}

static void on_open(en_conn *c) {
  struct sockaddr_storage ss;
  socklen_t sl = sizeof(ss);
  if (getpeername(c->fd, (struct sockaddr *)&ss, &sl) == 0) format_addr((struct sockaddr *)&ss, c->peer, sizeof(c->peer));
  c->state = ST_OPEN;
  c->last_io = c->last_rx = en_time();
  int status = 0;
  fire(c, EN_EV_CONNECT, &status);
}

/* Advances the handshake as far as the socket allows and is called again at later polls until it
   ends. */
static void tls_step(en_conn *c) {
  int r = SSL_connect(c->ssl);
  if (r == 1) {
    on_open(c);
    return;
  }
  int e = SSL_get_error(c->ssl, r);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return;
  /* OpenSSL's error queue belongs to the thread, not the connection. Entries left behind could
     make SSL_get_error misjudge the next call on another connection. */
  ERR_clear_error();
  fail_connect(c, EN_ERR_TLS);
}

static void connect_step(en_conn *c) {
  int err = 0;
  socklen_t len = sizeof(err);
  /* A non-blocking connect leaves its result in SO_ERROR; writability alone does not mean success. */
  getsockopt(c->fd, SOL_SOCKET, SO_ERROR, &err, &len);
  if (err) {
    fail_connect(c, err);
    return;
  }
  if (c->tls) {
    if (tls_begin(c) != 0) {
      ERR_clear_error();
      fail_connect(c, EN_ERR_TLS);
      return;
    }
    c->state = ST_TLS;
    /* Sends the first handshake message now instead of at the next poll. */
    tls_step(c);
  } else {
    on_open(c);
  }
}

/* Reads what is available; returns 1 on EOF or error. */
static int do_read(en_conn *c, size_t *got) {
  unsigned char tmp[16384];
  *got = 0;
  for (;;) {
    ssize_t n;
    if (c->ssl) {
      int r = SSL_read(c->ssl, tmp, sizeof(tmp));
      if (r <= 0) {
        int e = SSL_get_error(c->ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return 0;
        ERR_clear_error();
        return 1;
      }
      n = r;
    } else {
      n = recv(c->fd, tmp, sizeof(tmp), 0);
      if (n == 0) return 1;
      /* Having nothing to read, or being interrupted, is no failure; the next poll tries again. */
      if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : 1;
    }
    if (buf_add(&c->in, tmp, (size_t)n) != 0) return 1;
    *got += (size_t)n;
    if (c->in.len > c->mgr->max_message) return 1;
    /* On a plain socket a short read means it is most likely drained. TLS goes on until OpenSSL
       asks for more, since decrypted bytes it still holds would not wake poll. */
    if (!c->ssl && (size_t)n < sizeof(tmp)) return 0;
  }
}

static int do_write(en_conn *c) {
  size_t sent = 0;
  while (c->out.len > sent) {
    ssize_t n;
    if (c->ssl) {
      int r = SSL_write(c->ssl, c->out.p + sent, (int)(c->out.len - sent));
      if (r <= 0) {
        int e = SSL_get_error(c->ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) break;
        ERR_clear_error();
        buf_cut(&c->out, sent);
        return 1;
      }
      n = r;
    } else {
      n = send(c->fd, c->out.p + sent, c->out.len - sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
        buf_cut(&c->out, sent);
        return 1;
      }
    }
    sent += (size_t)n;
  }
  if (sent) {
    /* Sent bytes are removed before the event, so the handler sees the true remaining length and
       may append more. */
    buf_cut(&c->out, sent);
    c->last_io = en_time();
    fire(c, EN_EV_SEND, &sent);
  }
  return 0;
}

/* ---- HTTP reply parsing ---- */

static const char *find_head_end(const en_buf *b) {
  if (!b->len) return NULL;
  return memmem(b->p, b->len, "\r\n\r\n", 4);
}

/* Reads the digits of a length in base 10 or 16 at p[0..len) into *out; stops at the first
   other byte, whose offset it returns. Returns -1 without digits or above limit. */
static long parse_length(const unsigned char *p, size_t len, int base, size_t limit, size_t *out) {
  size_t v = 0, i = 0;
  for (; i < len; i++) {
    int d;
    unsigned char ch = p[i];
    if (ch >= '0' && ch <= '9')
      d = ch - '0';
    else if (base == 16 && ch >= 'a' && ch <= 'f')
      d = ch - 'a' + 10;
    else if (base == 16 && ch >= 'A' && ch <= 'F')
      d = ch - 'A' + 10;
    else
      break;
    v = v * (size_t)base + (size_t)d;
    /* Checking after each digit stops an endless number early. As v is at most limit before each
       step, it cannot wrap while limit is at most SIZE_MAX / 16. */
    if (v > limit) return -1;
  }
  if (i == 0) return -1;
  *out = v;
  return (long)i;
}

/* Decodes a chunked body starting at p; returns bytes consumed, 0 when incomplete, -1 on error.
   A size line is hex digits, optionally followed by ";" and extensions; the whole body stays
   within limit. */
static long dechunk(const unsigned char *p, size_t len, size_t limit, en_buf *body) {
  size_t i = 0;
  for (;;) {
    const unsigned char *nl = memmem(p + i, len - i, "\r\n", 2);
    size_t line = nl ? (size_t)(nl - (p + i)) : len - i;
    size_t size;
    long digits = parse_length(p + i, line, 16, limit, &size);
    if (digits < 0) return (!nl && line == 0) ? 0 : -1;
    if ((size_t)digits < line && p[i + (size_t)digits] != ';') return -1;
    if (!nl) return 0;
    /* body->len never exceeds limit, so the subtraction cannot wrap. */
    if (size > limit - body->len) return -1;
    i += line + 2;
    if (size == 0) {
      /* The search starts two bytes back, at the CRLF of the zero-size line. Without trailers,
         that CRLF and the blank line form the mark; with trailers, it is found after the last of
         them. */
      const unsigned char *fin = memmem(p + i - 2, len - i + 2, "\r\n\r\n", 4);
      if (!fin) return 0;
      return (long)((size_t)(fin - p) + 4);
    }
    if (len - i < size || len - i - size < 2) return 0;
    if (memcmp(p + i + size, "\r\n", 2) != 0) return -1;
    if (buf_add(body, p + i, size) != 0) return -1;
    i += size + 2;
  }
}

/* Delivers a complete HTTP reply from c->in; at_eof marks a reply bounded by the close. Returns
   1 when one was delivered. */
static int http_try_reply(en_conn *c, int at_eof, int ev) {
  const char *he = find_head_end(&c->in);
  if (!he) return 0;
  size_t head_len = (size_t)(he - (const char *)c->in.p);
  size_t body_off = head_len + 4;
  en_http_msg msg;
  memset(&msg, 0, sizeof(msg));
  msg.head = (const char *)c->in.p;
  msg.head_len = head_len;
  const char *sp = memchr(msg.head, ' ', head_len);
  msg.status = sp ? atoi(sp + 1) : 0;
  char val[64];
  en_buf body = {0};
  size_t consumed;
  /* Chunked coding is tested first because HTTP gives it precedence over a Content-Length in the
     same reply. */
  if (en_http_header(&msg, "Transfer-Encoding", val, sizeof(val)) >= 0 && strcasestr(val, "chunked")) {
    long n = dechunk(c->in.p + body_off, c->in.len - body_off, c->mgr->max_message, &body);
    if (n < 0) goto fail;
    if (n == 0) {
      free(body.p);
      return 0;
    }
    consumed = body_off + (size_t)n;
  } else if (en_http_header(&msg, "Content-Length", val, sizeof(val)) >= 0) {
    size_t cl;
    size_t vlen = strlen(val);
    long digits = parse_length((const unsigned char *)val, vlen, 10, c->mgr->max_message, &cl);
    /* The digits must fill the whole value: "12ab" parses as 12 with 2 characters used of 4 and
       fails the reply. */
    if (digits != (long)vlen) goto fail;
    /* Nothing has been consumed yet, so the same head is read again when more input has come. */
    if (c->in.len - body_off < cl) return 0;
    if (buf_add(&body, c->in.p + body_off, cl) != 0) goto fail;
    consumed = body_off + cl;
  } else if (msg.status == 101 || msg.status == 204 || msg.status == 304 || at_eof) {
    if (msg.status != 101 && buf_add(&body, c->in.p + body_off, c->in.len - body_off) != 0) goto fail;
    /* Bytes after a 101 head are already WebSocket frames and stay in the buffer for ws_parse. */
    consumed = msg.status == 101 ? body_off : c->in.len;
  } else {
    return 0;
  }
  /* Allocates for an empty body too, so msg.body is a zero-terminated string and not null. */
  if (!body.p && buf_add(&body, "", 0) != 0) goto fail;
  msg.body = (const char *)body.p;
  msg.body_len = body.len;
  /* The head is copied so that the handler may send and close freely. */
  char *head = malloc(head_len + 1);
  if (!head) goto fail;
  memcpy(head, msg.head, head_len);
  head[head_len] = 0;
  msg.head = head;
  /* Head and body are copies by now, so the input can be cut before the handler runs. */
  buf_cut(&c->in, consumed);
  fire(c, ev, &msg);
  free(head);
  free(body.p);
  return 1;

fail:
  /* A reply that cannot be read is a failed exchange: the connection closes without one. */
  free(body.p);
  c->close_now = 1;
  return 0;
}

/* ---- WebSocket framing ---- */

static void ws_parse(en_conn *c) {
  /* Handles the complete frames in the buffer and leaves an incomplete one for the next read.
     Fragments are not joined: the handler gets each frame with its opcode and fin flag. */
  while (c->in.len >= 2 && !c->close_now) {
    const unsigned char *p = c->in.p;
    size_t h = 2;
    uint64_t len = p[1] & 0x7f;
    if (len == 126) {
      if (c->in.len < 4) return;
      /* Length bytes come highest first: 0x01 0x2C gives 300. */
      len = ((uint64_t)p[2] << 8) | p[3];
      h = 4;
    } else if (len == 127) {
      if (c->in.len < 10) return;
      len = 0;
      for (int i = 0; i < 8; i++) len = (len << 8) | p[2 + i];
      h = 10;
    }
    int masked = (p[1] & 0x80) != 0;
    /* Checked before the payload has arrived, so an oversized frame is refused from its head
       alone. */
    if (len > c->mgr->max_message) {
      c->close_now = 1;
      return;
    }
    size_t need = h + (masked ? 4 : 0) + (size_t)len;
    if (c->in.len < need) return;
    unsigned char *data = c->in.p + h + (masked ? 4 : 0);
    if (masked) {
      const unsigned char *mk = c->in.p + h;
      for (size_t i = 0; i < len; i++) data[i] ^= mk[i & 3];
    }
    en_ws_msg msg = {(unsigned char)(p[0] & 0x0f), (p[0] & 0x80) != 0, data, (size_t)len};
    /* The frame is copied out so that the handler may send (which may grow buffers). */
    unsigned char *copy = malloc((size_t)len + 1);
    if (!copy) {
      c->close_now = 1;
      return;
    }
    memcpy(copy, data, (size_t)len);
    copy[len] = 0;
    msg.data = copy;
    buf_cut(&c->in, need);
    if (msg.opcode == EN_WS_OP_PING) {
      /* The pong repeats the payload of the ping, as the protocol requires. */
      en_ws_send(c, EN_WS_OP_PONG | EN_WS_FIN, copy, msg.len);
      fire(c, EN_EV_WS_CONTROL, &msg);
    } else if (msg.opcode == EN_WS_OP_PONG) {
      fire(c, EN_EV_WS_CONTROL, &msg);
    } else if (msg.opcode == EN_WS_OP_CLOSE) {
      fire(c, EN_EV_WS_CONTROL, &msg);
      /* The handler ran first and may have sent its own close frame; close_sent prevents a second.
         The echo holds just the two-byte status code, or nothing if the peer gave none. */
      if (!c->close_sent) en_ws_send(c, EN_WS_OP_CLOSE | EN_WS_FIN, copy, msg.len < 2 ? 0 : 2);
      c->close_after_send = 1;
    } else {
      fire(c, EN_EV_WS_FRAME, &msg);
    }
    free(copy);
  }
}

static void handle_input(en_conn *c, size_t got, int eof) {
  switch (c->kind) {
    case KIND_RAW:
    case KIND_PAIR:
      if (got) fire(c, EN_EV_RECV, &got);
      break;
    case KIND_HTTP:
      /* One read may bring several replies; each is delivered in turn until the rest is
         incomplete. */
      while (http_try_reply(c, eof, EN_EV_HTTP_REPLY)) {
      }
      break;
    case KIND_WS:
      if (!c->ws_open && !c->http_done) {
        const char *he = find_head_end(&c->in);
        if (!he) break;
        const char *sp = memchr(c->in.p, ' ', (size_t)(he - (const char *)c->in.p));
        int status = sp ? atoi(sp + 1) : 0;
        if (status == 101) {
          /* Set before the event, because en_ws_send refuses frames until then and the handshake
             handler may want to send at once. */
          c->ws_open = 1;
          http_try_reply(c, 0, EN_EV_WS_HANDSHAKE);
        } else if (http_try_reply(c, eof, EN_EV_WS_HANDSHAKE)) {
          c->http_done = 1;
        }
      }
      if (c->ws_open) ws_parse(c);
      break;
  }
}

static void service(en_conn *c, short revents) {
  if (c->state == ST_CONNECTING) {
    if (revents & (POLLOUT | POLLERR | POLLHUP)) connect_step(c);
    return;
  }
  if (c->state == ST_TLS) {
    if (revents & (POLLIN | POLLOUT | POLLERR | POLLHUP)) tls_step(c);
    /* Goes on to read when the handshake has just ended, as OpenSSL may already hold data that
       poll cannot see. */
    if (c->state != ST_OPEN) return;
  }
  if (c->state != ST_OPEN) return;
  if (revents & (POLLIN | POLLERR | POLLHUP) || (c->ssl && SSL_pending(c->ssl))) {
    size_t got = 0;
    int eof = do_read(c, &got);
    if (got) c->last_io = c->last_rx = en_time();
    /* Input that came together with the end of the stream is delivered first; the end also
       completes an HTTP reply that has no stated length. */
    if (got || eof) handle_input(c, got, eof);
    if (eof) c->close_now = 1;
  }
  if (!c->close_now && c->out.len && do_write(c)) c->close_now = 1;
}

int en_mgr_poll(en_mgr *m, int timeout_ms) {
  if (!m) return 0;
  size_t n = 0;
  for (en_conn *c = m->conns; c; c = c->next) n++;
  struct pollfd *fds = n ? calloc(n, sizeof(*fds)) : NULL;
  en_conn **map = n ? calloc(n, sizeof(*map)) : NULL;
  if (n && (!fds || !map)) {
    free(fds);
    free(map);
    return (int)n;
  }
  size_t k = 0;
  /* Marks work that no descriptor will announce, such as a stored failure, a due timer or
     decrypted bytes inside OpenSSL. The poll then does not wait. */
  int urgent = 0;
  double now = en_time();
  for (en_conn *c = m->conns; c; c = c->next) {
    if (c->state == ST_FAILED || c->close_now || (c->close_after_send && !c->out.len)) urgent = 1;
    if (c->ssl && SSL_pending(c->ssl)) urgent = 1;
    if (c->timer > 0 && c->timer <= now) urgent = 1;
    if (c->fd < 0 || c->state == ST_FAILED) continue;
    fds[k].fd = c->fd;
    fds[k].events = POLLIN;
    if (c->state == ST_CONNECTING || c->state == ST_TLS || c->out.len) fds[k].events |= POLLOUT;
    map[k++] = c;
  }
  int wait = urgent ? 0 : timeout_ms;
  for (en_conn *c = m->conns; c && !urgent; c = c->next) {
    if (c->timer > 0) {
      /* The added millisecond rounds up, so the wait does not end just before the timer is due. A
         timer 1.5 s ahead cuts a wait of 5000 ms to 1501. */
      int ms = (int)((c->timer - now) * 1000.0) + 1;
      if (ms < wait) wait = ms < 0 ? 0 : ms;
    }
  }
  if (k)
    poll(fds, k, wait);
  else if (wait > 0)
    poll(NULL, 0, wait);

  for (size_t i = 0; i < k; i++) {
    en_conn *c = map[i];
    /* A handler called earlier in this loop may have closed it. The pointers in map stay valid, as
       nothing is freed before the last loop. */
    if (c->close_now) continue;
    if (fds[i].revents || (c->ssl && SSL_pending(c->ssl))) service(c, fds[i].revents);
  }
  free(fds);
  free(map);

  now = en_time();
  for (en_conn *c = m->conns; c; c = c->next) {
    if (c->state == ST_FAILED && !c->close_now) fail_connect(c, c->fail_status);
    if (c->close_now) continue;
    if (c->timer > 0 && c->timer <= now) {
      /* Cleared before the event so that the handler can set the next timer. */
      c->timer = 0;
      fire(c, EN_EV_TIMER, NULL);
    }
    /* Silence from the peer, not our own sending, decides: a stream of audio still gets pinged. */
    if (c->kind == KIND_WS && c->ws_open && c->ping_idle > 0 && now - c->last_rx > c->ping_idle &&
        now - c->last_ping > c->ping_idle) {
      en_ws_send(c, EN_WS_OP_PING | EN_WS_FIN, NULL, 0);
      /* Limits pings to one per idle span: with ping_idle 20 and a silent peer they go out just
         after 20 and 40 seconds. Whatever the peer sends starts the span again. */
      c->last_ping = now;
    }
    if (!c->close_now) fire(c, EN_EV_POLL, NULL);
    /* Sends what the handlers queued in this round, including the request of a connection that has
       just opened, without waiting for another poll. */
    if (!c->close_now && c->state == ST_OPEN && c->out.len && do_write(c)) c->close_now = 1;
  }

  /* Close what is marked; a handler of EN_EV_CLOSE may add connections at the front. */
  en_conn **pp = &m->conns;
  while (*pp) {
    en_conn *c = *pp;
    if (c->close_now || (c->close_after_send && !c->out.len)) {
      *pp = c->next;
      /* Already off the list but not yet freed, so the handler can still use the connection and
         may change the list. */
      fire(c, EN_EV_CLOSE, NULL);
      conn_free(c);
    } else {
      pp = &c->next;
    }
  }
  /* Counted again because handlers may have added connections and the loop above removed some. */
  n = 0;
  for (en_conn *c = m->conns; c; c = c->next) n++;
  return (int)n;
}
