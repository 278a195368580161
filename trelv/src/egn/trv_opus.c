#include "trelv/src/egn/trv_opus.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <ogg/ogg.h>
#include <opus_multistream.h>

#include "trelv/src/egn/trv_log.h"

#define FRAME 160 /* samples: 10 ms at 16 kHz */
#define FRAME48 480
#define PACKET_BYTES 3832
#define PAGE_FILL 65025

struct trv_opus {
  OpusMSEncoder *enc;
  int streams, coupled;
  int rate;
  int preskip;
  int max_ogg_delay;
  ogg_stream_state os;
  int os_ready;
  trv_buf *pcm;
  long long samples_in;
  long long enc_granule;
  long long last_granule;
  int segments_waiting;
  long long packet_no;
  int eos;
  unsigned char packet[PACKET_BYTES];
};

trv_opus *trv_opus_new(int rate, int max_ogg_delay) {
  trv_opus *e = calloc(1, sizeof(*e));
  if (!e || !(e->pcm = trv_buf_new())) {
    free(e);
    return NULL;
  }
  e->rate = rate;
  e->max_ogg_delay = max_ogg_delay;
  unsigned char mapping[255];
  int err = 0;
  e->enc = opus_multistream_surround_encoder_create(rate, 1, 0, &e->streams, &e->coupled, mapping,
                                                    OPUS_APPLICATION_AUDIO, &err);
  if (!e->enc || err != OPUS_OK) {
    trv_opus_free(e);
    return NULL;
  }
  int k = rate > 44099 ? 64 : rate <= 6999 ? 24 : (rate + 1000) / 1000 + 16;
  int bitrate = (64000 * e->streams + 32000 * e->coupled) * k / 64;
  if ((err = opus_multistream_encoder_ctl(e->enc, OPUS_SET_BITRATE(bitrate))) != OPUS_OK) {
    TRV_LOG(TRV_LOG_ERROR, "Error OPUS_SET_BITRATE returned: %s\n", opus_strerror(err));
    trv_opus_free(e);
    return NULL;
  }
  if ((err = opus_multistream_encoder_ctl(e->enc, OPUS_SET_VBR_CONSTRAINT(0))) != OPUS_OK) {
    TRV_LOG(TRV_LOG_ERROR, "Error OPUS_SET_VBR_CONSTRAINT returned: %s\n", opus_strerror(err));
    trv_opus_free(e);
    return NULL;
  }
  if ((err = opus_multistream_encoder_ctl(e->enc, OPUS_SET_COMPLEXITY(10))) != OPUS_OK) {
    TRV_LOG(TRV_LOG_ERROR, "Error OPUS_SET_COMPLEXITY returned: %s\n", opus_strerror(err));
    trv_opus_free(e);
    return NULL;
  }
  if ((err = opus_multistream_encoder_ctl(e->enc, OPUS_SET_LSB_DEPTH(16))) != OPUS_OK)
    TRV_LOG(TRV_LOG_WARN, "Warning OPUS_SET_LSB_DEPTH returned: %s\n", opus_strerror(err));
  opus_int32 lookahead = 0;
  if ((err = opus_multistream_encoder_ctl(e->enc, OPUS_GET_LOOKAHEAD(&lookahead))) != OPUS_OK) {
    TRV_LOG(TRV_LOG_ERROR, "Error OPUS_GET_LOOKAHEAD returned: %s\n", opus_strerror(err));
    trv_opus_free(e);
    return NULL;
  }
  e->preskip = (int)((long long)lookahead * 48000 / rate);
  return e;
}

void trv_opus_free(trv_opus *e) {
  if (!e) return;
  if (e->enc) opus_multistream_encoder_destroy(e->enc);
  if (e->os_ready) ogg_stream_clear(&e->os);
  trv_buf_free(e->pcm);
  free(e);
}

int trv_opus_preskip(const trv_opus *e) { return e ? e->preskip : 0; }

static int put_page(trv_buf *out, const ogg_page *og) {
  if (trv_buf_append(out, og->header, (size_t)og->header_len) != 0) return -1;
  return trv_buf_append(out, og->body, (size_t)og->body_len);
}

static int flush_all(trv_opus *e, trv_buf *out) {
  ogg_page og;
  while (ogg_stream_flush(&e->os, &og))
    if (put_page(out, &og) != 0) return -1;
  return 0;
}

static void le16(unsigned char *p, unsigned v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
}
static void le32(unsigned char *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
}

