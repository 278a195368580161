/*
 * Carries out the topics new, start, feed, stop, delete and cancel, called by the worker through
 * snl_agn_engine. snl_agn_dispatch sends new, delete and cancel to their handlers directly and
 * passes start, feed and stop through the state machine, which calls the module that the last
 * accepted start put in ctx->provide. Results and errors leave through snl_agn_notify to the
 * callback. Feeds and stops are dropped while a bit of the status word is set, and ctx->answer
 * tells the worker whether a reply is awaited. The new topic comes first, as it creates the
 * configuration and the modules the others need.
 */
#include "sonalo/src/engine/fsm/snl_agn.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sonalo/common/snl_error.h"
#include "sonalo/common/snl_log.h"
#include "sonalo/common/snl_mem.h"
#include "sonalo/common/snl_util.h"

/* Indexed by SNL_TOPIC_*, so the order must match that enum. The highest index, 5, is also written
   out in snl_topic_name and snl_agn_dispatch, so a further topic changes all three. */
static const char *const k_topics[] = {"sonalo.new",    "sonalo.start",  "sonalo.feed",
                                       "sonalo.stop",   "sonalo.delete", "sonalo.cancel"};

/* Core types taken by the local module, compared whole and case-sensitively in provide_type; the
   cloud module is not held to this list. */
static const char *const k_native_core_types[] = {"en.word.score", "cn.word.score", "en.sent.score",
                                                  "cn.sent.score", "en.sent.rec",   "cn.sent.rec",
                                                  "en.pred.score", "cn.pcha.score", "en.pcha.score"};

const char *snl_topic_name(int type) { return type >= 0 && type <= 5 ? k_topics[type] : "unknown"; }

/* Code for a module whose context is missing; snl_module_error_ops is the counterpart for a
   missing operations table. Index 0 and unknown indexes share the last code. */
int snl_module_error_ctx(int index) { return index == 1 ? 28693 : index == 2 ? 28694 : 28691; }
int snl_module_error_ops(int index) { return index == 1 ? 28703 : index == 2 ? 28705 : 28702; }

/* Runs the callback on the calling thread. text comes with a length and need not end in a zero
   byte, hence %.*s; text over 10000 bytes is delivered but not logged. A missing token arrives as
   the string "NULL", not as a null pointer. Once snl_agn_destroy has cleared the callback, calls
   go no further than the log. */
void snl_agn_notify(snl_agn *ctx, const char *token_id, int type, const char *text, size_t len) {
  if (text && len <= 10000) SNL_INFO("%s -> %.*s\n", token_id ? token_id : "NULL", (int)len, text);
  if (!ctx || !ctx->callback) {
    SNL_DBG("engine or cb is null");
    return;
  }
  ctx->callback(ctx->handle, token_id ? token_id : "NULL", type, text, (int)len);
}

void snl_agn_report(snl_agn *ctx, const char *text, size_t len) {
  if (!ctx) return;
  snl_agn_notify(ctx, ctx->token_id, 1, text, len);
}

/* Sends the error as JSON under the current token, with the same type 1 as a result. detail, when
   given, goes in front of the code's text: a feed refused in the idle state yields errId 28690 and
   an error that begins with "sonalo.feed: ". */
void snl_agn_report_error(snl_agn *ctx, int code, const char *detail) {
  char buf[2048];
  if (!ctx) return;
  const char *app_key = ctx->cfg ? ctx->cfg->app_key : "";
  const char *token = ctx->token_id ? ctx->token_id : "NULL";
  int n;
  if (detail)
    n = snprintf(buf, sizeof(buf), "{\"errId\": %d, \"error\": \"%s: %s\", \"appKey\": \"%s\", \"tokenId\": \"%s\"}",
                 code, detail, snl_strerror(code), app_key, token);
  else
    n = snprintf(buf, sizeof(buf), "{\"errId\": %d, \"error\": \"%s\", \"appKey\": \"%s\", \"tokenId\": \"%s\"}", code,
                 snl_strerror(code), app_key, token);
  if (n < 0) return;
  /* snprintf returns the length the whole text would have had, so a 3000-byte message gives n =
     3000; the clamp to 2047 keeps the reader inside buf. */
  if ((size_t)n >= sizeof(buf)) n = (int)sizeof(buf) - 1;
  snl_agn_notify(ctx, ctx->token_id, 1, buf, (size_t)n);
}

