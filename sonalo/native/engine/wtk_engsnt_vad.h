/* The engine's voice-detector parts: the front on the raw audio ("evad") and the front that
   re-decides its frames from the code_vad features ("mvad"). */
#ifndef SONALO_NATIVE_ENGINE_WTK_ENGSNT_VAD_H
#define SONALO_NATIVE_ENGINE_WTK_ENGSNT_VAD_H

#include "wtk_engsnt.h"

#ifdef __cplusplus
extern "C" {
#endif

int wtk_engsnt_vad_cfg_init(void *cfg, wtk_engsnt_cfg *engine_cfg);
int wtk_engsnt_vad_cfg_update_local(void *cfg, wtk_cfg_section *section);
int wtk_engsnt_vad_cfg_update(void *cfg, wtk_source_loader *loader);
int wtk_engsnt_vad_cfg_clean(void *cfg);
/* A front on the engine's evad queue, logging into the evad frames. */
void *wtk_engsnt_evad_new(void *cfg, wtk_engsnt *engine);
/* A front on the mvad queue and frames; an HMM detector reads the code_vad and evad queues. */
void *wtk_engsnt_mvad_new(void *cfg, wtk_engsnt *engine);
int wtk_engsnt_vad_start(void *part, const char *data, int len);
int wtk_engsnt_vad_feed(void *part, int end, const char *data, int len);
int wtk_engsnt_vad_reset(void *part);
int wtk_engsnt_vad_delete(void *part);

#ifdef __cplusplus
}
#endif

#endif
