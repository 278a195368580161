/* One recognition pass of the offline decoder: the forced aligner on the request's grammar, the
 * free phone loop beside it, and the loop aligner whose words are re-aligned afterwards. */
#ifndef SONALO_NATIVE_ENGINE_WTK_ND_PASS_H
#define SONALO_NATIVE_ENGINE_WTK_ND_PASS_H

#include "wtk_ebnf.h"
#include "wtk_rec.h"
#include "wtk_txtparser.h"

#ifdef __cplusplus
extern "C" {
#endif

struct wtk_nd;

typedef struct wtk_nd_pass {
  struct wtk_nd *nd;
  wtk_hmmset *set;
  wtk_dict *dict; /* the aligner's words */
  wtk_rec *phn_rec;
  wtk_transcription *phn_path;
  wtk_rec *fa_rec;
  wtk_transcription *fa_path;
  wtk_ebnf *ebnf;
  wtk_latset *net;
  wtk_queue frames; /* kept for the re-alignment */
  wtk_rec *loop_rec;
  wtk_strbuf *buf;
  float coverage;
  float path_score;
} wtk_nd_pass;

wtk_nd_pass *wtk_nd_pass_new(struct wtk_nd *nd, wtk_hmmset *set);
int wtk_nd_pass_delete(wtk_nd_pass *p);
int wtk_nd_pass_reset(wtk_nd_pass *p);
/* grammar: an expanded network; phn: an instance of the phone loop, or null. */
int wtk_nd_pass_start(wtk_nd_pass *p, wtk_lat *grammar, wtk_lat *phn);
int wtk_nd_pass_feed(wtk_nd_pass *p, int end);
/* With a loop aligner: the recognised words become the parser's words and are aligned again. */
int wtk_nd_pass_realign(wtk_nd_pass *p, wtk_txtparser *parser);

#ifdef __cplusplus
}
#endif

#endif
