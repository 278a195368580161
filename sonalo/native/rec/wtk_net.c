/*
 * Expands a word lattice into a network of HMM nodes and word-end nodes joined by scored links.
 * wtk_latset_expand_lat first derives the phone contexts from the model names, then hangs one
 * instance per pronunciation on each lattice node's hook. Models are chosen and chained per
 * instance, either within the word or, for cross-word expansion, for each pair of neighbouring
 * contexts, and the lattice arcs become links between word ends and word starts. finish_net
 * gathers the nodes in one chain, orders their links, marks quick exits and clears the scratch
 * fields. Nodes come from the set's heap, so a network lasts until that heap is reset unless
 * wtk_lat_dup copies it to another.
 */
#include "wtk_net.h"

#include "wtk_rec.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* ---- cfg ---- */

int wtk_net_cfg_update_local(wtk_net_cfg *cfg, wtk_cfg_section *section) {
  /* The position of a key here is its case number in the switch below, so both must change
     together. */
  static const char *const keys[] = {"factor_lm", "allow_xwrd_exp", "allow_ctx_exp", "force_ctx_exp",
                                     "force_left_biphones", "force_right_biphones", "sp_word_boundary"};
  if (!section) return 0;
  for (int k = 0; k < (int)(sizeof(keys) / sizeof(keys[0])); ++k) {
    wtk_string *v = wtk_cfg_section_find_str(section, keys[k], (int)strlen(keys[k]));
    if (!v) continue;
    /* Only the exact text "1" switches a flag on; "0", "10" and "true" switch it off. A key that
       is absent keeps the flag's present value. */
    int on = v->len == 1 && v->data[0] == '1';
    switch (k) {
      case 0: cfg->factor_lm = on; break;
      case 1: cfg->allow_xwrd_exp = on; break;
      case 2: cfg->allow_ctx_exp = on; break;
      case 3: cfg->force_ctx_exp = on; break;
      case 4: cfg->force_left_biphones = on; break;
      case 5: cfg->force_right_biphones = on; break;
      default: cfg->sp_word_boundary = on;
    }
  }
  return 0;
}

/* ---- context definitions ---- */

wtk_string wtk_hmmset_ctx_base_phone(const char *name, int len) {
  /* "s-ih+t" gives "ih", as do "ih+t" and plain "ih". The result points into name and is not a
     copy; define_ctx relies on this when it finds the contexts by pointer arithmetic around the
     base phone. */
  wtk_string s;
  const char *dash = memchr(name, '-', (size_t)len);
  const char *p = dash ? dash + 1 : name, *end = name + len;
  const char *plus = memchr(p, '+', (size_t)(end - p));
  wtk_string_set(&s, p, (plus ? plus : end) - p);
  return s;
}

static wtk_hmmset_ctx *ctx_new(wtk_hmmset *set, int cfree, int xwrd) {
  wtk_hmmset_ctx *c = wtk_calloc(1, sizeof(*c));
  /* A context-free record keeps its three tables null, and the look-ups below take a null table to
     mean that there are no contexts. */
  if (!c || cfree) return c;
  c->ctx = wtk_str_hash_new(253);
  c->ci = wtk_str_hash_new(253);
  c->cf = wtk_str_hash_new(253);
  if (!c->ctx || !c->ci || !c->cf ||
      (xwrd ? wtk_hmmset_ctx_define_ctx2(c, set) : wtk_hmmset_ctx_define_ctx(c, set)) != 0) {
    wtk_hmmset_ctx_delete(c);
    return NULL;
  }
  return c;
}

wtk_hmmset_ctx *wtk_hmmset_ctx_new(wtk_hmmset *set, int cfree) { return ctx_new(set, cfree, 0); }

int wtk_hmmset_ctx_delete(wtk_hmmset_ctx *c) {
  if (!c) return 0;
  if (c->ctx) wtk_str_hash_delete(c->ctx);
  if (c->ci) wtk_str_hash_delete(c->ci);
  if (c->cf) wtk_str_hash_delete(c->cf);
  wtk_free(c);
  return 0;
}

/* Counts name in h; the key is the label table's copy, so it outlives the model names. */
static int count_name(wtk_hmmset *set, wtk_str_hash *h, const char *data, int len, int enter) {
  /* With enter set, a name missing from the label table is added. Without it the name must already
     be there, and a missing one fails the whole definition. */
  wtk_name *n = enter ? wtk_label_find(set->label, data, len, 1) : wtk_label_find_exact(set->label, data, len);
  if (!n) {
    wtk_debug("%*.*s not found.\n", len, len, data);
    return -1;
  }
  hash_str_node_t *node = wtk_str_hash_find_node(h, n->name->data, n->name->len, NULL);
  if (node) {
    /* The count is stored in the pointer value itself. It starts at 1 because a stored 0 would
       look the same as an absent key. */
    node->value = (void *)((intptr_t)node->value + 1);
    return 0;
  }
  return wtk_str_hash_add(h, n->name->data, n->name->len, (void *)(intptr_t)1);
}

/* Takes the model names apart in one pass and draws conclusions in later ones. "s-ih+t" counts ih
   in ci, counts s and t in ctx, and sets both has_left and has_right. The later passes need the
   finished tables, so their order matters. */
static int define_ctx(wtk_hmmset_ctx *c, wtk_hmmset *set, int enter) {
  wtk_str_hash_it it = wtk_str_hash_iterator(set->hmm_hash);
  for (hash_str_node_t *n; (n = wtk_str_hash_it_next(&it)) != NULL;) {
    const char *name = n->key.data, *end = name + n->key.len;
    wtk_string base = wtk_hmmset_ctx_base_phone(name, n->key.len);
    if (count_name(set, c->ci, base.data, base.len, enter) != 0) return -1;
    if (base.data > name) {
      /* The left context stops one character before the base phone, which leaves out the dash. */
      if (count_name(set, c->ctx, name, (int)(base.data - 1 - name), enter) != 0) return -1;
      c->has_left = 1;
    }
    if (base.data + base.len < end) {
      const char *r = base.data + base.len + 1;
      if (count_name(set, c->ctx, r, (int)(end - r), enter) != 0) return -1;
      c->has_right = 1;
    }
  }
  c->nc = wtk_str_hash_elems(c->ctx);
  it = wtk_str_hash_iterator(c->ci);
  /* nci counts the base phones that occur in exactly one model name. */
  for (hash_str_node_t *n; (n = wtk_str_hash_it_next(&it)) != NULL;) c->nci += (intptr_t)n->value == 1;
  it = wtk_str_hash_iterator(set->hmm_hash);
  /* This pass has to wait until ctx is complete: a model goes into cf only if its base phone
     serves as a context in no model name at all. */
  for (hash_str_node_t *n; (n = wtk_str_hash_it_next(&it)) != NULL;) {
    wtk_string base = wtk_hmmset_ctx_base_phone(n->key.data, n->key.len);
    if (!wtk_str_hash_find(c->ctx, base.data, base.len) &&
        wtk_str_hash_add(c->cf, n->key.data, n->key.len, (void *)(intptr_t)1) != 0)
      return -1;
  }
  return 0;
}

