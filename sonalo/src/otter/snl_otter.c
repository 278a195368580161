/*
 * Owns the engine context of a handle and the worker thread that serves it. Callers queue topics
 * in p_msg_q with snl_otter_client_publish; _server_run takes them out one by one, gives them to
 * the engine's dispatch and polls the module in between. Handled cloud messages can move on to
 * p_msg_save_q, from which snl_retry_evacuate sends a failed evaluation again. status, answer and
 * stop_time are guarded by status_mutex where they are changed. A context is made by
 * snl_otter_server_new, stopped by snl_otter_server_join and only then released by
 * snl_otter_server_free.
 */
#include "sonalo/src/otter/snl_otter.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "sonalo/common/snl_error.h"
#include "sonalo/common/snl_log.h"
#include "sonalo/common/snl_mem.h"
#include "sonalo/common/snl_util.h"

/* Set only while _server_run runs on the thread. The out-of-memory handler takes no arguments and
   finds its context here; on other threads the pointer is null. */
static __thread snl_agn *t_ctx;

snl_agn *snl_otter_current(void) { return t_ctx; }

int snl_agn_status(snl_agn *ctx) {
  pthread_mutex_lock(&ctx->status_mutex);
  int s = ctx->status;
  pthread_mutex_unlock(&ctx->status_mutex);
  return s;
}

/* Bits are added, not assigned, so CANCEL (2) and HALT (4) can stand together as 6 and be cleared
   one at a time. */
void snl_agn_status_set(snl_agn *ctx, int bits) {
  pthread_mutex_lock(&ctx->status_mutex);
  ctx->status |= bits;
  pthread_mutex_unlock(&ctx->status_mutex);
}

void snl_agn_status_clear(snl_agn *ctx, int bits) {
  pthread_mutex_lock(&ctx->status_mutex);
  ctx->status &= ~bits;
  pthread_mutex_unlock(&ctx->status_mutex);
}

int snl_agn_answer(snl_agn *ctx) {
  pthread_mutex_lock(&ctx->status_mutex);
  int a = ctx->answer;
  pthread_mutex_unlock(&ctx->status_mutex);
  return a;
}

void snl_agn_answer_set(snl_agn *ctx, int answer) {
  pthread_mutex_lock(&ctx->status_mutex);
  ctx->answer = answer;
  pthread_mutex_unlock(&ctx->status_mutex);
}

/* An allocation failed. On a worker the operation in hand is reported as 8194 by the worker
   itself once the failing call has returned; the thread, its locks and its queues stay intact. */
void snl_otter_memory_exhausted(void) {
  SNL_ERR("check memory is not enough\n");
  snl_agn *ctx = t_ctx;
  if (!ctx) {
    SNL_ERR("get thread's context failed, can't notify user the critical ERROR");
    return;
  }
  ctx->oom_pending = 1;
}

/* Has to be asked after dispatch, because handling the start is what fills in provide and param.
   The range test relies on START, FEED and STOP being neighbours in the enum. */
static int saves_for_retry(snl_agn *ctx, int type) {
  return ctx->provide == SNL_MODULE_CLOUD && ctx->param.enable_retry && type >= SNL_TOPIC_START &&
         type <= SNL_TOPIC_STOP;
}

/* The worker: takes topic messages in order, polls the module, watches the server time-out,
   replays a failed cloud evaluation once and hands idle time to the log upload. */