/* Rates loudness from 0 to 100 by the spread between the highest and lowest sample of 16-bit
   little-endian audio. Samples are put together from bytes, so data needs no alignment. An odd
   last byte is ignored, and null or empty data gives 0. */
double snl_sound_intensity(const char *data, size_t len) {
  int hi = 0, lo = 0;
  const unsigned char *b = (const unsigned char *)data;
  for (size_t i = 0; b && i < len / 2; i++) {
    int s = (short)(b[2 * i] | (b[2 * i + 1] << 8));
    if (s > hi) hi = s;
    if (s < lo) lo = s;
  }
  /* Half the spread over 320, cut to a whole number: peaks of 12800 and -12800 give 25600 * 0.5 /
     320 = 40. The full 16-bit range gives 102, hence the cap. hi and lo start at 0, so a constant
     3200 still counts as a spread of 3200 and gives 5. */
  int v = (int)((hi - lo) * 0.5 / 320);
  return (double)(v > 100 ? 100 : v);
}

/* ---- modules ---- */

static void free_cfg(snl_agn *ctx) {
  if (!ctx->cfg) return;
  /* log_inited lives in cfg, so it has to be read before cfg is freed. */
  if (ctx->cfg->log_inited) snl_log_deinit();
  snl_agn_cfg_free(ctx->cfg);
  free(ctx->cfg);
  ctx->cfg = NULL;
}

/* Ends with every enabled module created or, on failure, with none of them and a null cfg. */
static int snl_agn_new_modules(snl_agn *ctx, const char *text) {
  for (int i = 1; i <= 2; i++) {
    const char *want = i == 1 ? "cloud" : "eval";
    /* Provide values index the table directly, so a table in another order would run the wrong
       module. The check comes before anything is allocated and needs no clean-up. */
    const char *name = snl_engine_modules[i].name;
    if (!name || strcmp(name, want) != 0) {
      SNL_ERR("module and index not match: provide_type: %d  modul: %s  real: %s\n", i, want, name ? name : "NULL");
      return i == 1 ? SNL_ECLOUD_TABLE : SNL_EEVAL_TABLE;
    }
  }
  ctx->cfg = snl_calloc(1, sizeof(*ctx->cfg));
  if (!ctx->cfg) return SNL_ENOMEM;
  int rc = snl_agn_cfg_parse(ctx->cfg, text);
  if (rc != 0) {
    SNL_DBG("snl_agn_cfg_parse failed: %s\n", snl_strerror(rc));
    free(ctx->cfg);
    ctx->cfg = NULL;
    return rc;
  }
  for (int i = 0; i < SNL_MODULE_COUNT && rc == 0; i++) {
    int enabled = (i == SNL_MODULE_CLOUD && ctx->cfg->cloud_on) || (i == SNL_MODULE_EVAL && ctx->cfg->native_on);
    if (!enabled) continue;
    const snl_engine_module *m = &snl_engine_modules[i];
    if (!m->ops) {
      SNL_DBG("not found egn module: %s\n", m->name ? m->name : "NULL");
      rc = snl_module_error_ops(i);
      break;
    }
    int err = 0;
    ctx->modules[i] = m->ops->create(ctx, text, ctx->callback, &err);
    if (!ctx->modules[i]) {
      SNL_DBG("egn %s new failed\n", m->name);
      /* create may fail without giving a code; the missing-context code of the module then stands
         in. */
      rc = err ? err : snl_module_error_ctx(i);
    }
  }
  ctx->state = ctx->prev_state = SNL_STATE_IDLE;
  ctx->provide = 0;
  /* Undoes a partial set-up: if cloud was created and eval failed, cloud is destroyed again before
     cfg is freed. */
  if (rc != 0) {
    for (int i = 0; i < SNL_MODULE_COUNT; i++) {
      if (ctx->modules[i] && snl_engine_modules[i].ops) snl_engine_modules[i].ops->destroy(ctx->modules[i]);
      ctx->modules[i] = NULL;
    }
    free_cfg(ctx);
  }
  return rc;
}

