/*
 * Builds word lattices, one shape for reference text split into sentences and one for answer
 * choices. Both are first written as text: the helpers append node and arc lines to the two
 * buffers of an emitter, and parse then sizes a wtk_lat from the counts and fills it, looking the
 * node names up in the dictionary. Node 0 is the implied start and has no text line. Errors are
 * sticky: once failed is set the helpers write nothing and parse returns null, so the builders
 * chain calls without checking each one.
 */
#include "wtk_snt_lat.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "snl_util.h"

/* A penalty of 0 leaves its arcs free of cost, and an n_pocket_num of 0 adds no filler after the
   words. */
static const wtk_cfg_key kSntLatKeys[] = {
    WTK_CFG_KEY(wtk_snt_lat_cfg, del_penalty, WTK_KEY_DOUBLE, "0"),
    WTK_CFG_KEY(wtk_snt_lat_cfg, rb_penalty, WTK_KEY_DOUBLE, "0"),
    WTK_CFG_KEY(wtk_snt_lat_cfg, fil_penalty, WTK_KEY_DOUBLE, "0"),
    WTK_CFG_KEY(wtk_snt_lat_cfg, snt_del_penalty, WTK_KEY_DOUBLE, "0"),
    WTK_CFG_KEY(wtk_snt_lat_cfg, snt_rb_penalty, WTK_KEY_DOUBLE, "0"),
    WTK_CFG_KEY(wtk_snt_lat_cfg, MaxRbSent, WTK_KEY_INT, "1"),
    WTK_CFG_KEY(wtk_snt_lat_cfg, MaxDelInSent, WTK_KEY_INT, "1"),
    WTK_CFG_KEY(wtk_snt_lat_cfg, MaxRBInSent, WTK_KEY_INT, "1"),
    WTK_CFG_KEY(wtk_snt_lat_cfg, n_del_jump_num, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_snt_lat_cfg, n_pocket_num, WTK_KEY_INT, "0"),
};

WTK_CFG_KEYS_FUNCS(wtk_snt_lat_cfg, kSntLatKeys)

/* ---- the text form ---- */

typedef struct {
  wtk_strbuf *nodes;
  wtk_strbuf *arcs;
  /* Zero in a fresh emitter, so the first node written is number 1 and the lattice needs n + 1
     nodes. */
  int n;    /* last node */
  int narc; /* arcs written */
  int failed;
} emitter;

static int put_arc(emitter *m, int from, int to, double l) {
  if (m->failed) return -1;
  if (from < 0 || to < 0 || m->narc < 0) {
    printf("Inputted arc id or lmscore is illegal : %d %.3f\n", m->narc, l);
    return m->failed = -1;
  }
  /* The weight passes through text with three decimals, so -0.12345 reaches the lattice as -0.123. */
  if (wtk_strbuf_push_f(m->arcs, "J=%d\tS=%d\tE=%d\ta=%.3f\tl=%.3f\n", m->narc, from, to, 0.0, l) != 0)
    return m->failed = -1;
  ++m->narc;
  return 0;
}

/* A node named w (text and length; a second text is appended after "_"); its number, or -1. */
static int put_node(emitter *m, const char *w, int len, int alt) {
  if (m->failed) return -1;
  int total = len;
  /* With no buffer snprintf only measures the suffix: len 250 with alt 12 gives 253 and passes,
     while len 253 gives 256 and is refused. */
  if (alt >= 0) total += snprintf(NULL, 0, "_%d", alt);
  if (total >= WTK_SNT_LAT_MAX_WORD) {
    printf("word of %d bytes refused.\n", total);
    return m->failed = -1;
  }
  int id = m->n + 1;
  int ret = alt >= 0 ? wtk_strbuf_push_f(m->nodes, "I=%d\tW=%.*s_%d\n", id, len, w, alt)
                     : wtk_strbuf_push_f(m->nodes, "I=%d\tW=%.*s\n", id, len, w);
  if (ret != 0) return m->failed = -1;
  /* Moved only once the line is in the buffer, so the numbers stay dense and parse finds a line
     for each node but 0. */
  m->n = id;
  return id;
}

#define NAME(s) s, (int)sizeof(s) - 1

