/*
 * Builds word and phone records from a recognised path and its reference words, and scores them by
 * one of two schemes. align_path is shared: it groups the path's labels into words, aligns them
 * with the reference and lays normal, missing, inserted and other words out in one array. After
 * it, score fills in competitor scores from the map table, while score_loop compares the path with
 * a free phone transcription. Paragraphs are aligned once and then cut into sentences; choices are
 * aligned once per alternative. The records are allocated on the heap of the context and live as
 * long as it does.
 */
#include "wtk_gop_snt.h"

#include <math.h>
#include <string.h>

#include "wtk_net.h"
#include "wtk_wrdseq.h"

static const char *const kSilWords[] = {"sp", "sil", "_sil_", "_silv_", "!SENT_START", "!SENT_END"};
static const char *const kFilWords[] = {"fil", "_fil_", "_filv_"};
static const char *const kSilPhones[] = {"sil", "sp", "_sil_", "_silv_"};

/* Compares whole names, so "sil" does not match "_sil_". */
static int in_list(const wtk_string *s, const char *const *list, int n) {
  for (int i = 0; i < n; ++i)
    if ((int)strlen(list[i]) == s->len && memcmp(list[i], s->data, (size_t)s->len) == 0) return 1;
  return 0;
}
/* Takes the list length from sizeof, so list must be an array in scope and not a pointer. */
#define IN(s, list) in_list(s, list, (int)(sizeof(list) / sizeof(list[0])))

static int is_text(const wtk_string *s, const char *t) {
  return (int)strlen(t) == s->len && memcmp(t, s->data, (size_t)s->len) == 0;
}

/* Fractions above one half round up. */
static int to_frame(double t, double period) {
  /* 2.5 periods give frame 2, 2.6 periods give frame 3. */
  double f = t / period;
  int n = (int)f;
  return f - n > 0.5 ? n + 1 : n;
}

int wtk_gop_is_pause_word(const wtk_string *s) { return IN(s, kSilWords) || IN(s, kFilWords); }

/* A kind outside 0 to 4 reads as "norm". */
const char *wtk_gop_kind_name(int kind) {
  static const char *const names[] = {"norm", "del", "ins", "sub", "rb"};
  return kind >= 0 && kind < 5 ? names[kind] : "norm";
}

/* ---- the path as words ---- */

typedef struct {
  wtk_string name;
  wtk_lab **labs;
  int nlab;
  unsigned sil : 1;
  unsigned fil : 1;
} path_word;

/* Splits the first label list of the path into words and returns their number, 0 for a path
   without labels and -1 when memory runs out. A word takes in its first label and the nameless
   ones after it; its labs point into the one array returned in labs_out. */
static int path_words(wtk_heap *heap, wtk_transcription *path, path_word **out, wtk_lab ***labs_out, int *nlabs) {
  wtk_lablist *l = path && path->lists.first ? wtk_data_of(path->lists.first, wtk_lablist, q_n) : NULL;
  int nlab = l ? l->labs.length : 0, nw = 0;
  wtk_lab **labs = wtk_heap_malloc(heap, sizeof(*labs) * (size_t)(nlab + 1));
  path_word *w = wtk_heap_zalloc(heap, sizeof(*w) * (size_t)(nlab + 1));
  if (!labs || !w) return -1;
  int i = 0;
  for (wtk_queue_node *qn = l ? l->labs.first : NULL; qn; qn = qn->next, ++i) {
    wtk_lab *lab = wtk_data_of(qn, wtk_lab, q_n);
    labs[i] = lab;
    wtk_string *name = l->naux >= 2 ? lab->aux_name[2] : NULL;
    /* The second auxiliary name is the word and stands on its first phone only. The very first
       label opens a word even without a name, so that the count below has an entry to go to. */
    if (name || nw == 0) {
      path_word *p = &w[nw++];
      if (name) p->name = *name;
      p->labs = labs + i;
      p->sil = IN(&p->name, kSilWords);
      p->fil = IN(&p->name, kFilWords);
    }
    ++w[nw - 1].nlab;
  }
  *out = w;
  *labs_out = labs;
  *nlabs = nlab;
  return nw;
}

/* ---- records ---- */

static void phone_from_lab(wtk_gop_phn *p, wtk_lab *lab) {
  memset(p, 0, sizeof(*p));
  p->name = wtk_hmmset_ctx_base_phone(lab->name->data, lab->name->len);
  p->start = lab->start;
  p->duration = lab->end - lab->start;
  p->score = lab->score;
  /* Skipped phones stay in the word's list but do not count towards its duration, its mean GOP or
     its score. */
  if (IN(&p->name, kSilPhones)) p->flags |= WTK_GOP_PHN_SKIP;
  if (IN(&p->name, kFilWords)) p->flags |= WTK_GOP_PHN_FIL;
  /* The zero left by memset would read as a likelihood of 1, so the language values start at log
     zero. */
  p->lang[0] = p->lang[1] = p->lang[2] = WTK_LOG_ZERO;
}