static int provide_type(int provide, const char *core_type) {
  if (provide == 0) {
    SNL_DBG("the module index not invalid");
    return SNL_EPROVIDE;
  }
  if (provide == SNL_MODULE_CLOUD) return 0;
  for (size_t i = 0; i < sizeof(k_native_core_types) / sizeof(k_native_core_types[0]); i++)
    if (strcmp(core_type, k_native_core_types[i]) == 0) return 0;
  SNL_DBG("provide_type: %d not support %s\n", provide, core_type);
  return SNL_ENATIVE_CORETYPE;
}

/* Checks that the requested module is configured and takes the core type before it starts it.
   ctx->provide changes only after these checks, so a start refused by them leaves the earlier
   choice in place. */
static int snl_agn_start_modules(snl_agn *ctx, const char *text) {
  if (!ctx || !text || !ctx->cfg) return SNL_EPARAM;
  snl_agn_answer_set(ctx, SNL_ANSWER_NONE);
  /* The token is replaced before the parameters are parsed, so that an error in any later step is
     reported under the token of the new evaluation. */
  free(ctx->token_id);
  ctx->token_id = NULL;
  int rc = snl_agn_get_token(text, &ctx->token_id);
  if (rc != 0) return rc;
  rc = snl_agn_param_parse(&ctx->param, text);
  if (rc != 0) {
    SNL_DBG("snl_agn_param_parse failed; %s\n", snl_strerror(rc));
    return rc;
  }
  int p = ctx->param.provide;
  if ((p == SNL_MODULE_CLOUD && !ctx->cfg->cloud_on) || (p == SNL_MODULE_EVAL && !ctx->cfg->native_on) ||
      (p != SNL_MODULE_CLOUD && p != SNL_MODULE_EVAL)) {
    SNL_DBG("not found the provide_type: %d\n", p);
    return p == SNL_MODULE_CLOUD ? SNL_ECLOUD_NOT_CONFIGURED
                                 : p == SNL_MODULE_EVAL ? SNL_ENATIVE_NOT_CONFIGURED : SNL_ENOT_CONFIGURED;
  }
  rc = provide_type(p, ctx->param.core_type);
  if (rc != 0) return rc;
  ctx->provide = p;
  if (!ctx->modules[p]) {
    SNL_DBG("module: %d contex null\n", p);
    return SNL_EMODULE_CTX;
  }
  rc = snl_engine_modules[p].ops->start(ctx->modules[p], text);
  if (rc != 0) SNL_DBG("module: %s failed: %s\n", snl_engine_modules[p].name, snl_strerror(rc));
  return rc;
}

static int snl_agn_feed_modules(snl_agn *ctx, const snl_wsc_pkg *msg) {
  if (!msg || !ctx || ctx->provide == 0) return SNL_EPARAM;
  int p = ctx->provide;
  /* The loudness goes out before the audio is passed on, so it is reported even when the module
     then refuses the chunk. */
  if (ctx->param.sound_intensity) {
    char buf[64];
    const double intensity = snl_sound_intensity(msg->data, msg->len);
    /* %f takes its decimal sign from the locale, and a comma would break the JSON; the locale is
       therefore switched around this one snprintf and put back. */
    locale_t previous = snl_c_numbers_begin();
    int n = snprintf(buf, sizeof(buf), "{\"sound_intensity\": %f}", intensity);
    snl_c_numbers_end(previous);
    snl_agn_report(ctx, buf, (size_t)n);
  }
  if (!snl_engine_modules[p].ops) return snl_module_error_ops(p);
  if (!ctx->modules[p]) return snl_module_error_ctx(p);
  int rc = snl_engine_modules[p].ops->feed(ctx->modules[p], msg->data, msg->len);
  if (rc != 0) SNL_DBG("module: %s feed failed: %s\n", snl_engine_modules[p].name, snl_strerror(rc));
  return rc;
}

