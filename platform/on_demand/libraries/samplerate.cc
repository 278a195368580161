// libsamplerate, loaded at the first call.
#include "platform/on_demand/on_demand_table.h"

#define VBX_ON_DEMAND_SYMBOLS(X) X(src_delete) X(src_is_valid_ratio) X(src_new) X(src_process) X(src_strerror)
VBX_ON_DEMAND_LIBRARY("libsamplerate.so.0", nullptr)
