/* The engine's request, recognition and evaluator parts ("pps", "hvite", "post") as rows of its
   part table. */
#ifndef SONALO_NATIVE_ENGINE_WTK_ENGSNT_PARTS_H
#define SONALO_NATIVE_ENGINE_WTK_ENGSNT_PARTS_H

#include "wtk_engsnt.h"

#ifdef __cplusplus
extern "C" {
#endif

int wtk_engsnt_pps_cfg_init(void *cfg, wtk_engsnt_cfg *engine_cfg);
int wtk_engsnt_pps_cfg_update_local(void *cfg, wtk_cfg_section *section);
int wtk_engsnt_pps_cfg_update(void *cfg, wtk_source_loader *loader);
int wtk_engsnt_pps_cfg_clean(void *cfg);
void *wtk_engsnt_pps_new(void *cfg, wtk_engsnt *engine);
int wtk_engsnt_pps_start(void *part, const char *data, int len);
int wtk_engsnt_pps_reset(void *part);
int wtk_engsnt_pps_delete(void *part);

int wtk_engsnt_hvite_cfg_init(void *cfg, wtk_engsnt_cfg *engine_cfg);
int wtk_engsnt_hvite_cfg_update_local(void *cfg, wtk_cfg_section *section);
int wtk_engsnt_hvite_cfg_update(void *cfg, wtk_source_loader *loader);
int wtk_engsnt_hvite_cfg_clean(void *cfg);
void *wtk_engsnt_hvite_new(void *cfg, wtk_engsnt *engine);
int wtk_engsnt_hvite_start(void *part, const char *data, int len);
int wtk_engsnt_hvite_feed(void *part, int end, const char *data, int len);
int wtk_engsnt_hvite_reset(void *part);
int wtk_engsnt_hvite_delete(void *part);

int wtk_engsnt_post_cfg_init(void *cfg, wtk_engsnt_cfg *engine_cfg);
int wtk_engsnt_post_cfg_update_local(void *cfg, wtk_cfg_section *section);
int wtk_engsnt_post_cfg_update(void *cfg, wtk_source_loader *loader);
int wtk_engsnt_post_cfg_clean(void *cfg);
void *wtk_engsnt_post_new(void *cfg, wtk_engsnt *engine);
int wtk_engsnt_post_start(void *part, const char *data, int len);
int wtk_engsnt_post_feed(void *part, int end, const char *data, int len);
int wtk_engsnt_post_reset(void *part);
int wtk_engsnt_post_delete(void *part);

#ifdef __cplusplus
}
#endif

#endif