static void *_server_run(void *arg) {
  snl_agn *ctx = arg;
  if (!ctx) {
    SNL_ERR("_server_run: input param null");
    return NULL;
  }
  t_ctx = ctx;
  snl_mem_set_thread_handler(snl_otter_memory_exhausted);
  int last = 0, idle = 0, saved_log_seen = 0;
  double idle_since = 0;
  while (atomic_load(&ctx->running)) {
    int started = 0;
    while (!snl_list_empty(ctx->p_msg_q) && atomic_load(&ctx->running)) {
      snl_wsc_pkg *msg = NULL;
      int rc = snl_list_pop_wsc_pkg(ctx->p_msg_q, &msg);
      if (rc != 0 || !msg) {
        SNL_DBG("snl_list_pop_wsc_pkg pop msg failed: %s", snl_strerror(rc ? rc : SNL_EPARAM));
        continue;
      }
      /* Copied because msg may be freed below, before last is set. */
      int type = msg->type;
      ctx->engine->dispatch(ctx, type, msg->data, msg->len);
      if (saves_for_retry(ctx, type)) {
        /* A new start makes the messages of the earlier evaluation useless, so the save queue
           never holds more than one evaluation. */
        if (type == SNL_TOPIC_START) {
          ctx->retry_pending = 0;
          snl_list_clear(ctx->p_msg_save_q);
        }
        /* Links the popped package itself in at the tail, just before the list head, instead of
           copying it. The save queue owns it from here, so it must not be freed on this path. */
        msg->prev = ctx->p_msg_save_q->head.prev;
        msg->next = &ctx->p_msg_save_q->head;
        ctx->p_msg_save_q->head.prev->next = msg;
        ctx->p_msg_save_q->head.prev = msg;
        ctx->p_msg_save_q->count++;
      } else {
        snl_wsc_pkg_free(msg);
      }
      last = type;
      idle = 0;
      /* Leaves the inner loop after a cloud start, so that the module is polled before the feeds
         queued behind it are dispatched. */
      if (type == SNL_TOPIC_START && ctx->provide == SNL_MODULE_CLOUD) {
        started = 1;
        break;
      }
    }
    /* The replay waits until the stop has been handled and nothing else is queued, so that the
       saved messages form a complete evaluation. */
    if (!started && last == SNL_TOPIC_STOP && snl_list_empty(ctx->p_msg_q) && ctx->provide == SNL_MODULE_CLOUD &&
        ctx->param.enable_retry && ctx->retry_pending && !(snl_agn_status(ctx) & SNL_STATUS_CANCEL)) {
      SNL_INFO("will call snl_retry_evacuate");
      snl_retry_evacuate(ctx);
      /* Keeps the next pass from replaying again: only another stop taken from p_msg_q turns last
         back to SNL_TOPIC_STOP. */
      last = 0;
    }
    ctx->engine->poll(ctx);
    /* dispatch settles its own allocation failures, so a flag still set here was raised outside
       it, for instance by the poll. */
    if (ctx->oom_pending) {
      ctx->oom_pending = 0;
      ctx->engine->report_error(ctx, SNL_ENOMEM, NULL);
    }
    double now = snl_clock();
    int answer = snl_agn_answer(ctx);
    /* cfg is null after a delete, so it is tested before the time-out is read. With stop_time 100
       and server_timeout 20, the error goes out on the first pass after 120; answer then becomes
       NONE, which keeps it from being repeated. */
    if (answer == SNL_ANSWER_AWAITED && ctx->cfg) {
      if (ctx->stop_time + ctx->cfg->server_timeout < now) {
        ctx->engine->report_error(ctx, SNL_ETIMEOUT, "server no response");
        if (ctx->provide == SNL_MODULE_CLOUD) ctx->engine->close(ctx);
        snl_agn_answer_set(ctx, SNL_ANSWER_NONE);
      }
      snl_sleep_us(0);
    } else if ((answer == SNL_ANSWER_NONE || answer == SNL_ANSWER_DONE) && snl_list_empty(ctx->p_msg_q)) {
      /* The pause grows with idle time: 100 on the first idle pass, then 500, and 100000 once now
         lies more than 30.0 past idle_since. A handled message clears idle and brings the short
         pauses back. */
      if (!idle) {
        idle_since = now;
        snl_sleep_us(100);
      } else {
        snl_sleep_us(now - idle_since > 30.0 ? 100000 : 500);
      }
      /* Holds back only the first idle pass in the life of the thread. */
      if (saved_log_seen) snl_log_move_saved(ctx->p_save_log_q);
      saved_log_seen = 1;
      idle = 1;
    }
  }
  SNL_INFO("server will exit");
  snl_mem_set_thread_handler(NULL);
  t_ctx = NULL;
  return NULL;
}

/* Returns a context whose worker is already running, or NULL. save_log_q stays with the caller and
   is not freed with the context. */