/* Gives the word its own copy of its phones, so later changes to them do not reach the path-wide
   array. The name still shares its bytes with the label. */
static int word_from_path(wtk_gop_ctx *c, wtk_gop_wrd *w, path_word *p, wtk_gop_phn *phones) {
  w->name = p->name;
  w->nphone = p->nlab;
  if (!(w->phones = wtk_heap_malloc(c->heap, sizeof(wtk_gop_phn) * (size_t)(p->nlab > 0 ? p->nlab : 1)))) return -1;
  memcpy(w->phones, phones, sizeof(wtk_gop_phn) * (size_t)p->nlab);
  if (p->sil) w->flags |= WTK_GOP_WRD_SIL;
  if (p->fil) w->flags |= WTK_GOP_WRD_FIL;
  return 0;
}

static void set_ref(wtk_gop_wrd *w, wtk_txtparser_wrd *ref) {
  w->ref = ref;
  if (!ref) return;
  /* The reference text replaces the recognised name, so a substituted word shows what was expected
     and not what was heard. */
  w->name = ref->text;
  if (ref->marks & WTK_TXTP_STRESS) w->flags |= WTK_GOP_WRD_STRESS;
  if (ref->marks & WTK_TXTP_SENSE_END) w->flags |= WTK_GOP_WRD_SENSE;
}

/* A missing reference word with the phones of its shortest pronunciation. */
static int missing_word(wtk_gop_ctx *c, wtk_gop_wrd *w, wtk_txtparser_wrd *ref) {
  memset(w, 0, sizeof(*w));
  set_ref(w, ref);
  w->kind = WTK_GOP_DEL;
  wtk_dict_word *dw = c->dict ? wtk_dict_find_word(c->dict, ref->text.data, ref->text.len) : NULL;
  wtk_dict_pron *best = NULL;
  /* Among pronunciations of equal length the first one listed is kept. */
  for (wtk_dict_pron *p = dw ? dw->pron_list : NULL; p; p = p->next)
    if (!best || p->nphones < best->nphones) best = p;
  int n = best ? best->nphones : 0;
  if (!(w->phones = wtk_heap_zalloc(c->heap, sizeof(wtk_gop_phn) * (size_t)(n > 0 ? n : 1)))) return -1;
  w->nphone = n;
  for (int i = 0; i < n; ++i) {
    w->phones[i].name = *best->phones[i]->name;
    /* The phones were not spoken, so they get the lowest GOP that wtk_gop_competitor_gop can
       return; their times stay 0. */
    w->phones[i].gop = WTK_GOP_FLOOR;
    w->phones[i].lang[0] = w->phones[i].lang[1] = w->phones[i].lang[2] = WTK_LOG_ZERO;
  }
  return 0;
}

/* For an inserted word, flags the nearest word of the same name that is neither inserted, silence
   nor filler. The flag goes on that word, not on the insertion. The search widens one place at a
   time, left before right: an inserted "a" at index 2 with a normal "a" at 1 and 3 flags only
   index 1. */
static void mark_repeated(wtk_gop_snt *s) {
  for (int i = 0; i < s->nword; ++i) {
    wtk_gop_wrd *w = &s->words[i];
    if (w->kind != WTK_GOP_INS || (w->flags & (WTK_GOP_WRD_SIL | WTK_GOP_WRD_FIL))) continue;
    for (int d = 1; d < s->nword; ++d) {
      int found = 0;
      for (int side = -1; side <= 1 && !found; side += 2) {
        int j = i + side * d;
        if (j < 0 || j >= s->nword) continue;
        wtk_gop_wrd *o = &s->words[j];
        if (o->kind == WTK_GOP_INS || (o->flags & (WTK_GOP_WRD_SIL | WTK_GOP_WRD_FIL))) continue;
        /* wtk_string_equal returns 0 for equal strings. */
        if (wtk_string_equal(&o->name, &w->name) == 0) {
          o->flags |= WTK_GOP_WRD_REPEATED;
          found = 1;
        }
      }
      if (found) break;
    }
  }
}

/* Derives word times from their phones and the sentence's start and end from its first and last
   spoken words. It has to run before score_loop, which divides by the word durations and relies on
   the silence flag set here. */
static void word_times(wtk_gop_snt *s) {
  int first = 1;
  for (int i = 0; i < s->nword; ++i) {
    wtk_gop_wrd *w = &s->words[i];
    /* Reset because wtk_gop_para_new runs this a second time over the same word records. */
    w->duration = 0;
    if (w->nphone > 0) {
      w->start = w->phones[0].start;
      w->end = w->phones[w->nphone - 1].start + w->phones[w->nphone - 1].duration;
    }
    for (int k = 0; k < w->nphone; ++k)
      if (!(w->phones[k].flags & WTK_GOP_PHN_SKIP)) w->duration += w->phones[k].duration;
    /* A word of the path that takes no time is treated as silence from here on. */
    if (w->kind != WTK_GOP_DEL && w->end - w->start <= 0) w->flags |= WTK_GOP_WRD_SIL;
    s->duration += w->duration;
    if (w->kind == WTK_GOP_DEL || (w->flags & WTK_GOP_WRD_SIL)) continue;
    if (first) s->start = w->start;
    s->end = w->end;
    first = 0;
  }
}

