/*
 * Decides whether a speaker linked neighbouring words, by comparing two readings of the same
 * audio. Rule files are loaded into six lookup tables; for each marked word group, the canonical
 * phones are rewritten wherever a table matches at a word boundary. The rewritten phones become a
 * chain of context-dependent models, scored by Viterbi over the group's frames and compared with
 * the likelihoods the aligner already gave the canonical phones. The configuration must be
 * initialised before loading, and its heap is scratch that is emptied after each group, so one
 * configuration cannot serve two sentences at the same time.
 */
#include "wtk_liaison.h"

#include <ctype.h>
#include <stddef.h>
#include <string.h>

#include "wtk_gop_score.h"
#include "wtk_phn_table.h"

#define LIAISON_SLOTS 257
#define LIAISON_HEAP 4096
/* Scores at or below this mean that no path exists. It lies well above LIAISON_UNREACHED, so an
   unreached score is still recognised after ordinary transition scores have been added to it. */
#define LIAISON_LSMALL (-5.0e9)
#define LIAISON_UNREACHED (-10000000000.0)
#define LIAISON_MAX_PHONES 512

static const wtk_cfg_key kLiaisonKeys[] = {
    WTK_CFG_KEY(wtk_liaison_cfg, c_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_liaison_cfg, r_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_liaison_cfg, h_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_liaison_cfg, norm_thres, WTK_KEY_FLOAT, "0"),
};

int wtk_liaison_cfg_init(wtk_liaison_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kLiaisonKeys, (int)(sizeof(kLiaisonKeys) / sizeof(kLiaisonKeys[0])));
  for (int i = 0; i < WTK_LIAISON_TABLES; ++i)
    if (!(cfg->tables[i] = wtk_str_hash_new(LIAISON_SLOTS))) return -1;
  return (cfg->heap = wtk_heap_new(LIAISON_HEAP)) ? 0 : -1;
}

int wtk_liaison_cfg_update_local(wtk_liaison_cfg *cfg, wtk_cfg_section *section) {
  wtk_cfg_keys_update(cfg, kLiaisonKeys, (int)(sizeof(kLiaisonKeys) / sizeof(kLiaisonKeys[0])), section);
  return 0;
}

/* Also works after an init that stopped halfway, and can be repeated, since freed pointers are set
   to null. */
int wtk_liaison_cfg_clean(wtk_liaison_cfg *cfg) {
  for (int i = 0; i < WTK_LIAISON_TABLES; ++i) {
    if (cfg->tables[i]) wtk_str_hash_delete(cfg->tables[i]);
    cfg->tables[i] = NULL;
  }
  if (cfg->heap) wtk_heap_delete(cfg->heap);
  cfg->heap = NULL;
  return 0;
}

typedef struct {
  const char *mark;
  int table;
} section_mark;

/* Lines of the sections named by marks; what comes before the first mark is skipped. */
static int load_sections(wtk_liaison_cfg *cfg, wtk_source *s, const section_mark *marks, int nmark) {
  wtk_strbuf *line = wtk_strbuf_new(256, 1), *key = wtk_strbuf_new(256, 1);
  /* table is -1 before the first mark and -2 after an unknown one; both are negative, so the lines
     that follow are skipped until a known mark appears. */
  int ret = line && key ? 0 : -1, table = -1, eof = 0;
  while (ret == 0 && !eof) {
    /* eof is tested only before the next read, so text delivered together with it is still
       handled. */
    if (wtk_source_read_line2(s, line, &eof) != 0) {
      ret = -1;
      break;
    }
    wtk_strbuf_reset(key);
    const char *p = line->data, *e = line->data + line->pos;
    int first = 1, is_mark = 0;
    while (p < e) {
      while (p < e && isspace((unsigned char)*p)) ++p;
      const char *b = p;
      while (p < e && !isspace((unsigned char)*p)) ++p;
      if (p == b) break;
      /* Only the first name on a line can be a mark; a later name beginning with # is an ordinary
         part of the entry. The rest of a mark line is ignored. */
      if (first && *b == '#') {
        is_mark = 1;
        table = -2;
        /* The whole name has to agree, so "#22" does not select the section "#2". */
        for (int i = 0; i < nmark; ++i)
          if ((int)strlen(marks[i].mark) == p - b && memcmp(marks[i].mark, b, (size_t)(p - b)) == 0)
            table = marks[i].table;
        break;
      }
      /* Rebuilding the line with single blanks makes "d    y" the key "d y", the form has_key
         looks up. */
      if ((!first && wtk_strbuf_push_c(key, ' ') != 0) || wtk_strbuf_push(key, b, (int)(p - b)) != 0) ret = -1;
      first = 0;
    }
    if (is_mark || table < 0 || key->pos == 0 || ret != 0) continue;
    wtk_str_hash *h = cfg->tables[table];
    /* The tables serve as sets: the stored value is just a non-null pointer, here the table
       itself, and repeated lines are skipped. */
    if (!wtk_str_hash_find(h, key->data, key->pos) && wtk_str_hash_add2(h, key->data, key->pos, h) != 0) ret = -1;
  }
  if (line) wtk_strbuf_delete(line);
  if (key) wtk_strbuf_delete(key);
  return ret;
}

