/* The "cloud" module: one evaluation after another over a WebSocket to the evaluation server. */
#ifndef SONALO_SRC_ENGINE_CLOUD_SNL_CLOUD_H
#define SONALO_SRC_ENGINE_CLOUD_SNL_CLOUD_H

#include "sonalo/src/engine/fsm/snl_agn.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const snl_module_ops snl_cloud_ops;

#ifdef __cplusplus
}
#endif

#endif
