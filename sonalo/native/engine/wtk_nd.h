/* The offline decoder's configuration, its loaded resources and the request's word look-ups. */
#ifndef SONALO_NATIVE_ENGINE_WTK_ND_H
#define SONALO_NATIVE_ENGINE_WTK_ND_H

#include "wtk_errno.h"
#include "wtk_gop.h"
#include "wtk_gop_snt.h"
#include "wtk_net.h"
#include "wtk_rec.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  wtk_label *label;
  wtk_dict *phn_dict;
  wtk_dict *wrd_dict;
  wtk_matrix *xform;
  wtk_gop_replace *replace;
  wtk_gop_replace *dur;
  wtk_gop_map_table *map;
  wtk_hmmset **hmmsets; /* single-model mode: the set, then the second set with "use_rec_fst" */
  int nhmmset;
  wtk_latset **phn_nets; /* expanded phone-loop networks */
  int nphn_net;
  wtk_latset *fa_net; /* the alignment network builder (single-model mode) */
} wtk_nd_res;

typedef struct {
  char *hmmlist_fn;
  char **hmm_fns; /* one entry, or one per model set in multi-model mode */
  int nhmm_fn;
  char *fst_hmmlist_fn;
  int use_rec_fst;
  char *phn_dict_fn;
  int use_phn_rec;
  char **phn_net_fns;
  int nphn_net_fn;
  char *wrd_dict_fn;
  int use_wrd_db;
  char *wrd_dict_db_fn;
  char *tts_res_dir;
  char *xform_fn;
  char *gop_replace_fn;
  char *gop_dur_fn;
  char *gop_map_fn;
  int use_fa_cutoff;
  float fa_cutoff;
  int use_phone_hack;
  float phone_fa_cutoff;
  int use_loop_fa;
  int ebnf_disable_lmlike;
  char **dummy_wrd_phn_a;
  int ndummy_wrd_phn;
  wtk_gop_cfg gop;
  wtk_rec_cfg phn_rec, fa_rec, loop_fa_rec;
  wtk_net_cfg phn_net, fa_net, loop_fa_net;
  wtk_nd_res *res;
  wtk_heap *heap; /* names taken from arrays */
  unsigned multi : 1;       /* "hmm_fn" is an array */
  unsigned phn_net_array : 1;
} wtk_nd_cfg;

int wtk_nd_cfg_init(wtk_nd_cfg *cfg);
int wtk_nd_cfg_update_local(wtk_nd_cfg *cfg, wtk_cfg_section *section);
/* Loads the resource record; -1 (nothing kept) on the first failure. Multi-model mode is
   refused: a decoder in it fails every start. */
int wtk_nd_cfg_update2(wtk_nd_cfg *cfg, wtk_source_loader *loader);
int wtk_nd_cfg_clean(wtk_nd_cfg *cfg);

typedef struct wtk_nd {
  wtk_nd_cfg *cfg;
  wtk_errinfo *err;
  void *input;    /* the code front end's frame queue */
  void *features; /* its list of all frames */
  wtk_heap *heap;
  wtk_heap *reset_heap;
  wtk_strbuf *buf;
  double frame_dur;
  wtk_dict *dict;          /* the request's dictionary */
  wtk_str_hash *words;     /* the request's words: spelling -> wtk_dict_word */
  int type_thres;
  struct wtk_nd_pass *pass; /* with loaded resources */
  wtk_lat *phn_inst;        /* this decoder's copy of the phone loop */
} wtk_nd;

wtk_nd *wtk_nd_new(wtk_errinfo *err, wtk_nd_cfg *cfg, void *input, double frame_dur, wtk_dict *dict,
                   wtk_str_hash *words);
int wtk_nd_delete(wtk_nd *d);
int wtk_nd_reset(wtk_nd *d);
/* 0, or -1 in multi-model mode and on a failed start. grammar: an expanded network. */
int wtk_nd_start(wtk_nd *d, wtk_lat *grammar);
int wtk_nd_feed(wtk_nd *d, int end);
struct wtk_nd_pass *wtk_nd_get_pass(wtk_nd *d);
wtk_transcription *wtk_nd_get_trans(wtk_nd *d);
/* The code front end's list of all frames (wtk_feature *), for the competitor scheme. */
void wtk_nd_set_features(wtk_nd *d, wtk_dyn_array *features);
/* The feature vectors of the frames so far, in the decoder's per-evaluation heap; NULL when out of memory. */
wtk_vector **wtk_nd_frames(wtk_nd *d, int *n);
/* Results on the decoder's per-reset heap. The sentence result re-aligns first with a loop
   aligner; it takes the loop scheme with a phone path, else the competitor scheme. */
wtk_gop_snt *wtk_nd_get_sentence_result(wtk_nd *d, wtk_txtparser *parser);
wtk_gop_snt **wtk_nd_get_paragraph_result(wtk_nd *d, wtk_txtparser *parser, int *n);
wtk_gop_snt **wtk_nd_get_choice_result(wtk_nd *d, wtk_txtparser **alts, int n);
wtk_dict_word *wtk_nd_find_word(wtk_nd *d, const char *w, int len);
/* A spelling absent from the table that ends in digits resolves through the text before its last
   non-digit character: a new word of the full spelling with the base word's pronunciations. */
wtk_dict_word *wtk_nd_get_word(wtk_nd *d, const char *w, int len);

#ifdef __cplusplus
}
#endif

#endif
