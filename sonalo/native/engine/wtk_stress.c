/*
 * Each aligned word or syllable becomes a frame span over the pitch and energy tracks, the span
 * becomes a row of numbers, and rows of neighbouring units together form the input of the
 * support-vector model. wtk_stress_process first drops the previous utterance, copies the tracks,
 * and then runs one of two scorers: the word scorer when a syllable dictionary exists, otherwise
 * the sentence scorer. Both collect their spans first, because the tracks are divided by means
 * taken over those spans before values are read. Results live in the per-utterance heap and hold
 * until the next process or reset.
 */
#include "wtk_stress.h"

#include <math.h>
#include <string.h>

#include "wtk_syllable.h"

#define NVAL 9 /* values of a span, see span_values */

/* Both scorers copy this struct by value but share its arrays, so track_normalise changes the
   samples for every copy and has to run once per utterance. f0_mean is kept to turn normalised F0
   back into its original unit. */
typedef struct {
  float *f0, *energy; /* copies, divided by their means */
  int n;
  double period; /* 100 ns */
  double f0_mean;
} track;

/* Frames and durations of a run of phones. */
typedef struct {
  int s, e;    /* frames [s, e) within the track */
  double dur;  /* 100 ns */
  double mean; /* frames, from the duration table */
} span;

/* Rounds to the nearest frame, halves away from zero: with p = 100000, t = 250000 gives 3 and t =
   -250000 gives -3. */
static int frame_of(double t, double p) { return (int)(t >= 0 ? floor(t / p + 0.5) : -floor(-t / p + 0.5)); }

/* n itself is allowed because the result also serves as an exclusive end. */
static int clamp_frame(int f, int n) { return f < 0 ? 0 : (f > n ? n : f); }

/* Start and end are rounded from absolute times, so phones that meet in time also meet in frames
   and rounding errors do not add up along the word. An empty run gives an all-zero span, over
   which the frame loops do nothing. */
static span span_of(wtk_stress *st, const track *t, wtk_gop_phn *const *ph, int n) {
  span r = {0, 0, 0, 0};
  if (n <= 0) return r;
  r.s = clamp_frame(frame_of(ph[0]->start, t->period), t->n);
  r.e = clamp_frame(frame_of(ph[n - 1]->start + ph[n - 1]->duration, t->period), t->n);
  for (int i = 0; i < n; ++i) {
    r.dur += ph[i]->duration;
    const wtk_string b = wtk_phn_base(&ph[i]->name);
    /* A phone absent from the table adds to dur but not to mean, which raises the ratio norm_dur
       computes. */
    const float *m = wtk_phn_table_find(st->cfg->phn_dur, b.data, b.len);
    if (m) r.mean += m[0];
  }
  return r;
}

/* Actual over expected length, both in frames: dur 3000000 at a period of 100000 is 30 frames, and
   against a mean of 20 it gives 1.5. With no expected length the result is 0. */
static double norm_dur(const span *sp, double p) { return sp->mean != 0 ? sp->dur / p / sp->mean : 0; }

/* Over the span's frames: mean energy, ln of the energy sum, mean, maximum and minimum F0, F0
   range, last less first voiced F0, mean absolute F0 change from the first to the last voiced
   frame; in v[1..8] (v[0] is the caller's duration). */
static void span_values(const track *t, const span *sp, double *v) {
  /* A zero sample means no value (unvoiced, or no energy) and stays out of the means and extremes.
     A span without such values yields zeros and never divides by zero or takes the log of 0. */
  double esum = 0, fsum = 0, fmax = 0, fmin = 0;
  int en = 0, fn = 0, fv = -1, lv = -1;
  for (int i = sp->s; i < sp->e; ++i) {
    if (t->energy[i] != 0) {
      esum += t->energy[i];
      ++en;
    }
    const double f = t->f0[i];
    if (f == 0) continue;
    if (fn++ == 0) fmax = fmin = f;
    fsum += f;
    if (f > fmax) fmax = f;
    if (f < fmin) fmin = f;
    if (fv < 0) fv = i;
    lv = i;
  }
  double change = 0;
  /* Sums the steps between neighbouring frames: F0 of 1.0, 1.2, 1.1 gives 0.2 + 0.1 over 2 steps,
     so v[8] is 0.15 while the net v[7] is 0.1. An unvoiced frame in between enters as 0 and so
     adds a fall and a rise. */
  for (int i = fv; fv >= 0 && i < lv; ++i) change += fabs((double)t->f0[i + 1] - t->f0[i]);
  v[1] = en ? esum / en : 0;
  v[2] = esum != 0 ? log(esum) : 0;
  v[3] = fn ? fsum / fn : 0;
  v[4] = fmax;
  v[5] = fmin;
  v[6] = fmax - fmin;
  v[7] = fv >= 0 ? (double)t->f0[lv] - t->f0[fv] : 0;
  v[8] = lv > fv ? change / (lv - fv) : 0;
}

