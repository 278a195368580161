// The double library with a function it does not have.
#include "platform/on_demand/on_demand_table.h"

#define VBX_ON_DEMAND_SYMBOLS(X) X(od_missing)
VBX_ON_DEMAND_LIBRARY(ON_DEMAND_DOUBLE, nullptr)
