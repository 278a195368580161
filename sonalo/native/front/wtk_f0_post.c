/*
 * Turns a raw F0 track and its energy into a smoothed, mean-removed log contour, by two routes
 * built on the same steps. Both subtract an energy floor, cut the track into a linked list of
 * voiced runs, drop weak ones, join the nearest until the wanted count is met, and smooth each run
 * through its slope rather than its value. The contour route writes back into the caller's arrays
 * and fits a parabola to each run, using the pseudo-inverse at the end. The post route keeps its
 * result in the wtk_f0_post object and fills unvoiced frames with noise. Frames with F0 equal to 0
 * are unvoiced in the shared steps, so dropping a run means zeroing its frames.
 */
#include "wtk_f0_post.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

/* ---- filters shared by both paths (double precision) ---- */

static void median_filter(double *v, int lo, int hi, int w) {
  /* Runs of five frames or fewer stay as they are, as do even widths and runs shorter than the
     window. */
  if (w < 2 || w > 128 || !(w & 1) || hi - lo <= 4 || hi - lo + 1 < w) return;
  double med[4096], win[128];
  int h = w / 2, nmed = 0;
  /* Medians go to a separate buffer so that later windows still read unfiltered input; long runs
     take it from the allocator instead of the stack, and if that fails the data is left
     unsmoothed. */
  double *m = hi - lo + 1 <= 4096 ? med : wtk_malloc(sizeof(double) * (size_t)(hi - lo + 1));
  if (!m) return;
  for (int c = lo + h; c <= hi - h; ++c) {
    int k = 0;
    for (int i = c - h; i <= c + h; ++i) {
      /* Insertion sort as the window is read, so win[h] is the median once all w values are in. */
      int p = k++;
      while (p > 0 && win[p - 1] > v[i]) {
        win[p] = win[p - 1];
        --p;
      }
      win[p] = v[i];
    }
    m[nmed++] = win[h];
  }
  for (int i = lo; i <= hi; ++i) {
    /* The first h frames repeat the first median and the last h the last. With w = 5 and 6 frames
       there are two medians: frames 0 to 2 take the first, 3 to 5 the second. */
    int j = i - lo - h;
    v[i] = m[j < 0 ? 0 : j >= nmed ? nmed - 1 : j];
  }
  if (m != med) wtk_free(m);
}

static void mean_filter(double *v, int lo, int hi, int w) {
  if (w < 2 || w > 128 || hi - lo <= 4) return;
  /* Pads h copies of the edge value on each side, so every window holds w values and the divisor
     stays w at the ends. */
  int h = w / 2, n = hi - lo + 1 + 2 * h;
  double buf[4096];
  double *c = n <= 4096 ? buf : wtk_malloc(sizeof(double) * (size_t)n);
  if (!c) return;
  for (int i = 0; i < n; ++i) {
    int j = lo + i - h;
    c[i] = v[j < lo ? lo : j > hi ? hi : j];
  }
  for (int j = 0; j <= hi - lo; ++j) {
    double s = 0;
    for (int k = 0; k < w; ++k) s += c[j + k];
    v[lo + j] = s / w;
  }
  if (c != buf) wtk_free(c);
}

/* Pulse filter: values at or above the threshold become the mean of their small neighbours.
   Form A (contour path) looks w / 2 - 1 frames left and up to w - 1 right, stopping at w
   neighbours; form B (post path) up to 4 left until 2 are found, up to 4 right, stopping once
   more than 4 are counted. */
