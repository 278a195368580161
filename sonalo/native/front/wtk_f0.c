/*
 * Collects 16-bit audio in a float buffer and runs the pitch tracker over overlapping windows of
 * buffer_size samples, moving on by advance samples after each. run handles the full windows,
 * finish passes the remainder with the tracker's last flag set, and both go through step, which
 * appends the emitted values to the f0 and energy arrays. The last flag stays set until
 * wtk_f0_reset, so a new input needs a reset after an ended one.
 */
#include "wtk_f0.h"

#include <stdio.h>
#include <string.h>

static const wtk_cfg_key kF0Keys[] = {
    WTK_CFG_KEY(wtk_f0_cfg, target_rate, WTK_KEY_FLOAT, "100000"),
    WTK_CFG_KEY(wtk_f0_cfg, use_post, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_f0_cfg, use_avg, WTK_KEY_SWITCH, "0"),
};

int wtk_f0_cfg_init(wtk_f0_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kF0Keys, (int)(sizeof(kF0Keys) / sizeof(kF0Keys[0])));
  wtk_f0_post_cfg_init(&cfg->post);
  return wtk_favg_cfg_init(&cfg->avg);
}

int wtk_f0_cfg_update_local(wtk_f0_cfg *cfg, wtk_cfg_section *section) {
  wtk_cfg_keys_update(cfg, kF0Keys, (int)(sizeof(kF0Keys) / sizeof(kF0Keys[0])), section);
  if (!section) return 0;
  /* The switches were read just above, so a part's own section is looked up only when that part is
     in use. */
  if (cfg->use_post) wtk_f0_post_cfg_update_local(&cfg->post, wtk_cfg_section_s(section, "post"));
  if (cfg->use_avg) wtk_favg_cfg_update_local(&cfg->avg, wtk_cfg_section_s(section, "avg"));
  return 0;
}

int wtk_f0_cfg_update(wtk_f0_cfg *cfg) {
  (void)cfg;
  return 0;
}

int wtk_f0_cfg_clean(wtk_f0_cfg *cfg) {
  (void)cfg;
  return 0;
}

void wtk_f0_cfg_print(wtk_f0_cfg *cfg) {
  printf("------------ F0 -----------------\n");
  printf("%s:\t%f\n", "target_rate", cfg->target_rate);
}

wtk_f0 *wtk_f0_new(wtk_f0_cfg *cfg) {
  wtk_f0 *f = wtk_calloc(1, sizeof(*f));
  if (!f) return NULL;
  f->cfg = cfg;
  f->rate = 16000;
  /* The order matters: the tracker's set-up yields buffer_size, which sizes the sample buffer, and
     the two arrays live in the heap. At 16 kHz a window is 641 samples and the buffer holds 2564. */
  if (!(f->param = wtk_f0_param_new()) ||
      wtk_f0_dp_init(&f->dp, f->rate, f->param, &f->buffer_size, &f->advance) != 0 ||
      !(f->buf = wtk_float_buffer_new(4 * f->buffer_size)) || !(f->heap = wtk_heap_new(4096)) ||
      (cfg->use_avg && !(f->avg = wtk_favg_new(&cfg->avg))) ||
      (cfg->use_post && !(f->post = wtk_f0_post_new(&cfg->post))) ||
      !(f->f0 = wtk_array_new(f->heap, 4096, sizeof(float))) ||
      !(f->energy = wtk_array_new(f->heap, 4096, sizeof(float))) || wtk_f0_reset(f) != 0) {
    wtk_f0_delete(f);
    return NULL;
  }
  return f;
}

int wtk_f0_delete(wtk_f0 *f) {
  if (!f) return 0;
  wtk_favg_delete(f->avg);
  wtk_f0_post_delete(f->post);
  wtk_f0_dp_clean(&f->dp);
  wtk_free(f->param);
  if (f->buf) wtk_float_buffer_delete(f->buf);
  if (f->heap) wtk_heap_delete(f->heap);
  wtk_free(f);
  return 0;
}