int wtk_hmmset_ctx_is_ci(wtk_hmmset_ctx *c, const char *p, int len) {
  /* Base phones of several model names are not context-independent. */
  return c->ci && (intptr_t)wtk_str_hash_find(c->ci, p, len) == 1;
}

int wtk_hmmset_ctx_define_ctx(wtk_hmmset_ctx *c, wtk_hmmset *set) { return define_ctx(c, set, 0); }

/* Cross-word: base phones and contexts are entered as names; "sil" is context-independent. */
int wtk_hmmset_ctx_define_ctx2(wtk_hmmset_ctx *c, wtk_hmmset *set) {
  if (define_ctx(c, set, 1) != 0) return -1;
  wtk_name *sil = wtk_label_find(set->label, "sil", 3, 1);
  if (!sil) return -1;
  hash_str_node_t *n = wtk_str_hash_find_node(c->ci, "sil", 3, NULL);
  /* Overrides the count, so sil stays context-independent even when several model names contain it
     as base phone. */
  if (n) n->value = (void *)(intptr_t)1;
  else if (wtk_str_hash_add(c->ci, sil->name->data, sil->name->len, (void *)(intptr_t)1) != 0) return -1;
  /* Contexts numbered 1..nc; 0 stands for none. */
  int k = 0;
  wtk_str_hash_it it = wtk_str_hash_iterator(c->ctx);
  /* The numbers replace the usage counts, so this comes after define_ctx. With three contexts the
     values become 1, 2 and 3, and is_ctx still works because none of them is 0. */
  for (hash_str_node_t *x; (x = wtk_str_hash_it_next(&it)) != NULL;) x->value = (void *)(intptr_t)++k;
  return 0;
}

static int is_ctx(wtk_latset *ls, wtk_string *p) {
  return ls->ctx && ls->ctx->ctx && wtk_str_hash_find(ls->ctx->ctx, p->data, p->len) != NULL;
}

static int is_cfree(wtk_latset *ls, wtk_string *p) {
  return ls->ctx && ls->ctx->cf && wtk_str_hash_find(ls->ctx->cf, p->data, p->len) != NULL;
}

/* ---- model choice ---- */

static wtk_hmm *find_named(wtk_latset *ls, wtk_string *l, wtk_string *p, wtk_string *r) {
  /* The name, such as "s-ih+t", is built in the set's shared buffer, which the next call
     overwrites. */
  wtk_strbuf *b = ls->buf;
  wtk_strbuf_reset(b);
  if (l) {
    wtk_strbuf_push(b, l->data, l->len);
    wtk_strbuf_push_s(b, "-");
  }
  wtk_strbuf_push(b, p->data, p->len);
  if (r) {
    wtk_strbuf_push_s(b, "+");
    wtk_strbuf_push(b, r->data, r->len);
  }
  /* Exact: an absent context model falls back to the base phone, never to a slot's neighbour. */
  return wtk_hmmset_find_hmm(ls->hmmset, b->data, b->pos);
}

wtk_hmm *wtk_latset_find_model(wtk_latset *ls, wtk_string *l, wtk_string *p, wtk_string *r) {
  wtk_net_cfg *cfg = ls->cfg;
  wtk_hmmset_ctx *c = ls->ctx;
  wtk_hmm *h = NULL;
  /* Without contexts on either side, without context tables or for a context-independent phone,
     the plain phone is the only candidate. */
  if (!cfg->allow_ctx_exp || (!l && !r) || !c || !c->ctx || wtk_hmmset_ctx_is_ci(c, p->data, p->len))
    return find_named(ls, NULL, p, NULL);
  int flb = cfg->force_left_biphones, frb = cfg->force_right_biphones;
  enum { LP, PR, E, P } form;
  /* With both contexts given and models of both kinds present, the result is "l-p+r".
     force_left_biphones turns it into "l-p", force_right_biphones into "p+r", and both flags
     together into plain "p". With one context given, the matching biphone is tried unless the
     opposite flag forbids it, which again leaves "p". */
  if (l && c->has_left && !frb) {
    if (!r) {
      form = LP;
      goto done;
    }
  } else {
    if (!r) goto d;
    if (!flb) {
      form = PR;
      goto done;
    }
  }
  if (c->has_right && !flb) goto e;
d:
  if (!l || frb) goto e;
  form = LP;
  goto done;
e:
  form = flb || frb ? P : E;
done:
  switch (form) {
    case LP: h = find_named(ls, l, p, NULL); break;
    case PR: h = find_named(ls, NULL, p, r); break;
    case E: h = find_named(ls, l, p, r); break;
    default: h = find_named(ls, NULL, p, NULL);
  }
  /* A context model that does not exist falls back to the plain phone: without "s-ih+t" the caller
     gets "ih". */
  if (h) return h;
  if (cfg->force_ctx_exp && flb && frb && l && r) return NULL;
  return find_named(ls, NULL, p, NULL);
}

/* ---- pronunciation instances ---- */

typedef struct pinst pinst;
/* One pronunciation of one lattice node, alive for a single expansion. It hangs on the node's
   hook, and finish_net drops it when the network is complete. */
struct pinst {
  pinst *next; /* next instance of the same lattice node */
  wtk_lnode *ln;
  wtk_dict_pron *pron;
  /* The share of the language model score put on each link that leaves one of the word's models; 0
     without factor_lm. */
  float fct;
  /* Starts at 1 and is cleared by the first model that cannot be passed in zero time. */
  unsigned tee : 1;
  wtk_netnode *start;
  wtk_netnode *wend;
  wtk_netnode **models; /* the word's model nodes in order */
  int nmodels;
  /* Cross-word: */
  int fci, lci;          /* first and last context phone, -1 without */
  int lc, rc;            /* contexts presented to successors and predecessors, 0 none */
  unsigned char *lset;   /* left contexts seen from predecessors, [0, nc] */
  unsigned char *rset;   /* right contexts seen from successors */
  struct xstart *starts; /* start nodes by left context */
};