void wtk_f0_pulse_filter(double *v, int lo, int hi, int w, int t, int form_b) {
  if (hi - lo <= 4 || hi - lo + 1 < w) return;
  int h = w / 2, n = hi - lo + 1;
  double buf[4096];
  double *c = n <= 4096 ? buf : wtk_malloc(sizeof(double) * (size_t)n);
  if (!c) return;
  double msum = 0;
  int mcount = 0;
  for (int i = lo; i <= hi; ++i) {
    c[i - lo] = v[i];
    if (fabs(v[i]) <= t) {
      msum += v[i];
      ++mcount;
    }
  }
  /* Fallback for pulses with fewer than two usable neighbours: the mean of all values within the
     threshold, or 0 when there are none. */
  double mm = mcount > 0 ? msum / mcount : msum;
  for (int b = lo; b <= hi; ++b) {
    if (!(fabs(v[b]) >= t)) continue;
    int count = 0;
    double sum = 0;
    /* With w = 5, h is 2, so form A checks one frame to the left and at most four to the right. */
    int left_to = form_b ? b - 4 : b - h + 1, left_max = form_b ? 2 : h;
    for (int j = b - 1, got = 0; j >= left_to && j >= lo && got < left_max; --j)
      if (fabs(v[j]) < t / 2) {
        sum += v[j];
        ++count;
        ++got;
      }
    int right_to = form_b ? b + 4 : b + w - 1;
    for (int j = b + 1; j <= right_to && j <= hi; ++j) {
      if (form_b ? count > 4 : count >= w) break;
      /* t / 2 is an integer division, so thresholds 30 and 31 both accept neighbours below 15.
         Neighbours are read from v, not c, so a replaced pulse does not affect the next one. */
      if (fabs(v[j]) < t / 2) {
        sum += v[j];
        ++count;
      }
    }
    if (count >= 2) {
      c[b - lo] = sum / count;
    } else {
      if (count == 0) printf("Warning: no non-pulse neighbouring points at position %d\n", b);
      c[b - lo] = mm;
    }
  }
  for (int i = lo; i <= hi; ++i) v[i] = c[i - lo];
  if (c != buf) wtk_free(c);
}

/* ---- segments ---- */

typedef struct {
  wtk_heap *heap;
  double *f, *e, *s;
  int n;
  wtk_f0_seg head;
} segs;

static wtk_f0_seg *seg_new(segs *g, int start, int end) {
  wtk_f0_seg *s = wtk_heap_zalloc(g->heap, sizeof(*s));
  if (!s) return NULL;
  s->start = start;
  s->end = end;
  s->len = end - start + 1;
  double sum = 0;
  for (int i = start; i <= end; ++i) sum += g->e[i];
  /* The mean is taken after find_segments has subtracted the floor, so it is comparable with the
     thresholds. The end is inclusive. */
  s->energy = (float)(sum / s->len);
  return s;
}

/* Steps 1 to 3: energy floor, trimming, the voiced runs. 0, or -1 for none (or memory). */
static int find_segments(segs *g, double min_from, double max_f0, double energy_thresh) {
  double *f = g->f, *e = g->e;
  int n = g->n;
  /* If no positive energy lies below min_from, min_from itself becomes the floor. */
  double minpos = min_from;
  for (int i = 0; i < n; ++i)
    if (e[i] > 0 && e[i] < minpos) minpos = e[i];
  /* The floor is truncated to a whole number: a lowest positive energy of 12.7 subtracts 12 from
     every frame, and frames at 0 become -12. */
  int base = (int)minpos;
  for (int i = 0; i < n; ++i) e[i] -= base;
/* Applied from each end inwards up to the first frame that passes. Frames between those two points
   are not tested, so a quiet dip inside speech survives. A max_f0 of 0 switches the upper limit
   off. */
#define TRIM(i) (f[i] < 50 || (max_f0 > 0 && f[i] > max_f0) || e[i] < energy_thresh)
  for (int i = 0; i < n && TRIM(i); ++i) f[i] = 0;
  for (int i = n - 1; i >= 1 && TRIM(i); --i) f[i] = 0;
#undef TRIM
  /* Appending through tail keeps the list in time order, which join and join_closest need when
     they take next as the following run. */
  wtk_f0_seg **tail = &g->head.next;
  g->head.len = 0;
  g->head.next = NULL;
  for (int i = 0; i < n;) {
    if (!(f[i] > 0)) {
      ++i;
      continue;
    }
    int j = i;
    while (j + 1 < n && f[j + 1] != 0) ++j;
    /* The message does not drop the run; a single frame is still added to the list. */
    if (j - i + 1 <= 1) printf("Error: too short seg %d\n", i);
    wtk_f0_seg *s = seg_new(g, i, j);
    if (!s) return -1;
    *tail = s;
    tail = &s->next;
    ++g->head.len;
    i = j + 1;
  }
  return g->head.len > 0 ? 0 : -1;
}

static void remove_seg(segs *g, wtk_f0_seg *s) {
  /* Clearing F0 makes the frames unvoiced for the later log and mean steps. The node itself stays
     in the heap until that is deleted. */
  for (int i = s->start; i <= s->end; ++i) g->f[i] = 0;
  for (wtk_f0_seg **p = &g->head.next; *p; p = &(*p)->next)
    if (*p == s) {
      *p = s->next;
      --g->head.len;
      return;
    }
}