static int snl_agn_stop_modules(snl_agn *ctx) {
  if (!ctx || !ctx->cfg || ctx->provide == 0) return SNL_EPARAM;
  int p = ctx->provide;
  if (!snl_engine_modules[p].ops) return snl_module_error_ops(p);
  if (!ctx->modules[p]) return snl_module_error_ctx(p);
  return snl_engine_modules[p].ops->stop(ctx->modules[p]);
}

/* Cancel bypasses the state machine and so sets the state itself: both fields return to idle, and
   the next evaluation has to begin with a start. If the module refuses, state and answer stay as
   they were. Before the first accepted start provide is 0 and the result is SNL_EPARAM, even in
   the idle state. */
static int snl_agn_cancel_modules(snl_agn *ctx) {
  if (!ctx || !ctx->cfg || ctx->provide == 0) return SNL_EPARAM;
  if (ctx->state == SNL_STATE_IDLE) return 0;
  int p = ctx->provide;
  if (!snl_engine_modules[p].ops) return snl_module_error_ops(p);
  if (!ctx->modules[p]) return snl_module_error_ctx(p);
  int rc = snl_engine_modules[p].ops->cancel(ctx->modules[p]);
  if (rc == 0) {
    snl_agn_answer_set(ctx, SNL_ANSWER_NONE);
    ctx->state = ctx->prev_state = SNL_STATE_IDLE;
  }
  return rc;
}

/* Modules go first, while the callback and cfg still exist, so anything they report or read during
   destroy still works. Clearing running makes the worker loop end after this message. With several
   modules, the result is that of the last one destroyed. */
static int snl_agn_destroy(snl_agn *ctx) {
  int rc = 0;
  for (int i = 0; i < SNL_MODULE_COUNT; i++) {
    if (snl_engine_modules[i].ops && ctx->modules[i]) rc = snl_engine_modules[i].ops->destroy(ctx->modules[i]);
    ctx->modules[i] = NULL;
  }
  atomic_store(&ctx->running, 0);
  free(ctx->token_id);
  ctx->token_id = NULL;
  ctx->handle = NULL;
  ctx->callback = NULL;
  free_cfg(ctx);
  return rc;
}

/* The operations of the module in use, when it has a context. */
static const snl_module_ops *ops_in_use(snl_agn *ctx) {
  /* Slot 0 is left out because no module stands there. After a delete the module pointers are
     null, so the poll the worker still makes in the same pass finds nothing to do. */
  int p = ctx->provide;
  return p > 0 && p < SNL_MODULE_COUNT && ctx->modules[p] ? snl_engine_modules[p].ops : NULL;
}

void snl_agn_poll_modules(snl_agn *ctx) {
  const snl_module_ops *ops = ops_in_use(ctx);
  if (ops && ops->poll) ops->poll(ctx->modules[ctx->provide]);
}

void snl_agn_close_modules(snl_agn *ctx) {
  const snl_module_ops *ops = ops_in_use(ctx);
  if (ops && ops->close) ops->close(ctx->modules[ctx->provide]);
}

/* ---- call order ---- */

static int refuse(snl_agn *ctx, int code, int event) {
  /* The state is left as it was; the non-zero code ends the loop in snl_agn_fsm. */
  SNL_ERR("Interface calls in the wrong order: cur: %d  next: %d\n", ctx->state, event);
  return code;
}

/* Leaves the two fields different, which tells snl_agn_fsm to run the same message again in the
   new state. */
