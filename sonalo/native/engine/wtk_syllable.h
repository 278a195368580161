/* Syllables of the word evaluator: each word's aligned phones split by its syllabified
 * pronunciation, each syllable scored by its phones. */
#ifndef SONALO_NATIVE_ENGINE_WTK_SYLLABLE_H
#define SONALO_NATIVE_ENGINE_WTK_SYLLABLE_H

#include "wtk_cfg.h"
#include "wtk_gop_snt.h"
#include "wtk_phn_table.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  char *sylthreshold_fn;
  int thres_n;   /* the integer after "#thres" */
  float thres_v; /* the float after it */
  wtk_phn_table *thres;
} wtk_syllable_cfg;

int wtk_syllable_cfg_init(wtk_syllable_cfg *cfg);
int wtk_syllable_cfg_update_local(wtk_syllable_cfg *cfg, wtk_cfg_section *section);
int wtk_syllable_cfg_update(wtk_syllable_cfg *cfg, wtk_source_loader *loader);
int wtk_syllable_cfg_clean(wtk_syllable_cfg *cfg);

/* Syllable lists of the words (in the sentence's heap), phones numbered by syllable; prons maps a
   word's text to its wtk_prongen_entry. 0, or -1 when a word is missing from prons. */
int wtk_syllable_process(wtk_syllable_cfg *cfg, wtk_gop_snt *s, wtk_str_hash *prons);

/* Helpers shared with the stress scorers. */
int wtk_syl_is_word(const wtk_gop_wrd *w);
/* The phones of w without skip flag joined by blanks (contexts dropped) into buf; their number. */
int wtk_syl_phone_text(const wtk_gop_wrd *w, wtk_strbuf *buf);

#ifdef __cplusplus
}
#endif

#endif