snl_agn *snl_otter_server_new(sonalo_handle *h, snl_queue *save_log_q, snl_result_cb cb,
                              const snl_otter_engine *engine) {
  snl_agn *ctx = snl_calloc(1, sizeof(*ctx));
  if (!ctx) {
    SNL_ERR("calloc: %lu failed\n", (unsigned long)sizeof(*ctx));
    return NULL;
  }
  ctx->handle = h;
  ctx->p_save_log_q = save_log_q;
  ctx->callback = cb;
  ctx->engine = engine;
  ctx->p_msg_q = snl_calloc(1, sizeof(snl_queue));
  ctx->p_msg_save_q = snl_calloc(1, sizeof(snl_queue));
  if (!ctx->p_msg_q || !ctx->p_msg_save_q) {
    SNL_ERR("calloc p_msg_q failed");
    goto fail;
  }
  int rc = snl_agn_queue_init(ctx->p_msg_q, 1);
  if (rc != 0) {
    SNL_ERR("snl_agn_queue_init failed: %s", snl_strerror(rc));
    goto fail;
  }
  rc = snl_agn_queue_init(ctx->p_msg_save_q, 0);
  if (rc != 0) {
    SNL_ERR("snl_agn_queue_init  p_msg_save_q failed: %s", snl_strerror(rc));
    goto fail;
  }
  if (pthread_mutex_init(&ctx->status_mutex, NULL) != 0) {
    SNL_ERR("pthread_mutex_init error: %s", strerror(errno));
    goto fail;
  }
  /* The mutex and running have to be set up before the thread exists: the worker tests running at
     once and would leave if it read 0. */
  atomic_store(&ctx->running, 1);
  rc = pthread_create(&ctx->thread, NULL, _server_run, ctx);
  if (rc != 0) {
    SNL_ERR("pthread_create failed: %s", strerror(rc));
    pthread_mutex_destroy(&ctx->status_mutex);
    goto fail;
  }
  SNL_INFO("otter server running\n");
  return ctx;
fail:
  if (ctx->p_msg_q) snl_agn_queue_free(ctx->p_msg_q);
  if (ctx->p_msg_save_q) snl_agn_queue_free(ctx->p_msg_save_q);
  free(ctx->p_msg_q);
  free(ctx->p_msg_save_q);
  free(ctx);
  return NULL;
}

/* Messages still queued are not dispatched once running is 0. Modules and cfg are released by the
   delete topic and not by snl_otter_server_free, so that topic has to be handled before this call.
   The worker must not call this, as a thread cannot join itself. */
void snl_otter_server_join(snl_agn *ctx) {
  atomic_store(&ctx->running, 0);
  pthread_join(ctx->thread, NULL);
}

void snl_otter_server_free(snl_agn *ctx) {
  if (!ctx) return;
  pthread_mutex_destroy(&ctx->status_mutex);
  snl_agn_queue_free(ctx->p_msg_q);
  snl_agn_queue_free(ctx->p_msg_save_q);
  free(ctx->p_msg_q);
  free(ctx->p_msg_save_q);
  free(ctx->token_id);
  free(ctx);
}

/* The result covers the queueing alone; errors met while the topic is handled come later, from the
   worker. */
int snl_otter_client_publish(snl_agn *ctx, int type, const void *data, size_t len) {
  if (!ctx) {
    SNL_ERR("snl_otter_client_publish: input data parameter invalid");
    return SNL_EPARAM;
  }
  if (type < 0 || type > SNL_TOPIC_CANCEL) {
    SNL_ERR("input the invalid topic type");
    return SNL_ETOPIC;
  }
  return snl_list_push_wsc_pkg(ctx->p_msg_q, data, len, type);
}

/* Replays the saved start, feeds and stop of the failed evaluation on a new connection. */
void snl_retry_evacuate(snl_agn *ctx) {
  /* Cleared before the replay, because dispatch drops feeds and stops while a bit such as HALT is
     set. */
  pthread_mutex_lock(&ctx->status_mutex);
  ctx->status = 0;
  ctx->answer = SNL_ANSWER_NONE;
  pthread_mutex_unlock(&ctx->status_mutex);
  int last = -1;
  while (!snl_list_empty(ctx->p_msg_save_q)) {
    if (!atomic_load(&ctx->running)) return;
    snl_wsc_pkg *msg = NULL;
    int rc = snl_list_pop_wsc_pkg(ctx->p_msg_save_q, &msg);
    if (rc != 0 || !msg) {
      SNL_DBG("snl_list_pop_wsc_pkg pop msg failed: %s", snl_strerror(rc ? rc : SNL_EPARAM));
      continue;
    }
    ctx->engine->dispatch(ctx, msg->type, msg->data, msg->len);
    last = msg->type;
    snl_wsc_pkg_free(msg);
  }
  /* A stop as the last message means the whole evaluation went through dispatch, which reports
     errors itself. Otherwise, also when nothing was saved and last is still -1, the retry as a
     whole is reported as failed. */
  if (last == SNL_TOPIC_STOP || !atomic_load(&ctx->running)) return;
  ctx->engine->report_error(ctx, SNL_ERETRY, NULL);
  if (ctx->provide == SNL_MODULE_CLOUD) ctx->engine->close(ctx);
  snl_agn_answer_set(ctx, SNL_ANSWER_NONE);
}
