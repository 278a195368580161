/* Topic dispatch, the call-order state machine, the module operations and the error objects. */
#ifndef SONALO_SRC_ENGINE_FSM_SNL_AGN_H
#define SONALO_SRC_ENGINE_FSM_SNL_AGN_H

#include <stddef.h>

#include "sonalo/src/otter/snl_otter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One engine module's operations; poll and close may be NULL. */
typedef struct snl_module_ops {
  void *(*create)(snl_agn *agn, const char *cfg, snl_result_cb cb, int *err);
  int (*start)(void *m, const char *text);
  int (*feed)(void *m, const char *data, size_t len);
  int (*stop)(void *m);
  int (*cancel)(void *m);
  int (*destroy)(void *m);
  void (*poll)(void *m);
  /* Drops the module's connection at once; the next start opens a new one. */
  void (*close)(void *m);
} snl_module_ops;

typedef struct snl_engine_module {
  const char *name;
  const snl_module_ops *ops;
} snl_engine_module;

/* The module table, indexed by provide type (engine/snl_modules.c). */
extern const snl_engine_module snl_engine_modules[SNL_MODULE_COUNT];
/* The worker's calls into this engine. */
extern const snl_otter_engine snl_agn_engine;

const char *snl_topic_name(int type);
void snl_agn_dispatch(snl_agn *ctx, int type, const char *data, size_t len);
int snl_agn_fsm(snl_agn *ctx, const snl_wsc_pkg *msg);
void snl_agn_notify(snl_agn *ctx, const char *token_id, int type, const char *text, size_t len);
void snl_agn_report(snl_agn *ctx, const char *text, size_t len);
void snl_agn_report_error(snl_agn *ctx, int code, const char *detail);
void snl_agn_poll_modules(snl_agn *ctx);
/* Closes the connection of the module in use at once (after a time-out or a failed replay). */
void snl_agn_close_modules(snl_agn *ctx);
double snl_sound_intensity(const char *data, size_t len);
int snl_module_error_ctx(int index);
int snl_module_error_ops(int index);

#ifdef __cplusplus
}
#endif

#endif