int trv_opus_headers(trv_opus *e, trv_buf *out) {
  e->samples_in = e->enc_granule = e->last_granule = 0;
  e->segments_waiting = 0;
  e->packet_no = -1;
  e->eos = 0;
  trv_buf_clear(e->pcm);
  opus_multistream_encoder_ctl(e->enc, OPUS_RESET_STATE);
  if (e->os_ready) ogg_stream_clear(&e->os);
  e->os_ready = 0;
  if (ogg_stream_init(&e->os, TRV_OPUS_SERIAL) != 0) {
    TRV_LOG(TRV_LOG_ERROR, "Error: stream init failed\n");
    return -1;
  }
  e->os_ready = 1;

  unsigned char head[19];
  memcpy(head, "OpusHead", 8);
  head[8] = 1;
  head[9] = 1;
  le16(head + 10, (unsigned)e->preskip);
  le32(head + 12, (uint32_t)e->rate);
  le16(head + 16, 0);
  head[18] = 0;
  ogg_packet op;
  memset(&op, 0, sizeof(op));
  op.packet = head;
  op.bytes = sizeof(head);
  op.b_o_s = 1;
  op.packetno = 0;
  ogg_stream_packetin(&e->os, &op);
  if (flush_all(e, out) != 0) return -1;

  unsigned char tags[29];
  memcpy(tags, "OpusTags", 8);
  le32(tags + 8, 13);
  memcpy(tags + 12, "libopus 1.3.1", 13);
  le32(tags + 25, 0);
  memset(&op, 0, sizeof(op));
  op.packet = tags;
  op.bytes = sizeof(tags);
  op.packetno = 1;
  ogg_stream_packetin(&e->os, &op);
  return flush_all(e, out);
}

/* Encodes one frame of 160 samples and takes out the pages that are due. */
static int write_packet(trv_opus *e, const int16_t *samples, trv_buf *out) {
  e->packet_no++;
  int n = opus_multistream_encode(e->enc, samples, FRAME, e->packet, PACKET_BYTES);
  if (n < 0) return -1;
  e->enc_granule += FRAME48;
  ogg_packet op;
  memset(&op, 0, sizeof(op));
  op.packet = e->packet;
  op.bytes = n;
  op.e_o_s = e->eos;
  op.granulepos = e->eos ? (e->samples_in * 48000 + e->rate - 1) / e->rate + e->preskip
                         : e->enc_granule;
  op.packetno = e->packet_no + 2;
  ogg_stream_packetin(&e->os, &op);
  e->segments_waiting += (n + 255) / 255;
  ogg_page og;
  for (;;) {
    int flush = e->eos || e->enc_granule + FRAME48 - e->last_granule > e->max_ogg_delay ||
                e->segments_waiting >= 255;
    int got = flush ? ogg_stream_flush_fill(&e->os, &og, PAGE_FILL)
                    : ogg_stream_pageout_fill(&e->os, &og, PAGE_FILL);
    if (!got) break;
    if (ogg_page_packets(&og) != 0) e->last_granule = ogg_page_granulepos(&og);
    e->segments_waiting -= og.header[26];
    if (put_page(out, &og) != 0) return -1;
  }
  return 0;
}

int trv_opus_encode(trv_opus *e, const void *pcm, size_t len, int last, trv_buf *out) {
  if (!e || !e->os_ready) return -1;
  if (len && trv_buf_append(e->pcm, pcm, len) != 0) return -1;
  int16_t frame[FRAME];
  size_t pos = 0;
  const unsigned char *b = e->pcm->data;
  while (e->pcm->len - pos >= FRAME * 2) {
    for (int i = 0; i < FRAME; i++) frame[i] = (int16_t)(b[pos + 2 * i] | b[pos + 2 * i + 1] << 8);
    pos += FRAME * 2;
    e->samples_in += FRAME;
    if (write_packet(e, frame, out) != 0) return -1;
  }
  size_t rest = e->pcm->len - pos;
  memmove(e->pcm->data, b + pos, rest);
  e->pcm->len = rest;
  if (last) {
    memset(frame, 0, sizeof(frame));
    size_t k = rest / 2;
    for (size_t i = 0; i < k; i++) frame[i] = (int16_t)(b[2 * i] | b[2 * i + 1] << 8);
    e->samples_in += (long long)k;
    e->pcm->len = 0;
    /* Zero frames follow until the packets hold every sample the final granule promises. */
    long long final = (e->samples_in * 48000 + e->rate - 1) / e->rate + e->preskip;
    for (;;) {
      e->eos = e->enc_granule + FRAME48 >= final;
      if (write_packet(e, frame, out) != 0) return -1;
      if (e->eos) break;
      memset(frame, 0, sizeof(frame));
    }
  }
  return 0;
}
