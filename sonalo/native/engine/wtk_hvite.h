/* The engine's recognition part: a grammar from the request's reference, the decoder over the
   code part's features, and the alignment results left in two slots for the evaluators. */
#ifndef SONALO_NATIVE_ENGINE_WTK_HVITE_H
#define SONALO_NATIVE_ENGINE_WTK_HVITE_H

#include "wtk_engsnt.h"
#include "wtk_nd.h"
#include "wtk_post.h"
#include "wtk_snt_lat.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  double frame_dur; /* seconds, 0.01 */
  wtk_nd_cfg nd;
  wtk_snt_lat_cfg sntlat;
} wtk_hvite_cfg;

int wtk_hvite_cfg_init(wtk_hvite_cfg *cfg);
int wtk_hvite_cfg_update_local(wtk_hvite_cfg *cfg, wtk_cfg_section *section);
int wtk_hvite_cfg_update2(wtk_hvite_cfg *cfg, wtk_source_loader *loader);
int wtk_hvite_cfg_clean(wtk_hvite_cfg *cfg);

typedef struct {
  wtk_hvite_cfg *cfg;
  wtk_errinfo *errs;
  wtk_engsnt_param *env;
  void *code; /* the engine's code part */
  wtk_heap *heap;
  wtk_nd *nd;
  wtk_post_align result; /* the two slots; the engine context's alignment points at them */
  wtk_strbuf *buf;
  /* The request's words for the decoder: copies of the request dictionary's words (and the
     numbered words of choice lattices) in a dictionary of their own, by spelling. */
  wtk_label *label;
  wtk_dict *dict;
  wtk_str_hash *words;
  wtk_lat *lat; /* the current grammar */
} wtk_hvite;

wtk_hvite *wtk_hvite_new(wtk_hvite_cfg *cfg, wtk_errinfo *errs, wtk_engsnt_param *env);
int wtk_hvite_delete(wtk_hvite *h);
int wtk_hvite_reset(wtk_hvite *h);
/* 0; -1 for the keyword-answer type, a type outside 0-10, no reference, or a grammar that
   cannot be built, expanded or started. */
int wtk_hvite_start(wtk_hvite *h);
/* The decoder consumes the queued features; with end 1 the results fill the slots. */
int wtk_hvite_feed(wtk_hvite *h, int end);
/* "result_fa_mlf": the alignment in the slots as label text (appended to buf). */
int wtk_hvite_write_mlf(wtk_hvite *h, wtk_strbuf *buf);
/* "result_trans": the aligner's path as label text (appended to buf). */
int wtk_hvite_write_trans(wtk_hvite *h, wtk_strbuf *buf);

#ifdef __cplusplus
}
#endif

#endif
