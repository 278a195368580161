/*
 * Keeps one WebSocket client connection on the en_ event kit and reports its progress to a sink
 * function. snl_otter_wsc_connect opens or reuses the connection, snl_otter_event turns the kit's
 * events into SNL_WSC_EV_* calls, and frames sent before the handshake is done wait in w->pending.
 * The connection reaches its client through its user pointer, and clearing that pointer cuts the
 * two apart. One timer, set from w->timeout, limits the connecting and the writing of frames.
 */
#include "sonalo/src/otter/snl_otter_wsc.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sonalo/common/snl_error.h"
#include "sonalo/common/snl_log.h"
#include "sonalo/common/snl_mem.h"
#include "sonalo/common/snl_util.h"

snl_otter_wsc *snl_otter_wsc_new(en_mgr *mgr, void *sink, snl_wsc_sink_fn fn) {
  if (!mgr) {
    SNL_DBG("snl_otter_wsc_new: input param invalid");
    return NULL;
  }
  snl_otter_wsc *w = snl_calloc(1, sizeof(*w));
  if (!w) {
    SNL_DBG("calloc: %lu size failed\n", (unsigned long)sizeof(*w));
    return NULL;
  }
  w->mgr = mgr;
  w->sink = sink;
  w->fn = fn;
  w->timeout = 10;
  snl_agn_queue_init(&w->pending, 0);
  return w;
}

/* The user pointer is cleared before the close, so an event that the close brings about no longer
   reaches this client and the sink hears nothing of it. */
static void detach(snl_otter_wsc *w, int at_once) {
  if (!w->conn) return;
  en_set_user(w->conn, NULL);
  en_close(w->conn, at_once);
  w->conn = NULL;
}

void snl_otter_wsc_delete(snl_otter_wsc *w) {
  if (!w) {
    SNL_DBG("snl_otter_wsc_delete: input param invalid");
    return;
  }
  SNL_INFO("enter the snl_otter_wsc_delete");
  detach(w, 1);
  snl_agn_queue_free(&w->pending);
  free(w);
}

/* Values under 5 are raised to 5, so 3 becomes 5. A timer already running keeps its time; the new
   value counts from the next arm_timer. */
void snl_otter_wsc_set_timeout(snl_otter_wsc *w, int seconds) {
  if (w) w->timeout = seconds < 5 ? 5 : seconds;
}

void snl_otter_wsc_set_tls_host(snl_otter_wsc *w, const char *name) {
  if (w) snprintf(w->tls_host, sizeof(w->tls_host), "%s", name ? name : "");
}

void snl_otter_wsc_disconnect(snl_otter_wsc *w, int at_once) {
  if (!w) return;
  SNL_INFO("enter the disconnect");
  detach(w, at_once);
  w->ready = 0;
  snl_list_clear(&w->pending);
}

/* Unlike snl_otter_wsc_disconnect, this keeps the user pointer and w->conn, so the close event
   still arrives and the sink gets SNL_WSC_EV_CLOSE. */
void snl_otter_wsc_set_close(snl_otter_wsc *w, int at_once) {
  if (w && w->conn) en_close(w->conn, at_once);
}

int snl_otter_wsc_is_ready(const snl_otter_wsc *w) { return w && w->conn && w->ready; }
/* Not the opposite of snl_otter_wsc_is_ready: between connect and the end of the handshake both
   return 0. */
int snl_otter_wsc_is_unconnected(const snl_otter_wsc *w) { return !w || !w->conn; }

static void arm_timer(snl_otter_wsc *w) {
  if (w->conn) en_set_timer(w->conn, en_time() + w->timeout);
}

/* data is null or points to a local variable of snl_otter_event, so the sink must not keep the
   pointer after it returns. */
static void emit(snl_otter_wsc *w, int event, void *data) {
  if (w && w->fn) w->fn(w->sink, event, data);
}

/* Translates the kit's events of the client's connection; a detached connection is ignored. */
static void snl_otter_event(en_conn *c, int ev, void *ev_data, void *user) {
  snl_otter_wsc *w = user;
  switch (ev) {
    case EN_EV_CONNECT: {
      int status = *(int *)ev_data;
      if (status != 0) {
        en_close(c, 1);
        SNL_DBG("connect failed: %s\n", status > 0 ? strerror(status) : status == EN_ERR_TLS ? "TLS check failed"
                                                                                               : "name not resolved");
        en_set_user(c, NULL);
        if (w) {
          /* Set to null first, so that the disconnect below only resets ready and pending and does
             not close the connection a second time. The other failure branches do the same. */
          w->conn = NULL;
          int code = SNL_ECONNECT;
          snl_otter_wsc_disconnect(w, 1);
          emit(w, SNL_WSC_EV_ERROR, &code);
        }
      } else if (w) {
        /* The transport is up, but frames still wait until the 101 answer sets ready. */
        int ok = 0;
        emit(w, SNL_WSC_EV_CONNECTED, &ok);
      }
      break;
    }
    case EN_EV_SEND:
      en_set_timer(c, 0);
      break;
    case EN_EV_CLOSE:
      SNL_INFO("web server will closed");
      en_set_user(c, NULL);
      /* The comparison keeps the close of an earlier connection from tearing down the present one. */
      if (w && w->conn == c) {
        w->conn = NULL;
        snl_otter_wsc_disconnect(w, 1);
        emit(w, SNL_WSC_EV_CLOSE, NULL);
      }
      break;
    case EN_EV_TIMER:
      en_close(c, 1);
      en_set_user(c, NULL);
      if (w) {
        w->conn = NULL;
        int code = SNL_ETIMEOUT;
        snl_otter_wsc_disconnect(w, 1);
        emit(w, SNL_WSC_EV_ERROR, &code);
      }
      break;
    case EN_EV_WS_HANDSHAKE: {
      const en_http_msg *m = ev_data;
      if (!w) break;
      if (m->status == 101) {
        /* Set before the sink is told, so that it can send frames straight from its handshake
           handler. */
        w->ready = 1;
        emit(w, SNL_WSC_EV_HANDSHAKE, NULL);
        SNL_INFO("$$$$$$$$$$$$$$$  handshake done $$$$$$$$$$$$$");
        en_set_timer(c, 0);
      } else {
        en_close(c, 1);
        /* The server answered with something other than 101. The head and body are only borrowed
           from the kit's message, so the sink has to copy what it wants to keep. */
        snl_wsc_http h = {m->head, m->head_len, m->body, m->body_len};
        en_set_user(c, NULL);
        w->conn = NULL;
        snl_otter_wsc_disconnect(w, 1);
        emit(w, SNL_WSC_EV_HTTP, &h);
      }
      break;
    }
    case EN_EV_WS_FRAME: {
      const en_ws_msg *m = ev_data;
      snl_wsc_data d = {(const char *)m->data, m->len};
      if (w) emit(w, SNL_WSC_EV_FRAME, &d);
      break;
    }
    default:
      break;
  }
}