static int is_marker(const wtk_string *n) { return is_text(n, "siltrue") || is_text(n, "silfalse"); }

/* Averages phone scores into word scores and word scores into the sentence score. s->count must be
   set before: it holds normal and missing words, so normal words at 80 and 60 plus one missing
   word give 140 / 3 = 46.7. */
static void score(wtk_gop_ctx *c, wtk_gop_snt *s) {
  double total = 0, phn_total = 0;
  int nphn = 0;
  for (int i = 0; i < s->nword; ++i) {
    wtk_gop_wrd *w = &s->words[i];
    if (w->kind == WTK_GOP_DEL || w->kind == WTK_GOP_SUB) {
      /* These phones enter the phone mean with a score of 0 and pull it down. */
      nphn += w->nphone;
      continue;
    }
    if (w->kind != WTK_GOP_NORM || (w->flags & WTK_GOP_WRD_FIL) || is_marker(&w->name)) continue;
    double sum = 0;
    int n = 0;
    for (int k = 0; k < w->nphone; ++k) {
      wtk_gop_phn *p = &w->phones[k];
      if (is_text(&p->name, "sil")) continue;
      int found;
      p->gop_score = wtk_gop_table_score(c->map, p->name.data, p->name.len, p->gop, c->type_thres, &found);
      if (!found) continue; /* a phone the table lacks counts nowhere */
      sum += p->gop_score;
      ++n;
    }
    /* A word whose phones are all absent from the table scores 0 and still weighs on the sentence
       through s->count. */
    w->score = n > 0 ? sum / n : 0;
    w->raw_score = w->score;
    total += w->score;
    phn_total += sum;
    nphn += n;
  }
  s->score = s->count > 0 ? total / s->count : 0;
  s->mapped = s->score;
  s->phn_mean = nphn > 0 ? phn_total / nphn : 0;
}

/* ---- loop scheme ---- */

/* Half away from zero, in milliseconds. */
static long to_ms(double t) { return lround(t / 1e4); }

/* Measures how far each phone of the path falls short of the free phone transcription phn over the
   same span, where 0 is a perfect match. The distances are brought to a per-frame value for
   phones, words and the sentence, and mapped with the curves of c->gop. The adjustments after that
   build on one another, so their order matters. */
