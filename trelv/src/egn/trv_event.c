/*
 * Runs one handle's conversation with the evaluation servers on a thread of its own. Other threads
 * pass command nodes through a connected pair with trv_event_send; control_handler takes them,
 * check_command enforces their order, and take_command puts them in the WebSocket or the HTTP
 * queue. ws_send_queue sends its queue frame by frame over a kept connection, while run_http_queue
 * gathers one body and posts it at the stop. Replies go through deliver and failures through
 * report_error to the callback of the start. The order of calls is trv_event_new, trv_event_start,
 * sends ending with a delete command, then trv_event_free.
 */
#define _GNU_SOURCE
#include "trelv/src/egn/trv_event.h"

#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cJSON.h>

#include "platform/enginenet/enginenet.h"
#include "platform/whole_file/whole_file_c.h"
#include "trelv/src/egn/trv_crypto.h"
#include "trelv/src/egn/trv_engine.h"
#include "trelv/src/egn/trv_log.h"
#include "trelv/src/egn/trv_opus.h"

/* 2.0.28 packed with one byte per part: (2 << 24) + (28 << 8) = 33554432 + 7168 = 33561600. */
#define TRV_VERSION_NUMBER ((2 << 24) | (0 << 16) | (28 << 8))
#define TRV_BOUNDARY "BOUNDARY1234567890PRAVELOABCDEF"

enum { CMD_NONE = 0 };

typedef struct trv_slot {
  const void *usrdata;
  trv_callback_fn callback;
  char tokenId[64];
} trv_slot;

/* Once the poll thread runs, it works on these fields without a lock, and other threads reach it
   only through send_fd. trv_event_free therefore joins the thread before it releases anything. */
struct trv_event {
  /* The address the log server answered from; while empty, trv_log_server() is used. */
  char log_host[32];
  /* Borrowed: trv_event_free does not free it, so it must outlive the event. */
  trv_cfg *cfg;
  trv_start_param *param;
  trv_slot slots[2];
  en_mgr *mgr;
  pthread_t thread;
  int thread_started;
  int running;
  int slot_index;
  int last_cmd;
  trv_opus *encoder;
  en_conn *control;
  atomic_int send_fd;
  int control_added;
  /* Scratch space for the frame being built; its content lasts only until the next one. */
  trv_buf *frame;
  /* Starts whose final result is still owed. At 0 the callback is not called for errors or frames,
     and feeds, stops and cancels are dropped. */
  int result_not_returned;
  int protocol;
  /* When the audio ended, in en_time() seconds; 0 while no answer is awaited, which turns the
     server time-out off. */
  double stop_time;
  double connect_time;
  double pong_time;
  /* Connection attempts still open; a connect failure is reported when the last one fails. */
  int server_count;
  /* 1 once the current evaluation has used its one fallback; a new start clears it. */
  int switch_count;
  /* 0 no connection, 1 connecting, 2 handshake done, 3 connect frame sent. Commands are sent from
     2 upwards. */
  int conn_state;
  /* Connection wanted from poll_thread: 0 none, 1 a new one, 2 one for another coreType, 4 all
     servers of the list at once. While it is not 0, control_handler takes no commands. */
  int ws_connect_to_do;
  /* Base URL of the server that last answered; empty means cfg->server. */
  char ws_con_str[128];
  char cur_core_type[33];
  trv_queue ws_q;
  unsigned char send_key[20];
  unsigned char recv_key[20];
  /* 3 when the handshake yielded both keys, otherwise 0 for plain text frames. */
  int encryption;
  trv_queue http_q;
  trv_queue log_q;
  trv_buf *multipart;
  /* The connection that won the handshake. It is set to NULL when this side gives it up, so that
     ws_handler does not take the close event for a lost connection. */
  en_conn *session;
  int sent_this_eval; /* a command of the current evaluation has left its queue */
};

static double now_s(void) { return en_time(); }

static long long now_ms(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return (long long)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

/* ---- log records ---- */

/* Percent-encodes text for a query value. */
static void query_escape(const char *in, char *out, size_t size) {
  static const char hex[] = "0123456789ABCDEF";
  size_t o = 0;
  /* A round writes up to 3 characters and the NUL needs one, so the loop stops when 4 or fewer
     remain. Longer input is cut, but not inside an escape. */
  for (; *in && o + 4 < size; in++) {
    unsigned char ch = (unsigned char)*in;
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
        ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out[o++] = (char)ch;
    } else {
      out[o++] = '%';
      out[o++] = hex[ch >> 4];
      out[o++] = hex[ch & 15];
    }
  }
  out[o] = 0;
}

/* Only queues the record; post_logs sends it from the poll loop. The text is the query string, one
   space and the body, and the escaping keeps spaces out of the query, so the first space marks the
   border. */
static void queue_log(trv_event *ev, int eid, int est, int err_id, const char *err_text) {
  char uid[64], app[400], uidq[200], body[1024];
  trv_strlcpy(uid, ev->param->userId[0] ? ev->param->userId : "comm_sdk", sizeof(uid));
  query_escape(ev->cfg->appKey, app, sizeof(app));
  query_escape(uid, uidq, sizeof(uidq));
  if (eid == 3 && est == 102)
    snprintf(body, sizeof(body), "log={\"body\":{\"errid\":%d,\"error\":%s,\"tokenId\":%s}}", err_id,
             err_text ? err_text : "", ev->slots[0].tokenId);
  else
    snprintf(body, sizeof(body),
             "log={\"body\":{\"prot\":1,\"source\":%d,\"version\":%d,\"timestamp\":%lld}}", 7,
             TRV_VERSION_NUMBER, now_ms());
  char text[2048];
  int n = snprintf(text, sizeof(text), "?eid=%d&est=%d&applicationId=%s&uid=%s %s", eid, est, app,
                   uidq, body);
  /* snprintf returns the length the whole text would have had, so a cut text is limited to what
     the buffer holds. */
  trv_cmd_node *node = trv_node_new(TRELV_LOG_TYPE, text, n < (int)sizeof(text) ? n : (int)sizeof(text) - 1);
  if (node) trv_queue_push(&ev->log_q, node);
}

static void log_handler(en_conn *c, int type, void *data, void *user) {
  trv_event *ev = user;
  if (type == EN_EV_CONNECT) {
    int status = *(int *)data;
    if (status != 0) {
      TRV_LOG(TRV_LOG_ERROR, "connect() failed: %s", status > 0 ? strerror(status) : "no address");
    } else {
      /* Kept so that later records go to this address without looking the name up again. */
      trv_strlcpy(ev->log_host, en_peer(c), sizeof(ev->log_host));
    }
  } else if (type == EN_EV_HTTP_REPLY) {
    TRV_LOG(TRV_LOG_DEBUG, "Post log success");
    en_close(c, 1);
  } else if (type == EN_EV_CLOSE) {
    TRV_LOG(TRV_LOG_DEBUG, "Post log closed connection");
  }
}