static int word(emitter *m, const char *w, int len, int alt, int from, double l) {
  int id = put_node(m, w, len, alt);
  return id >= 0 && put_arc(m, from, id, l) == 0 ? id : -1;
}

/* The word node in *wn (when wanted); the following null node returned. */
static int word_then_null(emitter *m, const char *w, int len, int alt, int from, double l, int *wn) {
  /* Both nodes are put before the arcs, so the null node's number is the word's plus one. The
     weight sits on the arc that leaves the word; the arc into it weighs 0. */
  int id = put_node(m, w, len, alt);
  int null = id >= 0 ? put_node(m, NAME("!NULL"), -1) : -1;
  if (null < 0 || put_arc(m, from, id, 0) != 0 || put_arc(m, id, null, l) != 0) return -1;
  if (wn) *wn = id;
  return null;
}

/* Adds a further way between two existing nodes, through a new node for w. The new node is
   returned, not the node the way leads to. */
static int bypass(emitter *m, const char *w, int len, int from, int to, double l) {
  int id = put_node(m, w, len, -1);
  return id >= 0 && put_arc(m, from, id, 0) == 0 && put_arc(m, id, to, l) == 0 ? id : -1;
}

/* With both ends at one node the detour is a cycle: the name can be taken any number of times, at
   cost l for each pass, or not at all. */
static int loop(emitter *m, const char *w, int len, int at, double l) { return bypass(m, w, len, at, at, l); }

static int emitter_init(emitter *m) {
  memset(m, 0, sizeof(*m));
  m->nodes = wtk_strbuf_new(200000, 1);
  m->arcs = wtk_strbuf_new(200000, 1);
  return m->nodes && m->arcs ? 0 : -1;
}

static void emitter_clean(emitter *m) {
  wtk_strbuf_delete(m->nodes);
  wtk_strbuf_delete(m->arcs);
}

/* ---- parsing the lines ---- */

static int is_numbered(const char *w, int len) {
  /* True for "cat_0", false for "_sil_" and "!NULL", so the fixed names go to find even in a
     choice lattice. */
  return len > 0 && w[len - 1] >= '0' && w[len - 1] <= '9' && memchr(w, '_', (size_t)len) != NULL;
}

static void *find_word(wtk_snt_lat_dict *d, const char *w, int len, int numbered) {
  if (!d || !d->find) return NULL;
  if (numbered && d->get && is_numbered(w, len)) return d->get(d->data, w, len);
  return d->find(d->data, w, len);
}

/* One arc line "J=..\tS=..\tE=..\ta=..\tl=..", its numbers in the C locale as they were written. */
static int read_arc(const char *s, int *j, int *from, int *to, double *a, double *l) {
  locale_t previous = snl_c_numbers_begin();
  int n = sscanf(s, "J=%d\tS=%d\tE=%d\ta=%lf\tl=%lf", j, from, to, a, l);
  snl_c_numbers_end(previous);
  return n == 5 ? 0 : -1;
}

static wtk_lat *parse(emitter *m, wtk_snt_lat_dict *dict, wtk_heap *heap, int numbered) {
  if (m->failed || wtk_strbuf_terminate(m->nodes) != 0 || wtk_strbuf_terminate(m->arcs) != 0) return NULL;
  wtk_lat *lat = wtk_lat_new(heap);
  if (!lat || wtk_lat_alloc(lat, m->n + 1, m->narc) != 0) return NULL;
  for (int i = 0; i < lat->nn; ++i) {
    lat->lnodes[i].n = i;
    lat->lnodes[i].type = WTK_LNODE_WORD;
  }
  lat->lnodes[0].info = find_word(dict, NAME("!NULL"), 0);
  for (char *s = m->nodes->data; *s;) {
    char *end = strchr(s, '\n');
    int id = -1, off = 0;
    /* %n stores how far the scan got and is not counted in the result, so success is 1 with off
       above 0. The word runs from off to the newline, which keeps blanks inside it: for "I=3\tW=to
       go" off is 6 and the length 5. */
    if (!end || sscanf(s, "I=%d\tW=%n", &id, &off) != 1 || off == 0 || id <= 0 || id >= lat->nn) goto fail;
    lat->lnodes[id].info = find_word(dict, s + off, (int)(end - s - off), numbered);
    s = end + 1;
  }
  for (char *s = m->arcs->data; *s;) {
    char *end = strchr(s, '\n');
    int j, from, to;
    double a, l;
    /* The numbers are checked before they index the arrays; the first bad line gives up the whole
       lattice. */
    if (!end || read_arc(s, &j, &from, &to, &a, &l) != 0 || j < 0 || j >= lat->na ||
        from < 0 || from >= lat->nn || to < 0 || to >= lat->nn)
      goto fail;
    wtk_larc *arc = lat->larcs + j;
    wtk_lat_add_arc(lat, (float)l, arc, lat->lnodes + from, lat->lnodes + to);
    arc->aclike = (float)a;
    s = end + 1;
  }
  return lat;
fail:
  wtk_lat_clean(lat);
  return NULL;
}

