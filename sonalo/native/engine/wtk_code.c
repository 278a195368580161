/*
 * Turns a stream of 16-bit audio bytes into feature records by driving one feature source, chosen
 * by use_ann, through a table of function pointers. Bytes are joined into samples, shown to the
 * quality check and the pitch tracker as they came, then mixed with noise if that is on, and
 * handed to the source. Configuration goes in stages: defaults, then the values of a section, then
 * loading, with the switches deciding which parts join in. The front end keeps a pointer to its
 * cfg, so the cfg must outlive it.
 */
#include "wtk_code.h"

#include <string.h>

/* ---- the extractor as a feature source ---- */

static void *parm_create(void *cfg, wtk_queue *output, wtk_dyn_array *features, wtk_dyn_array *vframes) {
  wtk_parm *p = wtk_parm_new(cfg, NULL, vframes);
  if (!p) return NULL;
  wtk_parm_set_output_queue(p, output);
  /* The extractor gets the feature array through this field, while the network source takes queue
     and array in one call; the row's create hides that difference. */
  p->kept = features;
  return p;
}
static int parm_destroy(void *src) { return wtk_parm_delete(src); }
static int parm_reset(void *src) { return wtk_parm_reset(src); }
static int parm_feed(void *src, const short *data, int n, int end) { return wtk_parm_feed_short(src, data, n, end); }
static int parm_frames(void *src) { return ((wtk_parm *)src)->nframe; }
static float parm_frame_period(void *src) { return ((wtk_parm *)src)->cfg->frame_rate; }
static wtk_vector *parm_feature(void *src, int n) { return wtk_parm_get_feature(src, n); }

static const wtk_code_source_row kParmRow = {parm_create, parm_destroy,      parm_reset,  parm_feed,
                                             parm_frames, parm_frame_period, parm_feature};

/* ---- the network features as a feature source ---- */

static void *ann_create(void *cfg, wtk_queue *output, wtk_dyn_array *features, wtk_dyn_array *vframes) {
  (void)vframes;
  /* The frame array has no use here, so a caller's vframes stays untouched by this source. */
  wtk_ann *a = wtk_ann_new(cfg);
  if (a) wtk_ann_set_output(a, output, features);
  return a;
}
static int ann_destroy(void *src) { return wtk_ann_delete(src); }
static int ann_reset(void *src) { return wtk_ann_reset(src); }
static int ann_feed(void *src, const short *data, int n, int end) { return wtk_ann_feed_short(src, data, n, end); }
static int ann_frames(void *src) { return wtk_ann_frames(src); }
static float ann_frame_period(void *src) { return wtk_ann_frame_period(src); }
static wtk_vector *ann_feature(void *src, int n) { return wtk_ann_feature(src, n); }

static const wtk_code_source_row kAnnRow = {ann_create, ann_destroy,      ann_reset,  ann_feed,
                                            ann_frames, ann_frame_period, ann_feature};

/* The order must match the WTK_CODE_PARM and WTK_CODE_ANN values, which index this table. */
const wtk_code_source_row *const wtk_code_sources[WTK_CODE_NSOURCES] = {&kParmRow, &kAnnRow};

/* ---- added noise ---- */

wtk_add_noise *wtk_add_noise_new(wtk_add_noise_cfg *cfg) {
  wtk_add_noise *n = wtk_calloc(1, sizeof(*n));
  if (!n) return NULL;
  n->cfg = cfg;
  /* Only a starting size; feeding a longer block grows the buffer. */
  n->out_size = 1024;
  if (!(n->out = wtk_malloc(sizeof(short) * (size_t)n->out_size))) {
    wtk_free(n);
    return NULL;
  }
  return n;
}

int wtk_add_noise_delete(wtk_add_noise *n) {
  if (!n) return 0;
  wtk_free(n->out);
  wtk_free(n);
  return 0;
}

void wtk_add_noise_reset(wtk_add_noise *n) { n->pos = 0; }

/* Mixes the looped noise into a block. The result lives in a buffer owned by n and is overwritten
   by the next call, so it must be used before then. The input is never modified. */
const short *wtk_add_noise_feed(wtk_add_noise *n, const short *data, int count) {
  const wtk_add_noise_cfg *cfg = n->cfg;
  if (!cfg->noise || cfg->nnoise <= 0) return data;
  if (count > n->out_size) {
    /* The old buffer stays in n until the new one is known to exist, so a failed growth leaves n
       fit for deletion. */
    short *o = wtk_realloc(n->out, sizeof(short) * (size_t)count);
    if (!o) return NULL;
    n->out = o;
    n->out_size = count;
  }
  for (int i = 0; i < count; ++i) {
    float y = cfg->noise[n->pos] * cfg->ratio + data[i];
    /* The sum is limited before the cast, since a value outside the range of short can't be
       converted. With ratio 0.5, noise 2000 and input 32000 the sum is 33000, stored as 32767. */
    n->out[i] = y >= 32767 ? 32767 : y <= -32768 ? -32768 : (short)y;
    /* The position carries over between blocks, so the noise runs on without a jump and starts
       again after its last sample. */
    if (++n->pos >= cfg->nnoise) n->pos = 0;
  }
  return n->out;
}

