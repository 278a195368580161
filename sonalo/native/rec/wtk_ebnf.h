/* Grammar texts (variables, alternatives, optional parts, repetitions) compiled into word lattices
 * with uniform branching scores. */
#ifndef SONALO_NATIVE_REC_WTK_EBNF_H
#define SONALO_NATIVE_REC_WTK_EBNF_H

#include "wtk_errno.h"
#include "wtk_lat.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WTK_EBNF_ERR 30002
#define WTK_EBNF_WORD_ERR 30001
/* A variable expanded this many levels deep (a definition that refers to itself) fails. */
#define WTK_EBNF_MAX_DEPTH 32
/* Expansion stops at this many nodes. */
#define WTK_EBNF_MAX_NODES 200000
/* Brackets nested deeper fail to parse. */
#define WTK_EBNF_MAX_NEST 200

typedef struct wtk_ebnf_node wtk_ebnf_node;

typedef struct {
  int ref; /* nodes sharing the set; negative while the set is rewritten */
  int n;
  int cap;
  wtk_ebnf_node **nodes;
  wtk_lnode *lnode; /* the null node of a shared successor set */
  void *copy;
} wtk_ebnf_linkset;

struct wtk_ebnf_node {
  wtk_name *name; /* null for glue */
  wtk_name *output;
  wtk_ebnf_node *next;
  wtk_ebnf_linkset *succ;
  wtk_ebnf_linkset *pred;
  wtk_ebnf_node *copy;
  int depth; /* variable expansion level */
  unsigned removed : 1;
};

typedef struct {
  wtk_ebnf_node *entry;
  wtk_ebnf_node *exit;
  wtk_ebnf_node *list;
} wtk_ebnf_net;

typedef struct wtk_ebnf_subnet wtk_ebnf_subnet;
struct wtk_ebnf_subnet {
  wtk_name *name;
  wtk_ebnf_net net;
  wtk_ebnf_subnet *next;
};

typedef struct {
  wtk_label *label; /* its heap holds nodes, sets and the lattice record */
  wtk_errinfo *owner;
  wtk_dict *dict;
  wtk_lat_lookup_f lookup;
  void *user_data;
  wtk_ebnf_node *list; /* being built */
  wtk_ebnf_node *tail;
  int nnodes;
  wtk_ebnf_net main;
  wtk_ebnf_subnet *subnets;
  int link_cap;
  wtk_lat *lat;
  wtk_name *sym_subnet;
  wtk_name *sym_enter;
  wtk_name *sym_exit;
  wtk_name *sym_enterexit;
  /* scanner */
  const char *s;
  const char *e;
  int tok;
  wtk_strbuf *buf;
  int nest;
  unsigned word_err : 1;
} wtk_ebnf;

/* owner receives the errors (may be null); lookup null: minimal word records named by the nodes. */
wtk_ebnf *wtk_ebnf_new(wtk_errinfo *owner, wtk_dict *dict, wtk_lat_lookup_f lookup, void *user_data);
int wtk_ebnf_delete(wtk_ebnf *e);
int wtk_ebnf_reset(wtk_ebnf *e);
/* 0 with the lattice in e->lat (valid until the next reset), else -1 and no lattice. */
int wtk_ebnf_feed(wtk_ebnf *e, const char *text, int len);

#ifdef __cplusplus
}
#endif

#endif