/* The tracks of f0, and their means over the spans (non-zero values only) divided out. */
static int track_new(wtk_stress *st, wtk_f0 *f0, track *t) {
  memset(t, 0, sizeof(*t));
  if (!f0 || !f0->f0 || !f0->energy || f0->cfg->target_rate <= 0) {
    wtk_debug("stress without pitch tracks.\n");
    return -1;
  }
  t->period = f0->cfg->target_rate;
  /* The shorter of the two tracks sets the length, so one index is valid in both. */
  t->n = wtk_f0_frames(f0) < f0->energy->nslot ? wtk_f0_frames(f0) : f0->energy->nslot;
  t->f0 = wtk_heap_malloc(st->heap, sizeof(float) * (size_t)(t->n + 1));
  t->energy = wtk_heap_malloc(st->heap, sizeof(float) * (size_t)(t->n + 1));
  if (!t->f0 || !t->energy) return -1;
  /* The values are still raw here; they can be divided only after the scorer has found its spans. */
  for (int i = 0; i < t->n; ++i) {
    t->f0[i] = wtk_f0_value(f0, i);
    t->energy[i] = wtk_f0_energy(f0, i);
  }
  return 0;
}

/* The means come from frames inside the spans, so pauses and skipped words do not shift them, but
   the division covers the whole track. With F0 of 100 and 140 in the spans the mean is 120, and a
   frame of 150 becomes 1.25. A mean of 0 leaves that track as it is. */
static void track_normalise(track *t, const span *spans, int n) {
  double fs = 0, es = 0;
  int fc = 0, ec = 0;
  for (int u = 0; u < n; ++u) {
    for (int i = spans[u].s; i < spans[u].e; ++i) {
      if (t->f0[i] != 0) fs += t->f0[i], ++fc;
      if (t->energy[i] != 0) es += t->energy[i], ++ec;
    }
  }
  const double fm = fc ? fs / fc : 0, em = ec ? es / ec : 0;
  t->f0_mean = fm;
  for (int i = 0; i < t->n; ++i) {
    if (fm != 0) t->f0[i] = (float)(t->f0[i] / fm);
    if (em != 0) t->energy[i] = (float)(t->energy[i] / em);
  }
}

/* Probabilities of the first two labels; stressed when the second is the larger. */
static void predict(wtk_stress *st, wtk_stress_item *it) {
  struct svm_model *m = st->cfg->svm.model;
  /* These zeros are also the result when there is no model or no memory: the unit then counts as
     unstressed. */
  it->p[0] = it->p[1] = 0;
  it->stressed = 0;
  if (!m) return;
  const int nclass = svm_get_nr_class(m);
  /* A unit may offer more inputs than the model is set up for; the surplus at the end is dropped. */
  const int dim = it->nx < st->cfg->svm_dim ? it->nx : st->cfg->svm_dim;
  struct svm_node x[WTK_STRESS_WRD_DIM + 1];
  /* Room for at least two zeroed values, so a model without probability data leaves both at 0 and
     the unit unstressed. */
  double *prob = wtk_calloc((size_t)(nclass > 2 ? nclass : 2), sizeof(double));
  if (!prob) return;
  for (int i = 0; i < dim; ++i) {
    /* libsvm numbers features from 1 and finds the end of a vector by index -1, for which x has
       one element more than the largest input. */
    x[i].index = i + 1;
    x[i].value = it->x[i];
  }
  x[dim > 0 ? dim : 0].index = -1;
  if (svm_check_probability_model(m)) svm_predict_probability(m, x, prob);
  it->p[0] = prob[0];
  it->p[1] = nclass > 1 ? prob[1] : 0;
  /* Probabilities follow the model's own label order, so the model has to list its stressed class
     second. 0.4 against 0.6 is stressed; a tie is not. */
  it->stressed = it->p[1] > it->p[0];
  wtk_free(prob);
}

