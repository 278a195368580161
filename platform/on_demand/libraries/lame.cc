// LAME, the MP3 encoder, loaded at the first call.
#include "platform/on_demand/on_demand_table.h"

// A LAME function newly used by a program must be added here. One that is not listed has no
// trampoline, so the linker would take it from the library itself and the library would again load
// at program start.
#define VBX_ON_DEMAND_SYMBOLS(X) X(id3tag_add_v2) X(id3tag_init) X(id3tag_set_album) X(id3tag_set_albumart) \
  X(id3tag_set_artist) X(id3tag_set_comment) X(id3tag_set_genre) X(id3tag_set_title) X(id3tag_set_track) \
  X(id3tag_set_year) X(lame_close) X(lame_encode_buffer) X(lame_encode_buffer_interleaved) X(lame_encode_flush) \
  X(lame_get_id3v1_tag) X(lame_get_id3v2_tag) X(lame_get_lametag_frame) X(lame_init) X(lame_init_params) \
  X(lame_set_VBR) X(lame_set_VBR_mean_bitrate_kbps) X(lame_set_VBR_q) X(lame_set_bWriteVbrTag) X(lame_set_brate) \
  X(lame_set_findReplayGain) X(lame_set_in_samplerate) X(lame_set_mode) X(lame_set_num_channels) \
  X(lame_set_out_samplerate) X(lame_set_quality) X(lame_set_write_id3tag_automatic)
VBX_ON_DEMAND_LIBRARY("libmp3lame.so.0", nullptr)
