/* The "eval" module slot: offline evaluation with the engines of the "native" resource folders. */
#ifndef SONALO_SRC_ENGINE_EVAL_SNL_EVAL_H
#define SONALO_SRC_ENGINE_EVAL_SNL_EVAL_H

#include "sonalo/src/engine/fsm/snl_agn.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const snl_module_ops snl_eval_ops;

#ifdef __cplusplus
}
#endif

#endif
