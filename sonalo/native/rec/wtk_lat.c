/*
 * Reads word lattices in SLF text into arrays of nodes and arcs and keeps the record that the
 * network expander works from. wtk_latset_load makes each lattice on the set's heap, lets the
 * header give both array sizes, then fills the arrays line by line until "." or the end of data.
 * Finished lattices wait in a queue, where later ones find them by name, and the last unnamed one
 * becomes the main lattice. The records belong to the heap but their arrays do not, so the arrays
 * must be released before the heap is reset or deleted.
 */
#include "wtk_lat.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wtk_cfg.h"
#include "wtk_net.h"

/* ---- lattices ---- */

void wtk_lat_init(wtk_lat *lat, wtk_heap *heap) {
  memset(lat, 0, sizeof(*lat));
  lat->heap = heap;
  /* A field the header omits keeps these values: 1 for the scales, and 0 for wdpenalty through
     memset. */
  lat->acscale = lat->lmscale = lat->prscale = lat->logbase = lat->tscale = 1;
}

wtk_lat *wtk_lat_new(wtk_heap *heap) {
  wtk_lat *lat = wtk_heap_malloc(heap, sizeof(*lat));
  if (lat) wtk_lat_init(lat, heap);
  return lat;
}

/* Earlier arrays are released first, so the call can be repeated on one lattice. A count of zero
   leaves a null array and is no error; nn and na are set only once both arrays exist, so a failed
   call leaves an empty lattice. */
int wtk_lat_alloc(wtk_lat *lat, int nn, int na) {
  wtk_lat_clean(lat);
  lat->lnodes = nn > 0 ? wtk_calloc((size_t)nn, sizeof(wtk_lnode)) : NULL;
  lat->larcs = na > 0 ? wtk_calloc((size_t)na, sizeof(wtk_larc)) : NULL;
  if ((nn > 0 && !lat->lnodes) || (na > 0 && !lat->larcs)) {
    wtk_lat_clean(lat);
    return -1;
  }
  lat->nn = nn;
  lat->na = na;
  return 0;
}

void wtk_lat_clean(wtk_lat *lat) {
  wtk_free(lat->lnodes);
  wtk_free(lat->larcs);
  lat->lnodes = NULL;
  lat->larcs = NULL;
  lat->nn = lat->na = 0;
}

/* Pushes the arc at the head of two lists at once, start's foll through farc and end's pred
   through parc, so it can be walked from either side. */
void wtk_lat_add_arc(wtk_lat *lat, float score, wtk_larc *arc, wtk_lnode *start, wtk_lnode *end) {
  (void)lat;
  arc->lmlike = score;
  arc->start = start;
  arc->end = end;
  arc->farc = start->foll;
  start->foll = arc;
  arc->parc = end->pred;
  end->pred = arc;
}

/* n must be -1 beforehand on every node to be numbered, since a zeroed node counts as done. For a
   chain A, B, C and a counter of 0, a call on C descends to A first and gives A 0, B 1 and C 2. On
   a cycle the arc back to a node at -2 is passed over, which ends the recursion. */
void wtk_lat_topo_number(wtk_lnode *node, int *counter) {
  node->n = -2;
  for (wtk_larc *a = node->pred; a; a = a->parc)
    if (a->start->n == -1) wtk_lat_topo_number(a->start, counter);
  node->n = (*counter)++;
}

void wtk_lat_clear_lmlike(wtk_lat *lat) {
  for (int i = 0; i < lat->na; ++i) lat->larcs[i].lmlike = 0;
}

/* ---- the expander's record ---- */

int wtk_net_cfg_init(wtk_net_cfg *cfg) {
  /* With these defaults wtk_latset_expand_lat uses plain phones, because allow_ctx_exp counts
     there only together with one of the force flags. */
  cfg->factor_lm = cfg->allow_xwrd_exp = cfg->force_ctx_exp = 0;
  cfg->force_left_biphones = cfg->force_right_biphones = 0;
  cfg->allow_ctx_exp = 1;
  cfg->sp_word_boundary = 1;
  return 0;
}

static void *dict_lookup(void *data, const char *name, int len) { return wtk_dict_find_word(data, name, len); }

