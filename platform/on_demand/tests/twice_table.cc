// The double library's od_twice, in a table of its own: its first call is the library's first.
#include "platform/on_demand/on_demand_table.h"

#define VBX_ON_DEMAND_SYMBOLS(X) X(od_twice)
VBX_ON_DEMAND_LIBRARY(ON_DEMAND_DOUBLE, nullptr)
