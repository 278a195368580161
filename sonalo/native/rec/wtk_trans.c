/*
 * Turns the recognizer's surviving tokens into label lists, and reads such lists back as scores or
 * text. wtk_rec_get_trans hangs the end tokens on a temporary final path, number_paths counts
 * nodes and arcs, fill_path fills a lattice of that size, and nbest searches it for the best
 * distinct word sequences, which answer_labels turns into labels. The counting pass comes first
 * and has to visit the same paths as the filling pass. Label times are in units of 100 ns. The
 * results live in the recognizer's result_heap.
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "wtk_rec.h"

/* ---- records ---- */

wtk_transcription *wtk_transcription_new(wtk_heap *heap) {
  wtk_transcription *t = wtk_heap_zalloc(heap, sizeof(*t));
  if (t) wtk_queue_init(&t->lists);
  return t;
}

wtk_lablist *wtk_lablist_new(wtk_heap *heap, int naux) {
  wtk_lablist *l = wtk_heap_zalloc(heap, sizeof(*l));
  if (!l) return NULL;
  wtk_queue_init(&l->labs);
  l->naux = naux;
  return l;
}

/* Shared by labels without a name, so that readers can use name->len without a null check. It must
   not be written to. */
static wtk_string kEmpty = {"", 0};

wtk_lab *wtk_lab_new(wtk_heap *heap, int naux) {
  wtk_lab *l = wtk_heap_zalloc(heap, sizeof(*l));
  if (!l) return NULL;
  l->name = &kEmpty;
  if (naux > 0) {
    /* One slot more than naux because levels count from 1: with naux 2, slot 1 takes the model,
       slot 2 the word, and slot 0 stays null. */
    l->aux_name = wtk_heap_zalloc(heap, sizeof(wtk_string *) * ((size_t)naux + 1));
    l->aux_score = wtk_heap_zalloc(heap, sizeof(float) * ((size_t)naux + 1));
    if (!l->aux_name || !l->aux_score) return NULL;
  }
  return l;
}

/* ---- paths to a lattice ---- */

typedef struct {
  wtk_rec *r;
  wtk_lat *lat;
  /* Counts the arcs while numbering, then, reset to 0, is the index of the next arc to fill. */
  int narc;
  int nnode;
  int failed;
} lat_builder;

/* Node numbers are kept as minus the number in usage. */
static void number_paths(lat_builder *b, wtk_path *p) {
  /* A negative usage marks a path already numbered, which ends the walk where histories merge.
     That needs numbers from 1 up, as minus 0 would look unvisited. The main line is followed by
     the loop and only the alternatives in chain by recursion. */
  while (p && p->usage >= 0) {
    p->usage = -(b->nnode++);
    /* Counted even when prev is null, since fill_arc then draws an arc from node 0. */
    ++b->narc;
    for (wtk_nxtpath *x = p->chain; x; x = x->next) {
      ++b->narc;
      if (x->prev) number_paths(b, x->prev);
    }
    p = p->prev;
  }
}

static wtk_lnode *path_node(lat_builder *b, wtk_path *p) { return p ? &b->lat->lnodes[-p->usage] : &b->lat->lnodes[0]; }

static int is_word(wtk_rec *r, wtk_lnode *ln) { return ln->info && ln->info != r->dict->null_word; }

/* Splits the arc's time among its models and states. The align list runs from newest to oldest, so
   the entries are filled from the back and come out in time order. A model record is stamped at
   the model's end, a state record at the state's start, which is why the two are measured
   differently. */