/* The phones of w without skip flag, in the heap; their number or -1. */
static int word_phones(wtk_stress *st, wtk_gop_wrd *w, wtk_gop_phn ***out) {
  /* The array points into w->phones, so the results are valid only as long as the sentence. The
     extra element keeps the request above zero for a word without phones. */
  wtk_gop_phn **ph = wtk_heap_malloc(st->heap, sizeof(*ph) * (size_t)(w->nphone + 1));
  if (!ph) return -1;
  int n = 0;
  for (int k = 0; k < w->nphone; ++k)
    if (!(w->phones[k].flags & WTK_GOP_PHN_SKIP)) ph[n++] = &w->phones[k];
  *out = ph;
  return n;
}

/* Neither silence nor filler. */
static int is_entry(const wtk_gop_wrd *w) { return !(w->flags & (WTK_GOP_WRD_SIL | WTK_GOP_WRD_FIL)); }

/* Silence entries next to unit i in direction d, passing missing words, in 100 ns. */
static double pause_next(const wtk_gop_snt *s, int i, int d) {
  double sum = 0;
  /* Missing words take up no time, so the silences on both sides of one belong to the same pause:
     silence 2000000, missing word, silence 1000000, spoken word gives 3000000. A filler ends the
     pause. */
  for (int k = i + d; k >= 0 && k < s->nword; k += d) {
    const wtk_gop_wrd *n = &s->words[k];
    if (n->flags & WTK_GOP_WRD_SIL) {
      sum += n->duration;
    } else if (!(is_entry(n) && n->kind == WTK_GOP_DEL)) {
      break;
    }
  }
  return sum;
}

/* One spoken word. word leads back to the sentence, since silences, fillers and missing words get
   no unit; before and after are the pauses in mean word durations. */
typedef struct {
  int word;
  int nphone;
  span sp;
  double v[NVAL];
  double before, after;
} snt_unit;

