// libsndfile, with its FLAC, Vorbis, Opus and MPEG libraries, loaded at the first call.
#include "platform/on_demand/on_demand_table.h"

#define VBX_ON_DEMAND_SYMBOLS(X) X(sf_close) X(sf_command) X(sf_error) X(sf_open) X(sf_open_virtual) \
  X(sf_read_short) X(sf_readf_float) X(sf_readf_short) X(sf_seek) X(sf_write_raw) X(sf_write_short) X(sf_write_sync) \
  X(sf_writef_float)
VBX_ON_DEMAND_LIBRARY("libsndfile.so.1", nullptr)
