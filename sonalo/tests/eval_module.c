/*
 * Runs the operations of snl_eval_ops directly on the calling thread, with an engine context
 * embedded in the test object. The context's handle points back at that object, which is how
 * forward finds the test's report function when a result comes. A module made by eval_module_new
 * has to go back through eval_module_delete.
 */
#include "sonalo/tests/eval_module.h"

#include <stdio.h>
#include <stdlib.h>

#include "sonalo/src/engine/eval/snl_eval.h"

/* The context lives inside the object, so both share one lifetime. Fields of agn that are not set
   stay zero from calloc. */
typedef struct {
  snl_agn agn;
  void *module;
  eval_module_report report;
  void *usr;
} eval_module;

/* The engine context's handle is the test module itself. */
static int forward(sonalo_handle *h, const char *token, int type, const char *msg, int size) {
  eval_module *t = (eval_module *)h;
  return t->report(t->usr, token, type, msg, size);
}

void *eval_module_new(const char *cfg, const char *core_type, eval_module_report report, void *usr, int *err) {
  eval_module *t = calloc(1, sizeof(*t));
  if (!t) return NULL;
  t->agn.handle = (sonalo_handle *)t;
  t->agn.callback = forward;
  t->report = report;
  t->usr = usr;
  snprintf(t->agn.param.core_type, sizeof(t->agn.param.core_type), "%s", core_type);
  /* Without a configuration the context is passed as NULL too, so a test can reach the refusal of
     missing input. The reason for a failure comes back in err. */
  t->module = snl_eval_ops.create(cfg ? &t->agn : NULL, cfg, t->agn.callback, err);
  if (!t->module) {
    free(t);
    return NULL;
  }
  return t;
}

/* Keeps a null test object from being dereferenced: the operation itself receives NULL and answers
   for it. */
static void *module(void *m) { return m ? ((eval_module *)m)->module : NULL; }

int eval_module_start(void *m, const char *text) { return snl_eval_ops.start(module(m), text); }
int eval_module_feed(void *m, const char *data, size_t len) { return snl_eval_ops.feed(module(m), data, len); }
int eval_module_stop(void *m) { return snl_eval_ops.stop(module(m)); }
int eval_module_cancel(void *m) { return snl_eval_ops.cancel(module(m)); }

int eval_module_delete(void *m) {
  /* The module goes first, since its context is part of the memory freed next. For a null object,
     free does nothing. */
  int rc = snl_eval_ops.destroy(module(m));
  free(m);
  return rc;
}
