/*
 * Compiles a grammar text into a word lattice, driven by wtk_ebnf_feed. A recursive-descent parser
 * with one token of lookahead builds networks of word nodes joined by unnamed glue nodes, one per
 * variable definition and one for the main expression. References in the main network are replaced
 * by copies of their definitions, dead ends and glue are taken out, and new_lat writes lattice
 * nodes and scored arcs. Nodes can share their successor and predecessor sets, so an edit through
 * one node is seen by the others. Nodes and sets live on the label's heap until the next reset.
 */
#include "wtk_ebnf.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "wtk_cfg.h"

enum {
  T_ERR = -1,
  T_END = 0,
  T_WORD,
  T_VAR,
  T_LPAR,
  T_RPAR,
  T_LBRACE,
  T_RBRACE,
  T_LBRACK,
  T_RBRACK,
  T_LANGLE,
  T_RANGLE,
  T_EQ,
  T_SEMI,
  T_BAR,
  T_PCT,
  T_LL,
  T_GG,
};

static void set_err(wtk_ebnf *e, const char *msg) {
  if (e->owner && e->owner->err)
    wtk_errno_set(e->owner->err, WTK_EBNF_ERR, msg, (int)strlen(msg));
  else
    printf("wtk_ebnf_set_err: %s\n", msg);
}

/* word_err tells wtk_ebnf_feed that the missing word is already reported, so its general message
   does not follow. */
static void set_word_err(wtk_ebnf *e, const char *w, int len) {
  e->word_err = 1;
  if (e->owner && e->owner->err) {
    wtk_errno *err = e->owner->err;
    wtk_errno_set(err, WTK_EBNF_WORD_ERR, w, len);
    wtk_strbuf_push_s(err->buf, " not exist.");
  } else {
    printf("wtk_ebnf_set_word_err: %.*s not exist.\n", len, w);
  }
}

wtk_ebnf *wtk_ebnf_new(wtk_errinfo *owner, wtk_dict *dict, wtk_lat_lookup_f lookup, void *user_data) {
  wtk_ebnf *e = wtk_calloc(1, sizeof(*e));
  if (!e) return NULL;
  e->owner = owner;
  e->dict = dict;
  e->lookup = lookup;
  e->user_data = user_data;
  e->link_cap = 3;
  e->label = wtk_label_new(133);
  e->buf = wtk_strbuf_new(64, 1);
  if (!e->label || !e->buf || wtk_ebnf_reset(e) != 0) {
    wtk_ebnf_delete(e);
    return NULL;
  }
  return e;
}

/* The lattice record lies on the label's heap, so it has to be cleaned before the label is reset
   or deleted. */
static void free_lat(wtk_ebnf *e) {
  if (e->lat) wtk_lat_clean(e->lat);
  e->lat = NULL;
}

int wtk_ebnf_delete(wtk_ebnf *e) {
  if (!e) return 0;
  free_lat(e);
  wtk_label_delete(e->label);
  wtk_strbuf_delete(e->buf);
  wtk_free(e);
  return 0;
}

/* The four marker names are looked up anew after the label reset, because later code compares
   names by address and an old pointer could be stale. */
int wtk_ebnf_reset(wtk_ebnf *e) {
  free_lat(e);
  wtk_label_reset(e->label);
  e->list = e->tail = NULL;
  e->nnodes = 0;
  memset(&e->main, 0, sizeof(e->main));
  e->subnets = NULL;
  e->word_err = 0;
  e->sym_subnet = wtk_label_find(e->label, "$$$EBNF_SubNet", 14, 1);
  e->sym_enter = wtk_label_find(e->label, "$$$EBNF_ENTER", 13, 1);
  e->sym_exit = wtk_label_find(e->label, "$$$EBNF_EXIT", 12, 1);
  e->sym_enterexit = wtk_label_find(e->label, "$$$EBNF_ENTEREXIT", 17, 1);
  return e->sym_subnet && e->sym_enter && e->sym_exit && e->sym_enterexit ? 0 : -1;
}

/* ---- link sets ---- */

static wtk_ebnf_linkset *set_new(wtk_ebnf *e, int cap) {
  wtk_ebnf_linkset *s = wtk_heap_zalloc(e->label->heap, sizeof(*s));
  if (!s) return NULL;
  s->cap = cap > 0 ? cap : e->link_cap;
  s->nodes = wtk_heap_malloc(e->label->heap, sizeof(wtk_ebnf_node *) * (size_t)s->cap);
  return s->nodes ? s : NULL;
}

