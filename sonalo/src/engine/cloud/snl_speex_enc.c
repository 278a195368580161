/*
 * Collects PCM samples into codec frames, encodes each with Speex, wraps it in an Ogg packet and
 * hands finished Ogg pages to a callback. Start has to come first: it creates the codec state and
 * sends the two header packets. Feed then cuts input of any length into frames, and finish encodes
 * the last frame, marked as the end of the stream. Frame, packet and page buffers live in the
 * encoder object, so one object serves one stream at a time.
 */
#include "sonalo/src/engine/cloud/snl_speex_enc.h"

#include <ogg/ogg.h>
#include <speex/speex.h>
#include <speex/speex_header.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sonalo/common/snl_mem.h"

#define SNL_SPEEX_MAX_FRAME 640
#define SNL_SPEEX_PACKET 2048

struct snl_speex_enc {
  const SpeexMode *mode;
  void *state;
  SpeexBits bits;
  SpeexHeader header;
  int frame_size, lookahead;
  int rate, channels, bits_per_sample;
  int quality, complexity, vbr, frames_per_packet;
  /* Audio packets since start, and that count when a page last went out; their difference decides
     when a page is forced. */
  long frames, last_page_frames;
  short frame[SNL_SPEEX_MAX_FRAME];
  int filled;
  char packet[SNL_SPEEX_PACKET];
  char vendor[64];
  ogg_stream_state os;
  ogg_page og;
  ogg_packet op;
  double page_factor;
  void *sink;
  snl_speex_page_fn fn;
  int started;
};

snl_speex_enc *snl_speex_enc_new(void *sink, snl_speex_page_fn fn) {
  snl_speex_enc *e = snl_calloc(1, sizeof(*e));
  if (!e) return NULL;
  e->rate = 8000;
  e->channels = 1;
  e->bits_per_sample = 16;
  e->quality = 8;
  e->complexity = 2;
  e->frames_per_packet = 1;
  e->page_factor = 8.0;
  e->sink = sink;
  e->fn = fn;
  ogg_stream_init(&e->os, rand());
  speex_bits_init(&e->bits);
  return e;
}

/* Settings, sink and Ogg serial number survive; the codec state, queued packets and counters go.
   Before the first start there is no codec state to destroy, hence the check. */
void snl_speex_enc_reset(snl_speex_enc *e) {
  if (!e) return;
  ogg_stream_reset(&e->os);
  speex_bits_reset(&e->bits);
  if (e->state) speex_encoder_destroy(e->state);
  e->state = NULL;
  e->frames = e->last_page_frames = 0;
  e->filled = 0;
  e->started = 0;
}

void snl_speex_enc_delete(snl_speex_enc *e) {
  if (!e) return;
  snl_speex_enc_reset(e);
  speex_bits_destroy(&e->bits);
  ogg_stream_clear(&e->os);
  free(e);
}

int snl_speex_enc_frame_size(const snl_speex_enc *e) { return e ? e->frame_size : 0; }

static int write_page(snl_speex_enc *e) {
  return e->fn ? e->fn(e->sink, e->og.body, e->og.body_len, e->og.header, e->og.header_len) : 0;
}

static void flush_all(snl_speex_enc *e) {
  while (ogg_stream_flush(&e->os, &e->og))
    if (write_page(e) != 0) break;
}