int wtk_f0_reset(wtk_f0 *f) {
  if (f->avg) wtk_favg_reset(f->avg);
  if (f->post) wtk_f0_post_reset(f->post);
  if (f->dp.frames) wtk_f0_dp_reset(&f->dp);
  wtk_float_buffer_reset(f->buf);
  /* The two tracks keep their heap over resets, so a reset never needs memory. */
  wtk_array_reset(f->f0);
  wtk_array_reset(f->energy);
  return 0;
}

static int step(wtk_f0 *f, const float *x, int n) {
  int emitted = 0;
  f->in_count = n;
  f->in_data = x;
  int ret = wtk_f0_dp_process(&f->dp, x, n, f->advance, f->rate, &emitted);
  if (ret != 0) return ret;
  /* No output is normal: the tracker holds its frames back until the candidate paths agree. */
  if (emitted <= 0) return 0;
  float *v = wtk_array_push_n(f->f0, emitted), *e = wtk_array_push_n(f->energy, emitted);
  if (!v || !e) return -1;
  for (int i = 0; i < emitted; ++i) {
    /* The tracker writes its newest frame first, so the order is turned round here. With three
       emitted frames, v[0] takes f0p[2] and v[2] takes f0p[0]. */
    v[i] = f->dp.f0p[emitted - 1 - i];
    e[i] = f->dp.rms_speech[emitted - 1 - i];
    if (f->avg && wtk_favg_feed(f->avg, v[i]) != 0) return -1;
  }
  return 0;
}

static int run(wtk_f0 *f) {
  while (wtk_float_buffer_unread(f->buf) >= f->buffer_size) {
    int ret = step(f, f->buf->cur, f->buffer_size);
    if (ret != 0) return ret;
    /* Only advance samples are passed over. At 16 kHz the window moves by 160, and its other 481
       samples are seen again, as a frame's lags and filters reach that far ahead. */
    wtk_float_buffer_skip(f->buf, f->advance, f->buffer_size);
  }
  return 0;
}

static int finish(wtk_f0 *f) {
  /* Must be set before the step, as it makes the tracker emit all the frames it still holds. */
  f->dp.last = 1;
  int ret = step(f, f->buf->cur, wtk_float_buffer_unread(f->buf));
  if (f->avg) wtk_favg_flush(f->avg);
  return ret;
}

int wtk_f0_feed(wtk_f0 *f, int end, const short *data, int n) {
  while (n > 0) {
    /* A push may take only part of the input. run then uses up the full windows, which makes room
       for the next push. */
    int used = wtk_float_buffer_push(f->buf, data, n);
    data += used;
    n -= used;
    int ret = run(f);
    if (ret != 0) return ret;
  }
  return end ? finish(f) : 0;
}

int wtk_f0_feed_c(wtk_f0 *f, int end, const char *data, int len) {
  while (len > 0) {
    int used = wtk_float_buffer_push_c(f->buf, data, len);
    data += used;
    len -= used;
    int ret = run(f);
    if (ret != 0) return ret;
    /* When a push takes no byte, another turn would change nothing and the loop would not end. */
    if (used == 0) break;
  }
  return end ? finish(f) : 0;
}

void wtk_f0_print(wtk_f0 *f) {
  printf("%s:%d:", "wtk_f0_print", __LINE__);
  printf("================= f0 ==================\n");
  for (int i = 0; i < wtk_f0_frames(f); ++i) printf("v[%d]=%f,%f\n", i, wtk_f0_value(f, i), wtk_f0_energy(f, i));
  fflush(stdout);
}

void wtk_f0_print_file(wtk_f0 *f, FILE *out) {
  fprintf(out, "f0\n");
  for (int i = 0; i < wtk_f0_frames(f); ++i) fprintf(out, "%f\n", wtk_f0_value(f, i));
}