static int remove_weak(segs *g, double ratio) {
  /* The reference is the longest run, the earliest on a tie, and not the loudest. With a ratio of
     0.2 and a mean energy of 500 there, runs below 100 are removed. */
  wtk_f0_seg *longest = g->head.next;
  for (wtk_f0_seg *s = g->head.next; s; s = s->next)
    if (s->len > longest->len) longest = s;
  double m = longest ? longest->energy : 0;
  for (wtk_f0_seg *s = g->head.next, *next; s; s = next) {
    next = s->next;
    if (s->energy < m * ratio) remove_seg(g, s);
  }
  return g->head.len > 0 ? 0 : -1;
}

/* Merges a with the run after it, which must exist; b leaves the list but its memory stays with
   the heap. */
static void join(segs *g, wtk_f0_seg *a) {
  wtk_f0_seg *b = a->next;
  double *f = g->f, between = 0;
  for (int i = a->end + 1; i < b->start; ++i) {
    /* Bridges the gap with a straight line so the merged run has no zeros. If a ends at 10 and b
       starts at 14, frames 11, 12 and 13 lie 1/4, 2/4 and 3/4 of the way. */
    f[i] = f[a->end] + (f[b->start] - f[a->end]) * (i - a->end) / (b->start - a->end);
    between += g->e[i];
  }
  int len = b->end - a->start + 1;
  /* Frame-weighted mean, including the gap's own energy, so it equals the mean over the whole
     merged span. It must be computed before a->len is overwritten. */
  a->energy = (float)((a->len * (double)a->energy + between + b->len * (double)b->energy) / len);
  a->len = len;
  a->end = b->end;
  a->next = b->next;
  --g->head.len;
}

/* Picks the smallest gap, the earliest on a tie, and does nothing when fewer than two runs are
   left. */
static void join_closest(segs *g) {
  wtk_f0_seg *best = NULL;
  for (wtk_f0_seg *s = g->head.next; s && s->next; s = s->next)
    if (!best || s->next->start - s->end < best->next->start - best->end) best = s;
  if (best) join(g, best);
}

/* F0 rebuilt from the slope, re-centred on its old mean, then smoothed by 3. */
static void rebuild(segs *g, wtk_f0_seg *s) {
  double *f = g->f, sum = 0, sum2 = 0;
  for (int i = s->start; i <= s->end; ++i) sum += f[i];
  /* Integrates the filtered slopes from the unchanged first frame. A slope altered early shifts
     all later frames, which is why the mean is restored below. */
  for (int i = s->start + 1; i <= s->end; ++i) f[i] = f[i - 1] + g->s[i - 1];
  for (int i = s->start; i <= s->end; ++i) sum2 += f[i];
  double d = (sum - sum2) / s->len;
  for (int i = s->start; i <= s->end; ++i) f[i] += d;
  mean_filter(f, s->start, s->end, 3);
}

static void slopes(segs *g, wtk_f0_seg *s) {
  /* s[j] leads from frame j to j + 1, so a run has one slope fewer than frames and the slope
     filters stop at end - 1. */
  for (int j = s->start; j < s->end; ++j) g->s[j] = g->f[j + 1] - g->f[j];
}

/* Keeps 0 at 0, as that value marks unvoiced frames, and gives negative values a defined result
   instead of NaN. */
static double signed_log(double v) { return v > 0 ? log(v) : v < 0 ? -log(-v) : 0; }

/* ---- contour path ---- */

static int fail(void) {
  printf("ERROR: can't find valid voiced segment!\n");
  return -1;
}

/* Overwrites f0 and en, and returns a list whose nodes live in heap. When no usable run is found
   it returns NULL, but the arrays then already hold the trimmed F0 and the floor-reduced energy. */