typedef struct xstart {
  struct xstart *next;
  int l;
  wtk_netnode *node;
} xstart;

static unsigned wend_slot(wtk_dict_pron *pron, void *inst, int type) {
  /* The three values are copied byte by byte into one array, which leaves no padding with
     undefined content in the hash. The slot depends on addresses, so the order of word ends in the
     final chain does too. */
  unsigned char key[sizeof(pron) + sizeof(inst) + sizeof(type)];
  memcpy(key, &pron, sizeof(pron));
  memcpy(key + sizeof(pron), &inst, sizeof(inst));
  memcpy(key + sizeof(pron) + sizeof(inst), &type, sizeof(type));
  unsigned h = 0;
  for (size_t i = 0; i < sizeof(key); ++i) h = (h * 256 + key[i]) % WTK_WEND_SLOTS;
  return h;
}

static wtk_netnode *new_node(wtk_latset *ls, int type) {
  wtk_netnode *n = wtk_heap_zalloc(ls->heap, sizeof(*n));
  if (n) n->type = type;
  return n;
}

/* Returns the one node for this combination of pronunciation, instance and type, making it on
   first use. Callers can therefore ask for the same word end from several places and add their
   links to one node. */
static wtk_netnode *find_wend(wtk_latset *ls, wtk_dict_pron *pron, void *inst, int type) {
  unsigned s = wend_slot(pron, inst, type);
  for (wtk_netnode *n = ls->wend[s]; n; n = n->wnext)
    if (n->pron == pron && n->winst == inst && n->type == type) return n;
  wtk_netnode *n = new_node(ls, type);
  if (!n) return NULL;
  n->pron = pron;
  n->winst = inst;
  n->wnext = ls->wend[s];
  ls->wend[s] = n;
  return n;
}

/* Reserves room for exactly count links. add_link does not check the room, so the count must cover
   every link added later. */
static int alloc_links(wtk_latset *ls, wtk_netnode *n, int count) {
  n->nlinks = 0;
  if (count <= 0) return 0;
  n->links = wtk_heap_malloc(ls->heap, sizeof(wtk_netlink) * (size_t)count);
  return n->links ? 0 : -1;
}

static void add_link(wtk_netnode *from, wtk_netnode *to, float like) {
  from->links[from->nlinks].node = to;
  from->links[from->nlinks].like = like;
  ++from->nlinks;
}

static wtk_string *phone_name(pinst *pi, int k) { return pi->pron->phones[k]->name; }

/* Nearest context phone before (dir -1) or after (dir 1) phone k inside the word. */
static wtk_string *word_context(wtk_latset *ls, pinst *pi, int k, int dir) {
  if (!ls->ctx || !ls->ctx->ctx) return NULL;
  for (int i = k + dir; i >= 0 && i < pi->pron->nphones; i += dir) {
    wtk_string *q = phone_name(pi, i);
    if (is_ctx(ls, q)) return q;
    /* A context-free phone acts as a word edge when sp_word_boundary is set. For the phones "s sp
       t", with sp in cf, t then has no left context; with the flag off, sp is stepped over and s
       is found. */
    if (ls->cfg->sp_word_boundary && is_cfree(ls, q)) return NULL;
    if (dir < 0) wtk_debug("cannot find %.*s\n", q->len, q->data);
  }
  return NULL;
}

/* A tee model has a usable direct transition from its first state to its last, so it can be passed
   without consuming any time. */
static int is_tee_hmm(wtk_hmm *h) { return h->transP && h->transP[1][h->num_state] > -5e9f; }

/* Word-internal models of one instance, chained to its word end. */
static int create_wimodels(wtk_latset *ls, pinst *pi) {
  int n = pi->pron->nphones;
  pi->tee = 1;
  if (n == 0) {
    /* A pronunciation without phones is entered directly at its word end. */
    pi->start = pi->wend;
    return 0;
  }
  if (!(pi->models = wtk_heap_malloc(ls->heap, sizeof(wtk_netnode *) * (size_t)n))) return -1;
  for (int k = 0; k < n; ++k) {
    wtk_string *p = phone_name(pi, k);
    wtk_hmm *h;
    if (n == 1) {
      /* A word of one phone has no neighbour inside the word, so no context is looked for. */
      h = find_named(ls, NULL, p, NULL);
    } else {
      wtk_string *l = k > 0 ? word_context(ls, pi, k, -1) : NULL;
      wtk_string *r = k < n - 1 ? word_context(ls, pi, k, 1) : NULL;
      h = wtk_latset_find_model(ls, l, p, r);
    }
    if (!h || !h->transP) {
      wtk_debug("hmm[%.*s] not found.\n", p->len, p->data);
      /* The phone is left out and the chain closes over the gap, so nmodels can be smaller than
         nphones. */
      continue;
    }
    /* A tee model carries the word bit as well as the HMM bit; sort_links and finish_net recognise
       it by that. */
    wtk_netnode *m = new_node(ls, WTK_NET_HMM | (is_tee_hmm(h) ? WTK_NET_WORD : 0));
    if (!m || alloc_links(ls, m, 1) != 0) return -1;
    m->hmm = h;
    m->aux = pi;
    if (!is_tee_hmm(h)) pi->tee = 0;
    pi->models[pi->nmodels++] = m;
  }
  /* Each model links to the next one and the last links to the word end, so fct is added once per
     model. A score of -6 over three phones adds -2 three times. */
  for (int k = 0; k < pi->nmodels; ++k)
    add_link(pi->models[k], k + 1 < pi->nmodels ? pi->models[k + 1] : pi->wend, pi->fct);
  pi->start = pi->nmodels > 0 ? pi->models[0] : pi->wend;
  return 0;
}

static int count_insts(wtk_lnode *ln) {
  int c = 0;
  for (pinst *p = ln->hook; p; p = p->next) ++c;
  return c;
}