static void score_loop(wtk_gop_ctx *c, wtk_gop_snt *s, wtk_transcription *phn) {
  const wtk_gop_cfg *g = c->gop;
  double loop_end = 0;
  wtk_lablist *pl = phn && phn->lists.first ? wtk_data_of(phn->lists.first, wtk_lablist, q_n) : NULL;
  if (pl && pl->labs.last) loop_end = wtk_data_of(pl->labs.last, wtk_lab, q_n)->end;
  double snt_total = 0, snt_dur = 0;
  int k = 0;
  for (int i = 0; i < s->nword; ++i) {
    wtk_gop_wrd *w = &s->words[i];
    double total = 0;
    int all = 1, any = 0;
    for (int j = 0; j < w->nphone; ++j) {
      wtk_gop_phn *p = &w->phones[j];
      if (w->kind == WTK_GOP_DEL) {
        all = 0;
        continue;
      }
      wtk_lab span;
      memset(&span, 0, sizeof(span));
      span.start = p->start;
      span.end = p->start + p->duration;
      /* p->score comes in as the likelihood of the path and is overwritten below with the
         per-frame distance, so this can run only once on a set of records. */
      double raw = wtk_transcription_span_score(phn, &span) - p->score;
      if (raw < 0) raw = 0;
      /* A phone counts only if the transcription reaches its end; comparing whole milliseconds
         absorbs small fractions in the times. */
      int matched = pl && to_ms(loop_end) >= to_ms(span.end);
      p->raw = raw;
      if (matched && p->duration > 0) {
        p->flags |= WTK_GOP_PHN_MATCHED;
        /* A raw distance of 30 over 500000 time units with a period of 100000 covers 5 frames and
           gives 6 per frame. */
        p->score = raw * s->frame_period / p->duration;
        p->gop_score = wtk_gop_map_phone(g, p->score);
      } else {
        p->score = p->gop_score = 0;
      }
      if (p->flags & WTK_GOP_PHN_SKIP) continue;
      any = 1;
      total += raw;
      if (matched) snt_dur += p->duration;
      else all = 0;
    }
    if (w->flags & WTK_GOP_WRD_SIL) continue;
    /* One unmatched phone is enough to leave the whole word unscored, and the scores of its phones
       are then cleared as well. Missing words also end here, as they have no phone to count. */
    if (any && all && w->duration > 0) {
      w->gop = total * s->frame_period / w->duration;
      w->score = wtk_gop_map_word(g, w->gop);
      w->flags |= WTK_GOP_WRD_MATCHED;
      ++k;
    } else {
      w->gop = w->score = 0;
      for (int j = 0; j < w->nphone; ++j)
        if (!(w->phones[j].flags & WTK_GOP_PHN_SKIP)) w->phones[j].score = w->phones[j].gop_score = 0;
    }
    w->raw_gop = w->gop;
    w->raw_score = w->score;
    if (any) snt_total += total;
  }
  s->gop = snt_dur > 0 ? snt_total * s->frame_period / snt_dur : 0;
  s->mapped = wtk_gop_map_sentence(g, s->gop);
  /* The share of the words scored: silences and fillers do not count, however many of them the
     grammar let the path take (a reading framed by one "sil" on each side counts W - 2). */
  int W = 0;
  for (int i = 0; i < s->nword; ++i) W += !(s->words[i].flags & (WTK_GOP_WRD_SIL | WTK_GOP_WRD_FIL));
  /* With 3 of 4 words scored and a mapped score of 80 the result is 60. The comparison also keeps
     a W of 0 out of the division. */
  s->score = k < W ? s->mapped * k / W : s->mapped;
  if (g->use_wrd_fusion)
    for (int i = 0; i < s->nword; ++i) {
      wtk_gop_wrd *w = &s->words[i];
      /* The score is rounded to two decimals first, so 59.996 counts as 60 and is not below a
         threshold of 60. */
      if ((w->flags & WTK_GOP_WRD_SIL) || round(w->score * 100) / 100 >= g->wrd_fusion_threshold) continue;
      /* Averages the word's distance with that of the sentence. It starts from raw_gop, and
         raw_gop and raw_score keep the values from before the fusion. */
      w->gop = (s->gop + w->raw_gop) / 2;
      w->score = wtk_gop_map_fusion(g, w->gop);
    }
  if (c->use_fa_cutoff && s->score <= c->fa_cutoff) {
    double sum = 0;
    int n = 0;
    for (int i = 0; i < s->nword; ++i) {
      wtk_gop_wrd *w = &s->words[i];
      int np = 0;
      for (int j = 0; j < w->nphone; ++j) np += !(w->phones[j].flags & WTK_GOP_PHN_SKIP);
      if (w->flags & WTK_GOP_WRD_SIL) continue;
      /* Weighted by the number of counted phones, so long words weigh more; word scores already
         changed by the fusion are used. */
      sum += w->score * np;
      n += np;
    }
    double m = n > 0 ? sum / n : 0;
    /* The word mean is capped at the cutoff, so this cannot lift the score above it: with a cutoff
       of 40, a score of 30 and a mean of 50 the result is (30 + 40) / 2 = 35. */
    s->score = (s->score + (m < c->fa_cutoff ? m : c->fa_cutoff)) / 2;
  }
  if (c->use_phone_hack && s->mapped < c->phone_fa_cutoff)
    for (int i = 0; i < s->nword; ++i) {
      wtk_gop_wrd *w = &s->words[i];
      if (w->flags & WTK_GOP_WRD_SIL) continue;
      double sum = 0, sq = 0;
      int n = 0;
      for (int j = 0; j < w->nphone; ++j) {
        if (w->phones[j].flags & WTK_GOP_PHN_SKIP) continue;
        sum += w->phones[j].gop_score;
        sq += w->phones[j].gop_score * w->phones[j].gop_score;
        ++n;
      }
      double mean = n > 0 ? sum / n : 0, var = n > 0 ? sq / n - mean * mean : 0;
      /* Mean less standard deviation, which lowers words with uneven phones: scores of 80 and 40
         have mean 60 and deviation 20, giving 40. Rounding can push the variance just below 0,
         hence the guard on the root. This replaces any fused score. */
      double v = mean - sqrt(var > 0 ? var : 0);
      w->score = v > 0 ? v : 0;
    }
  /* Applied last, so the cutoff above was compared with the score before coverage; s->mapped stays
     without it. */
  s->score *= c->coverage;
}

/* The path's words and phones against the reference: one walk for both schemes. The competitor
   scheme scores the phones first and adds each recognised word's mean GOP to its insertion cost. */
