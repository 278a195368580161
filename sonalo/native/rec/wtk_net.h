/* Recognition networks: a word lattice expanded into model and word-end nodes. */
#ifndef SONALO_NATIVE_REC_WTK_NET_H
#define SONALO_NATIVE_REC_WTK_NET_H

#include "wtk_cfg.h"
#include "wtk_lat.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  WTK_NET_WD0 = 1,  /* a word end is reached from the exit in zero time */
  WTK_NET_HMM = 2,  /* model node */
  WTK_NET_WORD = 4, /* alone: word-end node; with WTK_NET_HMM: tee model */
  WTK_NET_TEE = 6,
};

#define WTK_WEND_SLOTS 5701
#define WTK_NULL_RECURSE 1000

typedef struct {
  wtk_netnode *node;
  float like;
} wtk_netlink;

/* What the decoder reads each frame comes last, next to the links a copy puts after the node. */
struct wtk_netnode {
  wtk_netnode *chain;   /* next node of the network */
  void *aux;            /* scratch of the expander and of copies */
  wtk_netnode *wnext;   /* next in a word-end table slot, or in the cross-word model list */
  void *winst;          /* word-end key: the pronunciation instance */
  wtk_hmm *hmm;         /* model nodes */
  int cap;              /* links allocated while a cross-word network is built */
  int type;
  wtk_dict_pron *pron;  /* word-end nodes; null for a "!NULL" word end */
  void *inst;           /* the decoder's instance */
  wtk_netlink *links;
  int nlinks;
};

typedef struct wtk_hmmset_ctx {
  wtk_heap *heap;
  wtk_str_hash *ctx;  /* contexts -> count */
  wtk_str_hash *ci;   /* base phones -> count of model names */
  wtk_str_hash *cf;   /* context-free model names */
  int nc;
  int nci;
  unsigned has_left : 1;
  unsigned has_right : 1;
} wtk_hmmset_ctx;

/* With cfree set no tables are made: every phone is its own model. */
wtk_hmmset_ctx *wtk_hmmset_ctx_new(wtk_hmmset *set, int cfree);
int wtk_hmmset_ctx_delete(wtk_hmmset_ctx *c);
/* A base phone of exactly one model name. */
int wtk_hmmset_ctx_is_ci(wtk_hmmset_ctx *c, const char *p, int len);
int wtk_hmmset_ctx_define_ctx(wtk_hmmset_ctx *c, wtk_hmmset *set);
/* Cross-word: names are entered, "sil" is context-independent, contexts are numbered 1..nc. */
int wtk_hmmset_ctx_define_ctx2(wtk_hmmset_ctx *c, wtk_hmmset *set);
/* The name with "l-" and "+r" cut off. */
wtk_string wtk_hmmset_ctx_base_phone(const char *name, int len);

int wtk_net_cfg_update_local(wtk_net_cfg *cfg, wtk_cfg_section *section);

/* The model for phone p with the contexts l and r (either may be null); null when none. */
wtk_hmm *wtk_latset_find_model(wtk_latset *ls, wtk_string *l, wtk_string *p, wtk_string *r);
int wtk_latset_expand_lat(wtk_latset *ls, wtk_lat *lat);
int wtk_latset_expand(wtk_latset *ls);
/* A copy of the expanded network of lat on heap. */
wtk_lat *wtk_lat_dup(wtk_lat *lat, wtk_heap *heap);

const char *wtk_netnode_name(wtk_netnode *n, int *len);
wtk_netnode *wtk_netnode_next_word_end(wtk_netnode *n);
void wtk_netnode_print(wtk_netnode *n);

#ifdef __cplusplus
}
#endif

#endif