static int init_pron_insts(wtk_latset *ls, wtk_lat *lat, int xw) {
  /* The extra element keeps the request above zero bytes for a lattice without nodes. */
  float *score = wtk_heap_zalloc(ls->heap, sizeof(float) * (size_t)(lat->nn + 1));
  if (!score) return -1;
  if (ls->cfg->factor_lm) {
    for (int i = 0; i < lat->nn; ++i) {
      wtk_lnode *ln = &lat->lnodes[i];
      /* The first arc sets the score unconditionally. Starting from 0 would let 0 win over scores
         that are all negative. */
      for (wtk_larc *a = ln->pred; a; a = a->parc)
        if (a == ln->pred || a->lmlike > score[i]) score[i] = a->lmlike;
    }
    /* The best incoming score moves from the arcs into the word. With incoming arcs of -4 and -6
       and two phones, the arcs become 0 and -2 and each phone carries -2, so the path over the
       second arc still adds up to -6. The lattice's own arcs are changed in place. */
    for (int i = 0; i < lat->na; ++i)
      if (lat->larcs[i].end) lat->larcs[i].lmlike -= score[lat->larcs[i].end - lat->lnodes];
  }
  for (int i = 0; i < lat->nn; ++i) {
    wtk_lnode *ln = &lat->lnodes[i];
    ln->hook = NULL;
    if (ln->type == WTK_LNODE_SUBLAT) {
      wtk_debug("sub-lattice nodes are not expanded.\n");
      return -1;
    }
    /* info is read as a dictionary word here, so the look-up function used while loading must
       return dictionary words. */
    wtk_dict_word *w = ln->info ? ln->info : ls->dict->null_word;
    /* The null word gets an empty pronunciation the first time it is needed. It is made in the
       dictionary's heap because the word outlives this expansion. */
    if (!w->pron_list && w == ls->dict->null_word &&
        !wtk_dict_add_pron(ls->dict->heap, ls->dict, w, NULL, NULL, 0, 1))
      return -1;
    /* The tail pointer keeps the instances in the order of the word's pronunciation list. */
    pinst **tail = (pinst **)&ln->hook;
    for (wtk_dict_pron *p = w->pron_list; p; p = p->next) {
      pinst *pi = wtk_heap_zalloc(ls->heap, sizeof(*pi));
      if (!pi) return -1;
      pi->ln = ln;
      pi->pron = p;
      pi->fct = ls->cfg->factor_lm && p->nphones > 0 ? score[i] / p->nphones : 0;
      if (!xw && !(pi->wend = find_wend(ls, p, pi, WTK_NET_WORD))) return -1;
      *tail = pi;
      tail = &pi->next;
    }
  }
  return 0;
}

static int link_words(wtk_latset *ls, wtk_lat *lat) {
  /* Links are counted before any is added, because alloc_links sets the room once. A word end
     needs one link for each pronunciation instance at the far end of each outgoing arc. */
  int nstart = 0;
  for (int i = 0; i < lat->nn; ++i) {
    wtk_lnode *ln = &lat->lnodes[i];
    if (!ln->pred) nstart += count_insts(ln);
    int out = 0;
    for (wtk_larc *a = ln->foll; a; a = a->farc) out += count_insts(a->end);
    /* A final node needs room for its single link to netend. */
    if (!ln->foll) out = 1;
    for (pinst *pi = ln->hook; pi; pi = pi->next)
      if (alloc_links(ls, pi->wend, out) != 0) return -1;
  }
  if (alloc_links(ls, lat->netstart, nstart) != 0) return -1;
  for (int i = 0; i < lat->nn; ++i) {
    wtk_lnode *ln = &lat->lnodes[i];
    for (pinst *pi = ln->hook; pi; pi = pi->next) {
      if (!ln->pred) add_link(lat->netstart, pi->start, 0);
      if (!ln->foll) add_link(pi->wend, lat->netend, 0);
    }
  }
  /* In the order the arcs were written. */
  for (int i = 0; i < lat->na; ++i) {
    wtk_larc *a = &lat->larcs[i];
    if (!a->start) continue; /* an arc the lattice file did not give */
    /* Each pronunciation at the start is linked to each one at the end, so two against three give
       six links with the same score. */
    for (pinst *pi = a->start->hook; pi; pi = pi->next)
      for (pinst *pj = a->end->hook; pj; pj = pj->next) add_link(pi->wend, pj->start, a->lmlike);
  }
  return 0;
}

static int zero_time_target(wtk_netnode *n) { return (n->type & WTK_NET_WORD) != 0; }

/* Links to word ends and tee models first, the others after, each group in its order. */
static void sort_links(wtk_netnode *n) {
  /* k is where the next zero-time target goes. The links before position i move up by one, so the
     order of "A W B T", with W a word end and T a tee model, becomes "W T A B". */
  for (int i = 0, k = 0; i < n->nlinks; ++i)
    if (zero_time_target(n->links[i].node)) {
      wtk_netlink l = n->links[i];
      memmove(n->links + k + 1, n->links + k, sizeof(wtk_netlink) * (size_t)(i - k));
      n->links[k++] = l;
    }
}

static void finish_net(wtk_latset *ls, wtk_lat *lat) {
  wtk_netnode *chain = NULL;
  for (int s = 0; s < WTK_WEND_SLOTS; ++s)
    for (wtk_netnode *n = ls->wend[s]; n; n = n->wnext) {
      n->chain = chain;
      chain = n;
    }
  /* Only word-internal expansion fills the models arrays; cross-word models come from the xmodels
     list below. */
  for (int i = 0; i < lat->nn; ++i)
    for (pinst *pi = lat->lnodes[i].hook; pi; pi = pi->next)
      for (int k = 0; k < pi->nmodels; ++k) {
        pi->models[k]->chain = chain;
        chain = pi->models[k];
      }
  for (wtk_netnode *m = ls->xmodels, *next; m; m = next) {
    next = m->wnext;
    m->chain = chain;
    chain = m;
  }
  ls->xmodels = NULL;
  lat->chain = chain;
  /* netstart and netend are not in the chain and are counted here. */
  lat->nnodes = 2;
  lat->nlinks = lat->netstart->nlinks;
  for (wtk_netnode *n = chain; n; n = n->chain) {
    /* Drops the context numbers that xw_wend packed above the low four bits. The comparisons with
       WTK_NET_WORD below need the bare type, and find_wend can no longer match these nodes by
       their old keys. */
    n->type &= 0xf;
    /* Without a pronunciation the node no longer stands for a word, and wtk_netnode_name reports
       "NULL" for it. */
    if (n->type == WTK_NET_WORD && n->pron && n->pron->word == ls->dict->null_word) n->pron = NULL;
    sort_links(n);
    ++lat->nnodes;
    lat->nlinks += n->nlinks;
  }
  sort_links(lat->netstart);
  /* Exits that reach a word end in zero time, through tee models too. */
  for (int changed = 1; changed;) {
    changed = 0;
    for (wtk_netnode *n = chain; n; n = n->chain) {
      if (!(n->type & WTK_NET_HMM) || (n->type & WTK_NET_WD0)) continue;
      for (int i = 0; i < n->nlinks; ++i) {
        wtk_netnode *t = n->links[i].node;
        if (t->type == WTK_NET_WORD || ((t->type & WTK_NET_TEE) == WTK_NET_TEE && (t->type & WTK_NET_WD0))) {
          n->type |= WTK_NET_WD0;
          changed = 1;
          break;
        }
      }
    }
  }
  /* These fields served the expansion only. aux pointed to instances that are now dropped, and
     wtk_lat_dup expects to use it for its own purpose. */
  for (wtk_netnode *n = chain; n; n = n->chain) {
    n->aux = NULL;
    n->wnext = NULL;
    n->winst = NULL;
  }
  for (int i = 0; i < lat->nn; ++i) lat->lnodes[i].hook = NULL;
}

