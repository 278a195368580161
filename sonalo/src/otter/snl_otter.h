/* The engine context of a handle, its worker thread and its topic queues. */
#ifndef SONALO_SRC_OTTER_SNL_OTTER_H
#define SONALO_SRC_OTTER_SNL_OTTER_H

#include <pthread.h>
#include <stdatomic.h>

#include <stddef.h>

#include "sonalo/common/snl_cfg.h"
#include "sonalo/common/snl_queue.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { SNL_TOPIC_NEW, SNL_TOPIC_START, SNL_TOPIC_FEED, SNL_TOPIC_STOP, SNL_TOPIC_DELETE, SNL_TOPIC_CANCEL };
enum { SNL_STATUS_CANCEL = 2, SNL_STATUS_HALT = 4 };
enum { SNL_ANSWER_NONE, SNL_ANSWER_STARTED, SNL_ANSWER_AWAITED, SNL_ANSWER_DONE };
enum { SNL_STATE_IDLE, SNL_STATE_START, SNL_STATE_PERFORM, SNL_STATE_STOP };
enum { SNL_MODULE_VAD, SNL_MODULE_CLOUD, SNL_MODULE_EVAL, SNL_MODULE_COUNT };

typedef struct snl_agn snl_agn;
typedef struct sonalo_handle sonalo_handle;
typedef int (*snl_result_cb)(sonalo_handle *h, const char *token_id, int type, const char *msg, int size);

/* What the worker runs of the engine above it. */
typedef struct snl_otter_engine {
  void (*dispatch)(snl_agn *ctx, int type, const char *data, size_t len);
  void (*poll)(snl_agn *ctx);
  void (*report_error)(snl_agn *ctx, int code, const char *detail);
  /* Closes the connection of the module in use at once. */
  void (*close)(snl_agn *ctx);
} snl_otter_engine;

struct snl_agn {
  sonalo_handle *handle;
  const snl_otter_engine *engine;
  snl_result_cb callback;
  int state, prev_state;
  snl_agn_cfg *cfg;
  snl_agn_param param;
  int retry_pending;
  int new_error;
  char *token_id;
  void *modules[SNL_MODULE_COUNT];
  int provide;
  pthread_t thread;
  atomic_int running;
  pthread_mutex_t status_mutex;
  int status;
  int answer;
  double stop_time;
  snl_queue *p_msg_q;
  snl_queue *p_msg_save_q;
  snl_queue *p_save_log_q;
  int oom_pending; /* an allocation failed on the worker since the last check (worker only) */
};

snl_agn *snl_otter_server_new(sonalo_handle *h, snl_queue *save_log_q, snl_result_cb cb,
                              const snl_otter_engine *engine);
/* Ends the worker: clears running and joins it. */
void snl_otter_server_join(snl_agn *ctx);
void snl_otter_server_free(snl_agn *ctx); /* queues and context; the worker must have ended */
int snl_otter_client_publish(snl_agn *ctx, int type, const void *data, size_t len);
void snl_retry_evacuate(snl_agn *ctx);
/* The worker's out-of-memory handler: the operation in hand ends as 8194. */
void snl_otter_memory_exhausted(void);
/* The engine context of the calling worker thread, or NULL. */
snl_agn *snl_otter_current(void);

/* Status word and answer state, under the status mutex. */
int snl_agn_status(snl_agn *ctx);
void snl_agn_status_set(snl_agn *ctx, int bits);
void snl_agn_status_clear(snl_agn *ctx, int bits);
int snl_agn_answer(snl_agn *ctx);
void snl_agn_answer_set(snl_agn *ctx, int answer);

#ifdef __cplusplus
}
#endif

#endif