static wtk_gop_snt *align_path(wtk_gop_ctx *c, wtk_txtparser_wrd **refs, int nref, wtk_transcription *path,
                               int competitor) {
  /* A null return means a failed allocation or alignment; whatever was allocated by then stays on
     c->heap. */
  wtk_gop_snt *s = wtk_heap_zalloc(c->heap, sizeof(*s));
  if (!s) return NULL;
  s->heap = c->heap;
  /* From seconds to the 100 ns units of the label times. */
  s->frame_period = c->frame_dur * 1e7;
  path_word *pw;
  wtk_lab **labs;
  int nlab, npw = path_words(c->heap, path, &pw, &labs, &nlab);
  if (npw < 0) return NULL;
  /* Competitor GOP of every phone, neighbours across words, "sil" beyond the ends. */
  wtk_gop_phn *phones = wtk_heap_zalloc(c->heap, sizeof(*phones) * (size_t)(nlab + 1));
  if (!phones) return NULL;
  wtk_string sil;
  wtk_string_set_s(&sil, "sil");
  /* All phones are filled in before any is scored, because the next loop reads the name of the
     following phone as right context. */
  for (int i = 0; i < nlab; ++i) phone_from_lab(&phones[i], labs[i]);
  for (int i = 0; competitor && i < nlab; ++i) {
    wtk_gop_phn *p = &phones[i];
    if (p->flags & (WTK_GOP_PHN_SKIP | WTK_GOP_PHN_FIL)) continue;
    int b = to_frame(p->start, s->frame_period), e = to_frame(p->start + p->duration, s->frame_period);
    if (e > c->nframe) e = c->nframe;
    /* A phone that lies past the last frame becomes an empty span, which gets a GOP of 0 and stays
       valid. */
    if (b > e) b = e;
    wtk_gop_replace_line *line = c->replace ? wtk_gop_replace_find(c->replace, p->name.data, p->name.len) : NULL;
    wtk_gop_value v = wtk_gop_competitor_gop(c->set, c->frames, b, e, p->score, i > 0 ? &phones[i - 1].name : &sil,
                                             i + 1 < nlab ? &phones[i + 1].name : &sil, line, c->choice);
    p->gop = v.gop;
    p->valid = v.valid;
    /* The language likelihoods are left at log zero for choices. */
    if (c->lang && !c->choice && c->set)
      wtk_gop_lang_scores(c->set, c->frames, b, e, i > 0 ? &phones[i - 1].name : &sil,
                          &p->name, i + 1 < nlab ? &phones[i + 1].name : &sil, p->lang);
  }
  /* Recognised words and their insertion costs. */
  wtk_string **rec = wtk_heap_malloc(c->heap, sizeof(*rec) * (size_t)(npw + 1));
  float *x = wtk_heap_malloc(c->heap, sizeof(*x) * (size_t)(npw + 1));
  wtk_string **ref = wtk_heap_malloc(c->heap, sizeof(*ref) * (size_t)(nref + 1));
  int *ops = wtk_heap_malloc(c->heap, sizeof(int) * (size_t)(nref + npw + 1));
  /* A reference word and a path word each add at most one record, so nref + npw entries are
     enough. */
  s->words = wtk_heap_zalloc(c->heap, sizeof(wtk_gop_wrd) * (size_t)(nref + npw + 1));
  if (!rec || !x || !ref || !ops || !s->words) return NULL;
  int m = 0;
  /* off is the index of the word's first phone and has to advance over silences and fillers too,
     although these are kept out of the alignment. */
  for (int i = 0, off = 0; i < npw; off += pw[i].nlab, ++i) {
    if (pw[i].sil || pw[i].fil) continue;
    double sum = 0;
    int n = 0;
    for (int k = 0; k < pw[i].nlab; ++k)
      if (!(phones[off + k].flags & (WTK_GOP_PHN_SKIP | WTK_GOP_PHN_FIL))) sum += phones[off + k].gop, ++n;
    /* The mean GOP of the word; one without countable phones costs 0. */
    x[m] = n > 0 ? (float)(sum / n) : 0;
    rec[m++] = &pw[i].name;
  }
  for (int i = 0; i < nref; ++i) ref[i] = &refs[i]->text;
  if ((competitor ? wtk_wrdseq_align2(ref, nref, rec, m, x, NULL, ops) : wtk_wrdseq_align(ref, nref, rec, m, NULL, ops)) < 0)
    return NULL;
  /* The path and the operations together. */
  int r = 0, k = 0;
  for (int i = 0, off = 0; i < npw; off += pw[i].nlab, ++i) {
    if (!(pw[i].sil || pw[i].fil)) {
      /* Missing words are written just before the next spoken word, after any pause already
         copied. For the reference "a b c" and the path "a sil c" the order is a, sil, missing b,
         c. */
      for (; ops[k] == WTK_WRDSEQ_DEL && r < nref; ++k)
        if (missing_word(c, &s->words[s->nword++], refs[r++]) != 0) return NULL;
    }
    wtk_gop_wrd *w = &s->words[s->nword++];
    if (word_from_path(c, w, &pw[i], phones + off) != 0) return NULL;
    if (pw[i].sil || pw[i].fil) continue;
    /* At the end marker k stays put, so all further spoken words become insertions. */
    int op = ops[k] == WTK_WRDSEQ_END ? WTK_WRDSEQ_INS : ops[k++];
    ++s->recognised;
    if (op == WTK_WRDSEQ_INS || r >= nref) {
      w->kind = WTK_GOP_INS;
    } else {
      set_ref(w, refs[r++]);
      w->kind = op == WTK_WRDSEQ_MATCH ? WTK_GOP_NORM : op == WTK_WRDSEQ_SUB ? WTK_GOP_SUB : WTK_GOP_RB;
      if (w->kind == WTK_GOP_NORM) ++s->count;
    }
  }
  /* Reference words left after the last spoken word are missing too. */
  while (r < nref) {
    if (missing_word(c, &s->words[s->nword++], refs[r++]) != 0) return NULL;
  }
  /* Together with the normal words counted above, this makes count the divisor of the sentence
     score; inserted and substituted words are not in it. */
  for (int i = 0; i < s->nword; ++i) s->count += s->words[i].kind == WTK_GOP_DEL;
  mark_repeated(s);
  word_times(s);
  return s;
}