static void post_logs(trv_event *ev) {
  trv_cmd_node *n;
  while ((n = trv_queue_pop(&ev->log_q))) {
    char url[1024];
    if (ev->log_host[0])
      snprintf(url, sizeof(url), "http://%s/bus", ev->log_host);
    else
      trv_strlcpy(url, trv_log_server(), sizeof(url));
    const char *text = (const char *)n->data;
    const char *space = strchr(text, ' ');
    size_t qlen = space ? (size_t)(space - text) : strlen(text);
    const char *body = space ? space + 1 : "";
    char full[3072];
    snprintf(full, sizeof(full), "%s%.*s", url, (int)qlen, text);
    char err[128] = "";
    en_opts o = {0};
    o.err = err;
    o.err_size = sizeof(err);
    if (!en_http_connect(ev->mgr, full, "POST", "Content-type: application/x-www-form-urlencoded\r\n",
                         body, strlen(body), log_handler, ev, &o))
      TRV_LOG(TRV_LOG_ERROR, "connect() failed: %s", err);
    trv_node_free(n);
  }
}

/* ---- results ---- */

/* Calls the slot's callback with a result text; a final one ("eof":1) settles the owed result. */
static void hand_over(trv_event *ev, const char *text, int final) {
  trv_slot *slot = &ev->slots[ev->slot_index];
  /* Both callers free the text right after hand_over returns, so the callback must copy what it
     wants to keep. */
  if (slot->callback) slot->callback(slot->usrdata, slot->tokenId, 1, text, (int)strlen(text));
  if (final) {
    if (ev->result_not_returned > 0) ev->result_not_returned--;
    ev->stop_time = 0;
  }
}

/* Reports an error of the current evaluation through its callback (or starts the fallback for
   the first network failure of an evaluation that has not yet sent anything). */
static void report_error(trv_event *ev, int err_id, const char *text) {
  TRV_LOG(TRV_LOG_ERROR, "errId:%d, info:%s", err_id, text);
  ev->stop_time = 0;
  if (err_id == 20009 && ev->protocol == TRV_PROTO_WS) {
    ev->conn_state = 0;
    /* An evaluation gets one fallback, and only while nothing has left its queue: sent commands
       are gone and could not be repeated elsewhere. No callback is made; the queued commands wait
       for the new route. */
    if (ev->switch_count == 0 && ev->result_not_returned > 0 && !ev->sent_this_eval) {
      ev->switch_count = 1;
      TRV_LOG(TRV_LOG_DEBUG, "switch------event->cfg->auto_switch_protocol%d--",
              ev->cfg->auto_switch_protocol);
      if (ev->cfg->auto_switch_protocol == 1) {
        TRV_LOG(TRV_LOG_DEBUG, "switch--------");
        ev->protocol = TRV_PROTO_HTTP;
        /* The start and feeds already queued move along, so run_http_queue builds its body from
           the beginning of the evaluation. */
        trv_queue_move(&ev->http_q, &ev->ws_q);
      } else {
        ev->ws_connect_to_do = 4;
      }
      return;
    }
  }
  trv_queue_clear(&ev->ws_q);
  TRV_LOG(TRV_LOG_DEBUG, "event->result_not_returned:%d", ev->result_not_returned);
  /* The start that owed this result is already settled, so nobody is told. */
  if (ev->result_not_returned <= 0) return;
  queue_log(ev, 3, 102, err_id, text);
  trv_slot *slot = &ev->slots[ev->slot_index];
  char *json = NULL;
  if (err_id == 20016) {
    char buf[256];
    snprintf(buf, sizeof(buf),
             "{\"errId\":20016,\"eof\":1,\"error\":\"No enough memory\",\"tokenId\":\"%s\", "
             "\"version\":\"%s\"}",
             slot->tokenId, TRV_VERSION);
    json = strdup(buf);
  } else {
    cJSON *o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "errId", err_id);
    cJSON_AddNumberToObject(o, "eof", 1);
    cJSON_AddStringToObject(o, "error", text);
    cJSON_AddStringToObject(o, "version", TRV_VERSION);
    cJSON_AddStringToObject(o, "tokenId", slot->tokenId);
    json = cJSON_PrintUnformatted(o);
    cJSON_Delete(o);
  }
  if (json) {
    TRV_LOG(TRV_LOG_DEBUG, "result:%s", json);
    if (!slot->callback) TRV_LOG(TRV_LOG_ERROR, "str==NULL or callback==NULL");
    hand_over(ev, json, 1);
    free(json);
  }
  /* Ends the command sequence: a late feed or stop of this evaluation is dropped or answered with
     20010, not queued. */
  ev->last_cmd = CMD_NONE;
}

/* Hands one result text to the callback; a text that cannot be deciphered or parsed ends the
   evaluation with 20016. */
static void deliver(trv_event *ev, const unsigned char *data, size_t len, int decipher) {
  char *text;
  size_t text_len = 0;
  if (decipher && ev->encryption == 3) {
    text = (char *)trv_xxtea_decrypt(data, len, ev->recv_key, 20, &text_len);
    /* An empty plain text counts as a failure too, since it holds no JSON. */
    if (text && !text_len) {
      free(text);
      text = NULL;
    }
  } else {
    text = malloc(len + 1);
    if (text) {
      memcpy(text, data, len);
      text[len] = 0;
      text_len = len;
    }
  }
  cJSON *root = text ? cJSON_ParseWithLength(text, text_len) : NULL;
  if (!root) {
    free(text);
    report_error(ev, 20016, "No enough memory");
    return;
  }
  const cJSON *eof = cJSON_GetObjectItemCaseSensitive(root, "eof");
  /* Only "eof":1 ends the evaluation; any other JSON text is handed over as an intermediate result
     and leaves the server time-out running. */
  int final = cJSON_IsNumber(eof) && eof->valuedouble == 1;
  cJSON_Delete(root);
  hand_over(ev, text, final);
  free(text);
}

/* ---- frames ---- */

typedef struct sys_info {
  char arch[16];
  char os[64];
  char os_version[48];
} sys_info;

/* Shared by all handles of the process, filled once through g_sys_once and only read afterwards. */
static sys_info g_sys;
static pthread_once_t g_sys_once = PTHREAD_ONCE_INIT;

static void gather_sys(void) {
  struct utsname u;
  int major = 0, minor = 0, build = 0;
  const char *arch = "0";
  if (uname(&u) == 0) {
    /* A release of "6.8.0-45" yields 6, 8 and 0; numbers that are missing stay 0. os_version
       becomes "6.8(0)" and os the same with a 1 behind it, "6.8(0)1". */
    sscanf(u.release, "%d.%d.%d", &major, &minor, &build);
    if (!strcmp(u.machine, "x86_64"))
      arch = "8664";
    else if (u.machine[0] == 'i' && strstr(u.machine, "86"))
      arch = "586";
  }
  trv_strlcpy(g_sys.arch, arch, sizeof(g_sys.arch));
  snprintf(g_sys.os_version, sizeof(g_sys.os_version), "%d.%d(%d)", major, minor, build);
  snprintf(g_sys.os, sizeof(g_sys.os), "%s%d", g_sys.os_version, 1);
}

