/*
 * Finds the cheapest alignment of recognised words with a network of key phrases, by dynamic
 * programming over network nodes and word positions. The words outside the vocabulary are dropped
 * first, then one layer holding every phrase in parallel is built for each word that is left. The
 * table is filled in node order, each cell recording the step and arc that reached it, and a walk
 * back from the final node turns those records into items. All working memory comes from the
 * caller's heap, and nothing is released here.
 */
#include "wtk_wordnet.h"

#include <string.h>

static const wtk_cfg_key kWordnetKeys[] = {
    WTK_CFG_KEY(wtk_wordnet_cfg, del_cost, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_wordnet_cfg, ins_cost, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_wordnet_cfg, mat_cost, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_wordnet_cfg, sub_cost, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_wordnet_cfg, pos_thres, WTK_KEY_FLOAT, "0"),
    WTK_CFG_KEY(wtk_wordnet_cfg, neg_thres, WTK_KEY_FLOAT, "0"),
};

WTK_CFG_KEYS_FUNCS(wtk_wordnet_cfg, kWordnetKeys)

#define WORDNET_UNREACHED 10000

static const wtk_string kSep = {"-", 1};
static const wtk_string kPos = {"-p", 2};
static const wtk_string kNeg = {"-n", 2};

typedef struct {
  int from, to;
  const wtk_string *word; /* NULL: unlabelled */
  int next_in;            /* next arc into the same node */
} arc_t;

enum { STEP_NONE = 0, STEP_DEL, STEP_INS, STEP_MS };

/* Best way to reach one node with j recognised words consumed. The arc index lets the walk back
   find the source node without searching. */
typedef struct {
  int cost;
  unsigned char step;
  unsigned char kind;
  int arc;
} cell_t;

typedef struct {
  arc_t *arcs;
  int narc, cap_arc;
  int nnode;
  int *first_in;
} net_t;

static int eq(const wtk_string *a, const wtk_string *b) {
  /* An empty string is equal to another empty one without memcmp, so its data pointer is not read. */
  return a->len == b->len && (a->len == 0 || memcmp(a->data, b->data, (size_t)a->len) == 0);
}

static int in_phrases(const wtk_string *w, const wtk_wordnet_phrase *ph, int n) {
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < ph[i].n; ++k)
      if (eq(w, &ph[i].words[k])) return 1;
  return 0;
}

/* The separator and both phrase markers count as vocabulary, so they survive the filter even when
   no phrase contains them. */
static int in_vocab(const wtk_string *w, const wtk_wordnet_phrase *pos, int npos, const wtk_wordnet_phrase *neg,
                    int nneg) {
  return eq(w, &kSep) || eq(w, &kPos) || eq(w, &kNeg) || in_phrases(w, pos, npos) || in_phrases(w, neg, nneg);
}

static void add_arc(net_t *net, int from, int to, const wtk_string *word) {
  arc_t *a = &net->arcs[net->narc++];
  a->from = from;
  a->to = to;
  a->word = word;
  a->next_in = -1;
}

/* The phrases' chains of words from node a; ends[i] is the last node of phrase i. */
static void add_chains(net_t *net, int a, const wtk_wordnet_phrase *ph, int nph, int *ends) {
  /* Each phrase gets nodes of its own, even where phrases share words. An empty phrase adds no arc
     and its end is the start node a, so its marker arc later runs straight from a to the layer's
     end. */
  for (int i = 0; i < nph; ++i) {
    int prev = a;
    for (int k = 0; k < ph[i].n; ++k) {
      const int x = net->nnode++;
      add_arc(net, prev, x, &ph[i].words[k]);
      prev = x;
    }
    ends[i] = prev;
  }
}

static int phrase_words(const wtk_wordnet_phrase *ph, int n) {
  int s = 0;
  for (int i = 0; i < n; ++i) s += ph[i].n;
  return s;
}