static void fill_align(lat_builder *b, wtk_larc *arc, wtk_path *path, wtk_path *prev, wtk_align *align, double like,
                       float lm, double wp) {
  wtk_rec *r = b->r;
  int n = 0;
  for (wtk_align *a = align; a; a = a->prev) ++n;
  arc->nalign = n;
  arc->lalign = n > 0 ? wtk_heap_zalloc(r->result_heap, sizeof(wtk_lalign) * (size_t)n) : NULL;
  if (n > 0 && !arc->lalign) {
    b->failed = 1;
    arc->nalign = 0;
    return;
  }
  /* O starts as the score at the end of the arc without the language and word penalty shares, so
     these don't land on the last state. */
  double fd = r->frame_dur, O = like - r->cfg->lmscale * lm - wp;
  int R = path->frame, i = n;
  wtk_align *pending = NULL;
  for (wtk_align *a = align; a; a = a->prev) {
    wtk_lalign *e;
    /* A model's start is known only when the next older model record turns up, so the record waits
       in pending until then. Records at frames 30 and 20 after a path that ended at 5 give lengths
       of 10 and 15 frames. The model's entry is written after those of its states and so stands
       just before them. */
    if (a->state < 0) {
      if (!pending) {
        pending = a;
        continue;
      }
      e = &arc->lalign[--i];
      e->state = -1;
      e->name = pending->node->hmm->name;
      e->dur = (float)((pending->frame - a->frame) * fd);
      e->like = (float)(pending->like - a->like);
      pending = a;
    } else {
      e = &arc->lalign[--i];
      e->state = a->state;
      char buf[16];
      int len = snprintf(buf, sizeof buf, "s%d", a->state);
      wtk_name *nm = wtk_label_find(r->hmmset->label, buf, len, 1);
      e->name = nm ? nm->name : &kEmpty;
      e->dur = (float)((R - a->frame) * fd);
      e->like = (float)(O - a->like);
      R = a->frame;
    }
    O = a->like;
  }
  /* The oldest model has no older record to bound it; it begins where the previous path ended, or
     at frame 0. */
  if (pending) {
    wtk_lalign *e = &arc->lalign[--i];
    e->state = -1;
    e->name = pending->node->hmm->name;
    e->dur = (float)((pending->frame - (prev ? prev->frame : 0)) * fd);
    e->like = (float)(pending->like - (prev ? prev->like : 0));
  }
}

static void fill_arc(lat_builder *b, wtk_path *path, wtk_path *prev, wtk_align *align, double like, float lm);

static void fill_path(lat_builder *b, wtk_path *p) {
  while (p) {
    wtk_rec *r = b->r;
    wtk_lnode *ln = path_node(b, p);
    wtk_dict_pron *pron = p->node->pron;
    ln->time = r->frame_dur * p->frame;
    /* Has to be set before fill_arc, which asks is_word about this node to decide on the word
       penalty. */
    ln->info = pron ? pron->word : r->dict->null_word;
    ln->pron_list = pron;
    ln->v = (short)(pron ? pron->index : 1);
    ln->score = p->like;
    /* A hook that is set also marks the node as filled, so paths shared by several histories get
       their arcs once. */
    ln->hook = p;
    fill_arc(b, p, p->prev, p->align, p->like, p->lm);
    for (wtk_nxtpath *x = p->chain; x; x = x->next) {
      fill_arc(b, p, x->prev, x->align, x->like, x->lm);
      if (x->prev && !path_node(b, x->prev)->hook) fill_path(b, x->prev);
    }
    /* Checked after the chain, since the recursion above may have filled the main predecessor
       already. */
    p = p->prev && !path_node(b, p->prev)->hook ? p->prev : NULL;
  }
}

static void fill_arc(lat_builder *b, wtk_path *path, wtk_path *prev, wtk_align *align, double like, float lm) {
  wtk_rec *r = b->r;
  wtk_larc *arc = &b->lat->larcs[b->narc++];
  wtk_lnode *end = path_node(b, path), *start = path_node(b, prev);
  double prlk = prev ? prev->like : 0;
  double wp = is_word(r, end) ? r->cfg->wordpen : 0;
  wtk_dict_pron *pron = path->node->pron;
  wtk_lat_add_arc(b->lat, lm, arc, start, end);
  /* What remains of the score gain once the scaled parts are taken out. With like -500, prev -420,
     lmscale 5, lm -2 and a word penalty of -10, the gain of -80 leaves -60; arc_total adds the
     parts back and gets -80 again. */
  arc->aclike = (float)(like - prlk - r->cfg->lmscale * lm - wp);
  arc->prlike = 0;
  if (pron) {
    arc->aclike -= r->cfg->pscale * pron->prob;
    arc->prlike = pron->prob;
  }
  arc->score = (float)like;
  fill_align(b, arc, path, prev, align, like, lm, wp);
}

