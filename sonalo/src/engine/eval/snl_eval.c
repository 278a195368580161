#include "sonalo/src/engine/eval/snl_eval.h"

#include "sonalo/common/snl_error.h"
#include "sonalo/common/snl_log.h"
#include "sonalo/common/snl_util.h"

/* Without the offline evaluator a "native" configuration cannot make its module: the handle
   keeps "current SDK not support EVAL feature" as its configuration error. */
static void *_agn_eval_new(snl_agn *agn, const char *cfg, snl_result_cb cb, int *err) {
  (void)agn;
  (void)cfg;
  (void)cb;
  SNL_ERR("the offline evaluator is not available in this build");
  if (err) *err = SNL_EEVAL;
  return NULL;
}

static int _agn_eval_start(void *m, const char *text) {
  (void)m;
  (void)text;
  return SNL_EEVAL;
}

static int _agn_eval_feed(void *m, const char *data, size_t len) {
  (void)m;
  (void)data;
  (void)len;
  return SNL_EEVAL;
}

static int _agn_eval_none(void *m) {
  (void)m;
  return SNL_EEVAL;
}

static void _agn_eval_poll(void *m) {
  (void)m;
  snl_sleep_us(0);
}

const snl_module_ops snl_eval_ops = {
    .create = _agn_eval_new,
    .start = _agn_eval_start,
    .feed = _agn_eval_feed,
    .stop = _agn_eval_none,
    .cancel = _agn_eval_none,
    .destroy = _agn_eval_none,
    .poll = _agn_eval_poll,
};
