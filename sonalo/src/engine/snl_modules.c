#include "sonalo/src/engine/cloud/snl_cloud.h"
#include "sonalo/src/engine/eval/snl_eval.h"
#include "sonalo/src/engine/fsm/snl_agn.h"

/* Entry 0 is the voice-activity slot, which has no module of its own. */
const snl_engine_module snl_engine_modules[SNL_MODULE_COUNT] = {
    [SNL_MODULE_VAD] = {NULL, NULL},
    [SNL_MODULE_CLOUD] = {"cloud", &snl_cloud_ops},
    [SNL_MODULE_EVAL] = {"eval", &snl_eval_ops},
};