static int set_find(wtk_ebnf_linkset *s, wtk_ebnf_node *n) {
  for (int i = 0; i < s->n; ++i)
    if (s->nodes[i] == n) return i;
  return -1;
}

/* Keeps a set free of duplicates, so joining the same pair twice leaves one link. A full array
   doubles, from the starting capacity of 3 to 6 and 12; the old array stays on the heap until the
   reset. */
static int set_add(wtk_ebnf *e, wtk_ebnf_linkset *s, wtk_ebnf_node *n) {
  if (set_find(s, n) >= 0) return 0;
  if (s->n == s->cap) {
    int cap = s->cap * 2;
    wtk_ebnf_node **nodes = wtk_heap_malloc(e->label->heap, sizeof(*nodes) * (size_t)cap);
    if (!nodes) return -1;
    memcpy(nodes, s->nodes, sizeof(*nodes) * (size_t)s->n);
    s->nodes = nodes;
    s->cap = cap;
  }
  s->nodes[s->n++] = n;
  return 0;
}

static void set_remove(wtk_ebnf_linkset *s, wtk_ebnf_node *n) {
  int i = set_find(s, n);
  if (i < 0) return;
  memmove(s->nodes + i, s->nodes + i + 1, sizeof(*s->nodes) * (size_t)(s->n - i - 1));
  --s->n;
}

/* Puts by in the place of n (only removes n when by is there already). */
static void set_replace(wtk_ebnf_linkset *s, wtk_ebnf_node *n, wtk_ebnf_node *by) {
  int i = set_find(s, n);
  if (i < 0) return;
  if (set_find(s, by) >= 0)
    set_remove(s, n);
  else
    s->nodes[i] = by;
}

/* The old set loses one user and the new one gains one. new_lat gives a set with a ref of 2 or
   more its own null node, so users have to be changed through here or node_drop to keep the count
   right. */
static void set_assign(wtk_ebnf_linkset **slot, wtk_ebnf_linkset *s) {
  if (*slot) --(*slot)->ref;
  ++s->ref;
  *slot = s;
}

static int all_named(wtk_ebnf_linkset *s) {
  for (int i = 0; i < s->n; ++i)
    if (!s->nodes[i]->name) return 0;
  return 1;
}

/* ---- nodes ---- */

static wtk_ebnf_node *node_new(wtk_ebnf *e, wtk_name *name, wtk_name *output) {
  /* nnodes counts the nodes built since the reset, dropped ones too, so the limit bounds the work
     and not just the final size. */
  if (e->nnodes >= WTK_EBNF_MAX_NODES) return NULL;
  wtk_ebnf_node *n = wtk_heap_zalloc(e->label->heap, sizeof(*n));
  if (!n) return NULL;
  n->name = name;
  n->output = output;
  wtk_ebnf_linkset *succ = set_new(e, 0), *pred = set_new(e, 0);
  if (!succ || !pred) return NULL;
  set_assign(&n->succ, succ);
  set_assign(&n->pred, pred);
  if (e->tail)
    e->tail->next = n;
  else
    e->list = n;
  e->tail = n;
  ++e->nnodes;
  return n;
}

static int join(wtk_ebnf *e, wtk_ebnf_node *a, wtk_ebnf_node *b) {
  return set_add(e, a->succ, b) == 0 && set_add(e, b->pred, a) == 0 ? 0 : -1;
}

/* The node is only marked and keeps its next pointer, so a loop standing on it can go on; compact
   takes it out of the list later. */
static void node_drop(wtk_ebnf_node *n) {
  --n->succ->ref;
  --n->pred->ref;
  n->removed = 1;
}

static wtk_ebnf_node *compact(wtk_ebnf_node *list) {
  wtk_ebnf_node *head = NULL, **tail = &head;
  for (wtk_ebnf_node *n = list; n; n = n->next)
    if (!n->removed) {
      *tail = n;
      tail = &n->next;
    }
  *tail = NULL;
  return head;
}

/* ---- glue removal ---- */

