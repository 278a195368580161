/* Tone scores of a Chinese reading: per character a tone GOP from a small recogniser over tone
   models, tone posteriors from that recogniser and from Gaussian models of the F0 shape fused by a
   support-vector model, and a support-vector judge of the neutral tone. */
#ifndef SONALO_NATIVE_POST_WTK_CHNTONE_H
#define SONALO_NATIVE_POST_WTK_CHNTONE_H

#include <cjson/cJSON.h>

#include "wtk_f0.h"
#include "wtk_gop_snt.h"
#include "wtk_nd.h"
#include "wtk_parm.h"
#include "wtk_svm.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  float fe_thresh;
  int use_gmm;
  wtk_nd_cfg rec; /* "goprec" on the decoder's cfg: its forced-alignment and phone-loop passes */
  int use_forceout_hint;
  char *gmm_hmm_fn;
  char *gmm_hmmlist_fn;
  wtk_f0_contour_param f0ply;
  char *svm_fn;
  /* loaded */
  wtk_label *gmm_label;
  wtk_hmmset *gmm;
  wtk_hmm *tones[4]; /* "tone1" .. "tone4" of the GMM set */
  wtk_svm svm;
} wtk_chntonepost_cfg;

int wtk_chntonepost_cfg_init(wtk_chntonepost_cfg *cfg);
int wtk_chntonepost_cfg_clean(wtk_chntonepost_cfg *cfg);
int wtk_chntonepost_cfg_update_local(wtk_chntonepost_cfg *cfg, wtk_cfg_section *section);
/* The goprec files and the phone-loop network; with use_gmm the GMM set, its four tone models
   and the fusion model. -1 with a message on the first failure. */
int wtk_chntonepost_cfg_update2(wtk_chntonepost_cfg *cfg, wtk_source_loader *loader);
int wtk_chntonepost_cfg_update(wtk_chntonepost_cfg *cfg);

typedef struct {
  float gop_thresh;
  int use_gop_thresh;
  float hmm_scale;
  float gmm_scale;
  wtk_parm_cfg parm; /* two-value frames: F0, energy */
  wtk_chntonepost_cfg ctone_post;
  wtk_chntonepost_cfg wtone_post;
  char *neutone_svm_fn;
  wtk_svm neutone;
  wtk_label *label; /* tone texts */
} wtk_chntone_cfg;

int wtk_chntone_cfg_init(wtk_chntone_cfg *cfg);
int wtk_chntone_cfg_clean(wtk_chntone_cfg *cfg);
int wtk_chntone_cfg_update_local(wtk_chntone_cfg *cfg, wtk_cfg_section *section);
int wtk_chntone_cfg_update2(wtk_chntone_cfg *cfg, wtk_source_loader *loader);
int wtk_chntone_cfg_update(wtk_chntone_cfg *cfg);

/* One reference character. Frames are the tone extractor's; a deleted character has none. */
typedef struct {
  wtk_txtparser_wrd *ref;
  wtk_gop_wrd *wrd;
  int start, nframe;   /* the character */
  int fstart, nfframe; /* its final */
  int tone;            /* 0 neutral, 1-4 */
  float T;
  float post[8]; /* HMM posteriors of tones 1-4, then the GMM ones */
  float conf[5]; /* neutral, tones 1-4 */
} wtk_chntone_wrd;

struct wtk_chntone;

/* A post-processor: the recogniser over the tone models, with its frame queue. */
typedef struct {
  wtk_chntonepost_cfg *cfg;
  struct wtk_chntone *owner;
  wtk_nd *nd;
  wtk_queue input;
  wtk_dyn_array *frames; /* the character's records, for the GOP scorer */
} wtk_chntonepost;

typedef struct wtk_chntone {
  wtk_chntone_cfg *cfg;
  void *info;
  wtk_f0 *f0;          /* F0 source: its tracks, and its post path when it has one */
  wtk_txtparser *ref;  /* the reference text */
  wtk_f0_post *post;   /* own post path, used when the source has none */
  wtk_f0_post_sets post_sets;
  wtk_parm *parm;
  wtk_queue parm_out;
  wtk_dyn_array *feats; /* the tone extractor's records in frame order, each with a use */
  wtk_chntonepost *ctone, *wtone;
  wtk_txtparser *parser; /* "tone%d" */
  wtk_heap *heap;        /* records and scratch, until reset */
  wtk_strbuf *buf;
  wtk_chntone_wrd **wrds;
  int nwrd;
  /* the utterance's tracks for the neutral-tone judge */
  float *nf0, *nen;
  int nframe;
  float final_mean, final_max; /* voiced frames of the characters' finals */
} wtk_chntone;

wtk_chntone *wtk_chntone_new(wtk_chntone_cfg *cfg, void *info, wtk_f0 *f0, wtk_txtparser *ref);
void wtk_chntone_delete(wtk_chntone *c);
void wtk_chntone_reset(wtk_chntone *c);
void wtk_chntone_set_ref(wtk_chntone *c, wtk_txtparser *ref);
void wtk_chntone_set_f0(wtk_chntone *c, wtk_f0 *f0);
/* prons: the request's table of wtk_prongen_entry by word text. 0, or -1 when the reference has
   no word. */
int wtk_chntone_process(wtk_chntone *c, wtk_gop_snt *snt, wtk_str_hash *prons);
float wtk_chntone_mean(wtk_chntone *c);
/* The tone fields of detail i for character score s; the combined score. */
float wtk_chntone_add_json(wtk_chntone *c, cJSON *detail, int i, float s, float rank, float precision,
                           float rate_scale);

/* Display forms of w's pronunciations whose phones equal its aligned phones (silences left out),
   at most max; the count. */
int wtk_chntone_match_prons(wtk_str_hash *prons, const wtk_gop_wrd *w, const wtk_string **out, int max);
/* The first digit 1-4 of a display form, else 0. */
int wtk_chntone_display_tone(const wtk_string *display);
/* Confidences of a full tone t taken on its tone GOP T, and of a neutral score T. */
void wtk_chntone_gop_confidence(float T, int t, float conf[5]);
void wtk_chntone_neutral_confidence(float T, float conf[5]);

#ifdef __cplusplus
}
#endif

#endif