/* Joins the parts without separators and takes the SHA-1 in hex. The longest parts, 127 + 31 + 64
   + 127 = 349 characters, fit in the buffer. */
static void make_sig(const trv_cfg *cfg, const char *ts, const char *user_id, char out[41]) {
  char joined[512];
  int n = snprintf(joined, sizeof(joined), "%s%s%s%s", cfg->appKey, ts, user_id ? user_id : "",
                   cfg->secretKey);
  trv_sha1_hex(joined, (size_t)n, out);
  memset(joined, 0, sizeof(joined));
}

/* Takes ownership of root and deletes it in every case. The buffer is replaced only when the text
   could be printed; otherwise it keeps its old content and -1 is returned. */
static int put_json(cJSON *root, trv_buf *buf) {
  char *text = root ? cJSON_PrintUnformatted(root) : NULL;
  cJSON_Delete(root);
  if (!text) return -1;
  trv_buf_clear(buf);
  int rc = trv_buf_append_str(buf, text);
  free(text);
  return rc;
}

int trv_build_connect_frame(const trv_cfg *cfg, int protocol, trv_buf *buf) {
  pthread_once(&g_sys_once, gather_sys);
  char sdk[512];
  snprintf(sdk, sizeof(sdk),
           "{\"version\": %d,\"source\":%d,\"arch\":\"%s\",\"protocol\":%d,\"os\":\"%s\","
           "\"os_version\":\"%s\",\"product\":\"%s\"}",
           TRV_VERSION_NUMBER, 7, g_sys.arch, protocol, g_sys.os, g_sys.os_version, "");
  char ts[32], sig[41];
  snprintf(ts, sizeof(ts), "%lld", (long long)time(NULL));
  /* The connect frame is signed without a user id in both modes; a start frame over HTTP adds it. */
  make_sig(cfg, ts, NULL, sig);
  cJSON *root = cJSON_CreateObject();
  cJSON_AddStringToObject(root, "cmd", "connect");
  cJSON *param = cJSON_AddObjectToObject(root, "param");
  cJSON_AddItemToObject(param, "sdk", cJSON_Parse(sdk));
  cJSON *app = cJSON_AddObjectToObject(param, "app");
  cJSON_AddStringToObject(app, "applicationId", cfg->appKey);
  cJSON_AddStringToObject(app, "timestamp", ts);
  cJSON_AddStringToObject(app, "sig", sig);
  return put_json(root, buf);
}

int trv_build_start_frame(const trv_cfg *cfg, const trv_start_param *p, const char *request,
                          const char *token_id, int protocol, trv_buf *buf) {
  cJSON *req = request ? cJSON_Parse(request) : NULL;
  if (!req) return -1;
  char ts[32], sig[41];
  snprintf(ts, sizeof(ts), "%lld", (long long)time(NULL));
  make_sig(cfg, ts, protocol == TRV_PROTO_HTTP ? p->userId : NULL, sig);
  cJSON *app = cJSON_GetObjectItemCaseSensitive(req, "app");
  /* The sign-in fields go into the caller's own "app" object; a request without one is sent
     without them. */
  if (cJSON_IsObject(app)) {
    cJSON_AddStringToObject(app, "applicationId", cfg->appKey);
    cJSON_AddStringToObject(app, "timestamp", ts);
    cJSON_AddStringToObject(app, "sig", sig);
  }
  cJSON *request_obj = cJSON_GetObjectItemCaseSensitive(req, "request");
  if (cJSON_IsObject(request_obj)) cJSON_AddStringToObject(request_obj, "tokenId", token_id);
  cJSON *audio = cJSON_GetObjectItemCaseSensitive(req, "audio");
  /* Appended behind the caller's own "audioType", which stays. */
  if (cJSON_IsObject(audio) && !strcmp(p->compress, "opus")) cJSON_AddStringToObject(audio, "audioType", "opus");
  cJSON *root = cJSON_CreateObject();
  cJSON_AddStringToObject(root, "cmd", "start");
  /* req now belongs to root, so put_json releases both. */
  cJSON_AddItemToObject(root, "param", req);
  return put_json(root, buf);
}

/* Enciphers the frame buffer in place when the connection negotiated keys. */
static void encipher_frame(trv_event *ev, int first) {
  if (ev->encryption != 3) {
    TRV_LOG(TRV_LOG_DEBUG, "enc ======== 0");
    return;
  }
  char pre[400] = "";
  if (first) {
    /* The text must be read before it is replaced by its cipher text below. */
    cJSON *root = cJSON_Parse((const char *)ev->frame->data);
    cJSON *app = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(root, "param"), "app");
    const cJSON *id = cJSON_GetObjectItemCaseSensitive(app, "applicationId");
    const cJSON *ts = cJSON_GetObjectItemCaseSensitive(app, "timestamp");
    snprintf(pre, sizeof(pre), "%s%s%s", cJSON_IsString(id) ? id->valuestring : "",
             cJSON_IsString(ts) ? ts->valuestring : "", trv_key_suffix());
    TRV_LOG(TRV_LOG_DEBUG, "pre_encode :%s%s%s***", cJSON_IsString(id) ? id->valuestring : "",
            cJSON_IsString(ts) ? ts->valuestring : "", "");
    cJSON_Delete(root);
  }
  size_t out_len = 0;
  unsigned char *out = trv_xxtea_encrypt(ev->frame->data, ev->frame->len, ev->send_key, 20, &out_len);
  /* Comes after the encryption: the connect frame itself goes out under the handshake key, and the
     later frames use a key made from the applicationId and timestamp it carried plus the suffix. */
  if (first) trv_sha1(pre, strlen(pre), ev->send_key);
  if (!out) return;
  trv_buf_clear(ev->frame);
  trv_buf_append(ev->frame, out, out_len);
  free(out);
}

static int ensure_encoder(trv_event *ev) {
  /* Made on first need and then kept until trv_event_free. */
  if (!ev->encoder) ev->encoder = trv_opus_new(16000, ev->param->max_ogg_delay);
  return ev->encoder ? 0 : -1;
}

static int is_opus(const trv_event *ev) { return !strcmp(ev->param->compress, "opus"); }

/* ---- WebSocket session ---- */

static void ws_handler(en_conn *c, int type, void *data, void *user);