/* ---- sentences ---- */

int wtk_snt_lat_count_sentences(wtk_snt_lat_wrd *words, int n) {
  int count = 0;
  for (int i = 0; i < n; ++i)
    if (words[i].snt_end) ++count;
  /* Words after the last end mark form a sentence of their own: marks 0, 1, 0 count as two. */
  if (n > 0 && !words[n - 1].snt_end) ++count;
  return count;
}

/* Numbers sentences from 0 by the same rule as the count: with marks 0, 1, 0, sentence 1 is first
   2, last 2, count 1. The outputs are left untouched on -1. */
int wtk_snt_lat_sentence(wtk_snt_lat_wrd *words, int n, int k, int *first, int *last, int *count) {
  int start = 0, s = 0;
  for (int i = 0; i < n; ++i) {
    if (words[i].snt_end || i == n - 1) {
      if (s == k) {
        *first = start;
        *last = i;
        *count = i - start + 1;
        return 0;
      }
      ++s;
      start = i + 1;
    }
  }
  return -1;
}

/* Chains the sentences, each between null nodes that a skip arc can join. For one sentence of one
   word without pockets, nodes 1-2 are the opening silence, 3-5 the lead-in, 6 the null before the
   word, 7-8 its loops, 9-10 the word and its null, 11-13 the tail and 14-15 the closing silence.
   The word skip is then arc 6 to 10 and the sentence skip arc 2 to 12. */
wtk_lat *wtk_snt_lat_new(wtk_snt_lat_dict *dict, wtk_snt_lat_wrd *words, int n, wtk_heap *heap, double del_penalty,
                         double snt_del_penalty, double fil_penalty, int n_pocket_num) {
  emitter m;
  wtk_lat *lat = NULL;
  if (emitter_init(&m) != 0) goto end;
  const double F = fil_penalty;
  int c = word_then_null(&m, NAME("_sil_"), -1, 0, 0, NULL);
  int nsnt = wtk_snt_lat_count_sentences(words, n);
  int *bounds = nsnt > 0 ? malloc(sizeof(int) * 2 * (size_t)nsnt) : NULL;
  if (nsnt > 0 && !bounds) goto end;
  for (int k = 0; k < nsnt && !m.failed; ++k) {
    int first = 0, last = 0, count = 0;
    wtk_snt_lat_sentence(words, n, k, &first, &last, &count);
    bounds[2 * k] = c;
    int b = word_then_null(&m, NAME("_silv_"), -1, c, 0, NULL);
    bypass(&m, NAME("_filv_"), c, b, F);
    int t = b;
    int *ae = malloc(sizeof(int) * 2 * (size_t)count);
    if (!ae) {
      /* Setting failed is enough: the calls after the loop do nothing, and parse returns null. */
      m.failed = -1;
      break;
    }
    for (int i = 0; i < count && !m.failed; ++i) {
      wtk_string *w = &words[first + i].text;
      int a = word(&m, NAME("!NULL"), -1, t, 0);
      loop(&m, NAME("_sil_"), a, 0);
      loop(&m, NAME("_fil_"), a, F);
      int e = word_then_null(&m, w->data, w->len, -1, a, 0, NULL);
      ae[2 * i] = a;
      ae[2 * i + 1] = e;
      /* The pocket filler lies on the way to the next word, not beside it: with n_pocket_num 2 it
         follows the second, fourth and later even words. */
      t = n_pocket_num > 0 && (i + 1) % n_pocket_num == 0 ? word(&m, NAME("_fil_"), -1, e, F) : e;
    }
    for (int i = 0; i < count && !m.failed; ++i) put_arc(&m, ae[2 * i], ae[2 * i + 1], del_penalty);
    free(ae);
    int z = word_then_null(&m, NAME("_silv_"), -1, t, 0, NULL);
    bypass(&m, NAME("_filv_"), t, z, F);
    /* The end of this sentence is the start of the next, so skipping two in a row takes two skip
       arcs. */
    bounds[2 * k + 1] = c = z;
  }
  for (int k = 0; k < nsnt && !m.failed; ++k) put_arc(&m, bounds[2 * k], bounds[2 * k + 1], snt_del_penalty);
  free(bounds);
  word_then_null(&m, NAME("_sil_"), -1, c, 0, NULL);
  lat = parse(&m, dict, heap, 0);
end:
  emitter_clean(&m);
  return lat;
}