static int bridge(wtk_ebnf *e, wtk_ebnf_node *g, int succ_side) {
  /* Relinks one side of glue node g. With succ_side set, the predecessors of g get g's successors
     in place of g; otherwise the successors get g's predecessors. For a -> g -> {b, c}, a ends
     with {b, c}. */
  wtk_ebnf_linkset *from = succ_side ? g->pred : g->succ;
  wtk_ebnf_linkset *to = succ_side ? g->succ : g->pred;
  int ret = 0;
  for (int i = 0; i < from->n; ++i) {
    wtk_ebnf_node *p = from->nodes[i];
    wtk_ebnf_linkset **slot = succ_side ? &p->succ : &p->pred;
    wtk_ebnf_linkset *s = *slot;
    /* A negative ref marks a shared set already rewritten for an earlier neighbour in this loop;
       the second loop restores the sign. */
    if (s->ref < 0) continue;
    /* A neighbour linked to g alone takes over g's whole set instead of a copy, which keeps the
       sharing that new_lat turns into a null node. */
    if (s->n == 1 && s->nodes[0] == g) {
      set_assign(slot, to);
      continue;
    }
    set_remove(s, g);
    for (int j = 0; j < to->n && ret == 0; ++j) ret = set_add(e, s, to->nodes[j]);
    if (s->ref > 1) s->ref = -s->ref;
  }
  for (int i = 0; i < from->n; ++i) {
    wtk_ebnf_linkset *s = succ_side ? from->nodes[i]->succ : from->nodes[i]->pred;
    if (s->ref < 0) s->ref = -s->ref;
  }
  return ret;
}

static int remove_glue_node(wtk_ebnf *e, wtk_ebnf_node *g) {
  /* A self loop on glue adds no word, and left in place it would make bridge hand g itself to its
     neighbours. */
  set_remove(g->succ, g);
  set_remove(g->pred, g);
  if (bridge(e, g, 1) != 0 || bridge(e, g, 0) != 0) return -1;
  node_drop(g);
  return 0;
}

/* Glue whose successors or predecessors are all named, or that has one link each way, goes first;
   the rest waits for its neighbours to be resolved. A pass that removes nothing sets force, and
   the next one takes all that remains, so the loop ends even when glue nodes form a cycle. */
static int remove_glue(wtk_ebnf *e, wtk_ebnf_net *net) {
  int force = 0;
  for (;;) {
    int removed = 0, remain = 0;
    for (wtk_ebnf_node *n = net->list; n; n = n->next) {
      if (n->removed || n->name) continue;
      if (force || all_named(n->succ) || all_named(n->pred) || (n->succ->n == 1 && n->pred->n == 1)) {
        if (remove_glue_node(e, n) != 0) return -1;
        ++removed;
      } else {
        ++remain;
      }
    }
    net->list = compact(net->list);
    if (!remain) return 0;
    force = removed == 0;
  }
}

/* Glue removal with the network's own entry and exit kept. */
static int remove_glue_protected(wtk_ebnf *e, wtk_ebnf_net *net) {
  wtk_name *en = net->entry->name, *ex = net->exit->name;
  /* A name shields a node from remove_glue. expand_ref needs both ends of a definition to attach
     its copies, so they borrow a name for this call and are removed later, as glue of the main
     network. */
  if (!en) net->entry->name = e->sym_enterexit;
  if (!ex) net->exit->name = e->sym_enterexit;
  int ret = remove_glue(e, net);
  net->entry->name = en;
  net->exit->name = ex;
  return ret;
}

/* ---- scanner ---- */

static int is_delim(char c) { return c && strchr("%()/;<=>[]{|}", c) != NULL; }
static int is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

/* A word into buf; -1 when it runs into the end of the text. */
static int scan_word(wtk_ebnf *e) {
  wtk_strbuf_reset(e->buf);
  while (e->s < e->e) {
    char c = *e->s;
    if (is_space(c) || is_delim(c)) return e->buf->pos > 0 ? 0 : -1;
    /* A backslash takes the next character literally, so a bracket or a space can be part of a
       word. */
    if (c == '\\') {
      if (++e->s >= e->e) return -1;
      c = *e->s;
    }
    if (wtk_strbuf_push_c(e->buf, c) != 0) return -1;
    ++e->s;
  }
  return -1;
}