/* ---- cfg ---- */

static const wtk_cfg_key kCodeKeys[] = {
    WTK_CFG_KEY(wtk_code_cfg, use_f0, WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY(wtk_code_cfg, use_ann, WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY(wtk_code_cfg, use_post, WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY(wtk_code_cfg, use_add_noise, WTK_KEY_SWITCH, "0"),
};
static const wtk_cfg_key kNoiseKeys[] = {
    WTK_CFG_KEY(wtk_add_noise_cfg, add_noise_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_add_noise_cfg, ratio, WTK_KEY_FLOAT, "0"),
};

int wtk_code_cfg_init(wtk_code_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kCodeKeys, (int)(sizeof(kCodeKeys) / sizeof(kCodeKeys[0])));
  wtk_cfg_keys_init(&cfg->add_noise, kNoiseKeys, 2);
  wtk_code_post_cfg_init(&cfg->post);
  wtk_f0_cfg_init(&cfg->f0);
  /* Both sources get defaults whatever use_ann says, because a later section may still flip the
     switch. */
  wtk_ann_cfg_init(&cfg->ann);
  return wtk_parm_cfg_init(&cfg->parm);
}

int wtk_code_cfg_update_local(wtk_code_cfg *cfg, wtk_cfg_section *section) {
  if (!section) return 0;
  /* The switches must be read first: they decide which of the subsections below are looked at. */
  wtk_cfg_keys_update(cfg, kCodeKeys, (int)(sizeof(kCodeKeys) / sizeof(kCodeKeys[0])), section);
  wtk_code_post_cfg_update_local(&cfg->post, wtk_cfg_section_s(section, "post"));
  if (cfg->use_f0 && wtk_f0_cfg_update_local(&cfg->f0, wtk_cfg_section_s(section, "f0")) != 0) return -1;
  if (cfg->use_ann) {
    if (wtk_ann_cfg_update_local(&cfg->ann, wtk_cfg_section_s(section, "ann")) != 0) return -1;
  } else {
    wtk_cfg_section *p = wtk_cfg_section_s(section, "parm");
    if (p && wtk_parm_cfg_update_local(&cfg->parm, p) != 0) return -1;
  }
  if (cfg->use_add_noise) wtk_cfg_keys_update(&cfg->add_noise, kNoiseKeys, 2, wtk_cfg_section_s(section, "add_noise"));
  return 0;
}

/* Gathers the whole source first, as its length is not known in advance, then builds samples byte
   by byte, independent of the host's byte order. An odd last byte is dropped: 7 bytes give 3
   samples. An empty source succeeds with no noise, and feeding then passes its input through. */
int wtk_add_noise_cfg_read(void *target, wtk_source *src) {
  wtk_add_noise_cfg *cfg = target;
  wtk_strbuf *buf = wtk_strbuf_new(4096, 1.0f);
  if (!buf) return -1;
  for (int ch; (ch = wtk_source_get(src)) >= 0;) {
    char b = (char)ch;
    wtk_strbuf_push(buf, &b, 1);
  }
  cfg->nnoise = buf->pos / 2;
  cfg->noise = cfg->nnoise > 0 ? wtk_malloc(sizeof(short) * (size_t)cfg->nnoise) : NULL;
  for (int i = 0; cfg->noise && i < cfg->nnoise; ++i)
    cfg->noise[i] = (short)(unsigned short)((unsigned char)buf->data[2 * i] | (unsigned char)buf->data[2 * i + 1] << 8);
  int ok = cfg->nnoise == 0 || cfg->noise;
  wtk_strbuf_delete(buf);
  return ok ? 0 : -1;
}

int wtk_code_cfg_update2(wtk_code_cfg *cfg, wtk_source_loader *loader) {
  if (cfg->use_f0 && wtk_f0_cfg_update(&cfg->f0) != 0) return -1;
  /* Only the selected source is brought up to date, matching the choice made for the section and
     in the clean-up, so use_ann must not change in between. */
  if (cfg->use_ann ? wtk_ann_cfg_update(&cfg->ann, loader) != 0 : wtk_parm_cfg_update2(&cfg->parm, loader) != 0)
    return -1;
  if (cfg->use_add_noise && cfg->add_noise.add_noise_fn) {
    int ret = wtk_source_loader_load(loader, &cfg->add_noise, wtk_add_noise_cfg_read, cfg->add_noise.add_noise_fn);
    if (ret != 0) return ret;
  }
  return 0;
}

int wtk_code_cfg_clean(wtk_code_cfg *cfg) {
  if (cfg->use_ann)
    wtk_ann_cfg_clean(&cfg->ann);
  else
    wtk_parm_cfg_clean(&cfg->parm);
  /* A shared buffer belongs to another holder and must not be freed here. Clearing the fields
     afterwards makes a repeated call harmless for the noise. */
  if (cfg->add_noise.share != WTK_SHARE_USED) wtk_free(cfg->add_noise.noise);
  cfg->add_noise.noise = NULL;
  cfg->add_noise.nnoise = 0;
  cfg->add_noise.share = WTK_SHARE_OWN;
  return wtk_f0_cfg_clean(&cfg->f0);
}

/* ---- front end ---- */

wtk_code *wtk_code_new(wtk_code_cfg *cfg, wtk_queue *output, wtk_dyn_array *features, wtk_dyn_array *vframes) {
  wtk_code *c = wtk_calloc(1, sizeof(*c));
  if (!c) return NULL;
  c->cfg = cfg;
  c->row = wtk_code_sources[cfg->use_ann ? WTK_CODE_ANN : WTK_CODE_PARM];
  void *src_cfg = cfg->use_ann ? (void *)&cfg->ann : (void *)&cfg->parm;
  /* Each part is created only if its switch is on; a NULL post, f0 or noise later means that it is
     off. The zeroed struct lets one delete call undo a creation that stopped halfway. */
  if (!c->row || !src_cfg || (cfg->use_post && !(c->post = wtk_code_post_new(&cfg->post, vframes))) ||
      (cfg->use_f0 && !(c->f0 = wtk_f0_new(&cfg->f0))) ||
      !(c->src = c->row->create(src_cfg, output, features, vframes)) ||
      (cfg->use_add_noise && !(c->noise = wtk_add_noise_new(&cfg->add_noise)))) {
    wtk_code_delete(c);
    return NULL;
  }
  return c;
}

int wtk_code_delete(wtk_code *c) {
  if (!c) return 0;
  wtk_code_post_delete(c->post);
  wtk_f0_delete(c->f0);
  if (c->src) c->row->destroy(c->src);
  wtk_add_noise_delete(c->noise);
  wtk_free(c);
  return 0;
}

int wtk_code_start(wtk_code *c) { return c->post ? wtk_code_post_start(c->post) : 0; }

int wtk_code_reset(wtk_code *c) {
  if (c->post) wtk_code_post_reset(c->post);
  /* A byte left from the previous utterance would otherwise become the low half of the next one's
     first sample and shift all later bytes. */
  c->carried = 0;
  if (c->f0) wtk_f0_reset(c->f0);
  c->row->reset(c->src);
  if (c->noise) wtk_add_noise_reset(c->noise);
  return 0;
}

/* The order matters: the quality check and the pitch tracker must see the samples before noise is
   mixed in, and only the source gets the noisy ones. An empty closing block skips the mixing but
   still carries end to each stage. */
static int feed_samples(wtk_code *c, const short *data, int n, int end) {
  if (c->post && wtk_code_post_feed(c->post, end, data, n) != 0) return -1;
  if (c->f0) {
    int ret = wtk_f0_feed(c->f0, end, data, n);
    if (ret != 0) return ret;
  }
  if (c->noise && n > 0 && !(data = wtk_add_noise_feed(c->noise, data, n))) return -1;
  return c->row->feed(c->src, data, n, end);
}

/* Accepts byte chunks cut anywhere, even in the middle of a sample. Bytes 01 02 03 give sample
   0x0201 and hold back 03; if the next chunk starts with 04, its first sample is 0x0403. */
int wtk_code_feed(wtk_code *c, int end, const char *data, int len) {
  const unsigned char *p = (const unsigned char *)data;
  if (c->carried && len > 0) {
    short s = (short)(unsigned short)(c->carry | (unsigned)p[0] << 8);
    c->carried = 0;
    ++p;
    --len;
    /* End is 0 here because the block loop below sends it, once, after the last sample. */
    int ret = feed_samples(c, &s, 1, 0);
    if (ret != 0) return ret;
  }
  if (len > 0 && len % 2) {
    c->carry = p[len - 1];
    c->carried = 1;
    --len;
  }
  /* Samples of the call, aligned for reading as shorts. */
  short buf[2048];
  int n = len / 2, done = 0, ret = 0;
  if (n == 0 && !end) return 0;
  /* The body runs at least once, so an end without samples still reaches the stages. 5000 samples
     go out as 2048, 2048 and 904, and only the last block carries end. */
  do {
    int take = n - done < 2048 ? n - done : 2048;
    for (int i = 0; i < take; ++i)
      buf[i] = (short)(unsigned short)(p[2 * (done + i)] | (unsigned)p[2 * (done + i) + 1] << 8);
    done += take;
    ret = feed_samples(c, buf, take, done == n ? end : 0);
  } while (ret == 0 && done < n);
  return ret;
}

int wtk_code_frames(wtk_code *c) { return c->row->frames(c->src); }
float wtk_code_frame_period(wtk_code *c) { return c->row->frame_period(c->src); }
wtk_vector *wtk_code_feature(wtk_code *c, int n) { return c->row->feature(c->src, n); }

double wtk_code_wave_ms(void *code) {
  wtk_code *c = code;
  /* The period is in 100 ns units, 10000 to the millisecond: 50 frames of 100000 units make 500
     ms. */
  return wtk_code_frames(c) * (double)wtk_code_frame_period(c) / 10000.0;
}
