// libmad, the MP3 decoder, loaded at the first call.
#include "platform/on_demand/on_demand_table.h"

#define VBX_ON_DEMAND_SYMBOLS(X) X(mad_frame_decode) X(mad_frame_finish) X(mad_frame_init) X(mad_header_decode) \
  X(mad_header_init) X(mad_stream_buffer) X(mad_stream_finish) X(mad_stream_init) X(mad_synth_frame) X(mad_synth_init)
VBX_ON_DEMAND_LIBRARY("libmad.so.0", nullptr)