static void open_ws(trv_event *ev, int todo) {
  TRV_LOG(TRV_LOG_DEBUG, "connect websocket----------");
  ev->conn_state = 0;
  /* Part of the URL, so ws_handler compares it with later starts to see whether the connection
     still fits. A request without coreType keeps the last one. */
  if (ev->param->core_type[0]) trv_strlcpy(ev->cur_core_type, ev->param->core_type, sizeof(ev->cur_core_type));
  en_opts o = {0};
  o.ws_ping_idle = ev->cfg->ping_idle;
  char url[128], wide[512];
  cJSON *list = NULL;
  const cJSON *arr = NULL;
  if (todo == 4) {
    list = cJSON_Parse((const char *)ev->cfg->server_list->data);
    arr = cJSON_GetObjectItemCaseSensitive(list, "serverList");
  }
  if (cJSON_IsArray(arr)) {
    /* Forgets the earlier server, so that the one that wins now is remembered, or cfg->server is
       used if none does. */
    ev->ws_con_str[0] = 0;
    ev->server_count = 0;
    const cJSON *e;
    cJSON_ArrayForEach(e, arr) {
      if (!cJSON_IsString(e)) continue;
      snprintf(wide, sizeof(wide), "%.300s/%s?e=2&t=1", e->valuestring, ev->cur_core_type);
      trv_strlcpy(url, wide, sizeof(url));
      TRV_LOG(TRV_LOG_DEBUG, "connect 2:%s", url);
      if (en_ws_connect(ev->mgr, url, "pravelo", NULL, ws_handler, ev, &o)) ev->server_count++;
      ev->connect_time = now_s();
    }
  } else {
    const char *base = ev->ws_con_str[0] ? ev->ws_con_str : ev->cfg->server;
    snprintf(wide, sizeof(wide), "%s/%s?e=2&t=1", base, ev->cur_core_type);
    trv_strlcpy(url, wide, sizeof(url));
    TRV_LOG(TRV_LOG_DEBUG, "connect 1:%s", url);
    ev->server_count = en_ws_connect(ev->mgr, url, "pravelo", NULL, ws_handler, ev, &o) ? 1 : 0;
  }
  cJSON_Delete(list);
  queue_log(ev, 1, 7, 0, NULL);
  ev->connect_time = now_s();
  ev->conn_state = 1;
  /* No attempt could even be started, so no event will come and the failure is reported here. */
  if (ev->server_count == 0) {
    TRV_LOG(TRV_LOG_ERROR, "error 20009, connect failed");
    ev->conn_state = 0;
    report_error(ev, 20009, "Network abnormal.");
  }
}

/* Remembers the numeric address of the server that answered, so that a reconnect goes straight
   back to it. A TLS server keeps its name, which its certificate must match. */
static void remember_server(trv_event *ev, en_conn *c) {
  const char *base = ev->ws_con_str[0] ? ev->ws_con_str : ev->cfg->server;
  if (!strncasecmp(base, "wss:", 4)) return;
  const char *peer = en_peer(c);
  /* The last colon separates the port. An earlier one means an IPv6 address, which needs brackets
     in a URL. */
  const char *colon = strrchr(peer, ':');
  if (!colon) return;
  if (memchr(peer, ':', (size_t)(colon - peer)))
    snprintf(ev->ws_con_str, sizeof(ev->ws_con_str), "ws://[%.*s]%s", (int)(colon - peer), peer, colon);
  else
    snprintf(ev->ws_con_str, sizeof(ev->ws_con_str), "ws://%s", peer);
}

static void send_frame(en_conn *c, trv_buf *frame, unsigned flags) {
  en_ws_send(c, flags, frame->data, frame->len);
}

static void ws_send_queue(trv_event *ev, en_conn *c) {
  trv_cmd_node *n;
  /* Stops when the connection is given up, so what is still queued waits for the next one. */
  while (ev->conn_state > 1 && (n = trv_queue_pop(&ev->ws_q))) {
    switch (n->type) {
      case TRELV_START_TYPE:
        ev->sent_this_eval = 1;
        ev->stop_time = 0;
        /* One connect frame per connection: the state goes from 2 to 3 here, and later starts skip
           this. */
        if (ev->conn_state < 3) {
          TRV_LOG(TRV_LOG_DEBUG, "--MG_EV_POLL- connect-----------opt");
          trv_build_connect_frame(ev->cfg, TRV_PROTO_WS, ev->frame);
          encipher_frame(ev, 1);
          send_frame(c, ev->frame, EN_WS_OP_TEXT | EN_WS_FIN);
          ev->conn_state = 3;
        }
        TRV_LOG(TRV_LOG_DEBUG, "--MG_EV_POLL- start-----------opt");
        trv_build_start_frame(ev->cfg, ev->param, (const char *)n->data, ev->slots[0].tokenId,
                              TRV_PROTO_WS, ev->frame);
        encipher_frame(ev, 0);
        send_frame(c, ev->frame, EN_WS_OP_TEXT | EN_WS_FIN);
        if (is_opus(ev) && ensure_encoder(ev) == 0) {
          trv_buf_clear(ev->frame);
          trv_opus_headers(ev->encoder, ev->frame);
          send_frame(c, ev->frame, EN_WS_OP_BINARY | EN_WS_FIN);
        }
        break;
      case TRELV_FEED_TYPE:
        ev->sent_this_eval = 1;
        if (is_opus(ev)) {
          if (!ev->encoder && ensure_encoder(ev) == 0) {
            trv_buf_clear(ev->frame);
            trv_opus_headers(ev->encoder, ev->frame);
            send_frame(c, ev->frame, EN_WS_OP_BINARY | EN_WS_FIN);
          }
          trv_buf_clear(ev->frame);
          if (ev->encoder) trv_opus_encode(ev->encoder, n->data, (size_t)n->len, 0, ev->frame);
          /* The encoder may have produced nothing yet; an empty frame is not sent. */
          if (ev->frame->len) send_frame(c, ev->frame, EN_WS_OP_BINARY | EN_WS_FIN);
        } else {
          en_ws_send(c, EN_WS_OP_BINARY | EN_WS_FIN, n->data, (size_t)n->len);
        }
        break;
      case TRELV_STOP_TYPE:
        ev->sent_this_eval = 1;
        TRV_LOG(TRV_LOG_DEBUG, "--MG_EV_POLL- stop-----------opt");
        if (is_opus(ev) && ev->encoder) {
          trv_buf_clear(ev->frame);
          trv_opus_encode(ev->encoder, NULL, 0, 1, ev->frame);
          if (ev->frame->len) send_frame(c, ev->frame, EN_WS_OP_BINARY | EN_WS_FIN);
        }
        /* The end mark: an empty final continuation frame. Like the audio it is sent as it is;
           only text frames are enciphered. */
        en_ws_send(c, EN_WS_OP_CONTINUE | EN_WS_FIN, NULL, 0);
        ev->stop_time = now_s();
        break;
      case TRELV_CANCEL_TYPE:
        TRV_LOG(TRV_LOG_DEBUG, "--MG_EV_POLL- cancel-----------opt");
        ev->stop_time = 0;
        en_ws_send(c, EN_WS_OP_CLOSE | EN_WS_FIN, NULL, 0);
        en_close(c, 0);
        /* With session cleared, the close event is not reported; poll_thread then opens a fresh
           connection. */
        ev->session = NULL;
        ev->conn_state = 0;
        ev->ws_connect_to_do = 1;
        break;
    }
    trv_node_free(n);
    if (ev->conn_state <= 1) break;
  }
}