int wtk_liaison_load_c(void *cfg, wtk_source *s) {
  static const section_mark m[] = {{"#2", WTK_LIAISON_C_PAIR}, {"#4", WTK_LIAISON_C_QUAD}};
  return load_sections(cfg, s, m, 2);
}

int wtk_liaison_load_r(void *cfg, wtk_source *s) {
  static const section_mark m[] = {{"#1", WTK_LIAISON_R_ONE}, {"#2", WTK_LIAISON_R_PAIR}};
  return load_sections(cfg, s, m, 2);
}

int wtk_liaison_load_h(void *cfg, wtk_source *s) {
  static const section_mark m[] = {{"#words", WTK_LIAISON_H_WORD}, {"#phone", WTK_LIAISON_H_PHONE}};
  return load_sections(cfg, s, m, 2);
}

int wtk_liaison_cfg_update(wtk_liaison_cfg *cfg, wtk_source_loader *loader) {
  const struct {
    char *fn;
    wtk_source_read_f read;
  } files[] = {{cfg->c_fn, wtk_liaison_load_c}, {cfg->r_fn, wtk_liaison_load_r}, {cfg->h_fn, wtk_liaison_load_h}};
  for (size_t i = 0; i < sizeof(files) / sizeof(files[0]); ++i) {
    /* A file that is not configured leaves its tables empty, so its rules do not match; the other
       files still work. */
    if (!files[i].fn) continue;
    int ret = wtk_source_loader_load(loader, cfg, files[i].read, files[i].fn);
    if (ret != 0) return ret;
  }
  return 0;
}

static int is_word(const wtk_gop_wrd *w) { return !(w->flags & (WTK_GOP_WRD_SIL | WTK_GOP_WRD_FIL)); }

/* Whether the names, joined by single blanks, are a key of the table. */
static int has_key(wtk_str_hash *h, const wtk_string *const *names, int n) {
  char key[512];
  int len = 0;
  for (int i = 0; i < n; ++i) {
    /* A null name stands for a phone the word does not have, so callers can pass short words
       without checking. A key too long for the buffer is likewise no match. */
    if (!names[i]) return 0;
    if (len + names[i]->len + 1 >= (int)sizeof(key)) return 0;
    if (i) key[len++] = ' ';
    memcpy(key + len, names[i]->data, (size_t)names[i]->len);
    len += names[i]->len;
  }
  return wtk_str_hash_find(h, key, len) != NULL;
}

static int is_phone(const wtk_string *p, const char *name) {
  return p && p->len == (int)strlen(name) && memcmp(p->data, name, (size_t)p->len) == 0;
}

/* Judges the spelling, not the phones: "car" and "more" both qualify, in either case. */
static int ends_in_r(const wtk_string *t) {
  const int n = t->len;
  if (n >= 1 && tolower((unsigned char)t->data[n - 1]) == 'r') return 1;
  return n >= 2 && tolower((unsigned char)t->data[n - 2]) == 'r' && tolower((unsigned char)t->data[n - 1]) == 'e';
}

typedef struct {
  wtk_string *phones;
  int n, max;
} phone_seq;