static void report_tee_words(wtk_latset *ls, wtk_lat *lat) {
  for (int i = 0; i < lat->nn; ++i)
    for (pinst *pi = lat->lnodes[i].hook; pi; pi = pi->next)
      if (pi->tee && pi->nmodels > 0) {
        wtk_string *w = pi->pron->word->name;
        wtk_debug("ExpandWordNet: Pronunciation %d of %.*s is 'tee' word\n", pi->pron->index, w->len, w->data);
        ls->tee_found = 1;
      }
}

/* ---- cross-word expansion ---- */

typedef struct {
  wtk_latset *ls;
  wtk_lat *lat;
  int nc;
  wtk_string **names; /* [1, nc] */
} xwrd;

/* A second link to the same node is ignored and the first score stays. Room grows to 4, 8, 16 and
   so on, with the outgrown arrays left to the heap. Use this only on nodes whose links were not
   reserved by alloc_links, which leaves cap at 0. */
static int push_link(wtk_latset *ls, wtk_netnode *from, wtk_netnode *to, float like) {
  for (int i = 0; i < from->nlinks; ++i)
    if (from->links[i].node == to) return 0;
  if (from->nlinks == from->cap) {
    int cap = from->cap ? 2 * from->cap : 4;
    wtk_netlink *l = wtk_heap_malloc(ls->heap, sizeof(wtk_netlink) * (size_t)cap);
    if (!l) return -1;
    if (from->nlinks) memcpy(l, from->links, sizeof(wtk_netlink) * (size_t)from->nlinks);
    from->links = l;
    from->cap = cap;
  }
  add_link(from, to, like);
  return 0;
}

/* Gives the number from 1 to nc assigned by wtk_hmmset_ctx_define_ctx2, or 0 for a phone that is
   no context. */
static int ctx_index(wtk_latset *ls, wtk_string *p) {
  return (int)(intptr_t)wtk_str_hash_find(ls->ctx->ctx, p->data, p->len);
}

static int ctx_of(wtk_latset *ls, wtk_string *p) { return p ? ctx_index(ls, p) : 0; }

static wtk_netnode *xw_model(xwrd *x, pinst *pi, wtk_hmm *h) {
  wtk_netnode *m = new_node(x->ls, WTK_NET_HMM | (is_tee_hmm(h) ? WTK_NET_WORD : 0));
  if (!m) return NULL;
  m->hmm = h;
  /* The list through wnext is the only record of cross-word models, and finish_net collects them
     from it. */
  m->wnext = x->ls->xmodels;
  x->ls->xmodels = m;
  if (!is_tee_hmm(h)) pi->tee = 0;
  return m;
}

/* Contexts reaching an instance from its predecessors (dir -1) or successors (dir 1); through
   instances without phones, at most WTK_NULL_RECURSE deep. */
static void collect_ctx(xwrd *x, pinst *pi, int dir, unsigned char *out, int depth) {
  /* For A, !NULL, B in a row, the empty instance has no context of its own, so the search goes on
     through it and B sees the last context phone of A. The lc and rc of all instances must
     therefore be set before the first call. */
  wtk_lnode *ln = pi->ln;
  wtk_larc *a = dir < 0 ? ln->pred : ln->foll;
  /* The edge of the lattice counts as context 0. */
  if (!a) out[0] = 1;
  for (; a; a = dir < 0 ? a->parc : a->farc)
    for (pinst *q = (dir < 0 ? a->start : a->end)->hook; q; q = q->next) {
      if (q->pron->nphones > 0) {
        out[dir < 0 ? q->lc : q->rc] = 1;
      } else if (depth >= WTK_NULL_RECURSE) {
        wtk_debug("SetNullRecurse: Net probably has loop contain just !NULL\n");
      } else {
        collect_ctx(x, q, dir, out, depth + 1);
      }
    }
}

static wtk_netnode *xw_wend(xwrd *x, pinst *pi, int l, int r) {
  /* Gives each context pair its own word end by making the pair part of the type: l = 3 and r = 5
     add 48 and 81920. l has to stay below 1024, or it would run into the part that holds r. */
  return find_wend(x->ls, pi->pron, pi, WTK_NET_WORD + 16 * l + 16384 * r);
}

/* Several left contexts can share a start node, when their models turn out to be the same, so the
   pair of context and node is what must be unique here. */
static int add_start(xwrd *x, pinst *pi, int l, wtk_netnode *n) {
  for (xstart *s = pi->starts; s; s = s->next)
    if (s->l == l && s->node == n) return 0;
  xstart *s = wtk_heap_malloc(x->ls->heap, sizeof(*s));
  if (!s) return -1;
  s->l = l;
  s->node = n;
  s->next = pi->starts;
  pi->starts = s;
  return 0;
}

static wtk_hmm *xw_find(xwrd *x, int l, wtk_string *p, int r) {
  return wtk_latset_find_model(x->ls, l ? x->names[l] : NULL, p, r ? x->names[r] : NULL);
}

/* Context-free models of phones [from, to) chained after prev (or first); the chain's ends. */
static int cf_chain(xwrd *x, pinst *pi, int from, int to, wtk_netnode **first, wtk_netnode **last) {
  *first = *last = NULL;
  for (int k = from; k < to; ++k) {
    wtk_string *p = phone_name(pi, k);
    wtk_hmm *h = find_named(x->ls, NULL, p, NULL);
    if (!h || !h->transP) {
      wtk_debug("hmm[%.*s] not found.\n", p->len, p->data);
      /* A missing context-free model fails the expansion here, unlike in create_wimodels, which
         leaves the phone out. */
      return -1;
    }
    wtk_netnode *m = xw_model(x, pi, h);
    if (!m || (*last && push_link(x->ls, *last, m, pi->fct) != 0)) return -1;
    if (!*first) *first = m;
    *last = m;
  }
  return 0;
}