static int process_snt(wtk_stress *st, const track *tk0, wtk_gop_snt *s, wtk_txtparser *ref) {
  track tk = *tk0;
  snt_unit *u = wtk_heap_zalloc(st->heap, sizeof(*u) * (size_t)(s->nword + 1));
  span *spans = wtk_heap_zalloc(st->heap, sizeof(*spans) * (size_t)(s->nword + 1));
  st->items = wtk_heap_zalloc(st->heap, sizeof(*st->items) * (size_t)(s->nword + 1));
  if (!u || !spans || !st->items) return -1;
  int nu = 0;
  double total = 0;
  for (int i = 0; i < s->nword; ++i) {
    wtk_gop_wrd *w = &s->words[i];
    /* Clears marks of an earlier run, also on words that are skipped below. */
    w->realised &= (unsigned char)~(WTK_TXTP_STRESS | WTK_TXTP_TONE);
    if (!is_entry(w) || w->kind == WTK_GOP_DEL) continue;
    wtk_gop_phn **ph;
    const int n = word_phones(st, w, &ph);
    if (n < 0) return -1;
    u[nu].word = i;
    u[nu].nphone = n;
    u[nu].sp = spans[nu] = span_of(st, &tk, ph, n);
    total += u[nu].sp.dur;
    ++nu;
  }
  s->stress = s->tone = 0;
  st->rising = 0;
  if (nu == 0) return 0;
  const double avg = total / (nu * s->frame_period);
  track_normalise(&tk, spans, nu);
  for (int k = 0; k < nu; ++k) {
    u[k].v[0] = norm_dur(&u[k].sp, tk.period);
    span_values(&tk, &u[k].sp, u[k].v);
    /* The frame period cancels out, leaving the mean unit duration in 100 ns: three units
       totalling 6000000 give 2000000, so a pause of 1000000 counts as 0.5. */
    const double wl = avg * s->frame_period;
    u[k].before = wl != 0 ? pause_next(s, u[k].word, -1) / wl : 0;
    u[k].after = wl != 0 ? pause_next(s, u[k].word, 1) / wl : 0;
  }
  /* realised stress of the words said */
  const int nref = ref ? wtk_txtparser_nwords(ref) : 0;
  int matches = 0;
  for (int k = 0; k < nu; ++k) {
    wtk_gop_wrd *w = &s->words[u[k].word];
    /* Units of other kinds are not classified, but their values still serve as context for the
       words beside them. */
    if (w->kind != WTK_GOP_NORM) continue;
    if (u[k].nphone == 0) break;
    wtk_stress_item *it = &st->items[st->nitem++];
    it->word = u[k].word;
    it->syl = -1;
    /* Only the first six values are used, interleaved as previous, own, next: mean energy (j = 1)
       fills x[3], x[4] and x[5]. That makes 18 inputs, and the two pauses follow at 18 and 19. The
       order has to match the one the model was trained on. Zeros stand for a missing neighbour. */
    for (int j = 0; j < 6; ++j) {
      it->x[3 * j] = k > 0 ? u[k - 1].v[j] : 0;
      it->x[3 * j + 1] = u[k].v[j];
      it->x[3 * j + 2] = k + 1 < nu ? u[k + 1].v[j] : 0;
    }
    it->x[18] = u[k].before;
    it->x[19] = u[k].after;
    it->nx = WTK_STRESS_SNT_DIM;
    predict(st, it);
    if (it->stressed) w->realised |= WTK_TXTP_STRESS;
    /* The && reduces the mark to 0 or 1, so it can be compared with stressed directly. */
    const int mark = w->ref && (w->ref->marks & WTK_TXTP_STRESS);
    matches += it->stressed == mark;
  }
  /* Divides by the reference words, not the classified ones, so a missing word counts as a miss: 4
     matches of 5 reference words give 80. */
  s->stress = nref > 0 ? (float)(100.0 * matches / nref) : 0;
  /* the end: mean F0 step over the window before the last word's end */
  const wtk_stress_snt_cfg *c = &st->cfg->snt;
  const int e = u[nu - 1].sp.e;
  const int n = (int)(c->dur * 10000000.0 / tk.period);
  int from = (int)(e - c->dur * n);
  if (from < 0) from = 0;
  double sum = 0;
  int cnt = 0;
  /* Stopping at e - 2 keeps i + 2 inside the last word's span. Steps are scaled back by f0_mean
     because jump and thresh are in the unit of the original F0. The limit drops leaps such as
     those between unvoiced and voiced frames: with jump 30, 120 to 126 counts as 6, while 0 to 126
     is left out. */
  for (int i = from; i < e - 2; ++i) {
    const double step = ((double)tk.f0[i + 2] - tk.f0[i]) * tk.f0_mean;
    if (fabs(step) < c->jump) sum += step, ++cnt;
  }
  st->rising = (cnt ? sum / cnt : 0) > c->thresh;
  /* The mark goes to the last word that is not an insertion, which may be a missing one. */
  for (int i = s->nword - 1; i >= 0; --i) {
    wtk_gop_wrd *w = &s->words[i];
    if (!is_entry(w) || w->kind == WTK_GOP_INS) continue;
    if (st->rising) w->realised |= WTK_TXTP_TONE;
    break;
  }
  const wtk_txtparser_wrd *last = nref > 0 ? wtk_txtparser_word_at(ref, nref - 1) : NULL;
  const int tone_ref = last && (last->marks & WTK_TXTP_TONE);
  /* Without a reference tone_ref is 0, so an end that does not rise scores 100. */
  s->tone = st->rising == tone_ref ? 100 : 0;
  return 0;
}

