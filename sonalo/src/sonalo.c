/*
 * Checks the arguments of the public calls and turns each of them into a topic queued for the
 * worker of the handle's snl_agn context. Messages come back on the worker through
 * snl_result_callback, which decides whether the caller's callback sees them. The status mutex
 * guards what both threads share: the callback pair and the answer state. Cancel and halt are set
 * as status bits before their topic is queued, so they can be noticed ahead of the work still
 * waiting. The log queue is made before the context and freed after it, because the context holds
 * a pointer to it.
 */
#include "sonalo/src/sonalo.h"

#include <stdlib.h>
#include <string.h>

#include "sonalo/common/snl_cfg.h"
#include "sonalo/common/snl_error.h"
#include "sonalo/common/snl_log.h"
#include "sonalo/common/snl_mem.h"
#include "sonalo/common/snl_util.h"
#include "sonalo/src/engine/fsm/snl_agn.h"
#include "sonalo/src/otter/snl_otter.h"

struct sonalo_handle {
  const void *usrdata;      /* guarded by the context's status mutex */
  sonalo_callback callback; /* guarded by the context's status mutex */
  snl_agn *agn;
  /* Lent to the context by pointer, so it has to outlive the worker. */
  snl_queue p_save_log_q;
};

/* Errors worth one replay of the evaluation, by the start text's "enableRetry". */
static int wants_retry(const char *m, int enable_retry) {
  if (strstr(m, "the connection is closed")) return 1;
  if (strstr(m, "server busy") && strstr(m, "52000")) return 1;
  if (strstr(m, "500 Internal Server Error") && strstr(m, "16389")) return 1;
  /* Time-outs are replayed only from enableRetry 2 on; the causes above qualify at 1 already. */
  return enable_retry >= 2 &&
         (strstr(m, "server no response") || strstr(m, "16386") || (strstr(m, "core is timeout") && strstr(m, "53000")));
}

/* Every message of the worker passes here: one answer per evaluation reaches the caller, and a
   retryable cloud error is held back once for a replay. */
static int snl_result_callback(sonalo_handle *h, const char *token_id, int type, const char *message, int size) {
  /* h->agn is null until snl_otter_server_new has returned to sonalo_new; a message seen before
     that is dropped. */
  snl_agn *ctx = h ? h->agn : NULL;
  if (!ctx) return 0;
  /* Callback and usrdata are read together, so a concurrent sonalo_start cannot mix an old one
     with a new one. The lock is released before the callback runs, which may itself call
     sonalo_start and take the same mutex. */
  pthread_mutex_lock(&ctx->status_mutex);
  sonalo_callback cb = h->callback;
  const void *usrdata = h->usrdata;
  int answer = ctx->answer;
  pthread_mutex_unlock(&ctx->status_mutex);
  if (!cb) return 0;
  /* The lengths 14 and 19 are those of the two prefixes. These progress messages go straight
     through and do not count as the evaluation's answer. */
  if (message && (strncmp(message, "{\"vad_status\":", 14) == 0 || strncmp(message, "{\"sound_intensity\":", 19) == 0)) {
    cb(usrdata, token_id, type, message, size);
    return 0;
  }
  /* Applies to cloud evaluations without an answer so far. While retry_pending is set the
     condition fails, so the error of the replay itself reaches the caller. */
  if (ctx->provide == SNL_MODULE_CLOUD && ctx->param.enable_retry && !ctx->retry_pending &&
      answer != SNL_ANSWER_DONE && message && size && strstr(message, "\"error\"") &&
      wants_retry(message, ctx->param.enable_retry)) {
    SNL_DBG("need retry evacuate, this time message: %.*s", size, message);
    ctx->retry_pending = 1;
    return 0;
  }
  if (answer == SNL_ANSWER_DONE) {
    SNL_DBG("already called callback: this message: %s", message ? message : "NULL");
    return 0;
  }
  cb(usrdata, token_id, type, message, size);
  /* From here on, further messages of this evaluation are logged and dropped. */
  snl_agn_answer_set(ctx, SNL_ANSWER_DONE);
  return 0;
}

sonalo_handle *sonalo_new(const char *cfg) {
  if (!cfg) {
    SNL_ERR("Input cfg param is NULL");
    return NULL;
  }
  sonalo_handle *h = snl_calloc(1, sizeof(*h));
  if (!h) {
    SNL_ERR("calloc: %lu size failed\n", (unsigned long)sizeof(*h));
    return NULL;
  }
  /* Comes before the context, which receives the queue's address. The failure paths below undo the
     steps in reverse. */
  if (snl_agn_queue_init(&h->p_save_log_q, 1) != 0) {
    free(h);
    return NULL;
  }
  h->agn = snl_otter_server_new(h, &h->p_save_log_q, snl_result_callback, &snl_agn_engine);
  if (!h->agn) {
    snl_agn_queue_free(&h->p_save_log_q);
    free(h);
    return NULL;
  }
  int rc = snl_otter_client_publish(h->agn, SNL_TOPIC_NEW, cfg, strlen(cfg));
  if (rc != 0) {
    /* The worker may still use the context, so it is joined before the context is freed. */
    snl_otter_server_join(h->agn);
    snl_otter_server_free(h->agn);
    snl_agn_queue_free(&h->p_save_log_q);
    free(h);
    return NULL;
  }
  return h;
}

