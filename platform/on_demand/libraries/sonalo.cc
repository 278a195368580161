// The sonalo engine's library, loaded at the first call.
#include "platform/on_demand/on_demand_table.h"

#define VBX_ON_DEMAND_SYMBOLS(X) X(sonalo_cancel) X(sonalo_delete) X(sonalo_feed) X(sonalo_new) X(sonalo_start) \
  X(sonalo_stop)
VBX_ON_DEMAND_LIBRARY("libsonalo.so", nullptr)
