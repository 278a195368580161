/*
 * Adapts the audio feature code to the engine's part table, which uses it twice: as code_vad and
 * as the main code part. Both share the start, feed, reset and delete wrappers and differ in their
 * constructors, which choose the output queue and the frames to read. Only the main part publishes
 * itself in env, and its quality figures go into the result.
 */
#include "wtk_engsnt_code.h"

#include <math.h>

#include "wtk_code.h"

int wtk_engsnt_code_cfg_init(void *cfg, wtk_engsnt_cfg *engine_cfg) {
  (void)engine_cfg;
  return wtk_code_cfg_init(cfg);
}

int wtk_engsnt_code_cfg_update_local(void *cfg, wtk_cfg_section *section) {
  return wtk_code_cfg_update_local(cfg, section);
}

int wtk_engsnt_code_cfg_update(void *cfg, wtk_source_loader *loader) { return wtk_code_cfg_update2(cfg, loader); }

int wtk_engsnt_code_cfg_clean(void *cfg) { return wtk_code_cfg_clean(cfg); }

void *wtk_engsnt_code_vad_new(void *cfg, wtk_engsnt *engine) {
  wtk_queue_init(&engine->env.code_vad_q);
  return wtk_code_new(cfg, &engine->env.code_vad_q, NULL, engine->env.evad_frames);
}

void *wtk_engsnt_code_new(void *cfg, wtk_engsnt *engine) {
  wtk_engsnt_param *env = &engine->env;
  unsigned flags = engine->cfg->flags;
  /* Prefers the mvad frames, then evad's: flags 0x5f pick mvad, 0x5b evad and 0x59 neither. */
  wtk_dyn_array *vframes = flags & 0x04 ? env->mvad_frames : flags & 0x02 ? env->evad_frames : NULL;
  wtk_queue_init(&env->code_q);
  wtk_code *c = wtk_code_new(cfg, &env->code_q, env->code_features, vframes);
  if (!c) return NULL;
  /* These borrow from c, so they must not be used once the part is deleted. */
  env->parm = c;
  env->wave_ms = wtk_code_wave_ms;
  env->f0 = c->f0;
  return c;
}

int wtk_engsnt_code_start(void *part, const char *data, int len) {
  (void)data;
  (void)len;
  return wtk_code_start(part);
}

int wtk_engsnt_code_feed(void *part, int end, const char *data, int len) { return wtk_code_feed(part, end, data, len); }

int wtk_engsnt_code_reset(void *part) { return wtk_code_reset(part); }

int wtk_engsnt_code_delete(void *part) { return wtk_code_delete(part); }

/* Rounds halves away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3. */
static double half_away(double v) { return v < 0 ? ceil(v - 0.5) : floor(v + 0.5); }

int wtk_engsnt_code_add_info(void *part, cJSON *result) {
  wtk_code *c = part;
  /* A disabled code part or one without a post step is no error; "info" is simply left out. */
  if (!c || !c->post) return 0;
  cJSON *info = cJSON_AddObjectToObject(result, "info");
  if (!info || !cJSON_AddNumberToObject(info, "volume", half_away(c->post->snr->volume)) ||
      !cJSON_AddNumberToObject(info, "clip", c->post->clip_rate) ||
      !cJSON_AddNumberToObject(info, "snr", c->post->snr->snr) ||
      !cJSON_AddNumberToObject(info, "tipId", wtk_code_post_get_tip(c->post)))
    return -1;
  return 0;
}