/* Success on a fresh connection only means that connecting has begun; the outcome comes as an
   event. On a reused one no connect or handshake event follows, so the caller has to look at
   *reused to know that it may send at once. */
int snl_otter_wsc_connect(snl_otter_wsc *w, const char *url, int *reused) {
  if (reused) *reused = 0;
  if (!w || !url) {
    SNL_DBG("snl_otter_wsc_connect input param invalid");
    return SNL_EPARAM;
  }
  if (w->conn && !w->ready) {
    SNL_DBG("the connection can't be used,  disconnect it first");
    snl_otter_wsc_disconnect(w, 1);
  }
  w->ready = 0;
  /* A connection still present here had finished its handshake. Frames left over from its earlier
     use are dropped. */
  if (w->conn) {
    snl_list_clear(&w->pending);
    w->ready = 1;
    arm_timer(w);
    if (reused) *reused = 1;
    return 0;
  }
  char err[256] = "";
  en_opts o;
  memset(&o, 0, sizeof(o));
  o.tls_host = w->tls_host[0] ? w->tls_host : NULL;
  o.err = err;
  o.err_size = sizeof(err);
  w->conn = en_ws_connect(w->mgr, url, NULL, NULL, snl_otter_event, w, &o);
  if (!w->conn) {
    SNL_DBG("connect failed %s\n", err);
    return SNL_ECONNECT;
  }
  SNL_INFO("***********addr: %s nc: %p wsc: %p*********\n", url, (void *)w->conn, w->sink);
  arm_timer(w);
  return 0;
}

/* Polls until the kit's output buffer is empty or the connection is gone. w->conn is read anew on
   each turn because an event handled during the poll can clear it. The number of polls tells
   snl_otter_wsc_flush how slowly the bytes leave. */
int snl_otter_wsc_drain(snl_otter_wsc *w) {
  int polls = 0;
  while (w && w->mgr && w->conn && en_out_len(w->conn) > 0) {
    en_mgr_poll(w->mgr, 1);
    snl_sleep_us(0);
    polls++;
  }
  return polls;
}

static int hand_over(snl_otter_wsc *w, unsigned op, const void *data, size_t len) {
  arm_timer(w); /* cleared again once the kit reports the bytes written */
  return en_ws_send(w->conn, op, data, len) == 0 ? 0 : SNL_ECLOSED;
}

/* Sends waiting frames in order. Without all, it stops after a frame that took 4 or more polls to
   leave and keeps the rest for a later call, so that a slow line does not hold up the caller for
   the whole queue. */
void snl_otter_wsc_flush(snl_otter_wsc *w, int all) {
  while (w && snl_otter_wsc_is_ready(w) && !snl_list_empty(&w->pending)) {
    snl_wsc_pkg *p = NULL;
    int rc = snl_list_pop_wsc_pkg(&w->pending, &p);
    if (rc != 0 || !p) {
      SNL_DBG("snl_list_pop_wsc_pkg failed: %s\n", snl_strerror(rc ? rc : SNL_EPARAM));
      break;
    }
    /* The package's type holds the opcode together with the FIN bit, as stored by
       snl_otter_wsc_send_frame. */
    hand_over(w, (unsigned)p->type, p->data ? p->data : "", p->data ? p->len : 0);
    snl_wsc_pkg_free(p);
    if (snl_otter_wsc_drain(w) >= 4 && !all) break;
  }
}

/* Frames waiting from before go first, so the order of sending is kept. Until the handshake is
   done the frame is queued, and success then means queued, not sent. */
int snl_otter_wsc_send_frame(snl_otter_wsc *w, int final, int opcode, const void *data, size_t len) {
  if (!w || !w->conn) {
    SNL_DBG("snl_otter_wsc_send_frame: input param invalid");
    return SNL_EPARAM;
  }
  unsigned op = (unsigned)opcode | (final ? EN_WS_FIN : 0);
  snl_otter_wsc_flush(w, 1);
  /* The flush polls the kit, and the connection may have been closed meanwhile. */
  if (!w->conn) return SNL_ECLOSED;
  if (snl_otter_wsc_is_ready(w) && snl_list_empty(&w->pending)) {
    int rc = hand_over(w, op, data, len);
    snl_otter_wsc_drain(w);
    return rc;
  }
  return snl_list_push_wsc_pkg(&w->pending, data ? data : "", data ? len : 0, (int)op);
}