static int push(phone_seq *q, wtk_string p) {
  if (q->n >= q->max) return -1;
  q->phones[q->n++] = p;
  return 0;
}

static wtk_string lit(const char *t) {
  wtk_string s = {(char *)t, (int)strlen(t)};
  return s;
}

/* Frame of a time: a fraction above 0.5 rounds up. */
static int frame_of(double t, double period) {
  /* 12.6 periods give frame 13, while 12.5 and 12.4 give 12. */
  const double f = t / period;
  const int i = (int)f;
  return f - i > 0.5 ? i + 1 : i;
}

/* Entry scores of the chained models from the state scores d (ent[m] for model m; the start score
   for the first) and the score at the last exit, tee paths included. */
static double chain_entries(wtk_hmm **models, int nmodel, const double *d, double start, double *ent) {
  /* States count from 1, where 1 is the entry and n the exit, neither of which consumes a frame.
     State i of a model is at d[off + i - 1]; with two models of 5 states, state 2 of the second is
     at index 6. */
  double in = start;
  for (int m = 0, off = 0; m < nmodel; off += models[m]->num_state, ++m) {
    wtk_matrix *a = models[m]->transP;
    const int n = models[m]->num_state;
    if (ent) ent[m] = in;
    /* The direct step from entry to exit lets a model be passed without using a frame; the loop
       then looks for a better exit from an emitting state. */
    double out = in + a[1][n];
    for (int i = 2; i < n; ++i)
      if (d[off + i - 1] + a[i][n] > out) out = d[off + i - 1] + a[i][n];
    in = out;
  }
  return in;
}

/* Viterbi of the models chained in order over frames [b, e): best score at the last exit. */
static double chain_score(wtk_hmmset *set, wtk_hmm **models, int nmodel, wtk_vector **frames, int b, int e,
                          wtk_heap *heap) {
  int total = 0;
  for (int m = 0; m < nmodel; ++m) total += models[m]->num_state;
  double *d = wtk_heap_malloc(heap, sizeof(double) * (size_t)total * 2);
  double *ent = wtk_heap_malloc(heap, sizeof(double) * (size_t)(nmodel + 1));
  if (!d || !ent) return LIAISON_UNREACHED;
  /* One allocation holds both columns: d is the previous frame and nd the one being computed. */
  double *nd = d + total;
  for (int i = 0; i < total; ++i) d[i] = LIAISON_UNREACHED;
  for (int t = b; t < e; ++t) {
    /* Only the first frame may enter from outside, at score 0, so every path starts at frame b.
       Entries come from the previous frame's scores, so they must be computed before d is
       overwritten. */
    chain_entries(models, nmodel, d, t == b ? 0 : LIAISON_UNREACHED, ent);
    for (int m = 0, off = 0; m < nmodel; off += models[m]->num_state, ++m) {
      wtk_hmm *h = models[m];
      wtk_matrix *a = h->transP;
      const int n = h->num_state;
      for (int i = 2; i < n; ++i) {
        double best = ent[m] + a[1][i];
        for (int j = 2; j < n; ++j) {
          double v = d[off + j - 1] + a[j][i];
          if (v > best) best = v;
        }
        /* An unreached state skips the acoustic score, which saves work and keeps its value below
           the limit. */
        if (best > LIAISON_LSMALL) best += wtk_state_calc_dia(set, h->states[i], frames[t]);
        nd[off + i - 1] = best;
      }
    }
    for (int i = 0; i < total; ++i) d[i] = nd[i];
  }
  /* Starting from an unreached score leaves only paths that have consumed the frames and now stand
     at the last exit. */
  return chain_entries(models, nmodel, d, LIAISON_UNREACHED, NULL);
}

/* At each word boundary at most one rule applies, tried in a fixed order. The output begins and
   ends with a neighbouring phone, or "sil" at the sentence's edge, so the number returned is the
   group's phones plus 2. The kind of word i itself is left to the caller to check. */