/* The parser's words as an array. */
static wtk_txtparser_wrd **parser_words(wtk_heap *heap, wtk_txtparser *parser, int *n) {
  *n = parser ? wtk_txtparser_nwords(parser) : 0;
  /* The extra entry keeps the size above 0 without words, so null can only mean that memory ran
     out. */
  wtk_txtparser_wrd **w = wtk_heap_malloc(heap, sizeof(*w) * (size_t)(*n + 1));
  for (int i = 0; w && i < *n; ++i) w[i] = wtk_txtparser_word_at(parser, i);
  return w;
}

wtk_gop_snt *wtk_gop_snt_new_competitor(wtk_gop_ctx *c, wtk_txtparser *parser, wtk_transcription *path) {
  int n;
  wtk_txtparser_wrd **refs = parser_words(c->heap, parser, &n);
  wtk_gop_snt *s = refs ? align_path(c, refs, n, path, 1) : NULL;
  if (s) score(c, s);
  return s;
}

/* The loop scheme; without a path there is nothing to score and the reference words come back as
   missing, with scores of 0. */
wtk_gop_snt *wtk_gop_snt_build(wtk_gop_ctx *c, wtk_txtparser *parser, wtk_transcription *path, wtk_transcription *phn) {
  int n;
  wtk_txtparser_wrd **refs = parser_words(c->heap, parser, &n);
  wtk_gop_snt *s = refs ? align_path(c, refs, n, path, 0) : NULL;
  if (s && path) score_loop(c, s, phn);
  return s;
}

/* Which words end sentences: "#" marks when any word carries one, else punctuation that ends a
   sentence (and the last word). */
int wtk_gop_ends_sentence(const wtk_txtparser_wrd *w, int hash_kind, int last) {
  /* In this mode punctuation is ignored, and so is last. */
  if (hash_kind) return (w->flags & WTK_TXTP_HASH) != 0;
  return last || ((w->flags & WTK_TXTP_PUNC) && (w->sep == '.' || w->sep == '?' || w->sep == '!'));
}

/* Aligns the whole text first and then cuts the word array at sentence ends, so an error in one
   sentence cannot shift the matching of the next. Returns the sentences with their number in nsnt,
   or null when the alignment or an allocation fails. */
wtk_gop_snt **wtk_gop_para_new(wtk_gop_ctx *c, wtk_txtparser *parser, wtk_transcription *path, int *nsnt) {
  *nsnt = 0;
  wtk_gop_snt *all = wtk_gop_snt_new_competitor(c, parser, path);
  if (!all) return NULL;
  int nref = parser ? wtk_txtparser_nwords(parser) : 0, hash_kind = 0;
  for (int i = 0; i < nref; ++i) hash_kind |= (wtk_txtparser_word_at(parser, i)->flags & WTK_TXTP_HASH) != 0;
  wtk_gop_snt **out = wtk_heap_zalloc(c->heap, sizeof(*out) * (size_t)(nref + 1));
  if (!out) return NULL;
  /* A sentence runs to its last reference word; the words after the last one join it. */
  int w = 0;
  for (int r = 0; w < all->nword;) {
    wtk_gop_snt *s = wtk_heap_zalloc(c->heap, sizeof(*s));
    if (!s) return NULL;
    s->heap = c->heap;
    s->frame_period = all->frame_period;
    /* A slice of the shared array, not a copy: timing and scoring the sentence update the same
       word records. */
    s->words = all->words + w;
    int end = -1;
    for (int i = w; i < all->nword && end < 0; ++i) {
      wtk_gop_wrd *x = &all->words[i];
      /* Inserted words and pauses have no reference word and cannot end a sentence. Those right
         after a sentence end therefore open the next sentence. */
      if (!x->ref) continue;
      ++r;
      if (wtk_gop_ends_sentence(x->ref, hash_kind, r == nref)) end = i;
    }
    if (end < 0 || r == nref) end = all->nword - 1;
    s->nword = end + 1 - w;
    w = end + 1;
    for (int i = 0; i < s->nword; ++i) {
      wtk_gop_wrd *x = &s->words[i];
      /* Pauses are of the normal kind too; the test for a reference word keeps them out of both
         counts. */
      if (x->kind == WTK_GOP_NORM && x->ref) ++s->count;
      if (x->kind == WTK_GOP_DEL) ++s->count;
      if (x->kind == WTK_GOP_NORM ? x->ref != NULL : x->kind != WTK_GOP_DEL) ++s->recognised;
    }
    word_times(s);
    score(c, s);
    out[(*nsnt)++] = s;
    /* out has nref + 1 slots, and this stops before a write beyond them. */
    if (*nsnt > nref) break;
  }
  return out;
}

