/* Recognised words aligned against a network of positive and negative key phrases. */
#ifndef SONALO_NATIVE_ENGINE_WTK_WORDNET_H
#define SONALO_NATIVE_ENGINE_WTK_WORDNET_H

#include "wtk_alloc.h"
#include "wtk_cfg.h"
#include "wtk_str.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int del_cost;
  int ins_cost;
  int mat_cost;
  int sub_cost;
  float pos_thres;
  float neg_thres;
} wtk_wordnet_cfg;

int wtk_wordnet_cfg_init(wtk_wordnet_cfg *cfg);
int wtk_wordnet_cfg_update_local(wtk_wordnet_cfg *cfg, wtk_cfg_section *section);

typedef struct {
  const wtk_string *words;
  int n;
} wtk_wordnet_phrase;

typedef struct {
  wtk_string text;
  float score;
} wtk_wordnet_word;

enum { WTK_WORDNET_INS = 0, WTK_WORDNET_SKIP, WTK_WORDNET_MATCH, WTK_WORDNET_SUB };

typedef struct {
  wtk_string text;
  int kind;
  float score; /* the recognised word's, 0 for a skipped key word */
} wtk_wordnet_item;

/* The aligned items in reverse time order on heap. 0 with *items NULL when no recognised word
   is a word of the phrases; -1 when memory is refused. Phrases end in the markers "-p" and "-n". */
int wtk_wordnet_align(const wtk_wordnet_cfg *cfg, wtk_heap *heap, const wtk_wordnet_phrase *pos, int npos,
                      const wtk_wordnet_phrase *neg, int nneg, const wtk_wordnet_word *words, int nword,
                      wtk_wordnet_item **items, int *nitem);

#ifdef __cplusplus
}
#endif

#endif
