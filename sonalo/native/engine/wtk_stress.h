/* Stress and intonation from the pitch and energy tracks over the alignment: the sentence
 * scorer (realised word stress and the rising or falling end) and the word scorer (the stressed
 * syllable of each word), both classifying with the support-vector model. */
#ifndef SONALO_NATIVE_ENGINE_WTK_STRESS_H
#define SONALO_NATIVE_ENGINE_WTK_STRESS_H

#include <cjson/cJSON.h>

#include "wtk_f0.h"
#include "wtk_gop_snt.h"
#include "wtk_stress_cfg.h"
#include "wtk_syldict.h"
#include "wtk_txtparser.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WTK_STRESS_SNT_DIM 20
#define WTK_STRESS_WRD_DIM 27

/* One classified unit: a word (sentence scorer) or a syllable (word scorer). */
typedef struct {
  double x[WTK_STRESS_WRD_DIM]; /* inputs 1.. */
  int nx;
  double p[2]; /* probabilities of the model's first and second labels */
  int stressed;
  int word; /* index in the sentence */
  int syl;  /* in the word's dictionary entry; -1 for the sentence scorer */
} wtk_stress_item;

typedef struct {
  wtk_stress_cfg *cfg;
  void *info;
  wtk_heap *heap; /* per utterance */
  wtk_syldict *dict; /* word scorer */
  wtk_strbuf *buf;
  wtk_stress_item *items;
  int nitem;
  /* word scorer: per sentence word its entry (NULL when not scored) and first item */
  wtk_syl_entry **entries;
  int *first;
  int nword;
  int valid;  /* word scorer: every word known */
  int rising; /* sentence scorer */
} wtk_stress;

wtk_stress *wtk_stress_new(wtk_stress_cfg *cfg, void *info);
void wtk_stress_delete(wtk_stress *s);
void wtk_stress_reset(wtk_stress *s);
/* Scores snt over the tracks of f0: the sentence scorer writes the sentence's stress and tone
   and the words' realised marks; the word scorer keeps the syllables for wtk_stress_word_json.
   prons maps a word's text to its wtk_prongen_entry. 0, or -1 without tracks or memory. */
int wtk_stress_process(wtk_stress *s, wtk_f0 *f0, wtk_gop_snt *snt, wtk_txtparser *ref, wtk_str_hash *prons);
/* Word scorer: [{"char", "ref", "score"}] of the word's syllables, or NULL. */
cJSON *wtk_stress_word_json(wtk_stress *s, int word);

#ifdef __cplusplus
}
#endif

#endif