/* ---- n-best word sequences ---- */

typedef struct hyp hyp;
/* A partial way through the lattice, linked back to its start by prev. fwd is the score so far,
   and est adds the best score still possible to the end. Many can share one prev, so a hypothesis
   taken off the list must stay intact. */
struct hyp {
  hyp *next; /* in the sorted list */
  hyp *prev;
  wtk_larc *arc;
  wtk_lnode *node;
  double fwd;
  double est;
};

static double arc_total(wtk_rec *r, wtk_lat *lat, wtk_larc *a) {
  return lat->acscale * a->aclike + lat->lmscale * a->lmlike + lat->prscale * a->prlike +
         (is_word(r, a->end) ? lat->wdpenalty : 0);
}

static int add_hyp(wtk_rec *r, hyp **list, hyp *prev, wtk_larc *a, double *bw, wtk_lat *lat) {
  double fwd = (prev ? prev->fwd : 0) + arc_total(r, lat, a);
  double est = fwd + bw[a->end - lat->lnodes];
  /* Drops a way whose estimate is hopeless; this is not an error, so the result is still 0. */
  if (est < WTK_LSMALL) return 0;
  hyp *h = wtk_heap_malloc(r->result_heap, sizeof(*h));
  if (!h) return -1;
  h->prev = prev;
  h->arc = a;
  h->node = a->end;
  h->fwd = fwd;
  h->est = est;
  while (*list && (*list)->est > est) list = &(*list)->next;
  /* The list stays sorted by falling est; a newcomer goes ahead of older ones with the same value. */
  h->next = *list;
  *list = h;
  return 0;
}

/* Compares word pointers node by node from the end, null words included, and the two ways must
   have equal length. */
static int same_words(hyp *a, hyp *b) {
  for (; a && b; a = a->prev, b = b->prev)
    if (a->node->info != b->node->info) return 0;
  return !a && !b;
}

static wtk_lab *new_label(wtk_rec *r, wtk_lablist *l, wtk_string *name, float score, double start, double end) {
  wtk_lab *lab = wtk_lab_new(r->result_heap, l->naux);
  if (!lab) return NULL;
  lab->name = name ? name : &kEmpty;
  lab->score = score;
  lab->start = start;
  lab->end = end;
  return lab;
}

static int answer_labels(wtk_rec *r, wtk_lat *lat, hyp *h, wtk_lablist *l) {
  for (h = h->prev; h; h = h->prev) { /* the arc into the final node is skipped */
    wtk_larc *a = h->arc;
    wtk_lnode *s = a->start, *e = a->end;
    wtk_dict_pron *pron = e->pron_list;
    if (l->naux == 0) {
      if (!pron || !pron->outsym || pron->outsym->len == 0 || !is_word(r, e)) continue;
      wtk_lab *lab = new_label(r, l, pron->outsym, (float)arc_total(r, lat, a), s->time * 1e7, e->time * 1e7);
      if (!lab) return -1;
      /* The walk runs from the end to the start, so pushing to the front restores time order. */
      wtk_queue_push_front(&l->labs, &lab->q_n);
      continue;
    }
    if (!is_word(r, e)) continue;
    wtk_queue group;
    wtk_queue_init(&group);
    double t = s->time * 1e7;
    float B = (float)(lat->lmscale * a->lmlike + (is_word(r, e) ? lat->wdpenalty : 0));
    int first = 1;
    wtk_lalign *model = NULL;
    for (int i = 0; i < a->nalign; ++i) {
      wtk_lalign *al = &a->lalign[i];
      /* With state labels on, a model gets no label of its own; it waits and is attached to the
         first of its states, which follows it in lalign. */
      if (al->state < 0 && r->cfg->state) {
        model = al;
        continue;
      }
      wtk_lab *lab = new_label(r, l, al->name, al->like, t, t + 1e7 * al->dur);
      if (!lab) return -1;
      t = lab->end;
      /* Only the first label of the arc carries the word, so readers that look at slot 2 meet each
         word once. */
      if (first) {
        lab->aux_name[2] = ((wtk_dict_word *)e->info)->name;
        lab->aux_score[2] = B;
        first = 0;
      }
      if (model) {
        lab->aux_name[1] = model->name;
        lab->aux_score[1] = model->like;
        model = NULL;
      }
      wtk_queue_push(&group, &lab->q_n);
    }
    /* This arc's labels go before those of the later arcs. */
    for (wtk_queue_node *qn; (qn = wtk_queue_pop_back(&group)) != NULL;) wtk_queue_push_front(&l->labs, qn);
  }
  return 0;
}