/* The entry of word w with its aligned phones, added from the pronunciations when absent. */
static wtk_syl_entry *word_entry(wtk_stress *st, wtk_gop_wrd *w, wtk_gop_phn **ph, int n, wtk_str_hash *prons) {
  const wtk_string **names = wtk_heap_malloc(st->heap, sizeof(*names) * (size_t)(n + 1));
  if (!names) return NULL;
  /* The names are borrowed from the phones; only the key text built from them is compared. */
  for (int k = 0; k < n; ++k) names[k] = &ph[k]->name;
  wtk_strbuf *key = wtk_strbuf_new(64, 1);
  if (!key) return NULL;
  wtk_syldict_key(key, &w->name, names, n);
  wtk_syl_entry *e = wtk_syldict_find(st->dict, key->data, key->pos);
  /* The dictionary fills on demand: the pronunciation matching the aligned phones is written as a
     dictionary line, "word - phones - phones -", and fed in. The second lookup uses the same key,
     so it succeeds only if the line's phones agree with the alignment. */
  if (!e) {
    wtk_syl_phone_text(w, st->buf);
    const wtk_string *pron = wtk_syl_find_pron(prons, &w->name, st->buf->data, st->buf->pos, NULL);
    if (pron) {
      /* The buffer held the phone text for the search and is reused for the line, so the search
         has to be finished first. */
      wtk_strbuf_reset(st->buf);
      wtk_strbuf_push(st->buf, w->name.data, w->name.len);
      wtk_strbuf_push(st->buf, " - ", 3);
      wtk_strbuf_push(st->buf, pron->data, pron->len);
      wtk_strbuf_push(st->buf, " -\n", 3);
      if (wtk_syldict_feed(st->dict, st->buf->data, st->buf->pos) >= 0)
        e = wtk_syldict_find(st->dict, key->data, key->pos);
    }
  }
  wtk_strbuf_delete(key);
  /* process_wrd steps through the aligned phones by the entry's syllable sizes, so an entry with
     another phone count would lead it past the array. */
  return e && e->nphone == n ? e : NULL;
}

static int process_wrd(wtk_stress *st, const track *tk0, wtk_gop_snt *s, wtk_str_hash *prons) {
  track tk = *tk0;
  /* Zeroed, so a word that is not scored keeps a NULL entry, which later loops and
     wtk_stress_word_json test for. */
  st->entries = wtk_heap_zalloc(st->heap, sizeof(*st->entries) * (size_t)(s->nword + 1));
  st->first = wtk_heap_zalloc(st->heap, sizeof(*st->first) * (size_t)(s->nword + 1));
  wtk_gop_phn ***phones = wtk_heap_zalloc(st->heap, sizeof(*phones) * (size_t)(s->nword + 1));
  span *spans = wtk_heap_zalloc(st->heap, sizeof(*spans) * (size_t)(s->nword + 1));
  if (!st->entries || !st->first || !phones || !spans) return -1;
  st->nword = s->nword;
  int nsyl = 0, nspan = 0;
  for (int i = 0; i < s->nword; ++i) {
    wtk_gop_wrd *w = &s->words[i];
    if (!wtk_syl_is_word(w)) continue;
    const int n = word_phones(st, w, &phones[i]);
    if (n < 0) return -1;
    /* One unknown word ends the scoring of the whole sentence. This is not an error: 0 is
       returned, but valid stays 0 and no word yields JSON. */
    if (n == 0 || !(st->entries[i] = word_entry(st, w, phones[i], n, prons))) {
      wtk_debug("no syllables of %.*s: no stress result.\n", w->name.len, w->name.data);
      return 0;
    }
    spans[nspan++] = span_of(st, &tk, phones[i], n);
    /* Syllables of all words share one flat array: words of 2 and 3 syllables start at 0 and 2,
       with nsyl ending at 5. */
    st->first[i] = nsyl;
    nsyl += st->entries[i]->nsyl;
  }
  track_normalise(&tk, spans, nspan);
  double(*v)[NVAL] = wtk_heap_zalloc(st->heap, sizeof(*v) * (size_t)(nsyl + 1));
  st->items = wtk_heap_zalloc(st->heap, sizeof(*st->items) * (size_t)(nsyl + 1));
  if (!v || !st->items) return -1;
  for (int i = 0; i < s->nword; ++i) {
    const wtk_syl_entry *e = st->entries[i];
    if (!e) continue;
    /* k is the word's phone index at which syllable j starts. */
    for (int j = 0, k = 0; j < e->nsyl; k += e->syls[j++].nphone) {
      const span sp = span_of(st, &tk, phones[i] + k, e->syls[j].nphone);
      double *x = v[st->first[i] + j];
      x[0] = norm_dur(&sp, tk.period);
      span_values(&tk, &sp, x);
    }
    wtk_stress_item *best = NULL;
    for (int j = 0; j < e->nsyl; ++j) {
      wtk_stress_item *it = &st->items[st->first[i] + j];
      it->word = i;
      it->syl = j;
      it->nx = WTK_STRESS_WRD_DIM;
      /* Three whole rows of nine, previous, own and next, start at x[0], x[9] and x[18], unlike
         the interleaved sentence layout. A neighbour outside the word leaves its row at the
         allocated zeros. */
      for (int d = -1; d <= 1; ++d)
        if (j + d >= 0 && j + d < e->nsyl) memcpy(it->x + (d + 1) * NVAL, v[st->first[i] + j + d], sizeof(*v));
      predict(st, it);
      if (it->stressed && (!best || it->p[1] > best->p[1])) best = it;
    }
    /* A word keeps at most one stressed syllable: with p[1] of 0.6 and 0.8 both classified as
       stressed, only the second stays. On a tie the earlier one wins, and if none was stressed all
       stay 0. */
    for (int j = 0; j < e->nsyl; ++j) st->items[st->first[i] + j].stressed = &st->items[st->first[i] + j] == best;
  }
  st->nitem = nsyl;
  /* Set last, once every item is filled, because wtk_stress_word_json relies on it before reading
     items. */
  st->valid = 1;
  return 0;
}