/* The name must be longer than the suffix, and the underscore is compared as well: for k = 1 "a_1"
   matches, while "a_11" and a bare "_1" do not. */
static int has_suffix(const wtk_string *name, int k) {
  char suf[16];
  int n = snprintf(suf, sizeof(suf), "_%d", k);
  return name->len > n && memcmp(name->data + name->len - n, suf, (size_t)n) == 0;
}

/* Scores each alternative found in the path as a sentence of its own. An alternative with no word
   in the path keeps a null entry, so callers must expect gaps in the array. */
wtk_gop_snt **wtk_gop_choice_new(wtk_gop_ctx *c, wtk_txtparser **alts, int n, wtk_transcription *path) {
  wtk_gop_snt **out = wtk_heap_zalloc(c->heap, sizeof(*out) * (size_t)(n > 0 ? n : 1));
  wtk_lablist *l = path && path->lists.first ? wtk_data_of(path->lists.first, wtk_lablist, q_n) : NULL;
  if (!out) return NULL;
  c->choice = 1;
  for (int k = 0; k < n && l; ++k) {
    /* The path words of alternative k (labels ending in "_k") as a path of their own. */
    wtk_transcription *t = wtk_transcription_new(c->heap);
    wtk_lablist *tl = t ? wtk_lablist_new(c->heap, l->naux) : NULL;
    if (!tl) return NULL;
    wtk_queue_push(&t->lists, &tl->q_n);
    int keep = 0, any = 0;
    for (wtk_queue_node *qn = l->labs.first; qn; qn = qn->next) {
      wtk_lab *lab = wtk_data_of(qn, wtk_lab, q_n);
      wtk_string *w = l->naux >= 2 ? lab->aux_name[2] : NULL;
      /* keep carries over to the nameless labels that follow, since only the first phone of a word
         has the word's name. */
      if (w) keep = has_suffix(w, k), any |= keep;
      if (!keep) continue;
      wtk_lab *copy = wtk_lab_new(c->heap, l->naux);
      if (!copy) return NULL;
      wtk_string **names = copy->aux_name;
      float *scores = copy->aux_score;
      *copy = *lab;
      /* The struct copy replaced the new label's arrays with those of lab; they are put back and
         filled value by value, so the two labels share no array. */
      copy->aux_name = names;
      copy->aux_score = scores;
      for (int a = 1; a <= l->naux; ++a) names[a] = lab->aux_name[a], scores[a] = lab->aux_score[a];
      /* Has to come after the struct copy, which also overwrites the queue links. */
      wtk_queue_push(&tl->labs, &copy->q_n);
    }
    if (!any) continue;
    int nref = alts[k] ? wtk_txtparser_nwords(alts[k]) : 0;
    wtk_txtparser_wrd **refs = wtk_heap_malloc(c->heap, sizeof(*refs) * (size_t)(nref + 1));
    if (!refs) return NULL;
    for (int i = 0; i < nref; ++i) {
      wtk_txtparser_wrd *r = wtk_heap_malloc(c->heap, sizeof(*r));
      if (!r) return NULL;
      *r = *wtk_txtparser_word_at(alts[k], i);
      char suf[16];
      int sn = snprintf(suf, sizeof(suf), "_%d", k);
      /* The reference text gets the same "_k" ending as the path's words, or the alignment would
         match none of them. Working on a copy leaves the parser's words unchanged. */
      char *text = wtk_heap_malloc(c->heap, (size_t)(r->text.len + sn));
      if (!text) return NULL;
      memcpy(text, r->text.data, (size_t)r->text.len);
      memcpy(text + r->text.len, suf, (size_t)sn);
      wtk_string_set(&r->text, text, r->text.len + sn);
      refs[i] = r;
    }
    if (!(out[k] = align_path(c, refs, nref, t, 1))) return NULL;
    score(c, out[k]);
  }
  c->choice = 0;
  return out;
}

