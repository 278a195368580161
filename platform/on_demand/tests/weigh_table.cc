// The double library's od_weigh and od_name, in a table of their own.
#include "platform/on_demand/on_demand_table.h"

#define VBX_ON_DEMAND_SYMBOLS(X) X(od_weigh) X(od_name)
VBX_ON_DEMAND_LIBRARY(ON_DEMAND_DOUBLE, nullptr)
