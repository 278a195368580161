/* Sentence scores from the word scores (pronunciation, accuracy, integrity, overall, rhythm) and
   sense-group pauses. */
#ifndef SONALO_NATIVE_ENGINE_WTK_SCORE_SNT_H
#define SONALO_NATIVE_ENGINE_WTK_SCORE_SNT_H

#include "wtk_cfg.h"
#include "wtk_gop_snt.h"
#include "wtk_txtparser.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  float gop_thresh;       /* a word above it counts toward accuracy */
  float integrity_thresh; /* a word above it counts as read */
} wtk_score_cfg;

int wtk_score_cfg_init(wtk_score_cfg *cfg);
int wtk_score_cfg_update_local(wtk_score_cfg *cfg, wtk_cfg_section *section);

/* Accuracy, integrity, overall and rhythm of a read sentence; its pronunciation stays. 0. */
int wtk_score_snt(wtk_score_cfg *cfg, wtk_gop_snt *s);
/* The same for a paragraph sentence, which also gets the phone-weighted pronunciation; the
   number of counted phones. */
int wtk_score_pred(wtk_score_cfg *cfg, wtk_gop_snt *s);
/* Marks the words followed by a pause and sets the sentence's sense score against the reference
   words' sense-group marks. 0. */
int wtk_sense_process(wtk_gop_snt *s, wtk_txtparser *ref);

#ifdef __cplusplus
}
#endif

#endif