static void ws_handler(en_conn *c, int type, void *data, void *user) {
  trv_event *ev = user;
  double now = now_s();
  /* Tested on every event of any WebSocket connection; with the default of 60, an answer still
     missing 61 seconds after the end mark gives 20013. */
  if (ev->protocol == TRV_PROTO_WS && ev->result_not_returned > 0 && ev->stop_time > 0 &&
      now - ev->stop_time > ev->cfg->server_timeout) {
    TRV_LOG(TRV_LOG_ERROR, "event->stop_time:%d, event->cfg->server_timeout:%d", (int)ev->stop_time,
            ev->cfg->server_timeout);
    report_error(ev, 20013, "Server timeout.");
  }
  switch (type) {
    case EN_EV_CONNECT: {
      int status = *(int *)data;
      TRV_LOG(TRV_LOG_DEBUG, "--MG_EV_CONNECT- status:%d, nc->err:%d, event->server_count:%d", status,
              status, ev->server_count);
      if (status != 0) {
        /* With 8 servers dialled, 7 may fail unnoticed; the eighth failure reports 20009. */
        if (--ev->server_count <= 0) {
          ev->server_count = 0;
          TRV_LOG(TRV_LOG_ERROR, "error 20009, connect failed");
          /* After a switch to HTTP the evaluation no longer depends on this connection, so its
             errors stay out. */
          if (ev->protocol == TRV_PROTO_WS) report_error(ev, 20009, "Network abnormal.");
          queue_log(ev, 1, 4, 0, NULL);
          ev->conn_state = 0;
        }
      } else {
        queue_log(ev, 1, 6, 0, NULL);
      }
      break;
    }
    case EN_EV_WS_HANDSHAKE: {
      en_http_msg *m = data;
      TRV_LOG(TRV_LOG_DEBUG, "--MG_EV_WEBSOCKET_HANDSHAKE_DONE- strlen(event->ws_con_str):%d",
              (int)strlen(ev->ws_con_str));
      if (m->status != 101) {
        if (ev->protocol == TRV_PROTO_WS) report_error(ev, 20009, "Network abnormal.");
        TRV_LOG(TRV_LOG_ERROR, "handshake error");
        en_close(c, 1);
      } else if (ev->conn_state < 2) {
        ev->conn_state = 2;
        remember_server(ev, c);
        ev->session = c;
        queue_log(ev, 1, 3, 0, NULL);
        /* Counts as a first pong, so the ping time-out below has a starting point. */
        ev->pong_time = now;
        char joined[128];
        int n = snprintf(joined, sizeof(joined), "%s%s", en_ws_key(c), trv_key_suffix());
        /* Both ends can compute the keys: frames sent use the Sec-WebSocket-Key, frames received
           the Sec-WebSocket-Accept, each followed by the shared suffix. */
        trv_sha1(joined, (size_t)n, ev->send_key);
        char accept[128];
        if (en_http_header(m, "Sec-WebSocket-Accept", accept, sizeof(accept)) >= 0) {
          n = snprintf(joined, sizeof(joined), "%s%s", accept, trv_key_suffix());
          trv_sha1(joined, (size_t)n, ev->recv_key);
          ev->encryption = 3;
        } else {
          ev->encryption = 0;
        }
      } else {
        en_ws_send(c, EN_WS_OP_CLOSE | EN_WS_FIN, NULL, 0);
        en_close(c, 0);
      }
      break;
    }
    case EN_EV_POLL:
      if (c == ev->session) {
        /* The coreType is fixed by the URL, so a start with another one needs a new connection.
           The queue stays and is sent there. */
        if (ev->param->core_type[0] && strcmp(ev->param->core_type, ev->cur_core_type) != 0) {
          ev->ws_connect_to_do = 2;
          TRV_LOG(TRV_LOG_DEBUG, "event->param->core_type:%s, event->cur_core_type:%s",
                  ev->param->core_type, ev->cur_core_type);
        }
        if (ev->ws_connect_to_do == 2) {
          TRV_LOG(TRV_LOG_DEBUG, "--MG_EV_POLL- change coreType event->ws_connect_to_do:%d",
                  ev->ws_connect_to_do);
          en_ws_send(c, EN_WS_OP_CLOSE | EN_WS_FIN, NULL, 0);
          en_close(c, 0);
          ev->session = NULL;
        } else {
          ws_send_queue(ev, c);
        }
      }
      /* ws_connect_to_do must be 0 here, or a connection just closed for a cancel would be taken
         for one that failed to open. */
      if (ev->protocol == TRV_PROTO_WS && ev->conn_state <= 1 && ev->ws_connect_to_do == 0 &&
          now - ev->connect_time > ev->cfg->connect_timeout) {
        TRV_LOG(TRV_LOG_ERROR, "error 20009, connect timeout");
        if (c == ev->session) ev->session = NULL;
        en_close(c, 1);
        report_error(ev, 20009, "Network abnormal.");
        break;
      }
      /* Only the handshake and a pong set pong_time. With ping_space 20, 21 seconds without a pong
         count as a lost connection. */
      if (c == ev->session && ev->pong_time > 0 && now - ev->pong_time > ev->cfg->ping_space) {
        TRV_LOG(TRV_LOG_ERROR, "--WEBSOCKET PING TIME OUT,ping_space:%d", ev->cfg->ping_space);
        ev->session = NULL;
        ev->pong_time = 0;
        en_close(c, 1);
        if (ev->protocol == TRV_PROTO_WS) report_error(ev, 20009, "Network abnormal.");
        ev->conn_state = 0;
      }
      break;
    case EN_EV_CLOSE:
      TRV_LOG(TRV_LOG_DEBUG, "--MG_EV_CLOSE-");
      if (c == ev->session) {
        ev->session = NULL;
        ev->pong_time = 0;
        TRV_LOG(TRV_LOG_ERROR, "error 20009, connection break");
        /* With no result owed this makes no callback; conn_state falls to 0 either way, so the
           next WebSocket start connects again. */
        if (ev->protocol == TRV_PROTO_WS) report_error(ev, 20009, "Network abnormal.");
        ev->conn_state = 0;
        queue_log(ev, 1, 5, 0, NULL);
        TRV_LOG(TRV_LOG_DEBUG, "--is_ws_break_error-");
      }
      break;
    case EN_EV_WS_FRAME: {
      en_ws_msg *m = data;
      /* Frames that arrive after the final result, or on a connection that lost the race, are
         dropped. */
      if (c == ev->session && ev->result_not_returned > 0) deliver(ev, m->data, m->len, 1);
      break;
    }
    case EN_EV_WS_CONTROL: {
      en_ws_msg *m = data;
      TRV_LOG(TRV_LOG_DEBUG, "MG_EV_WEBSOCKET_CONTROL_FRAME flags:%d", m->opcode);
      if (m->opcode == EN_WS_OP_PONG && c == ev->session) ev->pong_time = now;
      break;
    }
  }
}