/* Puts the alternatives side by side between C and Z. Within one, a word can be skipped or gone
   back to; around them, A to Z skips the whole choice and Z to B starts it again, past the opening
   silence. */
wtk_lat *wtk_snt_lat_new_choice(wtk_snt_lat_dict *dict, wtk_snt_lat_alt *alts, int n, wtk_heap *heap, double del_penalty,
                                double fil_penalty, double rb_penalty, double snt_del_penalty, double snt_rb_penalty) {
  emitter m;
  wtk_lat *lat = NULL;
  int *ends = NULL;
  if (emitter_init(&m) != 0 || (n > 0 && !(ends = malloc(sizeof(int) * (size_t)n)))) goto end;
  const double F = fil_penalty;
  int A = word_then_null(&m, NAME("_silv_"), -1, 0, 0, NULL);
  int B = word(&m, NAME("!NULL"), -1, A, 0);
  int C = word_then_null(&m, NAME("_fil_"), -1, B, F, NULL);
  bypass(&m, NAME("_sil_"), B, C, 0);
  for (int k = 0; k < n && !m.failed; ++k) {
    /* An alternative without words keeps cur at C, so its end joins Z straight from there. */
    int cur = C;
    int *pqe = alts[k].n > 0 ? malloc(sizeof(int) * 3 * (size_t)alts[k].n) : NULL;
    if (alts[k].n > 0 && !pqe) {
      m.failed = -1;
      break;
    }
    for (int i = 0; i < alts[k].n && !m.failed; ++i) {
      wtk_string *w = &alts[k].words[i];
      int p, q = word_then_null(&m, NAME("!NULL"), -1, cur, 0, &p);
      loop(&m, NAME("_sil_"), q, 0);
      loop(&m, NAME("_fil_"), q, F);
      /* The alternative's index goes into the name, so "yes" in alternative 1 is looked up as
         "yes_1" and a result tells which choice was spoken. */
      cur = word_then_null(&m, w->data, w->len, k, q, 0, NULL);
      pqe[3 * i] = p;
      pqe[3 * i + 1] = q;
      pqe[3 * i + 2] = cur;
    }
    for (int i = 0; i < alts[k].n && !m.failed; ++i) {
      put_arc(&m, pqe[3 * i], pqe[3 * i + 2], del_penalty);
      /* Goes back to q, behind the skip arc's start p, so a repeat passes the loops and the word
         again. */
      put_arc(&m, pqe[3 * i + 2], pqe[3 * i + 1], rb_penalty);
    }
    free(pqe);
    ends[k] = cur;
  }
  if (n > 0 && !m.failed) {
    /* Z is created with the arc from the first end, so the loop below starts at 1. */
    int Z = word(&m, NAME("!NULL"), -1, ends[0], 0);
    for (int k = 1; k < n; ++k) put_arc(&m, ends[k], Z, 0);
    put_arc(&m, A, Z, snt_del_penalty);
    put_arc(&m, Z, B, snt_rb_penalty);
  }
  int G = word(&m, NAME("!NULL"), -1, m.n, 0);
  loop(&m, NAME("_sil_"), G, 0);
  loop(&m, NAME("_fil_"), G, F);
  word_then_null(&m, NAME("_silv_"), -1, G, 0, NULL);
  lat = parse(&m, dict, heap, 1);
end:
  free(ends);
  emitter_clean(&m);
  return lat;
}
