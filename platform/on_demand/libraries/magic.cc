// libmagic, loaded at the first call.
#include "platform/on_demand/on_demand_table.h"

#define VBX_ON_DEMAND_SYMBOLS(X) X(magic_close) X(magic_error) X(magic_load) X(magic_open)
VBX_ON_DEMAND_LIBRARY("libmagic.so.1", nullptr)
