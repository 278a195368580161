// The trelv engine's library, loaded at the first call.
#include "platform/on_demand/on_demand_table.h"

#define VBX_ON_DEMAND_SYMBOLS(X) X(trelv_cancel) X(trelv_delete) X(trelv_feed) X(trelv_new) X(trelv_start) \
  X(trelv_stop)
VBX_ON_DEMAND_LIBRARY("libtrelv.so", nullptr)