static wtk_transcription *nbest(wtk_rec *r, wtk_lat *lat) {
  int nn = lat->nn, N = r->cfg->nbest > 0 ? r->cfg->nbest : 1;
  int naux = r->cfg->state || r->cfg->model ? 2 : 0;
  double *bw = wtk_heap_malloc(r->result_heap, sizeof(double) * (size_t)nn);
  wtk_lnode **order = wtk_heap_malloc(r->result_heap, sizeof(wtk_lnode *) * (size_t)nn);
  hyp **answers = wtk_heap_malloc(r->result_heap, sizeof(hyp *) * (size_t)N);
  wtk_transcription *t = wtk_transcription_new(r->result_heap);
  if (!bw || !order || !answers || !t) return NULL;
  for (int i = 0; i < nn; ++i) {
    lat->lnodes[i].n = -1;
    /* Nodes without a successor are ends and cost nothing more; the others start as unreachable
       until the sweep finds them a way. */
    bw[i] = lat->lnodes[i].foll ? WTK_LZERO : 0;
  }
  int counter = 0;
  for (int i = 0; i < nn; ++i)
    if (lat->lnodes[i].n == -1) wtk_lat_topo_number(&lat->lnodes[i], &counter);
  for (int i = 0; i < nn; ++i) order[lat->lnodes[i].n] = &lat->lnodes[i];
  /* Going from the highest topological number down, a node's bw is final before it is passed to
     its predecessors. This relies on numbers that rise along the arcs. */
  for (int k = nn - 1; k >= 1; --k)
    for (wtk_larc *a = order[k]->pred; a; a = a->parc) {
      double v = arc_total(r, lat, a) + bw[order[k] - lat->lnodes];
      if (v > bw[a->start - lat->lnodes]) bw[a->start - lat->lnodes] = v;
    }
  hyp *list = NULL;
  for (int i = 0; i < nn; ++i)
    if (!lat->lnodes[i].pred)
      for (wtk_larc *a = lat->lnodes[i].foll; a; a = a->farc)
        if (add_hyp(r, &list, NULL, a, bw, lat) != 0) return NULL;
  int nans = 0;
  while (list && nans < N) {
    hyp *h = list;
    list = h->next;
    /* The estimate is exact, so hypotheses come off the list best first. One that can go on is
       replaced by its extensions; one that can't is a finished answer, and the search stops at N
       of them. */
    if (h->node->foll) {
      for (wtk_larc *a = h->node->foll; a; a = a->farc)
        if (add_hyp(r, &list, h, a, bw, lat) != 0) return NULL;
      continue;
    }
    int dup = 0;
    /* The same words may be reached with different timings. The first to arrive scores best and is
       kept. */
    for (int k = 0; k < nans && !dup; ++k) dup = same_words(answers[k], h);
    if (!dup) answers[nans++] = h;
  }
  for (int k = 0; k < nans; ++k) {
    wtk_lablist *l = wtk_lablist_new(r->result_heap, naux);
    if (!l || answer_labels(r, lat, answers[k], l) != 0) return NULL;
    wtk_queue_push(&t->lists, &l->q_n);
  }
  return t;
}

