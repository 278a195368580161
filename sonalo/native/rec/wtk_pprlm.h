/* Language identification by parallel phone recognition: the speech frames of an utterance pass
   a feature front end into two phone recognisers, and each recogniser's phone sequence is scored
   with an English and a Chinese phone-trigram table. */
#ifndef SONALO_NATIVE_REC_WTK_PPRLM_H
#define SONALO_NATIVE_REC_WTK_PPRLM_H

#include "wtk_code.h"
#include "wtk_phn_table.h"
#include "wtk_rec.h"
#include "wtk_vad_front.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Phone-trigram table: keys "a_b_c", one log probability each. */
typedef wtk_phn_table wtk_lmprob;

wtk_lmprob *wtk_lmprob_new(void);
void wtk_lmprob_delete(wtk_lmprob *t);
/* Source reader: pairs of a key and a number to the end of the text. */
int wtk_lmprob_load(void *t, wtk_source *s);
/* The value of a key, def when absent. */
float wtk_lmprob_get(wtk_lmprob *t, const char *key, int len, float def);

typedef struct {
  wtk_label *label;
  wtk_hmmset *hmmset;
  wtk_dict *dict;
  wtk_latset *net; /* the phone network, expanded */
  wtk_lmprob *en;
  wtk_lmprob *cn;
} wtk_reclm_res;

typedef struct {
  wtk_rec_cfg rec;
  wtk_net_cfg net;
  char *hmmlist_fn;
  char *hmm_fn;
  char *dict_fn;
  char *net_fn;
  char *lmprob_en_fn;
  char *lmprob_cn_fn;
  float def_lmprob;
  wtk_string snt_start; /* "<s>" */
  wtk_string snt_end;   /* "</s>" */
  wtk_reclm_res *res;
} wtk_reclm_cfg;

int wtk_reclm_cfg_init(wtk_reclm_cfg *cfg);
int wtk_reclm_cfg_update_local(wtk_reclm_cfg *cfg, wtk_cfg_section *section);
int wtk_reclm_cfg_update(wtk_reclm_cfg *cfg, wtk_source_loader *loader);
int wtk_reclm_cfg_clean(wtk_reclm_cfg *cfg);
/* Loads the named files in order and expands the network; null (all freed) on a failure. */
wtk_reclm_res *wtk_reclm_res_new(wtk_reclm_cfg *cfg, wtk_source_loader *loader);
void wtk_reclm_res_delete(wtk_reclm_res *res);

typedef struct {
  wtk_reclm_cfg *cfg;
  wtk_heap *heap;
  wtk_lat *net; /* this recogniser's copy of the expanded network */
  wtk_rec *rec;
  wtk_strbuf *buf;
  double cn_sum;
  double en_sum;
  double cn_share;
  double en_share;
  unsigned scored : 1;
} wtk_reclm;

wtk_reclm *wtk_reclm_new(wtk_reclm_cfg *cfg, double frame_dur);
int wtk_reclm_delete(wtk_reclm *r);
int wtk_reclm_start(wtk_reclm *r);
int wtk_reclm_reset(wtk_reclm *r);
int wtk_reclm_feed(wtk_reclm *r, wtk_feature *f);
/* Scores the best transcription; -1 when the recogniser has none. */
int wtk_reclm_score(wtk_reclm *r);
/* Scores a transcription's first list (words other than "sil", "<s>", "sp" and "</s>"). */
int wtk_reclm_score_trans(wtk_reclm *r, wtk_transcription *t);

typedef struct {
  float cn_scale;
  float en_scale;
  int only_use_chn;
  wtk_vad2_cfg vad;
  wtk_code_cfg code;
  wtk_reclm_cfg pr1;
  wtk_reclm_cfg pr2;
} wtk_pprlm_cfg;

int wtk_pprlm_cfg_init(wtk_pprlm_cfg *cfg);
/* The result of the last of the sections "vad3", "code", "pr1", "pr2" read. */
int wtk_pprlm_cfg_update_local(wtk_pprlm_cfg *cfg, wtk_cfg_section *section);
int wtk_pprlm_cfg_update(wtk_pprlm_cfg *cfg, wtk_source_loader *loader);
int wtk_pprlm_cfg_clean(wtk_pprlm_cfg *cfg);

typedef struct {
  wtk_pprlm_cfg *cfg;
  wtk_queue vad_q;  /* the expander's frames */
  wtk_queue code_q; /* the front end's features */
  wtk_vad2 *vad;
  wtk_code *code;
  wtk_reclm *pr1;
  wtk_reclm *pr2;
  int nspeech; /* speech frames fed */
  unsigned flag : 1;
  unsigned sil_fed : 1;
} wtk_pprlm;

wtk_pprlm *wtk_pprlm_new(wtk_pprlm_cfg *cfg);
int wtk_pprlm_delete(wtk_pprlm *p);
int wtk_pprlm_start(wtk_pprlm *p);
int wtk_pprlm_reset(wtk_pprlm *p);
/* 0 or the first error; the decision is made when end is 1. */
int wtk_pprlm_feed(wtk_pprlm *p, int end, const char *data, int bytes);
/* The decision flag: set when the Chinese tables fit the phone sequences worse, by the weights. */
int wtk_pprlm_get_result(wtk_pprlm *p);

#ifdef __cplusplus
}
#endif

#endif
