// JACK's client library, loaded at the first call.
#include "platform/on_demand/on_demand_table.h"

#define VBX_ON_DEMAND_SYMBOLS(X) X(jack_set_error_function) X(jack_set_info_function)
VBX_ON_DEMAND_LIBRARY("libjack.so.0", nullptr)