wtk_latset *wtk_latset_new(wtk_net_cfg *cfg, wtk_dict *dict, wtk_hmmset *hmmset, wtk_label *label, wtk_lat_lookup_f lookup,
                           void *data) {
  wtk_latset *ls = wtk_calloc(1, sizeof(*ls));
  if (!ls) return NULL;
  ls->cfg = cfg;
  ls->dict = dict;
  ls->hmmset = hmmset;
  ls->label = label ? label : hmmset ? hmmset->label : dict ? dict->label : NULL;
  ls->lookup = lookup ? lookup : dict ? dict_lookup : NULL;
  /* The caller's data goes with the caller's function only; the built-in look-up gets the
     dictionary instead. */
  ls->lookup_data = lookup ? data : dict;
  wtk_queue_init(&ls->lats);
  ls->heap = wtk_heap_new(4096);
  ls->buf = wtk_strbuf_new(256, 1);
  if (!ls->label || !ls->heap || !ls->buf) {
    /* The delete call copes with a half-built set. It leaves cfg, dict, hmmset and label alone,
       because the set only borrows them. */
    wtk_latset_delete(ls);
    return NULL;
  }
  return ls;
}

static void clean_lats(wtk_latset *ls) {
  wtk_queue_node *n;
  while ((n = wtk_queue_pop(&ls->lats)) != NULL) {
    wtk_lat *lat = wtk_data_of(n, wtk_lat, q_n);
    if (lat != ls->main || !ls->main_borrowed) wtk_lat_clean(lat);
  }
  ls->main = NULL;
}

int wtk_latset_reset(wtk_latset *ls) {
  /* The queued records live in ls->heap, so their arrays go before the heap is reset. Networks
     expanded from this set end here as well, their nodes being in the same heap. */
  clean_lats(ls);
  wtk_heap_reset(ls->heap);
  return 0;
}

int wtk_latset_delete(wtk_latset *ls) {
  if (!ls) return 0;
  clean_lats(ls);
  wtk_hmmset_ctx_delete(ls->ctx);
  wtk_free(ls->wend);
  if (ls->heap) wtk_heap_delete(ls->heap);
  wtk_strbuf_delete(ls->buf);
  wtk_free(ls);
  return 0;
}

/* ---- SLF ---- */

typedef struct {
  wtk_latset *ls;
  wtk_source *src;
  /* Shares ls->buf, so the text lasts only until the next value is read. */
  wtk_strbuf *value;
  /* Not terminated: after SUBLAT, reading N leaves "NUBLAT" with len 1, so only the first len
     characters count. */
  char name[64];
  int len;
  int line_end;
  int end;
  int bin; /* the last separator was "~" */
} slf_reader;