static int next_tok(wtk_ebnf *e) {
  while (e->s < e->e && is_space(*e->s)) ++e->s;
  if (e->s >= e->e) return e->tok = T_END;
  char c = *e->s;
  char c2 = e->s + 1 < e->e ? e->s[1] : 0;
  static const char singles[] = "(){}[]<>=;|%";
  static const int kinds[] = {T_LPAR,   T_RPAR,   T_LBRACE, T_RBRACE, T_LBRACK, T_RBRACK,
                              T_LANGLE, T_RANGLE, T_EQ,     T_SEMI,   T_BAR,    T_PCT};
  if ((c == '<' || c == '>') && c2 == c) {
    e->s += 2;
    return e->tok = c == '<' ? T_LL : T_GG;
  }
  const char *p = strchr(singles, c);
  if (p) {
    ++e->s;
    return e->tok = kinds[p - singles];
  }
  if (c == '/') return e->tok = T_ERR;
  /* buf gets the name without the $, so $foo and the word foo intern to the same name; a reference
     is told apart by its sym_subnet output. */
  if (c == '$') {
    ++e->s;
    return e->tok = scan_word(e) == 0 ? T_VAR : T_ERR;
  }
  return e->tok = scan_word(e) == 0 ? T_WORD : T_ERR;
}

static int advance(wtk_ebnf *e) {
  if (next_tok(e) == T_ERR) {
    set_err(e, "get sym failed.");
    return -1;
  }
  return 0;
}

/* ---- parser: each construct gives an entry and an exit ---- */

static int parse_expr(wtk_ebnf *e, wtk_ebnf_node **en, wtk_ebnf_node **ex);

static wtk_name *intern_buf(wtk_ebnf *e) { return wtk_label_find(e->label, e->buf->data, e->buf->pos, 1); }

/* Expects the item's first token in e->tok and leaves the token after the item there. A bracketed
   part is parsed as an expression and then wired: (x) as it is, {x} zero or more times, <x> one or
   more times, [x] optional. */
static int parse_item(wtk_ebnf *e, wtk_ebnf_node **en, wtk_ebnf_node **ex) {
  int open = e->tok;
  if (open == T_WORD) {
    /* The name is interned before advance, because scanning the next word overwrites buf. */
    wtk_name *name = intern_buf(e);
    if (!name || advance(e) != 0) return -1;
    wtk_name *out = name;
    /* w%out gives the word the output out, w%% gives it none, and a plain w is its own output. */
    if (e->tok == T_PCT) {
      if (advance(e) != 0) return -1;
      if (e->tok == T_PCT) {
        out = NULL;
      } else if (e->tok == T_WORD) {
        if (!(out = intern_buf(e))) return -1;
      } else {
        return -1;
      }
      if (advance(e) != 0) return -1;
    }
    if (!(*en = *ex = node_new(e, name, out))) return -1;
    return 0;
  }
  if (open == T_VAR) {
    wtk_name *name = intern_buf(e);
    if (!name || !(*en = *ex = node_new(e, name, e->sym_subnet))) return -1;
    return advance(e);
  }
  static const int closes[][2] = {{T_LPAR, T_RPAR}, {T_LBRACE, T_RBRACE}, {T_LANGLE, T_RANGLE}, {T_LBRACK, T_RBRACK}};
  int close = -2;
  for (size_t i = 0; i < sizeof(closes) / sizeof(closes[0]); ++i)
    if (closes[i][0] == open) close = closes[i][1];
  if (close == -2 || e->nest >= WTK_EBNF_MAX_NEST) return -1;
  ++e->nest;
  wtk_ebnf_node *s, *t;
  int ret = advance(e) == 0 && parse_expr(e, &s, &t) == 0 && e->tok == close ? 0 : -1;
  --e->nest;
  if (ret != 0 || advance(e) != 0) return -1;
  *en = s;
  *ex = t;
  if (open == T_LBRACE) {
    wtk_ebnf_node *g = node_new(e, NULL, NULL);
    if (!g || join(e, g, s) != 0 || join(e, t, g) != 0) return -1;
    *en = *ex = g;
  } else if (open == T_LANGLE) {
    if (join(e, t, s) != 0) return -1;
  } else if (open == T_LBRACK) {
    wtk_ebnf_node *x = node_new(e, NULL, NULL);
    if (!x || join(e, s, x) != 0 || join(e, t, x) != 0) return -1;
    *ex = x;
  }
  return 0;
}

static int is_item_start(int tok) {
  return tok == T_WORD || tok == T_VAR || tok == T_LPAR || tok == T_LBRACE || tok == T_LBRACK || tok == T_LANGLE ||
         tok == T_LL;
}

