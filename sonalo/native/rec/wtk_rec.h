/* Token-passing Viterbi decoder over an expanded recognition network, and its results. */
#ifndef SONALO_NATIVE_REC_WTK_REC_H
#define SONALO_NATIVE_REC_WTK_REC_H

#include "wtk_dnn_state.h"
#include "wtk_net.h"
#include "wtk_parm.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WTK_LSMALL (-5.0e9)
#define WTK_LZERO (-1.0e10)
#define WTK_MIN_LOG_DIFF (-23.025850929940457)

typedef struct {
  int ntok;
  int nbest;
  float lmscale;
  float pscale;
  float wordpen;
  float gen_beam;
  float word_beam;
  float n_beam;
  int path_coll_thresh;
  int align_coll_thresh;
  int bit_heap_min;
  int bit_heap_max;
  float bit_heap_growf;
  int state;
  int model;
  int use_dnn;
  char *hlda_fn;
  wtk_matrix *hlda;
  wtk_dnn_state_cfg dnn;
} wtk_rec_cfg;

int wtk_rec_cfg_init(wtk_rec_cfg *cfg);
int wtk_rec_cfg_update_local(wtk_rec_cfg *cfg, wtk_cfg_section *section);
int wtk_rec_cfg_update(wtk_rec_cfg *cfg);
int wtk_rec_cfg_update2(wtk_rec_cfg *cfg, wtk_source_loader *loader);
int wtk_rec_cfg_clean(wtk_rec_cfg *cfg);

typedef struct wtk_path wtk_path;
typedef struct wtk_align wtk_align;
typedef struct wtk_nxtpath wtk_nxtpath;

/* With one token a set, a model end the token passed is noted in it and becomes a record only
   when the token is kept (align then holds it). */
typedef struct {
  double like;
  float lm;
  wtk_path *path;
  wtk_align *align;
  wtk_netnode *end; /* the model of an end without its record yet */
  double end_like;
} wtk_token;

/* like is relative to the set's best token. */
typedef wtk_token wtk_reltoken;

typedef struct {
  wtk_token tok;
  short n;
  wtk_reltoken *set;
} wtk_tokenset;

/* The token of an emitting state with one token a set: it never holds an end note. */
typedef struct {
  double like;
  float lm;
  wtk_path *path;
  wtk_align *align;
} wtk_etoken;

/* What a collection reads of each path comes first, in the cache line of its queue node. */
struct wtk_path {
  wtk_queue_node q_n;
  int usage;     /* holds by other records */
  unsigned mark; /* the last collection that found it on a token */
  unsigned char used; /* on used_paths, else in new_paths */
  wtk_path *prev;
  wtk_netnode *node;
  wtk_nxtpath *chain;
  wtk_align *align;
  double like;
  float lm;
  int frame;
};

struct wtk_nxtpath {
  wtk_path *prev;
  wtk_align *align;
  wtk_nxtpath *next;
  double like;
  float lm;
};

struct wtk_align {
  wtk_align *prev;
  wtk_netnode *node;
  double like;
  int frame;
  int usage;     /* holds by other records */
  unsigned mark; /* the last collection that found it on a token */
  short state;   /* -1: the end of a model */
  unsigned char listed; /* in the decoder's fresh array */
};

/* One block: the instance, then its sets, state and exit; with one token a set, the entry and
   exit tokens alone (no set), then the emitting states' tokens from state 2 on. */
typedef struct wtk_inst {
  wtk_queue_node q_n;
  wtk_netnode *node;
  wtk_hmm *hmm; /* the node's, and its type below: the step reads no node */
  wtk_token *exit; /* with more than one token a set, the token its set starts with */
  double wdlk;
  double max; /* with one token a set, a word end's only while slot is the frame */
  unsigned nsets : 16; /* of state */
  unsigned type : 8;
  unsigned pxd : 1;
  unsigned ooo : 1;
  unsigned chain : 1; /* stepped as a chain model */
  /* With one token a set: a model's place in the decoder's models, a word end's last frame entered. */
  int slot;
} wtk_inst;

/* A pool that keeps what is given back for the next request. */
typedef struct {
  wtk_bit_heap *heap;
  void *free;
} wtk_rec_pool;

typedef struct {
  int frame;
  float score;
} wtk_rec_cache;

typedef struct wtk_transcription wtk_transcription;