/* The next field name and its separator; an empty name at a newline. */
static int read_field_name(slf_reader *r) {
  r->len = 0;
  r->line_end = 0;
  for (;;) {
    int c = wtk_source_get(r->src);
    while (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') c = wtk_source_get(r->src);
    if (c < 0) {
      r->end = 1;
      return -1;
    }
    if (c == '\n') {
      r->line_end = 1;
      return 0;
    }
    if (c == '#') {
      while ((c = wtk_source_get(r->src)) >= 0 && c != '\n') {
      }
      /* The newline is put back so that the next pass reports the end of the line, as it does for
         a line without a comment. */
      if (c == '\n') wtk_source_unget(r->src, c);
      continue;
    }
    if (c == '.') {
      r->name[r->len++] = '.';
      return 0;
    }
    while (isalnum(c)) {
      if (r->len >= (int)sizeof(r->name) - 1) return -1;
      r->name[r->len++] = (char)c;
      c = wtk_source_get(r->src);
    }
    /* The separator must touch the name: "N=5" passes and "N =5" fails. */
    if (r->len == 0 || (c != '=' && c != '~')) return -1;
    r->bin = c == '~';
    return 0;
  }
}

static int read_text(slf_reader *r) { return wtk_source_read_string(r->src, r->value); }

static int read_int_value(slf_reader *r, int *v) {
  if (r->bin) return wtk_source_read_int(r->src, v, 1, 1);
  if (read_text(r) != 0 || wtk_strbuf_terminate(r->value) != 0) return -1;
  char *end;
  long x = strtol(r->value->data, &end, 10);
  /* All of the text must be a number, so "12x" and an empty value fail. */
  if (end == r->value->data || *end) return -1;
  *v = (int)x;
  return 0;
}

static int read_float_value(slf_reader *r, float *v) {
  if (r->bin) return wtk_source_read_float(r->src, v, 1, 1);
  double d;
  int used;
  if (read_text(r) != 0 || wtk_text_to_double(r->value->data, r->value->pos, &d, &used) != 0 || used != r->value->pos)
    return -1;
  *v = (float)d;
  return 0;
}

static int name_is(slf_reader *r, const char *s) { return r->len == (int)strlen(s) && memcmp(r->name, s, (size_t)r->len) == 0; }

static int read_header(slf_reader *r, wtk_lat *lat) {
  int N = 0, L = 0, any = 0;
  /* The header ends as soon as N and L are both nonzero. A scale given after that point reaches
     read_body, which refuses it. */
  while (N == 0 || L == 0) {
    if (read_field_name(r) != 0) {
      if (r->end && !any) return 1; /* nothing but white space after the last lattice */
      wtk_debug("read lattice header name field failed.\n");
      return -1;
    }
    if (r->line_end) continue;
    any = 1;
    int ret = 0;
    float f;
    if (name_is(r, "N")) {
      ret = read_int_value(r, &N);
    } else if (name_is(r, "L")) {
      ret = read_int_value(r, &L);
    } else if (name_is(r, "SUBLAT")) {
      wtk_name *n = NULL;
      /* The label table's name is kept because r->value is overwritten by the next field. A second
         SUBLAT in one header fails. */
      if (lat->name || read_text(r) != 0 || !(n = wtk_label_find(r->ls->label, r->value->data, r->value->pos, 1))) return -1;
      lat->name = n->name;
    } else if (name_is(r, "lmscale") || name_is(r, "prscale") || name_is(r, "acscale") || name_is(r, "wdpenalty") ||
               name_is(r, "tscale") || name_is(r, "base")) {
      if ((ret = read_float_value(r, &f)) == 0) {
        float *dst = name_is(r, "lmscale")   ? &lat->lmscale
                     : name_is(r, "prscale") ? &lat->prscale
                     : name_is(r, "acscale") ? &lat->acscale
                     : name_is(r, "tscale")  ? &lat->tscale
                     : name_is(r, "base")    ? &lat->logbase
                                             : &lat->wdpenalty;
        *dst = f;
      }
    } else if (name_is(r, ".")) {
      ret = -1;
    } else {
      ret = read_text(r);
    }
    if (ret != 0 || N < 0 || L < 0) {
      wtk_debug("read lattice header name field failed.\n");
      return -1;
    }
  }
  return wtk_lat_alloc(lat, N, L);
}

static wtk_lat *find_sublat(wtk_latset *ls, const char *name, int len) {
  for (wtk_queue_node *n = ls->lats.first; n; n = n->next) {
    wtk_lat *l = wtk_data_of(n, wtk_lat, q_n);
    if (l->name && wtk_string_cmp(l->name, name, len) == 0) return l;
  }
  return NULL;
}

static int read_node(slf_reader *r, wtk_lat *lat) {
  int i;
  if (read_int_value(r, &i) != 0 || i < 0 || i >= lat->nn) {
    wtk_debug("read lattice node name failed.\n");
    return -1;
  }
  wtk_lnode *node = &lat->lnodes[i];
  while (read_field_name(r) == 0 && !r->line_end) {
    float f;
    switch (r->name[0]) {
      case 't':
        if (r->bin || read_float_value(r, &f) != 0) {
          wtk_debug("read t failed.\n");
          return -1;
        }
        node->time = f;
        break;
      case 'W': {
        if (read_text(r) != 0) {
          wtk_debug("read W failed.\n");
          return -1;
        }
        const char *w = r->value->data;
        int len = r->value->pos;
        node->type = WTK_LNODE_WORD;
        if (r->ls->lookup) {
          /* "!NULL" also goes through the look-up function when there is one. Without one it gives
             a null info, which init_pron_insts turns into the dictionary's null word. */
          if (!(node->info = r->ls->lookup(r->ls->lookup_data, w, len))) {
            wtk_debug("%*.*s not found.\n", len, len, w);
            return -1;
          }
        } else if (len == 5 && memcmp(w, "!NULL", 5) == 0) {
          node->info = NULL;
        } else {
          wtk_lat_word *word = wtk_heap_malloc(r->ls->heap, sizeof(*word));
          wtk_name *n = wtk_label_find(r->ls->label, w, len, 1);
          if (!word || !n) return -1;
          word->name = n->name;
          node->info = word;
        }
        break;
      }
      case 'L': {
        if (read_text(r) != 0) {
          wtk_debug("read L failed.\n");
          return -1;
        }
        wtk_lat *sub = find_sublat(r->ls, r->value->data, r->value->pos);
        /* The lattice being read is already in the queue, so a reference to itself has to be
           refused here. Only lattices given earlier can be found. */
        if (!sub || sub == lat) {
          wtk_debug("%*.*s sub-lattice not found.\n", r->value->pos, r->value->pos, r->value->data);
          return -1;
        }
        node->type = WTK_LNODE_SUBLAT;
        node->info = sub;
        break;
      }
      default:
        if (read_float_value(r, &f) != 0) return -1;
    }
  }
  /* The loop also stops on a malformed name, and only the two flags tell that from a finished
     line. */
  return r->end || r->line_end ? 0 : -1;
}

static int read_arc(slf_reader *r, wtk_lat *lat) {
  int j, s = -1, e = -1;
  float a = 0, l = 0;
  if (read_int_value(r, &j) != 0 || j < 0 || j >= lat->na) return -1;
  while (read_field_name(r) == 0 && !r->line_end) {
    int ret;
    switch (r->name[0]) {
      case 'S': ret = read_int_value(r, &s); break;
      case 'E': ret = read_int_value(r, &e); break;
      case 'a': ret = read_float_value(r, &a); break;
      case 'l': ret = read_float_value(r, &l); break;
      default:
        wtk_debug("%c not implement.\n", r->name[0]);
        return -1;
    }
    if (ret != 0) return -1;
  }
  if (!r->end && !r->line_end) return -1;
  /* S and E start at -1, so a line lacking either one fails here, before the arc is linked. */
  if (s < 0 || s >= lat->nn || e < 0 || e >= lat->nn) return -1;
  wtk_larc *arc = &lat->larcs[j];
  wtk_lat_add_arc(lat, l, arc, &lat->lnodes[s], &lat->lnodes[e]);
  arc->aclike = a;
  return 0;
}

/* Body lines until "." or the end of data. */
static int read_body(slf_reader *r, wtk_lat *lat) {
  for (;;) {
    if (read_field_name(r) != 0) return r->end ? 0 : -1;
    if (r->line_end) continue;
    int ret;
    if (name_is(r, ".")) return 0;
    if (name_is(r, "I")) {
      ret = read_node(r, lat);
    } else if (name_is(r, "J")) {
      ret = read_arc(r, lat);
    } else {
      wtk_debug("\"%c\"(%d) not implement.\n", r->name[0], r->name[0]);
      ret = -1;
    }
    if (ret != 0) return ret;
    if (r->end) return 0;
  }
}

int wtk_latset_load(void *target, wtk_source *s) {
  wtk_latset *ls = target;
  slf_reader r = {ls, s, ls->buf, {0}, 0, 0, 0, 0};
  while (!r.end) {
    wtk_lat *lat = wtk_lat_new(ls->heap);
    if (!lat) return -1;
    int ret = read_header(&r, lat);
    if (ret == 1) break;
    if (ret == 0) {
      wtk_queue_push(&ls->lats, &lat->q_n);
      /* A failed lattice leaves the queue before its arrays are released, so clean_lats does not
         meet it later. Lattices read before it stay loaded. */
      if ((ret = read_body(&r, lat)) != 0) wtk_queue_remove(&ls->lats, &lat->q_n);
    }
    if (ret != 0) {
      wtk_lat_clean(lat);
      return -1;
    }
    if (!lat->name) ls->main = lat;
  }
  return 0;
}