int wtk_wordnet_align(const wtk_wordnet_cfg *cfg, wtk_heap *heap, const wtk_wordnet_phrase *pos, int npos,
                      const wtk_wordnet_phrase *neg, int nneg, const wtk_wordnet_word *words, int nword,
                      wtk_wordnet_item **items, int *nitem) {
  *items = NULL;
  *nitem = 0;
  /* The recognised words of the vocabulary, 1-based. */
  const wtk_wordnet_word **rec = wtk_heap_malloc(heap, sizeof(*rec) * (size_t)(nword + 1));
  if (!rec) return -1;
  /* Index 0 stays unused so that rec[j] is the word consumed on entering column j of the table. */
  int n = 0;
  for (int i = 0; i < nword; ++i)
    if (in_vocab(&words[i].text, pos, npos, neg, nneg)) rec[++n] = &words[i];
  if (n == 0) return 0;

  const int nph = npos + nneg;
  /* One arc for each phrase word plus one marker arc for each phrase. Phrases of 2 and 3 words
     need 5 + 2 = 7 arcs a layer, so 4 recognised words need 28, and the closing separator makes
     29. add_arc does not check the capacity and relies on this count. */
  const int per_layer_arcs = phrase_words(pos, npos) + phrase_words(neg, nneg) + nph;
  net_t net = {0};
  net.cap_arc = n * per_layer_arcs + 1;
  net.arcs = wtk_heap_malloc(heap, sizeof(arc_t) * (size_t)net.cap_arc);
  int *ends = wtk_heap_malloc(heap, sizeof(int) * (size_t)(nph + 1));
  if (!net.arcs || !ends) return -1;
  int a = net.nnode++;
  for (int l = 0; l < n; ++l) {
    add_chains(&net, a, pos, npos, ends);
    add_chains(&net, a, neg, nneg, ends + npos);
    /* The layer's end node is numbered after its chains: arcs always run to higher nodes. */
    const int c = net.nnode++;
    for (int i = 0; i < nph; ++i) add_arc(&net, ends[i], c, i < npos ? &kPos : &kNeg);
    a = c;
  }
  const int final = net.nnode++;
  add_arc(&net, a, final, &kSep);

  net.first_in = wtk_heap_malloc(heap, sizeof(int) * (size_t)net.nnode);
  cell_t *cells = wtk_heap_malloc(heap, sizeof(cell_t) * (size_t)net.nnode * (size_t)(n + 1));
  if (!net.first_in || !cells) return -1;
  for (int i = 0; i < net.nnode; ++i) net.first_in[i] = -1;
  /* Arcs are pushed to the front of the lists from last to first, so each list runs in rising arc
     order. Since a later arc must be strictly cheaper to win, equal costs go to the phrase added
     first, positive before negative. */
  for (int i = net.narc - 1; i >= 0; --i) {
    net.arcs[i].next_in = net.first_in[net.arcs[i].to];
    net.first_in[net.arcs[i].to] = i;
  }
#define CELL(node, j) (&cells[(size_t)(node) * (size_t)(n + 1) + (size_t)(j)])
  /* At the start node the only way to consume words is to insert them, which the walk back handles
     without a recorded step. */
  for (int j = 0; j <= n; ++j) *CELL(0, j) = (cell_t){cfg->ins_cost * j, STEP_NONE, 0, -1};
  /* Rising node order is enough because the source of an arc has a lower number than its target,
     so its cells are already final. */
  for (int x = 1; x < net.nnode; ++x) {
    for (int j = 0; j <= n; ++j) {
      cell_t best = {WORDNET_UNREACHED, STEP_NONE, 0, -1};
      const cell_t *self = j > 0 ? CELL(x, j - 1) : NULL;
      /* Insertion stays on the node and consumes a word, so it depends on column j - 1 of the same
         row; -1 means it is not available. */
      const int ins = self && self->cost < WORDNET_UNREACHED ? self->cost + cfg->ins_cost : -1;
      for (int k = net.first_in[x]; k >= 0; k = net.arcs[k].next_in) {
        const arc_t *arc = &net.arcs[k];
        const cell_t *src = CELL(arc->from, j);
        const cell_t *prev = j > 0 ? CELL(arc->from, j - 1) : NULL;
        cell_t c = {WORDNET_UNREACHED, STEP_NONE, 0, k};
        int have = 0;
        if (prev && prev->cost < WORDNET_UNREACHED && arc->word) {
          const int term = eq(arc->word, &rec[j]->text) ? cfg->mat_cost : cfg->sub_cost;
          c.cost = prev->cost + term;
          c.step = STEP_MS;
          /* The kind follows the cost of the step: zero gives a match, anything else a
             substitution. */
          c.kind = term != 0 ? WTK_WORDNET_SUB : WTK_WORDNET_MATCH;
          have = 1;
        }
        if (src->cost < WORDNET_UNREACHED) {
          /* An unlabelled arc passes the cost on as it is. */
          const int del = src->cost + (arc->word ? cfg->del_cost : 0);
          /* Strict comparisons settle ties: consuming the word on the arc is preferred to skipping
             the arc, and both to inserting. */
          if (!have || del < c.cost) {
            c.cost = del;
            c.step = STEP_DEL;
            c.kind = WTK_WORDNET_SKIP;
            have = 1;
          }
        }
        if (ins >= 0 && (!have || ins < c.cost)) {
          c.cost = ins;
          c.step = STEP_INS;
          c.kind = WTK_WORDNET_INS;
          have = 1;
        }
        if (have && c.cost < best.cost) best = c;
      }
      *CELL(x, j) = best;
    }
  }

  /* Each turn of the walk lowers the node, the word position or both, so nnode + n items are never
     exceeded. */
  wtk_wordnet_item *out = wtk_heap_malloc(heap, sizeof(*out) * (size_t)(net.nnode + n + 1));
  if (!out) return -1;
  int m = 0, x = final, j = n;
  /* Take one positive phrase "hi", the recognised word "hi", a match cost of 0 and the other costs
     1. The nodes are 0, 1 after "hi", 2 after "-p" and 3 after "-". The best cost at node 3 is 2,
     and the walk emits "-" skipped, "-p" skipped and "hi" matched, last item first. */
  while (x != 0 || j > 0) {
    if (x == 0) {
      out[m++] = (wtk_wordnet_item){rec[j]->text, WTK_WORDNET_INS, rec[j]->score};
      --j;
      continue;
    }
    const cell_t *c = CELL(x, j);
    if (c->step == STEP_NONE) break; /* not reached: cannot happen with a layer per word */
    const arc_t *arc = &net.arcs[c->arc];
    switch (c->step) {
      case STEP_INS:
        out[m++] = (wtk_wordnet_item){rec[j]->text, WTK_WORDNET_INS, rec[j]->score};
        --j;
        break;
      case STEP_DEL:
        if (arc->word) out[m++] = (wtk_wordnet_item){*arc->word, WTK_WORDNET_SKIP, 0};
        x = arc->from;
        break;
      default:
        out[m++] = (wtk_wordnet_item){*arc->word, c->kind, rec[j]->score};
        x = arc->from;
        --j;
        break;
    }
  }
#undef CELL
  *items = out;
  *nitem = m;
  return 0;
}