/* cfg is kept by pointer and not freed here, so it has to outlive the scorer. A use_wrd of 1
   creates the dictionary, and its presence selects the word scorer from then on. */
wtk_stress *wtk_stress_new(wtk_stress_cfg *cfg, void *info) {
  wtk_stress *s = wtk_zalloc(sizeof(*s));
  if (!s) return NULL;
  s->cfg = cfg;
  s->info = info;
  s->heap = wtk_heap_new(4096);
  s->buf = wtk_strbuf_new(128, 1);
  if (cfg->use_wrd == 1) s->dict = wtk_syldict_new(cfg->wrd.hash_hint);
  if (!s->heap || !s->buf || (cfg->use_wrd == 1 && !s->dict)) {
    wtk_stress_delete(s);
    return NULL;
  }
  return s;
}

void wtk_stress_delete(wtk_stress *s) {
  if (!s) return;
  if (s->heap) wtk_heap_delete(s->heap);
  if (s->buf) wtk_strbuf_delete(s->buf);
  wtk_syldict_delete(s->dict);
  wtk_free(s);
}

/* Items, entries and first lie in the heap being reset, so their pointers are cleared with it. The
   dictionary has its own storage and may keep its entries for the next utterance. */
void wtk_stress_reset(wtk_stress *s) {
  wtk_heap_reset(s->heap);
  if (s->dict) wtk_syldict_reset(s->dict);
  s->items = NULL;
  s->nitem = 0;
  s->entries = NULL;
  s->first = NULL;
  s->nword = 0;
  s->valid = 0;
  s->rising = 0;
}

int wtk_stress_process(wtk_stress *s, wtk_f0 *f0, wtk_gop_snt *snt, wtk_txtparser *ref, wtk_str_hash *prons) {
  /* Runs before the checks, so a failed call leaves no results of the previous utterance behind. */
  wtk_stress_reset(s);
  track tk;
  if (!snt || track_new(s, f0, &tk) != 0) return -1;
  return s->dict ? process_wrd(s, &tk, snt, prons) : process_snt(s, &tk, snt, ref);
}

cJSON *wtk_stress_word_json(wtk_stress *s, int word) {
  if (!s->valid || word < 0 || word >= s->nword || !s->entries[word]) return NULL;
  const wtk_syl_entry *e = s->entries[word];
  cJSON *a = cJSON_CreateArray();
  for (int j = 0; a && j < e->nsyl; ++j) {
    cJSON *o = cJSON_CreateObject();
    /* Once added, the object belongs to the array; only if adding fails does it have to be deleted
       on its own. Any later failure deletes the array with everything in it. */
    if (!o || !cJSON_AddItemToArray(a, o)) {
      cJSON_Delete(o);
      o = NULL;
    }
    if (!o || !cJSON_AddStringToObject(o, "char", e->syls[j].name.data) ||
        !cJSON_AddNumberToObject(o, "ref", e->syls[j].stress) ||
        !cJSON_AddNumberToObject(o, "score", s->items[s->first[word] + j].stressed)) {
      cJSON_Delete(a);
      return NULL;
    }
  }
  return a;
}
