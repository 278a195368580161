/* Word lattices, the SLF reader and the lattice expander's record. */
#ifndef SONALO_NATIVE_REC_WTK_LAT_H
#define SONALO_NATIVE_REC_WTK_LAT_H

#include "wtk_dict.h"
#include "wtk_hmmset.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct wtk_lat wtk_lat;
typedef struct wtk_lnode wtk_lnode;
typedef struct wtk_larc wtk_larc;

typedef struct {
  int state; /* -1 for a word */
  float dur; /* seconds */
  float like;
  wtk_string *name;
} wtk_lalign;

struct wtk_larc {
  wtk_lnode *start;
  wtk_lnode *end;
  wtk_larc *farc; /* next outgoing arc of start */
  wtk_larc *parc; /* next incoming arc of end */
  float lmlike;
  float aclike;
  float prlike;
  float score;
  short v;
  wtk_lalign *lalign;
  int nalign;
};

/* Without a word look-up function a node's word is this record. */
typedef struct {
  wtk_string *name;
} wtk_lat_word;

enum { WTK_LNODE_WORD = 0, WTK_LNODE_SUBLAT = 1 };

struct wtk_lnode {
  double score;
  double time;
  int n; /* scratch: topological number */
  short v;
  int type;
  void *info; /* the word (null for "!NULL") or, for a sub-lattice node, the wtk_lat */
  void *pron_list;
  wtk_larc *foll; /* outgoing arcs, last added first */
  wtk_larc *pred; /* incoming arcs, last added first */
  void *hook;
  void *hook2;
};

typedef struct wtk_netnode wtk_netnode;

struct wtk_lat {
  wtk_queue_node q_n; /* in the expander's lattice list */
  wtk_heap *heap;
  wtk_string *name; /* SUBLAT name, null for a main lattice */
  wtk_lnode *lnodes;
  int nn;
  wtk_larc *larcs;
  int na;
  float acscale, lmscale, wdpenalty, prscale, logbase, tscale;
  /* The expanded network: start and end word-end nodes, the chain of the others. */
  wtk_netnode *netstart;
  wtk_netnode *netend;
  wtk_netnode *chain;
  int nnodes; /* chain + 2 */
  int nlinks;
};

wtk_lat *wtk_lat_new(wtk_heap *heap);
void wtk_lat_init(wtk_lat *lat, wtk_heap *heap);
int wtk_lat_alloc(wtk_lat *lat, int nn, int na);
void wtk_lat_clean(wtk_lat *lat);
void wtk_lat_add_arc(wtk_lat *lat, float score, wtk_larc *arc, wtk_lnode *start, wtk_lnode *end);
/* Numbers the node after every predecessor still at -1 (-2 marks a node in progress). */
void wtk_lat_topo_number(wtk_lnode *node, int *counter);
void wtk_lat_clear_lmlike(wtk_lat *lat);

typedef void *(*wtk_lat_lookup_f)(void *data, const char *name, int len);

typedef struct {
  unsigned factor_lm : 1;
  unsigned allow_xwrd_exp : 1;
  unsigned allow_ctx_exp : 1;
  unsigned force_ctx_exp : 1;
  unsigned force_left_biphones : 1;
  unsigned force_right_biphones : 1;
  unsigned sp_word_boundary : 1;
} wtk_net_cfg;

int wtk_net_cfg_init(wtk_net_cfg *cfg);

typedef struct {
  wtk_net_cfg *cfg;
  wtk_dict *dict;
  wtk_hmmset *hmmset;
  wtk_label *label;
  wtk_heap *heap;
  wtk_strbuf *buf;
  wtk_lat_lookup_f lookup;
  void *lookup_data;
  wtk_queue lats; /* read from SLF */
  wtk_lat *main;
  struct wtk_hmmset_ctx *ctx; /* context definitions of the last expansion */
  wtk_netnode **wend;         /* word-end node table */
  wtk_netnode *xmodels;       /* model nodes of a cross-word expansion, through wnext */
  unsigned main_borrowed : 1;
  unsigned tee_found : 1;
} wtk_latset;

/* label: the HMM set's, else the dictionary's. lookup null: the dictionary's word look-up, or
   none without a dictionary. */
wtk_latset *wtk_latset_new(wtk_net_cfg *cfg, wtk_dict *dict, wtk_hmmset *hmmset, wtk_label *label, wtk_lat_lookup_f lookup,
                           void *data);
int wtk_latset_reset(wtk_latset *ls);
int wtk_latset_delete(wtk_latset *ls);
/* Read function for wtk_source_loader_load: the lattices of one SLF file, target the expander. */
int wtk_latset_load(void *ls, wtk_source *s);

#ifdef __cplusplus
}
#endif

#endif