/* Answers once per recording: number_paths overwrites usage in the recognizer's own paths, so
   trans_taken makes a second call return null. It also returns null without a network, or when the
   end was not reached and no best path exists. */
wtk_transcription *wtk_rec_get_trans(wtk_rec *r) {
  if (!r->net || r->trans_taken) return NULL;
  r->trans_taken = 1;
  wtk_tokenset single, *ts;
  wtk_inst *end = r->net->netend->inst;
  if (end && r->cfg->ntok > 1) {
    r->partial = 0;
    ts = (wtk_tokenset *)end->exit; /* its set starts with it */
  } else if (end) {
    r->partial = 0;
    wtk_rec_settle(r, end->exit);
    single.tok = *end->exit;
    single.n = 0;
    single.set = NULL;
    ts = &single;
  } else {
    /* The network's end holds no token, so the best token anywhere stands in for it and the result
       is marked partial. */
    r->partial = 1;
    if (!r->gen_max.path) return NULL;
    single.tok = r->gen_max;
    single.n = 0;
    single.set = NULL;
    ts = &single;
  }
  wtk_rec_settle(r, &ts->tok);
  /* Lives on the stack, and the lattice's final node points at it through hook, so the lattice
     must not outlast this call. Its usage starts at 0 and therefore counts as unnumbered. */
  wtk_path final = {.prev = ts->tok.path,
                    .node = r->net->netend,
                    .align = ts->tok.align,
                    .like = ts->tok.like,
                    .lm = ts->tok.lm,
                    .frame = r->frame};
  wtk_nxtpath **tail = &final.chain;
  /* Entry 0 of the set is the main token, already held by final. The others keep their score
     relative to it: -900 with an entry of -12 gives -912. */
  for (int k = 1; k < ts->n; ++k) {
    wtk_nxtpath *x = &r->nxt_scratch[k];
    x->prev = ts->set[k].path;
    x->align = ts->set[k].align;
    x->like = ts->tok.like + ts->set[k].like;
    x->lm = ts->set[k].lm;
    x->next = NULL;
    *tail = x;
    tail = &x->next;
  }
  /* Numbering starts at 1 because node 0 is the start that null predecessors map to. */
  lat_builder b = {r, NULL, 0, 1, 0};
  number_paths(&b, &final);
  wtk_lat *lat = wtk_lat_new(r->result_heap);
  if (!lat || wtk_lat_alloc(lat, b.nnode, b.narc) != 0) return NULL;
  /* The scales have to match those fill_arc took out, or arc_total would not give back the scores
     of the search. */
  lat->lmscale = r->cfg->lmscale;
  lat->wdpenalty = r->cfg->wordpen;
  lat->prscale = r->cfg->pscale;
  lat->acscale = 1;
  b.lat = lat;
  b.narc = 0;
  fill_path(&b, &final);
  wtk_transcription *t = b.failed ? NULL : nbest(r, lat);
  /* The labels hold names and copied numbers, no pointers into the nodes or arcs, so these can go
     now. */
  wtk_lat_clean(lat);
  if (t) t->partial = r->partial;
  return t;
}

/* ---- readers and writers ---- */

static wtk_lablist *first_list(wtk_transcription *t) {
  return t && t->lists.first ? wtk_data_of(t->lists.first, wtk_lablist, q_n) : NULL;
}

double wtk_transcription_score(wtk_transcription *t) {
  wtk_lablist *l = first_list(t);
  double s = 0;
  if (l)
    for (wtk_queue_node *qn = l->labs.first; qn; qn = qn->next) s += wtk_data_of(qn, wtk_lab, q_n)->score;
  return s;
}

/* Credits a label by the share of its time inside the span: a label from 0 to 4000000 with score
   -40 and a span from 3000000 to 5000000 gives -10. */