/* Chain a -> b when both are present; the result's ends. */
static int join(xwrd *x, pinst *pi, wtk_netnode **first, wtk_netnode **last, wtk_netnode *f2, wtk_netnode *l2) {
  /* An empty second part leaves the ends as they are, so callers can join optional pieces without
     testing them. */
  if (!f2) return 0;
  if (*last && push_link(x->ls, *last, f2, pi->fct) != 0) return -1;
  if (!*first) *first = f2;
  *last = l2;
  return 0;
}

/* Chains of one word, one per model. */
typedef struct {
  wtk_hmm *h[64];
  wtk_netnode *first[64], *model[64], *last[64];
  int n;
} xchains;

/* The chain of h at phone k: the context-free models of the phones from `from` up to k, h, those
   after k up to `to`; made once per model. Its index, or -1 (a missing model). */
static int xw_chain(xwrd *x, pinst *pi, xchains *c, wtk_hmm *h, wtk_string *p, int k, int to, int *made) {
  *made = 0;
  if (!h || !h->transP) {
    wtk_debug("hmm[%.*s] not found.\n", p->len, p->data);
    return -1;
  }
  /* Contexts whose models are the same, for instance through the fallback to the plain phone,
     share one chain. made tells the caller whether the chain's own links are still to be added. */
  for (int i = 0; i < c->n; ++i)
    if (c->h[i] == h) return i;
  /* A 65th different model in one set of chains fails the expansion. */
  if (c->n == 64) return -1;
  /* Phones before the first context phone belong to its chain. For any other k the chain starts at
     k itself, because the phones before it are chained elsewhere. */
  int from = k == pi->fci ? 0 : k;
  wtk_netnode *m = xw_model(x, pi, h), *f = NULL, *e = NULL, *pf, *pl, *sf, *sl;
  if (!m || cf_chain(x, pi, from, k, &pf, &pl) != 0 || cf_chain(x, pi, k + 1, to, &sf, &sl) != 0 ||
      join(x, pi, &f, &e, pf, pl) != 0 || join(x, pi, &f, &e, m, m) != 0 || join(x, pi, &f, &e, sf, sl) != 0)
    return -1;
  c->h[c->n] = h;
  c->first[c->n] = f;
  c->model[c->n] = m;
  c->last[c->n] = e;
  *made = 1;
  return c->n++;
}

static int xw_models(xwrd *x, pinst *pi) {
  wtk_latset *ls = x->ls;
  int n = pi->pron->nphones, nc = x->nc;
  pi->tee = 1;
  /* fci is the first context phone and lci the last; the word is built as start models, a shared
     middle and end models. */
  if (pi->fci < 0) {
    /* No context phone: context-free models for every left and right context. */
    wtk_netnode *f, *l;
    if (cf_chain(x, pi, 0, n, &f, &l) != 0) return -1;
    for (int c = 0; c <= nc; ++c) {
      if (pi->lset[c] && add_start(x, pi, c, f) != 0) return -1;
      if (pi->rset[c] && push_link(ls, l, xw_wend(x, pi, pi->lc, c), pi->fct) != 0) return -1;
    }
    return 0;
  }
  wtk_netnode *inf = NULL, *inl = NULL;
  /* Phones between the first and last context phone see only neighbours inside the word, so one
     copy of their models serves every outside context. */
  for (int k = pi->fci + 1; k < pi->lci; ++k) {
    wtk_string *p = phone_name(pi, k);
    wtk_hmm *h = wtk_latset_find_model(ls, word_context(ls, pi, k, -1), p, word_context(ls, pi, k, 1));
    if (!h || !h->transP) {
      wtk_debug("hmm[%.*s] not found.\n", p->len, p->data);
      continue;
    }
    wtk_netnode *m = xw_model(x, pi, h);
    if (!m || join(x, pi, &inf, &inl, m, m) != 0) return -1;
  }
  wtk_string *pfirst = phone_name(pi, pi->fci), *plast = phone_name(pi, pi->lci);
  if (pi->fci == pi->lci) {
    /* One context phone: a model per pair of contexts, made once per left context. */
    for (int l = 0; l <= nc; ++l) {
      /* The chains are kept apart for each left context, since the model depends on both sides.
         Two left and three right contexts give up to six models. */
      xchains c = {.n = 0};
      for (int r = 0; pi->lset[l] && r <= nc; ++r) {
        /* -2 stands for a right context that no successor presents, which keeps it apart from the
           -1 of a failure. */
        int made, k = pi->rset[r] ? xw_chain(x, pi, &c, xw_find(x, l, pfirst, r), pfirst, pi->fci, n, &made) : -2;
        if (k == -2) continue;
        if (k < 0 || (made && add_start(x, pi, l, c.first[k]) != 0) ||
            push_link(ls, c.last[k], xw_wend(x, pi, pi->lc, r), pi->fct) != 0)
          return -1;
      }
    }
    return 0;
  }
  /* End models per right context and start models per left context, each made once. */
  xchains e = {.n = 0}, st = {.n = 0};
  /* Inside the word the end models see the context phone before them and the start models the one
     after them, so only their outer side varies. */
  int lctx = ctx_of(ls, word_context(ls, pi, pi->lci, -1)), rctx = ctx_of(ls, word_context(ls, pi, pi->fci, 1));
  /* End models come first because the start models may link to them directly. For "s ih t" each
     start model of s leads to the single ih, which leads to every end model of t. For "s t" there
     is no middle, so each start model leads to every end model. */
  for (int r = 0; r <= nc; ++r) {
    if (!pi->rset[r]) continue;
    int made, k = xw_chain(x, pi, &e, xw_find(x, lctx, plast, r), plast, pi->lci, n, &made);
    if (k < 0 || push_link(ls, e.last[k], xw_wend(x, pi, pi->lc, r), pi->fct) != 0) return -1;
  }
  for (int l = 0; l <= nc; ++l) {
    if (!pi->lset[l]) continue;
    int made, k = xw_chain(x, pi, &st, xw_find(x, l, pfirst, rctx), pfirst, pi->fci, pi->fci + 1, &made);
    if (k < 0 || add_start(x, pi, l, st.first[k]) != 0) return -1;
    /* Only a newly made start chain needs links; a shared one received them when it was made. */
    for (int j = 0; made && j < (inf ? 1 : e.n); ++j)
      if (push_link(ls, st.last[k], inf ? inf : e.model[j], pi->fct) != 0) return -1;
  }
  for (int j = 0; inl && j < e.n; ++j)
    if (push_link(ls, inl, e.model[j], pi->fct) != 0) return -1;
  return 0;
}

