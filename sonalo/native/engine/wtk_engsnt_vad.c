#include "wtk_engsnt_vad.h"

#include "wtk_mvad.h"
#include "wtk_vad_front.h"

int wtk_engsnt_vad_cfg_init(void *cfg, wtk_engsnt_cfg *engine_cfg) {
  (void)engine_cfg;
  return wtk_vad_front_cfg_init(cfg);
}

int wtk_engsnt_vad_cfg_update_local(void *cfg, wtk_cfg_section *section) {
  return wtk_vad_front_cfg_update_local(cfg, section);
}

int wtk_engsnt_vad_cfg_update(void *cfg, wtk_source_loader *loader) { return wtk_vad_front_cfg_update(cfg, loader); }

int wtk_engsnt_vad_cfg_clean(void *cfg) { return wtk_vad_front_cfg_clean(cfg); }

void *wtk_engsnt_evad_new(void *cfg, wtk_engsnt *engine) {
  wtk_queue_init(&engine->env.evad_q);
  return wtk_vad_front_new(cfg, &engine->env.evad_q, engine->env.evad_frames);
}

void *wtk_engsnt_mvad_new(void *cfg, wtk_engsnt *engine) {
  wtk_queue_init(&engine->env.mvad_q);
  wtk_vad_front *f = wtk_vad_front_new(cfg, &engine->env.mvad_q, engine->env.mvad_frames);
  if (f && ((wtk_vad_front_cfg *)cfg)->type == WTK_VAD_TYPE_HMM)
    wtk_mvad_set_input(f->det, &engine->env.code_vad_q, &engine->env.evad_q);
  return f;
}

int wtk_engsnt_vad_start(void *part, const char *data, int len) {
  (void)data;
  (void)len;
  wtk_vad_front_start(part);
  return 0;
}

int wtk_engsnt_vad_feed(void *part, int end, const char *data, int len) {
  return wtk_vad_front_feed(part, end, data, len);
}

int wtk_engsnt_vad_reset(void *part) { return wtk_vad_front_reset(part); }

int wtk_engsnt_vad_delete(void *part) { return wtk_vad_front_delete(part); }