wtk_f0_seg *wtk_f0_contour_process(wtk_heap *heap, float *f0, float *en, int n, int target,
                                   const wtk_f0_contour_param *p) {
  if (n <= 0) return fail(), NULL;
  segs g = {.heap = heap, .n = n};
  g.f = wtk_heap_malloc(heap, sizeof(double) * (size_t)n);
  g.e = wtk_heap_malloc(heap, sizeof(double) * (size_t)n);
  g.s = wtk_heap_zalloc(heap, sizeof(double) * (size_t)n);
  /* g is on the stack, so the anchor handed to the caller needs its own heap copy. */
  wtk_f0_seg *head = wtk_heap_zalloc(heap, sizeof(*head));
  if (!g.f || !g.e || !g.s || !head) return NULL;
  for (int i = 0; i < n; ++i) g.f[i] = f0[i], g.e[i] = en[i];
  int ok = find_segments(&g, (double)INT_MAX, 550, p->minEngThd) == 0 && remove_weak(&g, p->engRatioThd) == 0;
  if (ok && g.head.len > target) {
    printf("WARNING: After preprocessing, still %d chars detected, inconsistent with %d target chars! ", g.head.len,
           target);
    /* Surplus runs are dropped shortest first, as long as they are below minVoiceLen; longer ones
       are kept and merged afterwards instead. */
    while (g.head.len > target) {
      wtk_f0_seg *shortest = g.head.next;
      for (wtk_f0_seg *s = g.head.next; s; s = s->next)
        if (s->len < shortest->len) shortest = s;
      if (shortest->len >= p->minVoiceLen) break;
      remove_seg(&g, shortest);
    }
    ok = g.head.len > 0;
  }
  if (!ok) {
    for (int i = 0; i < n; ++i) f0[i] = (float)g.f[i], en[i] = (float)g.e[i];
    return fail(), NULL;
  }
  while (g.head.len > target && g.head.len > 1) join_closest(&g);
  for (wtk_f0_seg *s = g.head.next; s && s->next; s = s->next)
    if (s->next->start - s->end - 1 <= p->minUnvoiceLen) join(&g, s);
  for (wtk_f0_seg *s = g.head.next; s; s = s->next) {
    /* The median comes before the slopes, so that isolated F0 outliers do not turn into a pair of
       opposite slope spikes. */
    median_filter(g.f, s->start, s->end, 5);
    slopes(&g, s);
  }
  for (wtk_f0_seg *s = g.head.next; s; s = s->next) {
    /* Pulses are replaced before averaging, otherwise the mean would spread each spike over its
       neighbours. Both filters skip runs of six frames or fewer, which have at most five slopes. */
    wtk_f0_pulse_filter(g.s, s->start, s->end - 1, 5, (int)p->plsFilterThd, 0);
    mean_filter(g.s, s->start, s->end - 1, 5);
  }
  for (wtk_f0_seg *s = g.head.next; s; s = s->next) rebuild(&g, s);
  double sum = 0;
  int cnt = 0;
  for (int i = 0; i < n; ++i) g.f[i] = signed_log(g.f[i]);
  for (wtk_f0_seg *s = g.head.next; s; s = s->next)
    for (int i = s->start; i <= s->end; ++i) sum += g.f[i], ++cnt;
  double mean = cnt ? sum / cnt : 0;
  for (int i = 0; i < n; ++i) {
    /* Frames at 0 are left alone so that unvoiced frames stay at 0 in the output. */
    if (g.f[i] != 0) g.f[i] -= mean;
    f0[i] = (float)g.f[i];
    en[i] = (float)g.e[i];
  }
  *head = g.head;
  /* Runs last because the fit must see the normalised log contour that was just written to f0. */
  for (wtk_f0_seg *s = head->next; s; s = s->next) wtk_f0_contour_features(heap, f0, s, p->doLogNrm);
  return head;
}

/* Fits y = a t² + b t + c to one run by weighted least squares; s0 to s4 and sy0 to sy2 are the
   sums of its normal equations. spread is the weighted mean square deviation from the run's mean,
   or its log. */
