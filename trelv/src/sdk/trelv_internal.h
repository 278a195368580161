/* Library-internal access to a handle (not exported). */
#ifndef TRELV_SRC_SDK_TRELV_INTERNAL_H
#define TRELV_SRC_SDK_TRELV_INTERNAL_H

#include "trelv/src/egn/trv_cfg.h"
#include "trelv/src/sdk/trelv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The parsed configuration of a handle. */
trv_cfg *trv_handle_cfg(trelv_handle *handle);
/* A new tokenId: 24 lower-case hex digits. */
void trv_make_token_id(char out[25]);

#ifdef __cplusplus
}
#endif

#endif
