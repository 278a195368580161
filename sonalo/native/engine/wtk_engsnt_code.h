/* The engine's feature front-end parts: "code_vad" (features for the second voice detector)
   and "code" (features for the recogniser, the pitch track and the quality values). */
#ifndef SONALO_NATIVE_ENGINE_WTK_ENGSNT_CODE_H
#define SONALO_NATIVE_ENGINE_WTK_ENGSNT_CODE_H

#include "wtk_engsnt.h"

#ifdef __cplusplus
extern "C" {
#endif

int wtk_engsnt_code_cfg_init(void *cfg, wtk_engsnt_cfg *engine_cfg);
int wtk_engsnt_code_cfg_update_local(void *cfg, wtk_cfg_section *section);
int wtk_engsnt_code_cfg_update(void *cfg, wtk_source_loader *loader);
int wtk_engsnt_code_cfg_clean(void *cfg);
void *wtk_engsnt_code_vad_new(void *cfg, wtk_engsnt *engine);
void *wtk_engsnt_code_new(void *cfg, wtk_engsnt *engine);
int wtk_engsnt_code_start(void *part, const char *data, int len);
int wtk_engsnt_code_feed(void *part, int end, const char *data, int len);
int wtk_engsnt_code_reset(void *part);
int wtk_engsnt_code_delete(void *part);
/* The "info" object of the code part's quality values; 0, or -1 when it cannot be added. */
int wtk_engsnt_code_add_info(void *part, cJSON *result);

#ifdef __cplusplus
}
#endif

#endif