void wtk_f0_contour_features(wtk_heap *heap, const float *f, wtk_f0_seg *seg, int do_log) {
  int L = seg->end - seg->start + 1;
  double m = 0;
  for (int i = seg->start; i <= seg->end; ++i) m += f[i];
  m /= L;
  double syy = 0, sy2 = 0, sy1 = 0, sy0 = 0, s4 = 0, s3 = 0, s2 = 0, s1 = 0, s0 = 0;
  for (int i = seg->start; i <= seg->end; ++i) {
    double g = (double)(i - seg->start + 1) / L;
    double w = g <= 0.14 ? 7 * g : g >= 0.8 ? 1 - 5 * (1 - g) : 1;
    /* Time is centred on the run and scaled by 0.18 per frame, so eleven frames span -0.9 to 0.9
       whatever their position in the track. */
    double y = f[i] - m, t = 0.18 * (i - (seg->start + seg->end) * 0.5);
    syy += w * y * y;
    sy2 += w * t * t * y;
    sy1 += w * t * y;
    sy0 += w * y;
    s4 += w * t * t * t * t;
    s3 += w * t * t * t;
    s2 += w * t * t;
    s1 += w * t;
    s0 += w;
  }
  wtk_double_matrix *a = wtk_double_matrix_new_h(heap, 3, 3), *inv = wtk_double_matrix_new_h(heap, 3, 3);
  /* The run's coefficients and spread are left untouched if memory runs out. */
  if (!a || !inv) return;
  double rows[3][3] = {{s4, s3, s2}, {s3, s2, s1}, {s2, s1, s0}}, rhs[3] = {sy2, sy1, sy0}, x[3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i + 1][j + 1] = rows[i][j];
  /* Runs of one or two frames cannot fix three coefficients and make the matrix singular; the
     pseudo-inverse still yields finite values. These matrices are indexed from 1. */
  wtk_svd_inverse(heap, a, inv);
  for (int i = 0; i < 3; ++i) x[i] = inv[i + 1][1] * rhs[0] + inv[i + 1][2] * rhs[1] + inv[i + 1][3] * rhs[2];
  seg->a = (float)x[0];
  seg->b = (float)x[1];
  seg->c = (float)x[2];
  if (do_log)
    seg->spread = syy == 0 ? -20.0f : (float)log(syy / s0);
  else
    seg->spread = syy == 0 ? 0.0f : (float)(syy / s0);
}

/* ---- post path ---- */

void wtk_f0_post_cfg_set(wtk_f0_post_cfg *c, int min_voice_dur, int pls_thresh, float energy_thresh, float energy_ratio,
                         float unvoice_thresh, float glb_mean, float glb_var, float noise_var_ratio) {
  c->min_voice_dur = min_voice_dur;
  c->pls_thresh = pls_thresh;
  c->energy_thresh = energy_thresh;
  c->energy_ratio = energy_ratio;
  c->unvoice_thresh = unvoice_thresh;
  c->glb_mean = glb_mean;
  c->glb_var = glb_var;
  c->noise_var_ratio = noise_var_ratio;
}

void wtk_f0_post_cfg_init(wtk_f0_post_sets *sets) {
  wtk_f0_post_cfg_set(&sets->ctone, 5, 30, 100, 0.2f, 0, -0.0008931563f, 0.04415637f, 0.1f);
  wtk_f0_post_cfg_set(&sets->wtone, 5, 30, 25, 0.1f, 0, -0.001631121f, 0.07200515f, 0.1f);
}

/* One table serves both sets, since its entries describe fields of wtk_f0_post_cfg and the set to
   fill is passed separately. */
static const wtk_cfg_key kPostKeys[] = {
    WTK_CFG_KEY(wtk_f0_post_cfg, min_voice_dur, WTK_KEY_INT, NULL),
    WTK_CFG_KEY(wtk_f0_post_cfg, pls_thresh, WTK_KEY_INT, NULL),
    WTK_CFG_KEY(wtk_f0_post_cfg, energy_thresh, WTK_KEY_FLOAT, NULL),
    WTK_CFG_KEY(wtk_f0_post_cfg, energy_ratio, WTK_KEY_FLOAT, NULL),
    WTK_CFG_KEY(wtk_f0_post_cfg, unvoice_thresh, WTK_KEY_FLOAT, NULL),
    WTK_CFG_KEY(wtk_f0_post_cfg, glb_mean, WTK_KEY_FLOAT, NULL),
    WTK_CFG_KEY(wtk_f0_post_cfg, glb_var, WTK_KEY_FLOAT, NULL),
    WTK_CFG_KEY(wtk_f0_post_cfg, noise_var_ratio, WTK_KEY_FLOAT, NULL),
};

int wtk_f0_post_cfg_update_local(wtk_f0_post_sets *sets, wtk_cfg_section *post) {
  /* Without a section the current values stay in force, and this counts as success. */
  if (!post) return 0;
  int n = (int)(sizeof(kPostKeys) / sizeof(kPostKeys[0]));
  wtk_cfg_keys_update(&sets->ctone, kPostKeys, n, wtk_cfg_section_s(post, "ctone"));
  wtk_cfg_keys_update(&sets->wtone, kPostKeys, n, wtk_cfg_section_s(post, "wtone"));
  return 0;
}

