/* enginenet: hooks for its own tests, not for the engine libraries. */
#ifndef PLATFORM_ENGINENET_ENGINENET_INTERNAL_H
#define PLATFORM_ENGINENET_ENGINENET_INTERNAL_H

#include <stddef.h>

#include "platform/enginenet/enginenet.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the largest message (HTTP reply, WebSocket frame, receive buffer) the manager's connections
   accept; a new manager's is 64 MiB. */
void en_mgr_set_message_limit(en_mgr *m, size_t limit);

#ifdef __cplusplus
}
#endif

#endif