/* ---- HTTP multipart mode ---- */

static void http_handler(en_conn *c, int type, void *data, void *user) {
  trv_event *ev = user;
  switch (type) {
    case EN_EV_CONNECT:
      if (*(int *)data != 0) {
        /* An empty user pointer marks the request as settled: http_handler_entry drops its later
           events, so the close is not reported as a second error. */
        en_set_user(c, NULL);
        if (ev->protocol == TRV_PROTO_HTTP) report_error(ev, 20009, "Network abnormal.");
        TRV_LOG(TRV_LOG_ERROR, "Post msg connect failed");
      } else {
        TRV_LOG(TRV_LOG_DEBUG, "Post msg connected");
      }
      break;
    case EN_EV_HTTP_REPLY: {
      en_http_msg *m = data;
      en_set_user(c, NULL);
      deliver(ev, (const unsigned char *)m->body, m->body_len, 0);
      queue_log(ev, 1, 10, 0, NULL);
      trv_buf_clear(ev->multipart);
      TRV_LOG(TRV_LOG_DEBUG, "Post msg reply");
      en_close(c, 0);
      break;
    }
    case EN_EV_POLL:
      /* An unanswered POST ends with the server time-out. */
      if (en_user(c) && ev->result_not_returned > 0 && ev->stop_time > 0 &&
          now_s() - ev->stop_time > ev->cfg->server_timeout) {
        en_set_user(c, NULL);
        en_close(c, 1);
        report_error(ev, 20013, "Server timeout.");
      }
      break;
    case EN_EV_CLOSE:
      /* Closed before any reply: the evaluation cannot end otherwise. */
      TRV_LOG(TRV_LOG_DEBUG, "Post msg closed connection");
      if (ev->protocol == TRV_PROTO_HTTP) report_error(ev, 20009, "Network abnormal.");
      break;
  }
}

/* The handler sees its event through a stable pointer even after en_set_user(NULL). */
static void http_handler_entry(en_conn *c, int type, void *data, void *user) {
  (void)user;
  trv_event *ev = en_user(c);
  if (ev) http_handler(c, type, data, ev);
}

/* Gathers one evaluation into ev->multipart: the start command begins the body, feeds append
   audio, and the stop ends it and posts it. Nothing is sent before the stop. */
static void run_http_queue(trv_event *ev) {
  static const char kTextPartHead[] =
      "--" TRV_BOUNDARY "Content-Disposition: form-data; name=\"text\"\r\nContent-Type: text/json\r\n\r\n";
  static const char kAudioPartHead[] =
      "\r\nContent-Disposition: form-data; name=\"audio\"\r\nContent-Type: audio/wav\r\n\r\n";
  trv_cmd_node *n;
  while ((n = trv_queue_pop(&ev->http_q))) {
    switch (n->type) {
      case TRELV_START_TYPE:
        TRV_LOG(TRV_LOG_DEBUG, "http post start");
        trv_buf_clear(ev->multipart);
        trv_buf_append_str(ev->multipart, kTextPartHead);
        trv_buf_append_str(ev->multipart, "{\"connect\":");
        /* Both frames are built as for the WebSocket but stay plain; together they form
           {"connect":...,"start":...}. */
        trv_build_connect_frame(ev->cfg, TRV_PROTO_HTTP, ev->frame);
        trv_buf_append(ev->multipart, ev->frame->data, ev->frame->len);
        trv_buf_append_str(ev->multipart, ",\"start\":");
        trv_build_start_frame(ev->cfg, ev->param, (const char *)n->data, ev->slots[0].tokenId,
                              TRV_PROTO_HTTP, ev->frame);
        trv_buf_append(ev->multipart, ev->frame->data, ev->frame->len);
        trv_buf_append_str(ev->multipart, "}\r\n--" TRV_BOUNDARY);
        trv_buf_append_str(ev->multipart, kAudioPartHead);
        if (is_opus(ev) && ensure_encoder(ev) == 0) {
          trv_buf_clear(ev->frame);
          trv_opus_headers(ev->encoder, ev->frame);
          trv_buf_append(ev->multipart, ev->frame->data, ev->frame->len);
        }
        break;
      case TRELV_FEED_TYPE:
        TRV_LOG(TRV_LOG_DEBUG, "http post feed");
        if (is_opus(ev)) {
          trv_buf_clear(ev->frame);
          if (ev->encoder) trv_opus_encode(ev->encoder, n->data, (size_t)n->len, 0, ev->frame);
          trv_buf_append(ev->multipart, ev->frame->data, ev->frame->len);
        } else {
          trv_buf_append(ev->multipart, n->data, (size_t)n->len);
        }
        break;
      case TRELV_STOP_TYPE: {
        TRV_LOG(TRV_LOG_DEBUG, "http post stop");
        if (is_opus(ev) && ev->encoder) {
          trv_buf_clear(ev->frame);
          trv_opus_encode(ev->encoder, NULL, 0, 1, ev->frame);
          trv_buf_append(ev->multipart, ev->frame->data, ev->frame->len);
        }
        char url[256];
        const char *server = ev->cfg->server;
        snprintf(url, sizeof(url), "http:%s/%s", strlen(server) > 3 ? server + 3 : "", ev->param->core_type);
        TRV_LOG(TRV_LOG_DEBUG, "HTTP addr :%s", url);
        trv_buf_append_str(ev->multipart, "\r\n--" TRV_BOUNDARY "--");
        ev->connect_time = now_s();
        queue_log(ev, 1, 9, 0, NULL);
        char err[128] = "";
        en_opts o = {0};
        o.err = err;
        o.err_size = sizeof(err);
        en_conn *c = en_http_connect(ev->mgr, url, "POST",
                                     "Content-Type: multipart/form-data; boundary=" TRV_BOUNDARY
                                     "\r\nRequest-Index: 0\r\n",
                                     ev->multipart->data, ev->multipart->len, http_handler_entry, ev, &o);
        /* Set before the check of c, since report_error must be able to clear it again. */
        ev->stop_time = now_s();
        if (!c) {
          TRV_LOG(TRV_LOG_ERROR, "Post msg connect failed");
          report_error(ev, 20009, "Network abnormal.");
        }
        break;
      }
      /* A cancel has nothing to send in this mode; take_command has already emptied the queue. */
      default:
        break;
    }
    trv_node_free(n);
  }
}

/* ---- server-list download ---- */