wtk_f0_post *wtk_f0_post_new(wtk_f0_post_sets *cfg) {
  wtk_f0_post *p = wtk_calloc(1, sizeof(*p));
  /* The settings are borrowed, not copied: they must outlive the object, and later changes to them
     apply from the next process call. */
  if (p) p->cfg = cfg;
  return p;
}

void wtk_f0_post_reset(wtk_f0_post *p) {
  wtk_free(p->f);
  wtk_free(p->e);
  wtk_free(p->s);
  /* Clearing the pointers allows repeated resets, and delete after reset, without a double free. */
  p->f = p->e = p->s = NULL;
  p->n = 0;
  memset(&p->noise, 0, sizeof(p->noise));
}

void wtk_f0_post_delete(wtk_f0_post *p) {
  if (!p) return;
  wtk_f0_post_reset(p);
  wtk_free(p);
}

int wtk_f0_post_process(wtk_f0_post *p, const float *f0, const float *energy, int n, int syllables) {
  /* Exactly one syllable selects ctone; any other count, including 0, selects wtone. */
  const wtk_f0_post_cfg *c = syllables == 1 ? &p->cfg->ctone : &p->cfg->wtone;
  /* Drops the previous result first, so pointers taken from p->f or p->e are invalid after this
     call, even if it fails. */
  wtk_f0_post_reset(p);
  if (n <= 0) return -1;
  p->f = wtk_malloc(sizeof(double) * (size_t)n);
  p->e = wtk_malloc(sizeof(double) * (size_t)n);
  p->s = wtk_calloc((size_t)n, sizeof(double));
  wtk_heap *heap = wtk_heap_new(4096);
  if (!p->f || !p->e || !p->s || !heap) {
    if (heap) wtk_heap_delete(heap);
    return -1;
  }
  /* Set after all allocations have succeeded, so a failed call leaves a length of 0. */
  p->n = n;
  for (int i = 0; i < n; ++i) p->f[i] = f0[i], p->e[i] = energy[i];
  segs g = {.heap = heap, .f = p->f, .e = p->e, .s = p->s, .n = n};
  int ret = -1;
  /* The 0 means no upper F0 limit here, unlike the 550 of the contour path. */
  if (find_segments(&g, 32700, 0, c->energy_thresh) == 0 && remove_weak(&g, c->energy_ratio) == 0) {
    for (wtk_f0_seg *s = g.head.next, *next; s; s = next) {
      next = s->next;
      /* Short runs go before joining, so that they cannot be absorbed into a neighbour and distort
         its contour. */
      if (s->len < c->min_voice_dur) remove_seg(&g, s);
    }
    int k = syllables > 1 ? syllables : 1;
    while (g.head.len > k) join_closest(&g);
    if (g.head.len > 0) ret = 0;
  }
  if (ret == 0) {
    for (wtk_f0_seg *s = g.head.next; s; s = s->next)
      if (s->end - s->start > 4) median_filter(p->f, s->start, s->end, 5);
    for (wtk_f0_seg *s = g.head.next; s; s = s->next) slopes(&g, s);
    for (wtk_f0_seg *s = g.head.next; s; s = s->next)
      if (s->end - 1 - s->start > 4) wtk_f0_pulse_filter(p->s, s->start, s->end - 1, 5, c->pls_thresh, 1);
    for (wtk_f0_seg *s = g.head.next; s; s = s->next) mean_filter(p->s, s->start, s->end - 1, 5);
    for (wtk_f0_seg *s = g.head.next; s; s = s->next) rebuild(&g, s);
    double fs = 0, es = 0;
    int cnt = 0;
    for (int i = 0; i < n; ++i) {
      p->f[i] = signed_log(p->f[i]);
      /* Energies below 1 become 0 rather than a negative log. */
      p->e[i] = p->e[i] >= 1 ? log(p->e[i]) : 0;
    }
    for (wtk_f0_seg *s = g.head.next; s; s = s->next)
      for (int j = s->start; j < s->end; ++j) fs += p->f[j], es += p->e[j], ++cnt;
    double fm = cnt ? fs / cnt : 0, em = cnt ? es / cnt : 0;
    for (int i = 0; i < n; ++i) {
      /* -1e10 marks unvoiced frames until the noise pass. It is assigned as a literal, so the
         exact comparison below finds it. */
      p->f[i] = p->f[i] != 0 ? p->f[i] - fm : -1e10;
      p->e[i] -= em;
    }
    wtk_gauss_noise_init(&p->noise);
    /* Fills the gaps so the contour has no holes. With the ctone defaults the scale passed is
       0.04415637 * 0.1, about 0.0044. */
    for (int i = 0; i < n; ++i)
      if (p->f[i] == -1e10) p->f[i] = wtk_gauss_noise_next_d(&p->noise, c->glb_mean, (double)c->glb_var * c->noise_var_ratio);
  }
  /* Frees the runs and scratch together; p->f, p->e and p->s come from the general allocator and
     remain for the caller. */
  wtk_heap_delete(heap);
  return ret;
}

