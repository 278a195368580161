// A library that is not there.
#include "platform/on_demand/on_demand_table.h"

#define VBX_ON_DEMAND_SYMBOLS(X) X(od_absent)
VBX_ON_DEMAND_LIBRARY("libvbx_absent.so.9", nullptr)