static void download_handler(en_conn *c, int type, void *data, void *user) {
  (void)user;
  if (type == EN_EV_CONNECT && *(int *)data != 0) {
    int status = *(int *)data;
    TRV_LOG(TRV_LOG_ERROR, "connect() failed: %s", status > 0 ? strerror(status) : "no address");
  } else if (type == EN_EV_HTTP_REPLY) {
    en_http_msg *m = data;
    en_close(c, 1);
    /* Decoding serves only as a check. The file is saved in its received form, which
       trv_server_list_load decodes for a later configuration; the running one keeps its list. */
    char *text = m->status == 200 ? trv_server_list_decode((const unsigned char *)m->body, m->body_len) : NULL;
    if (!text) {
      TRV_LOG(TRV_LOG_DEBUG, "sdk.cfg download rejected: status %d, %d bytes", m->status, (int)m->body_len);
      return;
    }
    free(text);
    char path[1100];
    if (trv_sdk_cfg_path(path, sizeof(path)) != 0) return;
    int rc = whole_file_write(path, m->body, m->body_len, 0666);
    if (rc != 0) TRV_LOG(TRV_LOG_ERROR, "sdk.cfg not saved: %s", strerror(rc));
  } else if (type == EN_EV_CLOSE) {
    TRV_LOG(TRV_LOG_DEBUG, "Server closed connection");
  }
}

static void download_server_list(trv_event *ev) {
  char path[1100];
  if (trv_sdk_cfg_path(path, sizeof(path)) != 0) return;
  struct stat st;
  /* A saved list is fetched again after an hour: one 1800 seconds old is kept, one 7200 seconds
     old is asked for anew. */
  if (stat(path, &st) == 0 && time(NULL) - st.st_mtime <= 3600) return;
  const char *url = ev->cfg->sdkCfgAddr[0] ? ev->cfg->sdkCfgAddr : trv_default_sdk_cfg_addr();
  char err[128] = "";
  en_opts o = {0};
  o.err = err;
  o.err_size = sizeof(err);
  if (!en_http_connect(ev->mgr, url, "GET", NULL, NULL, 0, download_handler, ev, &o))
    TRV_LOG(TRV_LOG_ERROR, "connect() failed: %s", err);
}

/* ---- commands ---- */

static void control_handler(en_conn *c, int type, void *data, void *user);

/* Called from trv_event_new, and from poll_thread when the pair was closed. The sending end is
   published atomically because other threads read it. */
static int add_control(trv_event *ev) {
  int fd = -1;
  ev->control = en_pair_new(ev->mgr, control_handler, ev, &fd);
  if (!ev->control) return -1;
  atomic_store(&ev->send_fd, fd);
  ev->control_added = 1;
  return 0;
}

double trv_sound_intensity(const unsigned char *data, int len) {
  int max = 0, min = 0;
  for (int i = 0; i + 1 < len; i += 2) {
    int s = (int16_t)(data[i] | data[i + 1] << 8);
    if (s > max) max = s;
    if (s < min) min = s;
  }
  /* Half the peak-to-peak swing over 320, cut to a whole number: samples from -16000 to 16000 give
     16000 / 320 = 50. Full scale gives 102 and is limited to 100. */
  double v = (double)(int)((max - min) * 0.5 / 320);
  return v > 100 ? 100 : v;
}

/* Parses a start into param and slot, reporting parse errors. */
static void parse_start(trv_event *ev, trv_cmd_node *n) {
  int rc = trv_param_parse(ev->param, (const char *)n->data);
  ev->slot_index = 0;
  trv_slot *slot = &ev->slots[0];
  if (n->start) {
    slot->usrdata = n->start->usrdata;
    slot->callback = n->start->callback;
    trv_strlcpy(slot->tokenId, n->start->token_id, sizeof(slot->tokenId));
    free(n->start);
    n->start = NULL;
  }
  /* Reported only now that the slot names the new start, so that its own callback gets the error. */
  if (rc == 20000) report_error(ev, 20000, "Param is not json.");
  if (rc == 20011) report_error(ev, 20011, "No native module");
  ev->protocol = ev->param->protocol;
}

/* Answers a start that came before the running evaluation's stop with 20010 through its own
   callback and tokenId, leaving the running evaluation's slot and parameters as they were. */
static void refuse_start_out_of_order(trv_event *ev, trv_cmd_node *n) {
  trv_slot saved = ev->slots[0];
  trv_start_param saved_param = *ev->param;
  int saved_protocol = ev->protocol;
  /* Without this, trv_param_parse would free the request text that saved_param still points to. */
  memset(ev->param, 0, sizeof(*ev->param));
  trv_param_parse(ev->param, (const char *)n->data);
  if (n->start) {
    ev->slots[0].usrdata = n->start->usrdata;
    ev->slots[0].callback = n->start->callback;
    trv_strlcpy(ev->slots[0].tokenId, n->start->token_id, sizeof(ev->slots[0].tokenId));
  }
  report_error(ev, 20010, "Interface calls in the wrong order");
  trv_param_clear(ev->param);
  *ev->param = saved_param;
  ev->slots[0] = saved;
  ev->protocol = saved_protocol;
}

/* The acceptance rules; returns 1 when the node is to be queued. */
static int check_command(trv_event *ev, trv_cmd_node *n) {
  if (n->type == TRELV_START_TYPE) {
    /* Counted before any check, because report_error calls back only when a result is owed. */
    ev->result_not_returned++;
    if (ev->last_cmd != CMD_NONE && ev->last_cmd != TRELV_STOP_TYPE) {
      refuse_start_out_of_order(ev, n);
      ev->last_cmd = CMD_NONE;
      return 0;
    }
    ev->switch_count = 0;
    ev->sent_this_eval = 0;
    parse_start(ev, n);
    if (!strcmp(ev->param->coreProvideType, "cloud") && ev->conn_state == 0 &&
        ev->protocol == TRV_PROTO_WS)
      ev->ws_connect_to_do = 1;
  }
  /* Also reached by a start whose parse error was already reported and settled. */
  if (ev->result_not_returned == 0) {
    ev->last_cmd = CMD_NONE;
    return 0;
  }
  switch (n->type) {
    case TRELV_FEED_TYPE:
    case TRELV_STOP_TYPE:
      /* The accepted order is a start, any number of feeds, then one stop. */
      if (ev->last_cmd == TRELV_START_TYPE || ev->last_cmd == TRELV_FEED_TYPE) {
        ev->last_cmd = (int)n->type;
        return 1;
      }
      report_error(ev, 20010, "Interface calls in the wrong order");
      ev->last_cmd = CMD_NONE;
      return 0;
    case TRELV_START_TYPE: {
      int rc = trv_param_check(ev->param);
      if (rc == 0) {
        ev->last_cmd = TRELV_START_TYPE;
        return 1;
      }
      static const struct {
        int id;
        const char *text;
      } texts[] = {{20001, "No request info in param."},
                   {20002, "No audio info in param."},
                   {20003, "The audio's sampleRate is invalid."},
                   {20004, "The audio's channel is invalid."}};
      /* -1 is not in the table, so such a start is refused without a callback. */
      for (size_t i = 0; i < sizeof(texts) / sizeof(texts[0]); i++)
        if (texts[i].id == rc) report_error(ev, rc, texts[i].text);
      /* Takes back the connection asked for above; a 2 or 4 is left alone. */
      ev->ws_connect_to_do = ev->ws_connect_to_do == 1 ? 0 : ev->ws_connect_to_do;
      ev->last_cmd = CMD_NONE;
      return 0;
    }
    case TRELV_CANCEL_TYPE:
      /* A cancelled evaluation owes no result, so its callback gets no final one. */
      if (ev->result_not_returned > 0) ev->result_not_returned--;
      ev->last_cmd = CMD_NONE;
      return 1;
  }
  return 0;
}