static void move(snl_agn *ctx, int to) {
  ctx->prev_state = ctx->state;
  ctx->state = to;
}

/* Makes the two fields equal, which ends the loop in snl_agn_fsm after this handler. */
static void stay(snl_agn *ctx) { ctx->prev_state = ctx->state; }

/* Only a start leads out of idle. The default branch serves direct callers of snl_agn_fsm, since
   dispatch passes it nothing but start, feed and stop. */
static int fsm_idle(snl_agn *ctx, const snl_wsc_pkg *m) {
  switch (m->type) {
    case SNL_TOPIC_START: move(ctx, SNL_STATE_START); return 0;
    case SNL_TOPIC_FEED: return refuse(ctx, 28690, m->type);
    case SNL_TOPIC_STOP: return refuse(ctx, 28689, m->type);
    default: return refuse(ctx, m->type == 0 ? 28688 : 28687, m->type);
  }
}

/* A second start is accepted here and starts the module again; a stop with no feed before it is
   accepted too. */
static int fsm_start(snl_agn *ctx, const snl_wsc_pkg *m) {
  switch (m->type) {
    case SNL_TOPIC_START: stay(ctx); return snl_agn_start_modules(ctx, m->data);
    case SNL_TOPIC_FEED: move(ctx, SNL_STATE_PERFORM); return 0;
    case SNL_TOPIC_STOP: move(ctx, SNL_STATE_STOP); return 0;
    default: return refuse(ctx, 28686, m->type);
  }
}

/* A start is refused while audio is being fed, which is why dispatch puts a failed run back into
   the start state. */
static int fsm_perform(snl_agn *ctx, const snl_wsc_pkg *m) {
  switch (m->type) {
    case SNL_TOPIC_START: return refuse(ctx, 28685, m->type);
    case SNL_TOPIC_FEED: stay(ctx); return snl_agn_feed_modules(ctx, m);
    case SNL_TOPIC_STOP: move(ctx, SNL_STATE_STOP); return 0;
    default: return refuse(ctx, m->type == 0 ? 28684 : 28683, m->type);
  }
}

/* A start is taken at once, whether or not the result of the stopped evaluation has arrived. */
static int fsm_stop(snl_agn *ctx, const snl_wsc_pkg *m) {
  switch (m->type) {
    case SNL_TOPIC_START: move(ctx, SNL_STATE_START); return 0;
    case SNL_TOPIC_FEED: return refuse(ctx, 28682, m->type);
    case SNL_TOPIC_STOP: stay(ctx); return snl_agn_stop_modules(ctx);
    default: return refuse(ctx, m->type == 0 ? 28681 : 28680, m->type);
  }
}

/* Indexed by SNL_STATE_*, so the order must match that enum. */
static int (*const k_states[])(snl_agn *, const snl_wsc_pkg *) = {fsm_idle, fsm_start, fsm_perform, fsm_stop};

/* Runs one message until the state settles. For the first feed after a start, fsm_start moves to
   PERFORM and returns 0; the two state fields differ, so the loop calls fsm_perform with the same
   message, which stays and feeds the module. A handler either moves or calls the module, so a
   message reaches the module at most once. */
int snl_agn_fsm(snl_agn *ctx, const snl_wsc_pkg *msg) {
  if (!ctx || !msg) {
    SNL_ERR("snl_agn_fsm: input parameter invalid");
    return SNL_EPARAM;
  }
  for (;;) {
    if (ctx->state < 0 || ctx->state > SNL_STATE_STOP) return SNL_EPARAM;
    int rc = k_states[ctx->state](ctx, msg);
    if (rc != 0 || ctx->state == ctx->prev_state) return rc;
  }
}

/* ---- dispatch ---- */