/* Cuts an ending of underscore and digits: "yes_2" gives "yes", while "yes2", "yes_" and "_2" stay
   whole. The result points into the bytes of name and is valid only as long as they are. */
wtk_string wtk_gop_base_name(const wtk_string *name) {
  wtk_string b = *name;
  int i = b.len;
  while (i > 0 && b.data[i - 1] >= '0' && b.data[i - 1] <= '9') --i;
  if (i > 1 && i < b.len && b.data[i - 1] == '_') b.len = i - 1;
  return b;
}

/* Counts syllables as underscores plus one, so "a_b_c" has 3. Empty text gives a word without a
   name and one syllable; null text or a negative length gives null. */
wtk_gop_wrd *wtk_gop_wrd_new_from_text(wtk_heap *heap, const char *text, int len) {
  wtk_gop_wrd *w = text && len >= 0 ? wtk_heap_zalloc(heap, sizeof(*w)) : NULL;
  char *name = w && len > 0 ? wtk_heap_dup_str(heap, text, len) : NULL;
  if (!w || (len > 0 && !name)) return NULL;
  if (name) wtk_string_set(&w->name, name, len);
  w->nsyl = 1;
  for (int i = 0; i < len; ++i) w->nsyl += text[i] == '_';
  return w;
}

/* Collects the values of the table entries whose phones equal the word's phones with skipped ones
   left out. Returns how many were stored, at most max and at most WTK_GOP_MAX_PRON_VALUES. */
int wtk_gop_wrd_find_pron_values(wtk_str_hash *table, const wtk_gop_wrd *w, void **out, int max) {
  if (max > WTK_GOP_MAX_PRON_VALUES) max = WTK_GOP_MAX_PRON_VALUES;
  int n = 0;
  for (wtk_gop_pron_values *v = table && w ? wtk_str_hash_find(table, w->name.data, w->name.len) : NULL; v && n < max;
       v = v->next) {
    int k = 0, same = 1;
    for (int i = 0; i < w->nphone && same; ++i) {
      if (w->phones[i].flags & WTK_GOP_PHN_SKIP) continue;
      same = k < v->nphone && wtk_string_equal(&v->phones[k], &w->phones[i].name) == 0;
      ++k;
    }
    /* k must reach the end of the entry, or a pronunciation that merely starts with the word's
       phones would match. */
    if (same && k == v->nphone) out[n++] = v->values;
  }
  return n;
}

wtk_gop_wrd *wtk_gop_snt_get_word(wtk_gop_snt *s, int i) {
  return s && i >= 0 && i < s->nword ? &s->words[i] : NULL;
}

/* Counts from the kinds and flags of the words and not from s->count, so the silence flag set by
   word_times takes effect here. Null gives 0. */
int wtk_gop_snt_count_scored(wtk_gop_snt *s) {
  int n = 0;
  for (int i = 0; s && i < s->nword; ++i) {
    wtk_gop_wrd *w = &s->words[i];
    if (!(w->flags & (WTK_GOP_WRD_SIL | WTK_GOP_WRD_FIL)) && (w->kind == WTK_GOP_NORM || w->kind == WTK_GOP_DEL)) ++n;
  }
  return n;
}

/* Writes a line per word followed by a line per phone, with fields separated by tabs. Null
   sentences, such as the gaps left by wtk_gop_choice_new, are passed over; the first failed write
   stops the output and its code is returned. */
int wtk_gop_snt_write_mlf(wtk_gop_snt **snts, int n, wtk_strbuf *buf) {
  int ret = 0;
  for (int j = 0; j < n && ret == 0; ++j) {
    wtk_gop_snt *s = snts[j];
    for (int i = 0; s && i < s->nword && ret == 0; ++i) {
      wtk_gop_wrd *w = &s->words[i];
      ret = wtk_strbuf_push_f(buf, "%*.*s\t%s\t%f\t%f\t%f\n", w->name.len, w->name.len, w->name.data,
                              wtk_gop_kind_name(w->kind), w->score, w->start, w->end);
      for (int k = 0; k < w->nphone && ret == 0; ++k) {
        wtk_gop_phn *p = &w->phones[k];
        /* Phones of a missing word have no frames or likelihood, so those columns, and the GOP,
           are fixed values. */
        if (w->kind == WTK_GOP_DEL) {
          ret = wtk_strbuf_push_f(buf, "0\t0\t%*.*s\t-40\t-5\t%d\t%f\n", p->name.len, p->name.len, p->name.data, p->valid,
                                  p->gop_score);
        } else {
          ret = wtk_strbuf_push_f(buf, "%d\t%d\t%*.*s\t%f\t%f\t%d\t%.2f\n", to_frame(p->start, s->frame_period),
                                  to_frame(p->start + p->duration, s->frame_period), p->name.len, p->name.len,
                                  p->name.data, p->score, p->gop, p->valid, p->gop_score);
        }
      }
    }
  }
  return ret;
}