static void take_command(trv_event *ev, trv_cmd_node *n) {
  /* Caught before check_command, which would answer it with 20010 and end the evaluation. */
  if (n->type == TRELV_FEED_TYPE && ev->last_cmd == TRELV_STOP_TYPE) {
    TRV_LOG(TRV_LOG_WARN, "feed\u00a0after\u00a0stop\u00a0,we\u00a0lost\u00a0%d\u00a0bytes\u00a0data", n->len);
    trv_node_free(n);
    return;
  }
  if (n->type == TRELV_DELETE_TYPE) {
    ev->running = 0;
    trv_node_free(n);
    return;
  }
  if (!check_command(ev, n)) {
    trv_node_free(n);
    return;
  }
  /* Removes the unsent commands first, so the cancel is next in its queue. */
  if (n->type == TRELV_CANCEL_TYPE) {
    trv_queue_clear(&ev->ws_q);
    trv_queue_clear(&ev->http_q);
    TRV_LOG(TRV_LOG_DEBUG, "TRELV_CANCEL_TYPE TRELV_CANCEL_TYPE TRELV_CANCEL_TYPE----------");
  }
  /* Copied before the node goes to the queue. data stays valid below, since the queue is emptied
     later on this same thread. */
  unsigned type = n->type;
  const unsigned char *data = n->data;
  int len = n->len;
  if (ev->protocol == TRV_PROTO_WS) {
    TRV_LOG(TRV_LOG_DEBUG, "trv queue push ws msg type %u", type);
    trv_queue_push(&ev->ws_q, n);
  } else {
    TRV_LOG(TRV_LOG_DEBUG, "trv queue push http msg type %u", type);
    trv_queue_push(&ev->http_q, n);
  }
  if (type == TRELV_FEED_TYPE && (ev->param->flags & TRV_FLAG_SOUND)) {
    char text[64];
    /* The value is a whole number: written without the locale's decimal point. */
    int k = snprintf(text, sizeof(text), "{\"sound_intensity\": %d.000000}", (int)trv_sound_intensity(data, len));
    trv_slot *slot = &ev->slots[0];
    if (slot->callback) slot->callback(slot->usrdata, slot->tokenId, 1, text, k + 1);
  }
}

static void control_handler(en_conn *c, int type, void *data, void *user) {
  (void)data;
  trv_event *ev = user;
  if (type == EN_EV_CLOSE) {
    ev->control = NULL;
    ev->control_added = 0;
    return;
  }
  if (type != EN_EV_RECV && type != EN_EV_POLL) return;
  for (;;) {
    size_t len;
    const unsigned char *p = en_recv_data(c, &len);
    /* Waits until poll_thread has opened the wanted connection; unread commands stay in the
       receive buffer and are taken on a later poll event. Less than a whole pointer also waits. */
    if (ev->ws_connect_to_do != 0 || len < sizeof(trv_cmd_node *)) return;
    trv_cmd_node *n;
    memcpy(&n, p, sizeof(n));
    en_recv_consume(c, sizeof(n));
    take_command(ev, n);
  }
}

/* ---- life cycle ---- */

trv_event *trv_event_new(trv_cfg *cfg) {
  trv_event *ev = calloc(1, sizeof(*ev));
  if (!ev) return NULL;
  atomic_init(&ev->send_fd, -1);
  ev->frame = trv_buf_new();
  ev->multipart = trv_buf_new();
  ev->param = calloc(1, sizeof(*ev->param));
  ev->running = 1;
  ev->cfg = cfg;
  ev->protocol = TRV_PROTO_WS;
  if (!ev->frame || !ev->multipart || !ev->param) {
    /* Works on a half-built event too: the fields are zero from calloc and no thread was started. */
    trv_event_free(ev);
    return NULL;
  }
  strcpy(ev->cur_core_type, "sent.eval");
  ev->mgr = en_mgr_new();
  if (!ev->mgr || add_control(ev) != 0) {
    trv_event_free(ev);
    return NULL;
  }
  return ev;
}

static void *poll_thread(void *arg) {
  trv_event *ev = arg;
  TRV_LOG(TRV_LOG_DEBUG, "++++++++++++++++++++Start poll++++++++++++++++++:%d", ev->running);
  while (ev->running == 1) {
    if (!ev->control_added) add_control(ev);
    if (ev->ws_connect_to_do > 0) {
      int todo = ev->ws_connect_to_do;
      /* Cleared before the call, since a failure inside open_ws may set it to 4 for the next
         round. */
      ev->ws_connect_to_do = 0;
      open_ws(ev, todo);
    }
    run_http_queue(ev);
    post_logs(ev);
    en_mgr_poll(ev->mgr, 100);
  }
  en_mgr_free(ev->mgr);
  ev->mgr = NULL;
  ev->session = NULL;
  ev->control = NULL;
  TRV_LOG(TRV_LOG_DEBUG, "++++++++++++++++++++Finish poll++++++++++++++++++");
  return NULL;
}

int trv_event_start(trv_event *ev) {
  /* Done before the thread exists, so nothing else uses the manager yet. */
  download_server_list(ev);
  run_http_queue(ev);
  post_logs(ev);
  if (pthread_create(&ev->thread, NULL, poll_thread, ev) != 0) return -1;
  ev->thread_started = 1;
  return 0;
}

/* Sends the pointer, not the node's content. A node that was taken belongs to the poll thread,
   which queues or frees it. */
long trv_event_send(trv_event *ev, trv_cmd_node *node) {
  if (!ev || !node) return -1;
  int fd = atomic_load(&ev->send_fd);
  if (fd < 0) return -1;
  return en_pair_send(fd, &node, sizeof(node));
}

void trv_event_free(trv_event *ev) {
  if (!ev) return;
  if (ev->thread_started) {
    TRV_LOG(TRV_LOG_DEBUG, "++++++++++++++++++++pthread_join+++++++++++");
    /* Returns only after a delete command was sent: nothing else ends the poll loop. */
    pthread_join(ev->thread, NULL);
  }
  en_mgr_free(ev->mgr);
  trv_queue_clear(&ev->ws_q);
  trv_queue_clear(&ev->http_q);
  trv_queue_clear(&ev->log_q);
  trv_buf_free(ev->frame);
  trv_buf_free(ev->multipart);
  trv_opus_free(ev->encoder);
  if (ev->param) trv_param_clear(ev->param);
  free(ev->param);
  free(ev);
}