int wtk_liaison_sequence(wtk_liaison_cfg *cfg, wtk_gop_snt *s, int i, int count, wtk_string *out, int max,
                         int *rules) {
  /* A count reaching past the end is cut: with 5 words, i = 3 and count = 2 give last_i = 4. */
  int last_i = i + count;
  if (last_i >= s->nword) last_i = s->nword - 1;
  *rules = 0;
  /* A silence, filler or misread word inside the group breaks the link, so a pause between the
     words means no liaison. */
  for (int k = i + 1; k <= last_i; ++k) {
    const wtk_gop_wrd *v = &s->words[k];
    if (!is_word(v) || v->kind != WTK_GOP_NORM) return -1;
  }
  for (int k = i; k < last_i; ++k)
    for (int p = 0; p < s->words[k].nphone; ++p)
      if (s->words[k].phones[p].flags & WTK_GOP_PHN_SKIP) return -1;
  phone_seq q = {out, 0, max};
  wtk_string bases[LIAISON_MAX_PHONES];
  const wtk_gop_wrd *prev = i > 0 ? &s->words[i - 1] : NULL;
  if (push(&q, prev && prev->nphone > 0 ? wtk_phn_base(&prev->phones[prev->nphone - 1].name) : lit("sil")) != 0)
    return -1;
  /* B: the phones of the word being linked, from its first kept phone. */
  const wtk_gop_wrd *bw = &s->words[i];
  /* Index of the first phone still to be written from bw; it is 1 when the previous boundary's
     rule removed that word's first phone. */
  int bfrom = 0;
  for (int k = i + 1; k <= last_i; ++k) {
    const wtk_gop_wrd *v = &s->words[k];
    int nb = 0;
    for (int p = bfrom; p < bw->nphone && nb < LIAISON_MAX_PHONES; ++p) bases[nb++] = wtk_phn_base(&bw->phones[p].name);
    wtk_string vb[2];
    const int nv = v->nphone < 2 ? v->nphone : 2;
    for (int p = 0; p < nv; ++p) vb[p] = wtk_phn_base(&v->phones[p].name);
    /* Phones a short word lacks stay null, which has_key treats as no match. */
    const wtk_string *last = nb >= 1 ? &bases[nb - 1] : NULL, *before = nb >= 2 ? &bases[nb - 2] : NULL;
    const wtk_string *u = nv >= 1 ? &vb[0] : NULL, *uv = nv >= 2 ? &vb[1] : NULL;
    int keep = nb, drop_first = 0;
    const wtk_string *extra = NULL;
    static wtk_string dr = {"dr", 2}, tr = {"tr", 2}, r = {"r", 1};
    const wtk_string *pair[2] = {last, u}, *quad[4] = {before, last, u, uv}, *upair[2] = {u, uv};
    if (last && wtk_str_hash_find(cfg->tables[WTK_LIAISON_H_WORD], v->name.data, v->name.len) &&
        has_key(cfg->tables[WTK_LIAISON_H_PHONE], &last, 1)) {
      /* The next word loses its first phone, when the word and the phone before it are both
         listed. */
      drop_first = 1;
      ++*rules;
    } else if (has_key(cfg->tables[WTK_LIAISON_C_PAIR], pair, 2)) {
      /* The final phone is dropped. For d before y and t before y, the two phones merge into one:
         with "d y" listed, d ih d + y uw becomes d ih dr uw. A match proves that last exists, so
         keep cannot fall below 0. */
      keep = nb - 1;
      if (is_phone(last, "d") && is_phone(u, "y")) extra = &dr, drop_first = 1;
      else if (is_phone(last, "t") && is_phone(u, "y")) extra = &tr, drop_first = 1;
      ++*rules;
    } else if (has_key(cfg->tables[WTK_LIAISON_C_QUAD], quad, 4)) {
      /* Two final phones go. The quad matches only if before is non-null, so there are at least
         two to remove. */
      keep = nb - 2;
      ++*rules;
    } else if (last && ends_in_r(&bw->name) && !is_phone(last, "r") &&
               (has_key(cfg->tables[WTK_LIAISON_R_ONE], &u, 1) || has_key(cfg->tables[WTK_LIAISON_R_PAIR], upair, 2))) {
      /* An r is inserted between the words when the spelling ends in r or re, the pronunciation
         does not, and the next word begins with a listed phone or pair. */
      extra = &r;
      ++*rules;
    }
    for (int p = 0; p < keep; ++p)
      if (push(&q, bases[p]) != 0) return -1;
    if (extra && push(&q, *extra) != 0) return -1;
    /* The next word becomes the left side of the following boundary. Its phones are written there,
       or after the loop for the last word, so each phone is handled once. */
    bw = v;
    bfrom = drop_first && v->nphone > 0 ? 1 : 0;
  }
  for (int p = bfrom; p < bw->nphone; ++p)
    if (push(&q, wtk_phn_base(&bw->phones[p].name)) != 0) return -1;
  const wtk_gop_wrd *next = last_i + 1 < s->nword ? &s->words[last_i + 1] : NULL;
  if (push(&q, next && next->nphone > 0 ? wtk_phn_base(&next->phones[0].name) : lit("sil")) != 0) return -1;
  return q.n;
}