typedef struct {
  wtk_rec_cfg *cfg;
  wtk_hmmset *hmmset;
  wtk_dict *dict;
  double frame_dur;
  wtk_lat *net;
  wtk_queue active;
  wtk_inst **models; /* with one token a set, the active models in the order of active (null: detached) */
  int nmodels, models_cap;
  wtk_inst *cursor;
  wtk_path **new_paths;             /* new paths and those no record holds, each once */
  int nnew_paths, new_paths_cap;    /* room for every path alive */
  wtk_queue used_paths;             /* the others */
  wtk_align **fresh;                /* aligns no other record holds, each once */
  int nfresh, fresh_cap;            /* room for every align alive */
  int naligns;                      /* aligns alive */
  int npath_coll, nalign_coll;      /* records alive after the last collection */
  unsigned epoch;                   /* of the collection */
  wtk_rec_pool *inst_pools; /* [1, max states - 1] by the number of state sets */
  int ninst_pools;
  wtk_rec_pool rtok_pool, nxt_pool, path_pool, align_pool;
  wtk_tokenset *work;      /* [1, max states] */
  wtk_etoken *work1;       /* the same for sets of one token */
  wtk_reltoken *link_rtoks; /* scratch of link propagation */
  wtk_reltoken *merge_rtoks;
  wtk_nxtpath *nxt_scratch;
  wtk_rec_cache *state_cache; /* [1, states] */
  int nstate_cache;
  wtk_rec_cache *mix_cache; /* [1, mixture components] */
  int nmix_cache;
  int frame;
  wtk_vector *obs;
  wtk_vector *hlda_out;
  wtk_token gen_max, wd_max;
  double gen_thresh, word_thresh, n_thresh;
  wtk_heap *heap;
  wtk_heap *result_heap;
  unsigned partial : 1;
  unsigned trans_taken : 1;
  unsigned collect_due : 1; /* done in the next frame's step */
} wtk_rec;

wtk_rec *wtk_rec_new(wtk_rec_cfg *cfg, wtk_hmmset *set, wtk_dict *dict, double frame_dur);
int wtk_rec_delete(wtk_rec *r);
int wtk_rec_reset(wtk_rec *r);
/* 0; -1 for a network whose word ends and tee models form a zero-time cycle. */
int wtk_rec_start(wtk_rec *r, wtk_lat *net);
int wtk_rec_feed(wtk_rec *r, wtk_vector *v);
int wtk_rec_feed_feature(wtk_rec *r, wtk_feature *f);
/* Once per utterance: a second call before the reset answers null. */
wtk_transcription *wtk_rec_get_trans(wtk_rec *r);
float wtk_rec_state_like(wtk_rec *r, wtk_vector *v, wtk_state *state);
/* The record of the model end the token passed in this frame, made now. */
void wtk_rec_settle(wtk_rec *r, wtk_token *t);
#define wtk_rec_frames(r) ((r)->frame)
void wtk_rec_print_inst(wtk_inst *inst);

/* ---- transcriptions ---- */

typedef struct {
  wtk_queue_node q_n;
  wtk_string *name;
  float score;
  double start, end; /* 100 ns */
  float gop;
  wtk_string **aux_name; /* [1, nAux] */
  float *aux_score;
} wtk_lab;

typedef struct {
  wtk_queue_node q_n;
  wtk_queue labs;
  int naux;
} wtk_lablist;

struct wtk_transcription {
  wtk_queue lists;
  unsigned partial : 1;
};

wtk_transcription *wtk_transcription_new(wtk_heap *heap);
wtk_lablist *wtk_lablist_new(wtk_heap *heap, int naux);
wtk_lab *wtk_lab_new(wtk_heap *heap, int naux);
double wtk_transcription_score(wtk_transcription *t);
double wtk_transcription_span_score(wtk_transcription *t, wtk_lab *span);
int wtk_transcription_words(wtk_transcription *t, wtk_strbuf *buf);
/* The same, also leaving out the words skip accepts. */
int wtk_transcription_words_skip(wtk_transcription *t, wtk_strbuf *buf, int (*skip)(const wtk_string *w));
int wtk_transcription_to_text(wtk_transcription *t, wtk_strbuf *buf);
/* A time in 100 ns as a 10 ms frame: truncated, one more above half a frame. */
int wtk_trans_frame(double t);

#ifdef __cplusplus
}
#endif

#endif