static int parse_seq(wtk_ebnf *e, wtk_ebnf_node **en, wtk_ebnf_node **ex) {
  wtk_ebnf_node *first = NULL, *last = NULL;
  while (is_item_start(e->tok)) {
    wtk_ebnf_node *a, *b;
    if (parse_item(e, &a, &b) != 0) return -1;
    if (!first)
      first = a;
    else if (join(e, last, a) != 0)
      return -1;
    last = b;
  }
  /* An empty sequence is an error, so (a|) does not parse. */
  if (!first) return -1;
  /* An end that already has outer links, as the loop node of {a} has, gets a glue node of its own.
     parse_expr replaces the outer sets of later alternatives, and a loop link kept there would be
     lost. */
  if (first->pred->n > 0) {
    wtk_ebnf_node *g = node_new(e, NULL, NULL);
    if (!g || join(e, g, first) != 0) return -1;
    first = g;
  }
  if (last->succ->n > 0) {
    wtk_ebnf_node *g = node_new(e, NULL, NULL);
    if (!g || join(e, last, g) != 0) return -1;
    last = g;
  }
  *en = first;
  *ex = last;
  return 0;
}

static int parse_expr(wtk_ebnf *e, wtk_ebnf_node **en, wtk_ebnf_node **ex) {
  wtk_ebnf_node *a, *b;
  if (parse_seq(e, &a, &b) != 0) return -1;
  wtk_ebnf_node *s = node_new(e, NULL, NULL), *t = node_new(e, NULL, NULL);
  if (!s || !t || join(e, s, a) != 0 || join(e, b, t) != 0) return -1;
  while (e->tok == T_BAR) {
    wtk_ebnf_node *c, *d;
    if (advance(e) != 0 || parse_seq(e, &c, &d) != 0) return -1;
    /* For three alternatives, s ends with three successors and t with three predecessors. The
       starts share one pred set {s} and the ends one succ set {t}, so ref reaches 3; when t is
       bridged away, its successor set passes to all three ends. */
    if (set_add(e, s->succ, c) != 0 || set_add(e, t->pred, d) != 0) return -1;
    set_assign(&c->pred, a->pred);
    set_assign(&d->succ, b->succ);
  }
  *en = s;
  *ex = t;
  return 0;
}

/* Moves the nodes built so far into net. */
static void take_list(wtk_ebnf *e, wtk_ebnf_net *net) {
  net->list = e->list;
  e->list = e->tail = NULL;
}

static int parse_def(wtk_ebnf *e) {
  wtk_name *name = intern_buf(e);
  wtk_ebnf_subnet *sub = wtk_heap_zalloc(e->label->heap, sizeof(*sub));
  if (!name || !sub || advance(e) != 0 || e->tok != T_EQ || advance(e) != 0) return -1;
  if (parse_expr(e, &sub->net.entry, &sub->net.exit) != 0 || e->tok != T_SEMI) return -1;
  take_list(e, &sub->net);
  if (remove_glue_protected(e, &sub->net) != 0) return -1;
  sub->name = name;
  sub->next = e->subnets;
  e->subnets = sub;
  /* Expansion looks the definition up through the name after the whole text is parsed, so a
     definition can refer to a later one, and the last definition of a name counts. */
  name->data = sub;
  return advance(e);
}

static int parse_grammar(wtk_ebnf *e) {
  if (advance(e) != 0) return -1;
  while (e->tok == T_VAR) {
    if (parse_def(e) != 0) {
      set_err(e, "subnet failed.");
      return -1;
    }
  }
  if (e->tok != T_LPAR) {
    set_err(e, "expect LPARSYM.");
    return -1;
  }
  wtk_ebnf_node *s, *t;
  if (advance(e) != 0 || parse_expr(e, &s, &t) != 0 || e->tok != T_RPAR) {
    set_err(e, "pexpr failed.");
    return -1;
  }
  if (next_tok(e) != T_END) {
    set_err(e, "get sym1 failed.");
    return -1;
  }
  wtk_ebnf_node *en = node_new(e, e->sym_enter, e->sym_enter), *ex = node_new(e, e->sym_exit, e->sym_exit);
  if (!en || !ex || join(e, en, s) != 0 || join(e, t, ex) != 0) return -1;
  e->main.entry = en;
  e->main.exit = ex;
  take_list(e, &e->main);
  /* The entry leads the list (lattice node 0), the exit ends it. */
  for (wtk_ebnf_node **p = &e->main.list; *p; p = &(*p)->next)
    if (*p == en) {
      *p = en->next;
      break;
    }
  en->next = e->main.list;
  e->main.list = en;
  return 0;
}

