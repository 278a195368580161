// The eval module's operations on an engine context of their own, for tests without a worker.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*eval_module_report)(void *usr, const char *token, int type, const char *msg, int size);

// A module for the configuration text; start texts select their engine by core_type.
void *eval_module_new(const char *cfg, const char *core_type, eval_module_report report, void *usr, int *err);
// The module's operations; a NULL module reaches the operation as NULL.
int eval_module_start(void *m, const char *text);
int eval_module_feed(void *m, const char *data, size_t len);
int eval_module_stop(void *m);
int eval_module_cancel(void *m);
int eval_module_delete(void *m);

#ifdef __cplusplus
}
#endif