/* Links from the exits of a (for its left context l when a has no phones) into b. */
static int xw_link(xwrd *x, pinst *a, pinst *b, float lm) {
  wtk_latset *ls = x->ls;
  int nc = x->nc, aw = a->pron->nphones > 0, bw = b->pron->nphones > 0;
  for (int l = 0; l <= nc; ++l) {
    /* A word with phones presents just its own lc on the left, while an empty one passes on each
       left context it has seen. */
    if (aw ? l != a->lc : !a->lset[l]) continue;
    for (int r = 0; r <= nc; ++r) {
      if (bw ? r != b->rc : !b->rset[r]) continue;
      wtk_netnode *from = xw_wend(x, a, aw ? a->lc : l, r);
      if (!from) return -1;
      if (bw) {
        /* Only the starts built for left context l fit this word end. If a has lc 3 and b has rc
           5, the link leaves a's word end for the pair 3, 5 and enters b's starts recorded under
           3. */
        for (xstart *s = b->starts; s; s = s->next)
          if (s->l == l && push_link(ls, from, s->node, lm) != 0) return -1;
      } else {
        /* An empty word keeps both contexts, so the word after it still sees what came before. */
        wtk_netnode *to = xw_wend(x, b, l, r);
        if (!to || push_link(ls, from, to, lm) != 0) return -1;
      }
    }
  }
  return 0;
}

static int expand_xwrd(wtk_latset *ls, wtk_lat *lat) {
  xwrd x = {ls, lat, ls->ctx->nc, NULL};
  if (x.nc == 0) {
    wtk_debug("Word internal context only\n");
    return 1;
  }
  if (!(x.names = wtk_heap_zalloc(ls->heap, sizeof(wtk_string *) * ((size_t)x.nc + 1)))) return -1;
  wtk_str_hash_it it = wtk_str_hash_iterator(ls->ctx->ctx);
  for (hash_str_node_t *n; (n = wtk_str_hash_it_next(&it)) != NULL;) {
    wtk_name *nm = wtk_label_find_exact(ls->label, n->key.data, n->key.len);
    /* Inverts the numbering, so that a context number leads back to the name that xw_find needs.
       Entry 0 stays null. */
    x.names[(intptr_t)n->value] = nm ? nm->name : NULL;
  }
  /* Contexts each instance presents. */
  for (int i = 0; i < lat->nn; ++i)
    for (pinst *pi = lat->lnodes[i].hook; pi; pi = pi->next) {
      pi->fci = pi->lci = -1;
      for (int k = 0; k < pi->pron->nphones; ++k)
        if (is_ctx(ls, phone_name(pi, k))) {
          if (pi->fci < 0) pi->fci = k;
          pi->lci = k;
        }
      /* Successors see the last context phone and predecessors the first: if s, ih and t are all
         contexts, "s ih t" presents t as lc and s as rc. */
      pi->lc = pi->fci >= 0 ? ctx_index(ls, phone_name(pi, pi->lci)) : 0;
      pi->rc = pi->fci >= 0 ? ctx_index(ls, phone_name(pi, pi->fci)) : 0;
      if (pi->pron->nphones > 0 && pi->fci < 0) {
        wtk_string *w = pi->pron->word->name;
        wtk_debug("NewPronHolder: Every word must define some context [%.*s=%d/%d/%d]\n", w->len, w->data, pi->lc,
                  pi->rc, pi->pron->nphones);
      }
      if (!(pi->lset = wtk_heap_zalloc(ls->heap, (size_t)x.nc + 1)) || !(pi->rset = wtk_heap_zalloc(ls->heap, (size_t)x.nc + 1)))
        return -1;
    }
  /* A separate loop, because the contexts of an instance depend on the lc and rc of others. */
  for (int i = 0; i < lat->nn; ++i)
    for (pinst *pi = lat->lnodes[i].hook; pi; pi = pi->next) {
      collect_ctx(&x, pi, -1, pi->lset, 0);
      collect_ctx(&x, pi, 1, pi->rset, 0);
    }
  ls->xmodels = NULL;
  for (int i = 0; i < lat->nn; ++i)
    for (pinst *pi = lat->lnodes[i].hook; pi; pi = pi->next)
      if (pi->pron->nphones > 0 && xw_models(&x, pi) != 0) return -1;
  for (int i = 0; i < lat->nn; ++i)
    for (pinst *pi = lat->lnodes[i].hook; pi; pi = pi->next)
      if (pi->tee && pi->pron->nphones > 0) {
        wtk_string *w = pi->pron->word->name;
        wtk_debug("ExpandWordNet: Pronunciation %d of %.*s is 'tee' word\n", pi->pron->index, w->len, w->data);
        ls->tee_found = 1;
      }
  /* Arcs are linked after all models exist, since xw_link reads the starts of the instance at the
     arc's end. */
  for (int i = 0; i < lat->na; ++i) {
    wtk_larc *a = &lat->larcs[i];
    if (!a->start) continue;
    for (pinst *p = a->start->hook; p; p = p->next)
      for (pinst *q = a->end->hook; q; q = q->next)
        if (xw_link(&x, p, q, a->lmlike) != 0) return -1;
  }
  for (int i = 0; i < lat->nn; ++i) {
    wtk_lnode *ln = &lat->lnodes[i];
    for (pinst *pi = ln->hook; pi; pi = pi->next) {
      int w = pi->pron->nphones > 0;
      /* A lattice node without predecessors is entered only through the starts made for left
         context 0. */
      if (!ln->pred) {
        if (w) {
          for (xstart *s = pi->starts; s; s = s->next)
            if (s->l == 0 && push_link(ls, lat->netstart, s->node, 0) != 0) return -1;
        } else {
          for (int r = 0; r <= x.nc; ++r)
            if (pi->rset[r] && push_link(ls, lat->netstart, xw_wend(&x, pi, 0, r), 0) != 0) return -1;
        }
      }
      /* At a final node only the word ends for right context 0 lead to netend. */
      if (!ln->foll)
        for (int l = 0; l <= x.nc; ++l)
          if ((w ? l == pi->lc : pi->lset[l]) && push_link(ls, xw_wend(&x, pi, l, 0), lat->netend, 0) != 0) return -1;
    }
  }
  return 0;
}