double wtk_transcription_span_score(wtk_transcription *t, wtk_lab *span) {
  wtk_lablist *l = first_list(t);
  double s = 0;
  if (!l) return 0;
  for (wtk_queue_node *qn = l->labs.first; qn; qn = qn->next) {
    wtk_lab *lab = wtk_data_of(qn, wtk_lab, q_n);
    if (lab->end <= span->start) continue;
    /* Ending here relies on labels in time order. */
    if (lab->start >= span->end) break;
    double d = lab->end - lab->start;
    if (d <= 0) continue; /* a label of no duration has no share */
    double from = lab->start > span->start ? lab->start : span->start;
    double to = lab->end < span->end ? lab->end : span->end;
    s += lab->score * (to - from) / d;
  }
  return s;
}

static int skipped_word(wtk_string *w) {
  return (w->len == 3 && memcmp(w->data, "sil", 3) == 0) || (w->len == 3 && memcmp(w->data, "<s>", 3) == 0) ||
         (w->len == 4 && memcmp(w->data, "</s>", 4) == 0);
}

int wtk_transcription_words(wtk_transcription *t, wtk_strbuf *buf) {
  return wtk_transcription_words_skip(t, buf, NULL);
}

/* Buffer errors are not reported; the result is 0 throughout, and a null transcription leaves the
   buffer empty. */
int wtk_transcription_words_skip(wtk_transcription *t, wtk_strbuf *buf, int (*skip)(const wtk_string *w)) {
  wtk_strbuf_reset(buf);
  if (!t) return 0;
  int any = 0;
  for (wtk_queue_node *ln = t->lists.first; ln; ln = ln->next) {
    wtk_lablist *l = wtk_data_of(ln, wtk_lablist, q_n);
    if (ln != t->lists.first) wtk_strbuf_push_s(buf, "|");
    for (wtk_queue_node *qn = l->labs.first; qn; qn = qn->next) {
      wtk_lab *lab = wtk_data_of(qn, wtk_lab, q_n);
      /* With aux levels the name is a model or state and the word is in slot 2, null on labels
         that don't begin a word. */
      wtk_string *w = l->naux < 2 ? lab->name : lab->aux_name[2];
      if (!w || skipped_word(w) || (skip && skip(w))) continue;
      /* any is not reset between lists, so two answers read "a b| c d", with a blank after the
         bar. */
      if (any) wtk_strbuf_push_s(buf, " ");
      wtk_strbuf_push(buf, w->data, w->len);
      any = 1;
    }
  }
  return 0;
}

/* Converts 100 ns units to frames of 10 ms, rounding to the nearest with an exact half going down:
   250000 gives 2 and 260000 gives 3. */
int wtk_trans_frame(double t) {
  double f = t / 100000;
  int n = (int)f;
  return f - n > 0.5 ? n + 1 : n;
}

/* Appends to buf without resetting it. A word stands on a line of its own above its first label;
   lists are parted by "///". */
int wtk_transcription_to_text(wtk_transcription *t, wtk_strbuf *buf) {
  if (!t) return 0;
  for (wtk_queue_node *ln = t->lists.first; ln; ln = ln->next) {
    wtk_lablist *l = wtk_data_of(ln, wtk_lablist, q_n);
    if (ln != t->lists.first) wtk_strbuf_push_s(buf, "///\n");
    for (wtk_queue_node *qn = l->labs.first; qn; qn = qn->next) {
      wtk_lab *lab = wtk_data_of(qn, wtk_lab, q_n);
      wtk_string *w = l->naux >= 2 ? lab->aux_name[2] : NULL;
      if (w) wtk_strbuf_push_f(buf, "%*.*s\n", w->len, w->len, w->data);
      /* A negative start leaves out both times, a negative end just its own. */
      if (lab->start >= 0) {
        wtk_strbuf_push_f(buf, "%d\t", wtk_trans_frame(lab->start));
        if (lab->end >= 0) wtk_strbuf_push_f(buf, "%d\t", wtk_trans_frame(lab->end));
      }
      wtk_strbuf_push_f(buf, "%*.*s\t%f\n", lab->name->len, lab->name->len, lab->name->data, lab->gop);
    }
  }
  return 0;
}
