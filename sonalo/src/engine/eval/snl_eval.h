/* The "eval" module slot: the offline evaluator is not part of this build. */
#ifndef SONALO_SRC_ENGINE_EVAL_SNL_EVAL_H
#define SONALO_SRC_ENGINE_EVAL_SNL_EVAL_H

#include "sonalo/src/engine/fsm/snl_agn.h"

extern const snl_module_ops snl_eval_ops;

#endif