int sonalo_start(sonalo_handle *h, const char *param, char *tokenId, sonalo_callback cb, const void *usrdata) {
  if (!h || !tokenId || !h->agn || !param) {
    SNL_ERR("sonalo_start: input param invalid");
    return SNL_EPARAM;
  }
  snl_agn *ctx = h->agn;
  pthread_mutex_lock(&ctx->status_mutex);
  /* Clears leftover status bits, such as a cancel, before the new evaluation is queued. */
  ctx->status = 0;
  h->usrdata = usrdata;
  h->callback = cb;
  pthread_mutex_unlock(&ctx->status_mutex);
  char *text = NULL;
  int rc = snl_agn_add_token(param, tokenId, &text);
  snl_log_event(&h->p_save_log_q, 0, 0);
  if (rc == 0) {
    rc = snl_otter_client_publish(ctx, SNL_TOPIC_START, text, strlen(text));
    free(text);
    return rc;
  }
  /* A text that cannot take a token is queued unchanged. The caller gets the result of the
     queuing, not the code of snl_agn_add_token. */
  return snl_otter_client_publish(ctx, SNL_TOPIC_START, param, strlen(param));
}

int sonalo_feed(sonalo_handle *h, const void *data, int size) {
  if (!h || !h->agn || size < 0 || (!data && size > 0)) {
    SNL_ERR("sonalo_feed: input param invalid");
    return SNL_EPARAM;
  }
  /* Empty input is allowed, and the publish call then gets a valid pointer with size 0. */
  return snl_otter_client_publish(h->agn, SNL_TOPIC_FEED, data ? data : "", (size_t)size);
}

int sonalo_stop(sonalo_handle *h) {
  if (!h || !h->agn) {
    SNL_ERR("sonalo_stop: input param invalid");
    return SNL_EPARAM;
  }
  return snl_otter_client_publish(h->agn, SNL_TOPIC_STOP, NULL, 0);
}

int sonalo_cancel(sonalo_handle *h) {
  if (!h || !h->agn) {
    SNL_ERR("sonalo_cancel: input param invalid");
    return SNL_EPARAM;
  }
  snl_agn *ctx = h->agn;
  /* Set before the topic is queued, so the wait below cannot find the bit clear before the worker
     has handled it. A failed publish takes it back. */
  snl_agn_status_set(ctx, SNL_STATUS_CANCEL);
  int rc = snl_otter_client_publish(ctx, SNL_TOPIC_CANCEL, NULL, 0);
  if (rc != 0) {
    snl_agn_status_clear(ctx, SNL_STATUS_CANCEL);
    return rc;
  }
  /* The worker clears the bit within one pass; bounded in case it is stuck in the network. */
  double until = snl_clock() + 30.0;
  while ((snl_agn_status(ctx) & SNL_STATUS_CANCEL) && snl_clock() < until) snl_sleep_us(1000);
  return 0;
}

int sonalo_delete(sonalo_handle *h) {
  if (!h) {
    SNL_ERR("sonalo_delete: input param invalid");
    return SNL_EPARAM;
  }
  snl_agn *ctx = h->agn;
  int rc = 0;
  if (ctx) {
    snl_agn_status_set(ctx, SNL_STATUS_HALT);
    rc = snl_otter_client_publish(ctx, SNL_TOPIC_DELETE, NULL, 0);
    if (rc != 0) {
      snl_agn_status_clear(ctx, SNL_STATUS_HALT);
      SNL_ERR("snl_otter_client_publish failed: %s", snl_strerror(rc));
      /* With no delete topic in the queue the worker has to stop by this flag, or the join below
         would not return. */
      atomic_store(&ctx->running, 0);
    }
    pthread_join(ctx->thread, NULL);
    snl_otter_server_free(ctx);
  }
  snl_agn_queue_free(&h->p_save_log_q);
  free(h);
  /* The handle is gone whatever the code says: a failed publish is reported, but the memory has
     been freed. */
  return rc;
}

int sonalo_log(sonalo_handle *h, const char *text) {
  if (!h || !text) {
    SNL_ERR("the engine context is invalid");
    return SNL_EPARAM;
  }
  /* The text goes in as an argument, so percent signs in it are not read as a format. */
  snl_log_queue_line(&h->p_save_log_q, "%s", text);
  return 0;
}

int sonalo_opt(sonalo_handle *h, int opt, void *data, int size) {
  (void)h;
  (void)opt;
  (void)data;
  (void)size;
  return 0;
}

int sonalo_get_device_id(char *out) {
  (void)out;
  return 0;
}