void snl_agn_dispatch(snl_agn *ctx, int type, const char *data, size_t len) {
  if (!ctx) {
    SNL_ERR("input param invalid e==NULL");
    return;
  }
  if (type < 0 || type > 5) {
    SNL_ERR("invalid topic type: %d", type);
    return;
  }
  /* Dropped without a report, so one failed start gives one error and not one more for each chunk
     queued behind it. Falling back from PERFORM to START lets the next start through, which
     PERFORM would refuse with 28685. */
  if ((type == SNL_TOPIC_FEED || type == SNL_TOPIC_STOP) && snl_agn_status(ctx) != 0) {
    if (ctx->state == SNL_STATE_PERFORM) ctx->state = SNL_STATE_START;
    return;
  }
  const char *topic = snl_topic_name(type);
  if (type != SNL_TOPIC_FEED) SNL_INFO("Enter the %s\n", topic);
  int rc;
  /* Cleared first, so that a flag found set after the call belongs to this message. */
  ctx->oom_pending = 0;
  /* A failed new topic answers every call but new and delete with its own error, and no module is
     called for them. */
  if (ctx->new_error && type != SNL_TOPIC_NEW && type != SNL_TOPIC_DELETE) {
    snl_agn_answer_set(ctx, SNL_ANSWER_NONE);
    rc = ctx->new_error;
  } else {
    snl_wsc_pkg msg = {NULL, NULL, type, (char *)data, len};
    switch (type) {
      case SNL_TOPIC_NEW: rc = snl_agn_new_modules(ctx, data); break;
      case SNL_TOPIC_DELETE: rc = snl_agn_destroy(ctx); break;
      case SNL_TOPIC_CANCEL: rc = snl_agn_cancel_modules(ctx); break;
      default: rc = snl_agn_fsm(ctx, &msg); break;
    }
  }
  if (ctx->oom_pending) {
    /* An allocation failed while handling this message: it ends as 8194, the worker goes on. */
    ctx->oom_pending = 0;
    rc = SNL_ENOMEM;
  }
  if (rc != 0) {
    if (type == SNL_TOPIC_NEW) ctx->new_error = rc;
    if (type == SNL_TOPIC_FEED || type == SNL_TOPIC_NEW)
      SNL_DBG("topic:%s failed: %s\n", topic, snl_strerror(rc));
    else
      SNL_DBG("topic:%s data: %s failed: %s\n", topic, data ? data : "NULL", snl_strerror(rc));
    /* The new topic's error is kept and answers every later call instead. */
    if (type != SNL_TOPIC_DELETE && type != SNL_TOPIC_NEW) {
      if (ctx->state == SNL_STATE_PERFORM) ctx->state = SNL_STATE_START;
      /* From here on, feeds and stops already queued behind this message are dropped at the top of
         this function. */
      snl_agn_status_set(ctx, SNL_STATUS_HALT);
      snl_agn_report_error(ctx, rc, topic);
    }
  } else if (type == SNL_TOPIC_STOP) {
    /* Tested and changed under one lock. If the result came before the stop was through, answer is
       no longer STARTED and must not turn to AWAITED, or the worker would report a time-out for a
       finished evaluation. */
    pthread_mutex_lock(&ctx->status_mutex);
    if (ctx->answer == SNL_ANSWER_STARTED) {
      ctx->stop_time = snl_clock();
      ctx->answer = SNL_ANSWER_AWAITED;
    }
    pthread_mutex_unlock(&ctx->status_mutex);
  } else if (type == SNL_TOPIC_START) {
    snl_agn_answer_set(ctx, SNL_ANSWER_STARTED);
  }
  /* Only the cancel bit goes; a HALT bit, even one set just above by a failed cancel, stays. */
  if (type == SNL_TOPIC_CANCEL && snl_agn_status(ctx) != 0) snl_agn_status_clear(ctx, SNL_STATUS_CANCEL);
  if (type != SNL_TOPIC_FEED) SNL_INFO("Leave the %s\n", topic);
}

const snl_otter_engine snl_agn_engine = {
    .dispatch = snl_agn_dispatch,
    .poll = snl_agn_poll_modules,
    .report_error = snl_agn_report_error,
    .close = snl_agn_close_modules,
};
