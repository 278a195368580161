// libuuid, loaded at the first call.
#include "platform/on_demand/on_demand_table.h"

#define VBX_ON_DEMAND_SYMBOLS(X) X(uuid_generate_random) X(uuid_unparse_lower)
VBX_ON_DEMAND_LIBRARY("libuuid.so.1", nullptr)