/* The mark of the group of the word at i and its count following words. */
static int group_mark(wtk_liaison_cfg *cfg, wtk_gop_snt *s, int i, int count, wtk_hmmset *set, wtk_vector **frames,
                      int nframe) {
  /* Returns 1 for linked and 0 for not linked; anything that prevents scoring, such as a failed
     allocation or a missing model, also gives 0. */
  wtk_string *seq = wtk_heap_malloc(cfg->heap, sizeof(wtk_string) * LIAISON_MAX_PHONES);
  int rules = 0;
  const int n = seq ? wtk_liaison_sequence(cfg, s, i, count, seq, LIAISON_MAX_PHONES, &rules) : -1;
  if (n < 0) return 0;
  /* No rule changed the phones, so there is no second reading to compare and the group counts as
     linked. */
  if (rules == 0) return 1;
  int last_i = i + count;
  if (last_i >= s->nword) last_i = s->nword - 1;

  /* Total likelihood of the canonical reading, taken from the alignment instead of being scored
     again. */
  double ref = 0;
  for (int k = i; k <= last_i; ++k)
    for (int p = 0; p < s->words[k].nphone; ++p) ref += s->words[k].phones[p].score;
  /* The two neighbouring phones only provide context and get no model of their own. The rules may
     have removed every phone, leaving nothing to score. */
  const int nmodel = n - 2;
  if (nmodel <= 0) return 0;
  wtk_hmm **models = wtk_heap_malloc(cfg->heap, sizeof(wtk_hmm *) * (size_t)nmodel);
  if (!models) return 0;
  for (int p = 1; p <= nmodel; ++p) {
    wtk_hmm *h = wtk_gop_context_model(set, &seq[p - 1], &seq[p], &seq[p + 1]);
    /* Fewer than 3 states means entry and exit without an emitting state between them. */
    if (!h || h->num_state < 3) return 0;
    models[p - 1] = h;
  }
  if (s->frame_period <= 0) return 0;
  const int first = frame_of(s->words[i].start, s->frame_period);
  int end = frame_of(s->words[last_i].end, s->frame_period);
  if (end > nframe) end = nframe;
  if (end <= first || first < 0) return 0;
  const double v = chain_score(set, models, nmodel, frames, first, end, cfg->heap);
  /* No path fits, for instance when the models need more frames than the group has. */
  if (v <= LIAISON_LSMALL) return 0;
  /* The gain is averaged per frame, so long and short groups share one threshold. With ref -5200,
     v -5000 and 40 frames it is 5, which passes the default threshold of 0. */
  return (v - ref) / (end - first) >= cfg->norm_thres;
}

int wtk_liaison_process(wtk_liaison_cfg *cfg, wtk_gop_snt *s, wtk_hmmset *set, wtk_vector **frames, int nframe) {
  for (int i = 0; i < s->nword; ++i) {
    wtk_gop_wrd *w = &s->words[i];
    /* ref->liaison is the number of following words in the group, and only a first word with a
       positive count is judged. The other words keep the mark they had. */
    if (!is_word(w) || w->kind != WTK_GOP_NORM || !w->ref || w->ref->liaison <= 0) continue;
    w->liaison = group_mark(cfg, s, i, w->ref->liaison, set, frames, nframe);
    /* Sequence, models and score columns of the group all lie on this heap; only the integer mark
       may survive it. */
    wtk_heap_reset(cfg->heap);
  }
  return 0;
}