int wtk_latset_expand_lat(wtk_latset *ls, wtk_lat *lat) {
  wtk_net_cfg *cfg = ls->cfg;
  if (!ls->dict || !ls->hmmset || !lat) return -1;
  wtk_hmmset_ctx_delete(ls->ctx);
  /* Contexts are used only when an allow flag and a force flag are both set; otherwise the record
     is context-free and plain phones are chosen. */
  int use_ctx = (cfg->allow_ctx_exp || cfg->allow_xwrd_exp) &&
                (cfg->force_ctx_exp || cfg->force_left_biphones || cfg->force_right_biphones);
  int xw = cfg->allow_xwrd_exp && use_ctx;
  if (!(ls->ctx = ctx_new(ls->hmmset, !use_ctx, xw))) return -1;
  if (!ls->wend && !(ls->wend = wtk_calloc(WTK_WEND_SLOTS, sizeof(wtk_netnode *)))) return -1;
  /* The table may still hold nodes of an expansion that stopped halfway, and these may be gone
     from the heap by now. */
  memset(ls->wend, 0, sizeof(wtk_netnode *) * WTK_WEND_SLOTS);
  ls->tee_found = 0;
  ls->xmodels = NULL;
  lat->netstart = new_node(ls, WTK_NET_WORD);
  lat->netend = new_node(ls, WTK_NET_WORD);
  lat->chain = NULL;
  if (!lat->netstart || !lat->netend || init_pron_insts(ls, lat, xw) != 0) return -1;
  int ret = xw ? expand_xwrd(ls, lat) : 1;
  if (ret < 0) return -1;
  if (ret > 0) {
    for (int i = 0; i < lat->nn; ++i)
      for (pinst *pi = lat->lnodes[i].hook; pi; pi = pi->next)
        if (create_wimodels(ls, pi) != 0) return -1;
    report_tee_words(ls, lat);
    if (link_words(ls, lat) != 0) return -1;
  }
  finish_net(ls, lat);
  /* The nodes now belong to the lattice's chain, and no pointer to them should stay behind in the
     set. */
  memset(ls->wend, 0, sizeof(wtk_netnode *) * WTK_WEND_SLOTS);
  return 0;
}

/* Without a main lattice this returns -1, through the null test in wtk_latset_expand_lat. */
int wtk_latset_expand(wtk_latset *ls) { return wtk_latset_expand_lat(ls, ls->main); }

/* ---- copies and names ---- */

static wtk_netnode *dup_node(wtk_heap *heap, wtk_netnode *n) {
  /* Makes a shallow copy: the model and the pronunciation are shared with the original node. The
     copied links still point to old nodes, and the original's aux leads to its copy until
     wtk_lat_dup has redirected them. */
  wtk_netnode *c = wtk_heap_malloc(heap, sizeof(*c));
  if (!c) return NULL;
  *c = *n;
  c->inst = c->aux = NULL;
  c->chain = NULL;
  if (n->nlinks > 0 && !(c->links = wtk_heap_dup_data(heap, n->links, sizeof(wtk_netlink) * (size_t)n->nlinks)))
    return NULL;
  n->aux = c;
  return c;
}

static void clear_aux(wtk_lat *lat) {
  lat->netstart->aux = lat->netend->aux = NULL;
  for (wtk_netnode *n = lat->chain; n; n = n->chain) n->aux = NULL;
}

/* Copies the expanded network and not the lattice nodes or arcs, so a lattice that was never
   expanded gives null. The models and words the nodes refer to must outlive the copy. */
wtk_lat *wtk_lat_dup(wtk_lat *lat, wtk_heap *heap) {
  if (!lat->netstart) return NULL;
  wtk_lat *d = wtk_lat_new(heap);
  if (!d) return NULL;
  d->acscale = lat->acscale;
  d->lmscale = lat->lmscale;
  d->wdpenalty = lat->wdpenalty;
  d->prscale = lat->prscale;
  d->nnodes = lat->nnodes;
  d->nlinks = lat->nlinks;
  int ok = (d->netstart = dup_node(heap, lat->netstart)) && (d->netend = dup_node(heap, lat->netend));
  wtk_netnode **tail = &d->chain;
  for (wtk_netnode *n = lat->chain; ok && n; n = n->chain) {
    if (!(*tail = dup_node(heap, n))) ok = 0;
    else tail = &(*tail)->chain;
  }
  /* Links can point to nodes further down the chain, so they are redirected only after every node
     has its copy. netend needs no visit, as it has no links. */
  if (ok)
    for (wtk_netnode *c = d->netstart; c; c = c == d->netstart ? d->chain : c->chain)
      for (int i = 0; i < c->nlinks; ++i) c->links[i].node = c->links[i].node->aux;
  /* Runs after a failure too, so that the original keeps no pointers to the copies. */
  clear_aux(lat);
  return ok ? d : NULL;
}

const char *wtk_netnode_name(wtk_netnode *n, int *len) {
  wtk_string *s = NULL;
  /* The HMM bit is tested first, so a tee model, which has the word bit too, gives its model name.
     A word end prefers the output symbol of its pronunciation to the word's name. */
  if (n->type & WTK_NET_HMM) s = n->hmm ? n->hmm->name : NULL;
  else if (n->pron) s = n->pron->outsym ? n->pron->outsym : n->pron->word->name;
  if (!s) {
    *len = 4;
    return "NULL";
  }
  *len = s->len;
  return s->data;
}

/* Follows the first link of each node, which sort_links makes a word end or tee model where one
   exists. A word end given as n is returned itself, and a node without links gives null. */
wtk_netnode *wtk_netnode_next_word_end(wtk_netnode *n) {
  while (n && n->type != WTK_NET_WORD) n = n->nlinks > 0 ? n->links[0].node : NULL;
  return n;
}

void wtk_netnode_print(wtk_netnode *n) {
  int len;
  const char *name = wtk_netnode_name(n, &len);
  printf("type:\t%d\n", n->type);
  printf("nliks:\t%d\n", n->nlinks);
  printf("name:\t%.*s\n", len, name);
  for (int i = 0; i < n->nlinks; ++i) {
    wtk_netnode *t = n->links[i].node;
    const char *tn = wtk_netnode_name(t, &len);
    printf("link[%d/%d]:\t%.*s(%p:%d,%f)\n", i, n->nlinks, len, tn, (void *)t, t->type, n->links[i].like);
  }
  if (n->inst) wtk_rec_print_inst(n->inst);
}