/* ---- variable expansion ---- */

static wtk_ebnf_linkset *copy_set(wtk_ebnf *e, wtk_ebnf_linkset *s) {
  /* The copy is remembered in the original, so nodes that share a set have copies that share one
     too. */
  if (s->copy) return s->copy;
  wtk_ebnf_linkset *c = set_new(e, s->cap);
  if (!c) return NULL;
  for (int i = 0; i < s->n; ++i) c->nodes[i] = s->nodes[i]->copy;
  c->n = s->n;
  s->copy = c;
  return c;
}

static int expand_ref(wtk_ebnf *e, wtk_ebnf_node *r) {
  wtk_ebnf_subnet *sub = r->name->data;
  /* An undefined variable fails here. A definition that refers to itself makes copies one level
     deeper each time until this limit or the node limit stops it. */
  if (!sub || r->depth >= WTK_EBNF_MAX_DEPTH) return -1;
  /* Copies go right after the reference, so they are scanned next. */
  e->list = e->tail = NULL;
  for (wtk_ebnf_node *m = sub->net.list; m; m = m->next) {
    if (!(m->copy = node_new(e, m->name, m->output))) return -1;
    m->copy->depth = r->depth + 1;
  }
  int ret = 0;
  for (wtk_ebnf_node *m = sub->net.list; m && ret == 0; m = m->next) {
    wtk_ebnf_linkset *succ = copy_set(e, m->succ), *pred = copy_set(e, m->pred);
    if (!succ || !pred) ret = -1;
    else {
      set_assign(&m->copy->succ, succ);
      set_assign(&m->copy->pred, pred);
    }
  }
  wtk_ebnf_node *en = sub->net.entry->copy, *ex = sub->net.exit->copy;
  for (wtk_ebnf_node *m = sub->net.list; m; m = m->next) {
    /* The pointers are cleared because the same definition may be copied again for another
       reference, and a leftover would link into this copy. */
    m->succ->copy = m->pred->copy = NULL;
    m->copy = NULL;
  }
  if (ret != 0) return -1;
  e->tail->next = r->next;
  r->next = e->list;
  e->list = e->tail = NULL;
  /* en and ex take over r's sets and its place at the neighbours. The order also covers a
     reference that follows itself: the first loop turns r into en in r->succ, en gets r->pred, and
     the second loop turns r into ex there, giving the link from ex to en. */
  for (int i = 0; i < r->pred->n; ++i) set_replace(r->pred->nodes[i]->succ, r, en);
  set_assign(&en->pred, r->pred);
  for (int i = 0; i < r->succ->n; ++i) set_replace(r->succ->nodes[i]->pred, r, ex);
  set_assign(&ex->succ, r->succ);
  node_drop(r);
  return 0;
}

static int expand(wtk_ebnf *e) {
  /* n->next is read after expand_ref, so the inserted copies, and references among them, are
     handled in the same pass. */
  for (wtk_ebnf_node *n = e->main.list; n; n = n->next)
    if (!n->removed && n->output == e->sym_subnet && expand_ref(e, n) != 0) return -1;
  e->main.list = compact(e->main.list);
  return 0;
}

/* Removing a node can leave a neighbour without links on one side, so the passes repeat until one
   changes nothing. Entry and exit are exempt, as each may lack one side. */
static void prune(wtk_ebnf *e) {
  for (int changed = 1; changed;) {
    changed = 0;
    for (wtk_ebnf_node *n = e->main.list; n; n = n->next) {
      if (n->removed || n == e->main.entry || n == e->main.exit) continue;
      if (n->pred->n > 0 && n->succ->n > 0) continue;
      for (int i = 0; i < n->pred->n; ++i) set_remove(n->pred->nodes[i]->succ, n);
      for (int i = 0; i < n->succ->n; ++i) set_remove(n->succ->nodes[i]->pred, n);
      node_drop(n);
      changed = 1;
    }
  }
  e->main.list = compact(e->main.list);
}

/* ---- lattice ---- */

