/* Phone scores of the competitor scheme: a model's Viterbi score over a span of frames, the
 * competitor GOP of a phone and its 0-100 score from the map table. */
#ifndef SONALO_NATIVE_ENGINE_WTK_GOP_SCORE_H
#define SONALO_NATIVE_ENGINE_WTK_GOP_SCORE_H

#include "wtk_gop.h"
#include "wtk_hmmset.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WTK_GOP_MAX_STATES 20
#define WTK_GOP_MAX_COMPETITORS 64
#define WTK_GOP_FLOOR (-10.0)

/* Best score of hmm over frames [b, e); WTK_LOG_ZERO when nothing reaches the exit. */
double wtk_gop_span_score(wtk_hmmset *set, wtk_hmm *hmm, wtk_vector **frames, int b, int e);

/* The model of competitor c between two neighbours: "l-c+r", the bare name for "sil", "fil"
   and "sp"; null when the set has neither that model nor c itself. */
wtk_hmm *wtk_gop_context_model(wtk_hmmset *set, wtk_string *l, wtk_string *c, wtk_string *r);

typedef struct {
  double gop;
  int valid;
  int scored; /* competitors whose models were found */
} wtk_gop_value;

/* GOP of a phone with own log likelihood x over frames [b, e) against the competitors of line
   (null: none). A phone with no scored competitor gets a GOP of 0 and stays valid. choice: the
   choice result's validity rule. */
wtk_gop_value wtk_gop_competitor_gop(wtk_hmmset *set, wtk_vector **frames, int b, int e, double x, wtk_string *l,
                                     wtk_string *r, wtk_gop_replace_line *line, int choice);

/* Language likelihoods of a phone c between l and r over frames [b, e): the context model with
   each name tagged "en", "cn" and "na" (else the tagged phone alone), stored at WTK_GOP_LANG_EN,
   _CN and _NA; WTK_LOG_ZERO where the set has no such model. */
enum { WTK_GOP_LANG_EN = 0, WTK_GOP_LANG_CN, WTK_GOP_LANG_NA };
void wtk_gop_lang_scores(wtk_hmmset *set, wtk_vector **frames, int b, int e, wtk_string *l, wtk_string *c,
                         wtk_string *r, float lang[3]);

/* 0-100 score of GOP g of a phone through the map table and the request's typeThres; *found 0
   (and a score of 0) for a phone the table lacks. */
double wtk_gop_table_score(wtk_gop_map_table *t, const char *phone, int len, double g, int type_thres, int *found);

#ifdef __cplusplus
}
#endif

#endif