void wtk_f0_post_print(wtk_f0_post *p) {
  for (int i = 0; i < p->n; ++i) printf("v[%d]=%f,%f\n", i, p->f[i], p->e[i]);
  fflush(stdout);
}

/* ---- pseudo-inverse ---- */

/* One-sided Jacobi rotations orthogonalise the columns of U = A; V collects the rotations. */
void wtk_svd_inverse(wtk_heap *heap, wtk_double_matrix *a, wtk_double_matrix *out) {
  int n = wtk_double_matrix_rows(a);
  wtk_double_matrix *u = wtk_double_matrix_new_h(heap, n, n), *v = wtk_double_matrix_new_h(heap, n, n);
  double *d = wtk_heap_malloc(heap, sizeof(double) * (size_t)(n + 1));
  if (!u || !v || !d) return;
  /* Working on a copy leaves a unchanged. The matrix must be square, with indices from 1. */
  wtk_double_matrix_copy(a, u);
  wtk_double_matrix_identity(v);
  for (int sweep = 0; sweep < 60; ++sweep) {
    int rotated = 0;
    for (int p = 1; p < n; ++p)
      for (int q = p + 1; q <= n; ++q) {
        double al = 0, be = 0, ga = 0;
        for (int i = 1; i <= n; ++i) {
          al += u[i][p] * u[i][p];
          be += u[i][q] * u[i][q];
          ga += u[i][p] * u[i][q];
        }
        /* Skips pairs that are already orthogonal to rounding precision; the test for 0 also
           protects the division by ga. */
        if (ga == 0 || fabs(ga) <= 2.22045e-16 * sqrt(al * be)) continue;
        rotated = 1;
        double zeta = (be - al) / (2 * ga);
        /* Takes the smaller root, which keeps the rotation within 45 degrees and helps
           convergence. Equal column norms give zeta = 0, t = 1 and cs = sn = 0.7071. */
        double t = (zeta >= 0 ? 1 : -1) / (fabs(zeta) + sqrt(1 + zeta * zeta));
        double cs = 1 / sqrt(1 + t * t), sn = cs * t;
        for (int i = 1; i <= n; ++i) {
          double up = u[i][p], uq = u[i][q];
          u[i][p] = cs * up - sn * uq;
          u[i][q] = sn * up + cs * uq;
          /* The same rotation on v keeps u equal to a times v, which the final product relies on. */
          double vp = v[i][p], vq = v[i][q];
          v[i][p] = cs * vp - sn * vq;
          v[i][q] = sn * vp + cs * vq;
        }
      }
    if (!rotated) break;
  }
  double dmax = 0;
  for (int j = 1; j <= n; ++j) {
    double s = 0;
    for (int i = 1; i <= n; ++i) s += u[i][j] * u[i][j];
    /* With the columns orthogonal, their lengths are the singular values. */
    d[j] = sqrt(s);
    if (d[j] > dmax) dmax = d[j];
  }
  for (int j = 1; j <= n; ++j) {
    /* Directions this small relative to the largest are treated as missing, as dividing by them
       would blow up rounding noise. With a largest value of 100, those below 1e-6 are dropped; an
       all-zero matrix gives an all-zero result. */
    if (d[j] < 1e-8 * dmax || d[j] == 0) {
      d[j] = 0;
      continue;
    }
    for (int i = 1; i <= n; ++i) u[i][j] /= d[j];
  }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double s = 0;
      /* Forms V D⁻¹ Uᵀ over the kept directions, which is the ordinary inverse when none was
         dropped. */
      for (int k = 1; k <= n; ++k)
        if (d[k] > 0) s += v[i][k] * u[j][k] / d[k];
      out[i][j] = s;
    }
}
