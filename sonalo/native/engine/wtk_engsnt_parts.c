#include "wtk_engsnt_parts.h"

#include "wtk_hvite.h"
#include "wtk_post.h"
#include "wtk_pps.h"

/* ---- pps ---- */

int wtk_engsnt_pps_cfg_init(void *cfg, wtk_engsnt_cfg *engine_cfg) { return wtk_pps_cfg_init(cfg, engine_cfg->share); }

int wtk_engsnt_pps_cfg_update_local(void *cfg, wtk_cfg_section *section) { return wtk_pps_cfg_update_local(cfg, section); }

int wtk_engsnt_pps_cfg_update(void *cfg, wtk_source_loader *loader) { return wtk_pps_cfg_update(cfg, loader); }

int wtk_engsnt_pps_cfg_clean(void *cfg) { return wtk_pps_cfg_clean(cfg); }

void *wtk_engsnt_pps_new(void *cfg, wtk_engsnt *engine) { return wtk_pps_new(cfg, engine->errs, &engine->env); }

int wtk_engsnt_pps_start(void *part, const char *data, int len) { return wtk_pps_start(part, 0, data, len); }

int wtk_engsnt_pps_reset(void *part) {
  wtk_pps_reset(part);
  return 0;
}

int wtk_engsnt_pps_delete(void *part) {
  wtk_pps_delete(part);
  return 0;
}

/* ---- hvite ---- */

int wtk_engsnt_hvite_cfg_init(void *cfg, wtk_engsnt_cfg *engine_cfg) {
  (void)engine_cfg;
  return wtk_hvite_cfg_init(cfg);
}

int wtk_engsnt_hvite_cfg_update_local(void *cfg, wtk_cfg_section *section) {
  return wtk_hvite_cfg_update_local(cfg, section);
}

int wtk_engsnt_hvite_cfg_update(void *cfg, wtk_source_loader *loader) { return wtk_hvite_cfg_update2(cfg, loader); }

int wtk_engsnt_hvite_cfg_clean(void *cfg) { return wtk_hvite_cfg_clean(cfg); }

void *wtk_engsnt_hvite_new(void *cfg, wtk_engsnt *engine) {
  wtk_hvite *h = wtk_hvite_new(cfg, engine->errs, &engine->env);
  if (h) h->code = engine->parts[WTK_ENGSNT_CODE];
  return h;
}

int wtk_engsnt_hvite_start(void *part, const char *data, int len) {
  (void)data;
  (void)len;
  return wtk_hvite_start(part);
}

int wtk_engsnt_hvite_feed(void *part, int end, const char *data, int len) {
  (void)data;
  (void)len;
  return wtk_hvite_feed(part, end);
}

int wtk_engsnt_hvite_reset(void *part) { return wtk_hvite_reset(part); }

int wtk_engsnt_hvite_delete(void *part) { return wtk_hvite_delete(part); }

/* ---- post ---- */

int wtk_engsnt_post_cfg_init(void *cfg, wtk_engsnt_cfg *engine_cfg) {
  return wtk_post_cfg_init(cfg, engine_cfg->type, engine_cfg->share);
}

int wtk_engsnt_post_cfg_update_local(void *cfg, wtk_cfg_section *section) {
  return wtk_post_cfg_update_local(cfg, section);
}

int wtk_engsnt_post_cfg_update(void *cfg, wtk_source_loader *loader) { return wtk_post_cfg_update(cfg, loader); }

int wtk_engsnt_post_cfg_clean(void *cfg) { return wtk_post_cfg_clean(cfg); }

void *wtk_engsnt_post_new(void *cfg, wtk_engsnt *engine) { return wtk_post_new(cfg, engine, &engine->env); }

int wtk_engsnt_post_start(void *part, const char *data, int len) {
  (void)data;
  (void)len;
  return wtk_post_start(part);
}

int wtk_engsnt_post_feed(void *part, int end, const char *data, int len) {
  (void)data;
  (void)len;
  return wtk_post_feed(part, end);
}

int wtk_engsnt_post_reset(void *part) { return wtk_post_reset(part); }

int wtk_engsnt_post_delete(void *part) { return wtk_post_delete(part); }