int snl_speex_enc_start(snl_speex_enc *e, int sample_rate, int channels, int bits, const snl_speex_settings *s) {
  if (!e || (sample_rate != 8000 && sample_rate != 16000 && sample_rate != 22050) || channels != 1 || bits != 16)
    return -1;
  snl_speex_enc_reset(e);
  e->quality = s ? s->quality : 8;
  e->complexity = s ? s->complexity : 2;
  e->vbr = s ? s->vbr : 0;
  e->rate = sample_rate;
  e->channels = 1;
  e->bits_per_sample = 16;
  e->started = 1;
  /* 22050 Hz shares the wideband mode with 16000 Hz; the real rate is set on the encoder below. */
  e->mode = speex_lib_get_mode(sample_rate == 8000 ? SPEEX_MODEID_NB : SPEEX_MODEID_WB);
  e->state = speex_encoder_init(e->mode);
  if (!e->state) return -1;
  speex_encoder_ctl(e->state, SPEEX_GET_FRAME_SIZE, &e->frame_size);
  speex_encoder_ctl(e->state, SPEEX_GET_LOOKAHEAD, &e->lookahead);
  /* A larger codec frame would let feed write past the end of frame[]. */
  if (e->frame_size > SNL_SPEEX_MAX_FRAME) return -1;
  speex_encoder_ctl(e->state, SPEEX_SET_SAMPLING_RATE, &e->rate);
  speex_encoder_ctl(e->state, SPEEX_SET_COMPLEXITY, &e->complexity);
  if (e->vbr == 0) speex_encoder_ctl(e->state, SPEEX_SET_QUALITY, &e->quality);

  speex_init_header(&e->header, sample_rate, 1, e->mode);
  e->header.frames_per_packet = e->frames_per_packet;
  e->header.vbr = e->vbr;
  int size = 0;
  char *head = speex_header_to_packet(&e->header, &size);
  e->op.packet = (unsigned char *)head;
  e->op.bytes = size;
  e->op.b_o_s = 1;
  e->op.e_o_s = 0;
  e->op.granulepos = 0;
  e->op.packetno = 0;
  ogg_stream_packetin(&e->os, &e->op);
  /* ogg_stream_packetin has copied the bytes, so the packet can be freed before the flush.
     Flushing now gives the header a page of its own, ahead of the comment packet. */
  speex_header_free(head);
  flush_all(e);

  const char *version = "";
  speex_lib_ctl(SPEEX_LIB_GET_VERSION_STRING, (void *)&version);
  int vlen = snprintf(e->vendor, sizeof(e->vendor), "Encoded with Speex %s", version);
  if (vlen < 0 || vlen >= (int)sizeof(e->vendor)) vlen = (int)strlen(e->vendor);
  unsigned char comment[8 + sizeof(e->vendor)];
  /* The comment packet is a little-endian 32-bit vendor length, the vendor text and a zero count
     of user comments. A 24-character vendor gives the length bytes 24, 0, 0, 0 and a packet of 32
     bytes. */
  comment[0] = (unsigned char)vlen;
  comment[1] = (unsigned char)(vlen >> 8);
  comment[2] = (unsigned char)(vlen >> 16);
  comment[3] = (unsigned char)(vlen >> 24);
  memcpy(comment + 4, e->vendor, (size_t)vlen);
  memset(comment + 4 + vlen, 0, 4);
  e->op.packet = comment;
  e->op.bytes = vlen + 8;
  e->op.b_o_s = 0;
  e->op.e_o_s = 0;
  e->op.granulepos = 0;
  e->op.packetno = 1;
  ogg_stream_packetin(&e->os, &e->op);
  flush_all(e);
  return 0;
}

/* Encodes the frame buffer (padded with zeros) as one packet and writes the pages it completes;
   a page is forced out every 6 frames so that audio leaves while it is spoken. */
static void snl_speex_enc_frame(snl_speex_enc *e, int eos) {
  /* Only the last frame can be short, as feed encodes just full ones; with nothing waiting it is
     all silence, which still gives the stream an end packet. */
  for (int i = e->filled; i < e->frame_size; i++) e->frame[i] = 0;
  speex_bits_reset(&e->bits);
  speex_encode_int(e->state, e->frame, &e->bits);
  speex_bits_insert_terminator(&e->bits);
  int n = speex_bits_write(&e->bits, e->packet, SNL_SPEEX_PACKET);
  e->op.packet = (unsigned char *)e->packet;
  e->op.bytes = n;
  e->op.b_o_s = 0;
  e->op.e_o_s = eos;
  /* End position of this frame in samples, less the encoder's delay: with 160-sample frames the
     third packet (frames is 2) gets 480 minus the lookahead. */
  e->op.granulepos = (e->frames + 1) * e->frame_size - e->lookahead;
  /* Numbers 0 and 1 went to the header and comment packets. */
  e->op.packetno = e->frames + 2;
  ogg_stream_packetin(&e->os, &e->op);
  e->frames++;
  int stop = 0;
  while (!stop && ogg_stream_pageout(&e->os, &e->og)) {
    stop = write_page(e) != 0;
    e->last_page_frames = e->frames;
  }
  /* 50 / 8.0 is 6.25, cut to 6. A page that filled up by itself restarts the count. */
  int every = (int)(50 / e->page_factor);
  if (!stop && e->frames != e->last_page_frames && (e->frames - e->last_page_frames) % every == 0) {
    if (ogg_stream_flush(&e->os, &e->og)) stop = write_page(e) != 0;
    e->last_page_frames = e->frames;
  }
  if (eos && !stop) flush_all(e);
  e->filled = 0;
}

int snl_speex_enc_feed(snl_speex_enc *e, const void *data, size_t len) {
  if (!e || !e->started || !data) return 0;
  const unsigned char *b = data;
  size_t samples = len / 2;
  for (size_t i = 0; i < samples;) {
    size_t room = (size_t)(e->frame_size - e->filled);
    size_t take = samples - i < room ? samples - i : room;
    /* Assembling each sample from two bytes, low byte first, works for unaligned data and any host
       byte order. With 160-sample frames and 100 waiting, 100 new samples fill the frame with 60,
       encode it and leave 40 for the next call. */
    for (size_t k = 0; k < take; k++, i++) e->frame[e->filled++] = (short)(b[2 * i] | (b[2 * i + 1] << 8));
    if (e->filled == e->frame_size) snl_speex_enc_frame(e, 0);
  }
  return 0;
}

void snl_speex_enc_finish(snl_speex_enc *e) {
  if (e && e->started) snl_speex_enc_frame(e, 1);
}