static wtk_lat *new_lat(wtk_ebnf *e) {
  int nn = 0, na = 0;
  for (wtk_ebnf_node *n = e->main.list; n; n = n->next) {
    n->succ->lnode = NULL;
    n->succ->copy = NULL;
  }
  for (wtk_ebnf_node *n = e->main.list; n; n = n->next) {
    ++nn;
    wtk_ebnf_linkset *s = n->succ;
    /* A successor set shared by two or more nodes gets one null node: its users have one arc each
       to it, and the set's arcs leave from there. Three words followed by the same four cost 3 + 4
       = 7 arcs instead of 12. The counts must match the filling loops below, as the arrays are
       allocated from them. */
    if (s->ref >= 2 && s->n > 0) {
      ++na;
      if (!s->copy) {
        s->copy = s;
        ++nn;
        na += s->n;
      }
    } else {
      na += s->n;
    }
  }
  wtk_lat *lat = wtk_lat_new(e->label->heap);
  if (!lat || wtk_lat_alloc(lat, nn, na) != 0) return NULL;
  lat->lmscale = lat->wdpenalty = lat->prscale = 0;
  void *null_word = e->dict ? e->dict->null_word : NULL;
  int i = 0;
  for (wtk_ebnf_node *n = e->main.list; n; n = n->next) {
    wtk_lnode *ln = lat->lnodes + i;
    ln->n = i++;
    ln->type = WTK_LNODE_WORD;
    if (n == e->main.entry || n == e->main.exit) {
      ln->info = null_word;
    } else if (e->lookup) {
      wtk_string *w = n->name->name;
      if (!(ln->info = e->lookup(e->user_data, w->data, w->len))) {
        printf("wtk_ebnf_new_lat: [%*.*s] not found.\n", w->len, w->len, w->data);
        set_word_err(e, w->data, w->len);
        wtk_lat_clean(lat);
        return NULL;
      }
    } else {
      wtk_lat_word *w = wtk_heap_malloc(e->label->heap, sizeof(*w));
      if (!w) {
        wtk_lat_clean(lat);
        return NULL;
      }
      w->name = n->name->name;
      ln->info = w;
    }
    n->copy = (wtk_ebnf_node *)ln;
    wtk_ebnf_linkset *s = n->succ;
    if (s->ref >= 2 && s->n > 0 && !s->lnode) {
      s->lnode = lat->lnodes + i;
      s->lnode->n = i++;
      s->lnode->type = WTK_LNODE_WORD;
      s->lnode->info = null_word;
    }
  }
  int a = 0;
  for (wtk_ebnf_node *n = e->main.list; n; n = n->next) {
    wtk_ebnf_linkset *s = n->succ;
    wtk_lnode *from = (wtk_lnode *)n->copy;
    /* Each of n branches gets the log of 1/n, for example -1.386 for four. With a shared set the
       arc into the null node carries 0, so a path pays the score once. */
    float score = s->n > 1 ? (float)-log((double)s->n) : 0.0f;
    if (s->ref >= 2 && s->n > 0) {
      wtk_lat_add_arc(lat, 0, lat->larcs + a++, from, s->lnode);
      if (s->copy != s) continue; /* the set's arcs are made once */
      s->copy = NULL;
      from = s->lnode;
    }
    for (int j = 0; j < s->n; ++j) wtk_lat_add_arc(lat, score, lat->larcs + a++, from, (wtk_lnode *)s->nodes[j]->copy);
  }
  for (wtk_ebnf_node *n = e->main.list; n; n = n->next) n->copy = NULL;
  return lat;
}

/* References are expanded before glue is removed, because the copied definitions bring their glue
   ends with them. A len of zero or less is an empty text, which fails at the missing bracket. */
int wtk_ebnf_feed(wtk_ebnf *e, const char *text, int len) {
  if (wtk_ebnf_reset(e) != 0) return -1;
  e->s = text;
  e->e = text + (len > 0 ? len : 0);
  e->nest = 0;
  int ret = parse_grammar(e);
  if (ret == 0 && expand(e) != 0) ret = -1;
  if (ret == 0) {
    prune(e);
    ret = remove_glue(e, &e->main);
  }
  if (ret == 0 && !(e->lat = new_lat(e))) ret = -1;
  if (ret != 0) {
    if (!e->word_err) set_err(e, "build network failed.");
    free_lat(e);
    return -1;
  }
  return 0;
}
