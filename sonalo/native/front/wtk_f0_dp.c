/*
 * Tracks pitch by dynamic programming. Each frame gets voiced candidates from a correlation
 * search, first on a decimated signal and then around its peaks at full rate, plus one unvoiced
 * candidate. wtk_f0_dp_process drives one buffer: it decimates, measures how steady the signal is,
 * links each new frame to its predecessor and lets emit trace back the settled part. Frames live
 * in a ring where cur is the newest, head the oldest not emitted, and active counts them. Filter
 * history, sample tails and LPC results carry over between calls, so buffers must come in order,
 * with a reset before a new signal.
 */
#include "wtk_f0_dp.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "wtk_alloc.h"
#include "wtk_cfg.h"

/* A hundredth of the largest float, so adding an ordinary cost to it doesn't overflow. */
#define BIG_COST 3.4028236e36f

/* Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. */
static int rnd(float x) { return x >= 0 ? (int)(x + 0.5f) : (int)(x - 0.5f); }

wtk_f0_param *wtk_f0_param_new(void) {
  wtk_f0_param *p = wtk_calloc(1, sizeof(*p));
  if (!p) return NULL;
  p->cand_tr = 0.3f;
  p->lag_wt = 0.3f;
  p->freq_wt = 0.02f;
  p->trans_cost = 0.005f;
  p->trans_amp = 0.5f;
  p->trans_spec = 0.5f;
  p->voice_bias = 0;
  p->double_cost = 0.35f;
  p->mean_f0 = 200;
  p->mean_f0_wt = 0;
  p->min_f0 = 50;
  p->max_f0 = 550;
  p->frame_step = 0.01f;
  p->wind_dur = 0.0075f;
  p->n_cands = 20;
  p->conditioning = 0;
  p->fmax_ratio = 1.5f;
  p->fmin_ratio = 0.1f;
  return p;
}

/* ---- windows, LPC, distances ---- */

/* The window of a type and length n, recomputed only when n changes for that cache slot. */
static const float *window_of(wtk_f0_dp *dp, int slot, int type, int n) {
  /* Only the length is compared, not the type, so a slot must be used with one type throughout.
     lpc_frame has slot 0 and window_rms slot 1, both with type 3 here. */
  if (dp->window_len[slot] != n) {
    float *w = wtk_realloc(dp->window_fn[slot], sizeof(float) * (size_t)(n > 0 ? n : 1));
    if (!w) return NULL;
    dp->window_fn[slot] = w;
    dp->window_len[slot] = n;
    for (int i = 0; i < n; ++i) {
      /* The half-sample offset makes the window symmetric over its n values. */
      double c = cos(2 * M_PI * (i + 0.5) / n);
      switch (type) {
        case 1: w[i] = (float)(0.54 - 0.46 * c); break;
        case 2: {
          double h = (1 - c) / 2;
          w[i] = (float)(h * h * h * h);
          break;
        }
        case 3: w[i] = (float)(0.5 - 0.5 * c); break;
        default: w[i] = 1; break;
      }
    }
  }
  return dp->window_fn[slot];
}

/* Gives a scratch buffer of at least n floats that grows but doesn't shrink. Growth may move it,
   so a pointer from an earlier call on the same buffer must not be used after this. On failure the
   old buffer and size stay valid. */
static float *grow(float **buf, int *size, int n) {
  if (n > *size) {
    float *b = wtk_realloc(*buf, sizeof(float) * (size_t)n);
    if (!b) return NULL;
    *buf = b;
    *size = n;
  }
  return *buf;
}

/* Lags up to 19 are summed side by side in one pass over the samples, the energy (lag 0) among
   them, four lags to a vector; each lag's sum still runs over i in order (a product, then a sum,
   each rounded), then goes on alone past the pass. */
#define AC_LAGS 20
typedef float v4sf __attribute__((vector_size(16)));

static inline v4sf load4(const float *p) {
  v4sf v;
  /* A copy rather than a cast, because the lags start at any float and not at multiples of 16
     bytes. */
  memcpy(&v, p, sizeof(v));
  return v;
}

static void autocorr(const float *x, int w, int n, float *r, float *e) {
  float sum0 = 0;
  for (int k0 = 0; k0 <= n; k0 += AC_LAGS) {
    /* The number of samples for which all 20 lags of the block stay inside x. For w = 479 and the
       first block it is 460, and the last read is x[459 + 19] = x[478]. */
    int full = w - (k0 + AC_LAGS - 1);
    v4sf s0 = {0}, s1 = {0}, s2 = {0}, s3 = {0}, s4 = {0};
    for (int i = 0; i < full; ++i) {
      const float *y = x + i + k0;
      const v4sf xi = {x[i], x[i], x[i], x[i]};
      s0 += xi * load4(y);
      s1 += xi * load4(y + 4);
      s2 += xi * load4(y + 8);
      s3 += xi * load4(y + 12);
      s4 += xi * load4(y + 16);
    }
    float acc[AC_LAGS];
    memcpy(acc, &s0, sizeof(s0));
    memcpy(acc + 4, &s1, sizeof(s1));
    memcpy(acc + 8, &s2, sizeof(s2));
    memcpy(acc + 12, &s3, sizeof(s3));
    memcpy(acc + 16, &s4, sizeof(s4));
    for (int l = 0; l < AC_LAGS && k0 + l <= n; ++l) {
      float sum = acc[l];
      /* Lag k has w - k products, so the shorter lags still have some left after the shared pass:
         for w = 479, lag 0 goes on from 460 to 478. A negative count means that the pass did not
         run, and the sum starts from 0. */
      for (int i = full > 0 ? full : 0; i < w - (k0 + l); ++i) sum += x[i] * x[i + k0 + l];
      if (k0 + l == 0) {
        sum0 = sum;
        /* Lag 0 is the first sum finished, so this is settled before anything is divided by it. A
           window of zeros is reported as uncorrelated with energy 1, which keeps the recursion in
           durbin from dividing by zero. */
        if (sum0 == 0) {
          r[0] = 1;
          *e = 1;
          for (int k = 1; k <= n; ++k) r[k] = 0;
          return;
        }
      }
      r[k0 + l] = sum / sum0;
    }
  }
  r[0] = 1;
  *e = sqrtf(sum0 / w);
}

/* Durbin recursion: predictor a[0..p-1] (a[0] is the first coefficient) and the error. */
static void durbin(const float *r, float *k, float *a, int p, float *ex) {
  /* Room for order 100, the cap that wtk_f0_dp_init puts on lpc_order. The copy is needed because
     the update of a[j] reads coefficients that the same loop has already changed. */
  float b[101];
  float e = r[0];
  k[0] = -r[1] / e;
  a[0] = k[0];
  e *= 1 - k[0] * k[0];
  for (int i = 1; i < p; ++i) {
    float s = 0;
    for (int j = 0; j < i; ++j) s -= a[j] * r[i - j];
    k[i] = (s - r[i + 1]) / e;
    a[i] = k[i];
    for (int j = 0; j <= i; ++j) b[j] = a[j];
    for (int j = 0; j < i; ++j) a[j] += k[i] * b[i - j - 1];
    e *= 1 - k[i] * k[i];
  }
  *ex = e;
}

/* The RMS of each window type from window_of, used to undo its effect on the level. For type 3 it
   is the square root of 0.25 + 0.125, or 0.612372. */
static const float kWindowCorrection[4] = {1.0f, 0.630397f, 0.443149f, 0.612372f};

/* LPC of w windowed values (w + 1 samples read with pre-emphasis): r[0..n], a[0..n] (a[0] = 1). */
static int lpc_frame(wtk_f0_dp *dp, int n, float stab, int w, const float *data, float *r, float *a, float *err,
                     float *rms, float pre, int type) {
  const float *win = window_of(dp, 0, type, w);
  float *x = grow(&dp->wind, &dp->wind_size, w);
  if (!win || !x) return -1;
  /* With pre-emphasis this reads data[w], one sample past the window length. stat_frame therefore
     passes w - 1, so that exactly its stat_size samples are read. */
  for (int i = 0; i < w; ++i) x[i] = (pre != 0 ? data[i + 1] - pre * data[i] : data[i]) * win[i];
  float e;
  autocorr(x, w, n, r, &e);
  if (stab > 1) {
    /* Scaling down all lags but 0 acts like a little white noise and keeps the recursion well
       conditioned. For stab 30 the factor is 1 / (1 + 10^-1.5), about 0.969. */
    float ffact = (float)(1.0 / (1.0 + exp(-stab / 20.0 * log(10.0))));
    for (int k = 1; k <= n; ++k) r[k] *= ffact;
  }
  float k[101];
  /* durbin writes from the first coefficient on, so it gets a + 1, and the leading 1 is stored
     separately. */
  durbin(r, k, a + 1, n, err);
  a[0] = 1;
  *rms = e / kWindowCorrection[type & 3];
  return 0;
}

static float window_rms(wtk_f0_dp *dp, const float *x, int w) {
  const float *win = window_of(dp, 1, 3, w);
  if (!win) return 0;
  float s = 0;
  for (int i = 0; i < w; ++i) {
    float v = win[i] * x[i];
    s += v * v;
  }
  return sqrtf(s / w);
}

/* Autocorrelation of the predictor's coefficients, lag 0 into c and lags 1 to n into b. These are
   doubled since each stands for a positive and a negative lag. For a = {1, -0.5}, c is 1.25 and
   b[1] is -1. */
void wtk_f0_pred_acf(int n, const float *a, float *c, float *b) {
  float s = 1;
  for (int i = 1; i <= n; ++i) s += a[i] * a[i];
  *c = s;
  for (int i = 1; i <= n; ++i) {
    float t = a[i];
    for (int j = 1; j + i <= n; ++j) t += a[j] * a[j + i];
    b[i] = 2 * t;
  }
}

/* The error of one frame's predictor on another frame's signal, relative to that frame's own best
   error. r[0] is taken as 1. With c = 1.25, b[1] = -1, r[1] = 0.5 and err = 0.75 the result is 1,
   the value for equal spectra. */
float wtk_f0_itakura_dist(int n, const float *b, const float *r, float err) {
  float s = b[0];
  for (int i = 1; i <= n; ++i) s += b[i] * r[i];
  return s / err;
}

/* ---- stationarity ---- */

static void stat_frame(wtk_f0_dp *dp, const float *p, const float *q, int init, float *stat, float *rms,
                       float *ratio) {
  /* Compares the window at q with the one at p, agap samples earlier, by spectrum for stat and by
     level for ratio. With init there is no earlier window, and fixed values stand in: ratio 1 and
     stat 0.2 / 10 = 0.02. */
  int n = dp->lpc_order, w = dp->stat_size;
  float r2[101], a2[101], err2, lrms, b[101];
  lpc_frame(dp, n, 30, w - 1, q, r2, a2, &err2, &lrms, 0.4f, 3);
  float r3 = window_rms(dp, q, w);
  float dist;
  if (init) {
    *ratio = 1;
    dist = 10;
  } else {
    float r1buf[101], a1[101], err1, rms1, lrms1;
    const float *r1;
    wtk_f0_lpc_stat *old = &dp->reuse[0];
    /* Slot 0 holds the LPC result saved reuse_slots frames ago, which is the window at p. A zero
       err marks an unused slot, as after a reset, and the values are then computed from the
       samples. */
    if (old->err != 0) {
      r1 = old->r;
      err1 = old->err;
      rms1 = old->rms;
    } else {
      lpc_frame(dp, n, 30, w - 1, p, r1buf, a1, &err1, &lrms1, 0.4f, 3);
      rms1 = window_rms(dp, p, w);
      r1 = r1buf;
    }
    /* b serves for both outputs: b[0] takes lag 0 and b[1..n] the others, the layout that
       wtk_f0_itakura_dist reads. */
    wtk_f0_pred_acf(n, a2, &b[0], b);
    /* Equal spectra have distance 1, which leaves 0.2 here and makes stat 0.2 / 0.2 = 1. The more
       the spectrum has changed, the lower stat falls. */
    dist = wtk_f0_itakura_dist(n, b, r1, err1) - 0.8f;
    *ratio = rms1 > 0 ? (r3 + 0.001f) / rms1 : r3 > 0 ? 2.0f : 1.0f;
  }
  if (dp->reuse_slots > 1)
    memmove(dp->reuse, dp->reuse + 1, sizeof(wtk_f0_lpc_stat) * (size_t)(dp->reuse_slots - 1));
  /* The newest result goes last. At 16 kHz there are two slots, so it reaches slot 0 two frames
     later, when it is the earlier window. */
  wtk_f0_lpc_stat *now = &dp->reuse[dp->reuse_slots - 1];
  memcpy(now->r, r2, sizeof(float) * (size_t)(n + 1));
  now->err = err2;
  now->rms = r3;
  *rms = r3;
  *stat = 0.2f / dist;
}

static int stat_process(wtk_f0_dp *dp, const float *x, int count, int nframes) {
  if (dp->first || nframes > dp->stat_frames || !dp->stat) {
    int n = nframes > 0 ? nframes : 1;
    /* Each result is stored as soon as it is there, so that after a failure the struct still owns
       valid pointers for wtk_f0_dp_clean. */
    float *s = wtk_realloc(dp->stat, sizeof(float) * (size_t)n);
    if (s) dp->stat = s;
    float *r = wtk_realloc(dp->stat_rms, sizeof(float) * (size_t)n);
    if (r) dp->stat_rms = r;
    float *q = wtk_realloc(dp->stat_ratio, sizeof(float) * (size_t)n);
    if (q) dp->stat_ratio = q;
    if (!s || !r || !q) return -1;
    dp->stat_frames = n;
    if (!dp->stat_mem && !(dp->stat_mem = wtk_malloc(sizeof(float) * (size_t)dp->stat_mem_size))) return -1;
    memset(dp->stat_mem, 0, sizeof(float) * (size_t)dp->stat_mem_size);
  }
  if (nframes == 0) return 0;
  int half = dp->stat_mem_size / 2, step = dp->step, size = dp->stat_size;
  float *mem = dp->stat_mem;
  /* stat_mem joins the calls: its first half ends with the samples just before x and its second
     half takes the start of x. x[0] is thus at mem + half. */
  memcpy(mem + half, x, sizeof(float) * (size_t)half);
  for (int j = 0; j < nframes; ++j) {
    int q = dp->stat_ind + j * step, p = q - dp->agap;
    float *st = &dp->stat[j], *rm = &dp->stat_rms[j], *ra = &dp->stat_ratio[j];
    if (p >= 0 && q >= 0 && q + size <= count) {
      stat_frame(dp, x + p, x + q, 0, st, rm, ra);
    } else if (dp->first) {
      /* On the first call nothing lies before x. A window that itself starts inside x is measured
         without a partner, while one starting before x gets the fixed values below. */
      if (p < 0 && q >= 0 && q + size <= count) {
        stat_frame(dp, NULL, x + q, 1, st, rm, ra);
      } else {
        *rm = 0;
        *st = 0.01f * 0.2f;
        *ra = 1;
      }
    } else if (p < 0 && q + size <= count) {
      /* At 16 kHz mem covers x[-400] to x[399]. The earlier window starts at -400, which is mem
         itself, and the current one at -80, which is mem + 320. */
      stat_frame(dp, mem, mem + half + dp->stat_ind, 0, st, rm, ra);
      /* When the next frame also reaches back before x, mem moves on by one step and takes the
         next samples, so that the same two offsets fit that frame. */
      if (p + step < 0) {
        memmove(mem, mem + step, sizeof(float) * (size_t)(dp->stat_mem_size - step));
        memcpy(mem + dp->stat_mem_size - step, x + q + size, sizeof(float) * (size_t)step);
      }
    } else {
      *rm = 0;
      *st = 0.01f * 0.2f;
      *ra = 1;
    }
  }
  /* The last samples of the frames read end the first half. */
  int kept = nframes * step < half ? nframes * step : half;
  /* Leaves the last samples before the next buffer's start at the end of the first half. At 16 kHz
     a call adds 160 of the 400; the rest were moved down by the shift above. */
  memcpy(mem + half - kept, x + nframes * step - kept, sizeof(float) * (size_t)kept);
  return 0;
}

/* ---- decimation ---- */

void wtk_f0_lowpass_design(float *h, int *n, float fc) {
  /* An odd length gives the filter a centre tap. Only the centre and one side are computed, centre
     first, as the other side is its mirror image: for 81 taps h gets 41 values. */
  if (*n % 2 == 0) ++*n;
  int m = (*n + 1) / 2;
  h[0] = 2 * fc;
  for (int i = 1; i < m; ++i) h[i] = (float)(sin(2 * M_PI * fc * i) / (M_PI * i));
  for (int i = 0; i < m; ++i) h[m - 1 - i] *= (float)(0.5 - 0.5 * cos(2 * M_PI * (i + 0.5) / *n));
}

static int do_fir(wtk_f0_dp *dp, const float *in, int count, float *out, int n, const float *h, int d, int init,
                  int advance, int nout) {
  if (n > dp->fir_size) {
    float *co = wtk_realloc(dp->fir_co, sizeof(float) * (size_t)(2 * n + 2));
    if (co) dp->fir_co = co;
    float *mem = co ? wtk_realloc(dp->fir_mem, sizeof(float) * (size_t)(2 * n + 2)) : NULL;
    if (mem) dp->fir_mem = mem;
    if (!co || !mem) {
      printf("allocation problems in do_fir()\n");
      return 0;
    }
    dp->fir_size = n;
  }
  float *co = dp->fir_co, *mem = dp->fir_mem;
  int len = 2 * n - 1;
  /* mem is the filter's first window: n - 1 samples from before the buffer, then its first n. The
     centre tap falls on in[0], so output 0 lines up with the start of the input. */
  for (int i = 0; i < n; ++i) mem[n - 1 + i] = in[i];
  /* Bit 1 of init marks the first buffer: the stored half is mirrored into the full filter and the
     history is zero. Otherwise the history comes from fir_state. */
  if (init & 1) {
    for (int i = 0; i < n; ++i) co[i] = co[len - 1 - i] = h[n - 1 - i];
    for (int i = 0; i < n - 1; ++i) mem[i] = 0;
  } else {
    for (int i = 0; i < n - 1; ++i) mem[i] = dp->fir_state[i];
  }
  const float *ip = in + n;
  /* Bit 2 marks the last buffer, where more outputs are made for the samples left over, with zeros
     after the input. */
  int extra = (init & 2) && count > nout * d ? (count - nout * d) / d : 0;
  int total = nout + extra;
  if (len >= d && total > 0) {
    /* The window of output l is line[l * d, l * d + len): the carried samples, the input, then
       zeros; four outputs are summed side by side, each over j in order. */
    int span = (total - 1) * d + len, filled = len + nout * d;
    float *line = grow(&dp->fir_line, &dp->fir_line_size, span > filled ? span : filled);
    if (!line) {
      printf("allocation problems in do_fir()\n");
      return 0;
    }
    memcpy(line, mem, sizeof(float) * (size_t)len);
    memcpy(line + len, ip, sizeof(float) * (size_t)(nout * d));
    if (span > filled) memset(line + filled, 0, sizeof(float) * (size_t)(span - filled));
    int l = 0;
    /* The input moved on by the last call's advance, a whole number of hops: its outputs past
       those hops have this call's first windows, so they are moved down, not summed again. */
    if (!(init & 1) && dp->fir_kept > dp->fir_shift) {
      /* At 16 kHz 55 outputs were made and the input moved by 160 samples, or 20 hops. The old
         outputs 20 to 54 are the new 0 to 34, and only 20 are left to sum. This relies on foutput
         being unchanged since the last call. */
      l = dp->fir_kept - dp->fir_shift < total ? dp->fir_kept - dp->fir_shift : total;
      memmove(out, out + dp->fir_shift, sizeof(float) * (size_t)l);
    }
    for (; l + 4 <= total; l += 4) {
      const float *w = line + (size_t)l * d;
      float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
      for (int j = 0; j < len; ++j) {
        float c = co[j];
        a0 += c * w[j];
        a1 += c * w[j + d];
        a2 += c * w[j + 2 * d];
        a3 += c * w[j + 3 * d];
      }
      out[l] = a0 < 0 ? a0 - 0.5f : a0 + 0.5f;
      out[l + 1] = a1 < 0 ? a1 - 0.5f : a1 + 0.5f;
      out[l + 2] = a2 < 0 ? a2 - 0.5f : a2 + 0.5f;
      out[l + 3] = a3 < 0 ? a3 - 0.5f : a3 + 0.5f;
    }
    for (; l < total; ++l) {
      const float *w = line + (size_t)l * d;
      float sum = 0;
      for (int j = 0; j < len; ++j) sum += co[j] * w[j];
      out[l] = sum < 0 ? sum - 0.5f : sum + 0.5f;
    }
    /* Outputs can be used again only when the buffer moves by whole hops. Otherwise the old and
       new windows don't line up, and a kept count of 0 makes the next call sum everything. */
    dp->fir_kept = advance % d == 0 && !(init & 2) ? nout : 0;
    dp->fir_shift = advance / d;
  } else {
    /* This branch sums each output in full by shifting mem along, and leaves nothing for the next
       call to move down. */
    dp->fir_kept = 0;
    for (int l = 0; l < total; ++l) {
      int zeros = l >= nout;
      float sum = 0;
      int j = 0;
      for (; j < len - d; ++j) {
        sum += co[j] * mem[j];
        mem[j] = mem[j + d];
      }
      for (; j < len; ++j) {
        sum += co[j] * mem[j];
        mem[j] = zeros ? 0 : *ip++;
      }
      out[l] = sum < 0 ? sum - 0.5f : sum + 0.5f;
    }
  }
  if (!(init & 2))
    for (int i = 0; i < n - 1; ++i) dp->fir_state[i] = in[advance - n + 1 + i];
  return total;
}

/* The decimated signal in dp->foutput; its length, or -1. */
static int decimate(wtk_f0_dp *dp, const float *in, int count, int d, int nout, int init, int advance) {
  if (!in) {
    printf("Bad signal(s) passed to downsamp()\n");
    return -1;
  }
  if (count <= 0 || d <= 0 || nout <= 0) return -1;
  if (dp->first) {
    /* order still has the starting value that init and reset give it, which makes this a roomy
       first size. It is set to the filter's real length, 81 at 16 kHz, a few lines below. */
    int n = count / d + 2 * dp->order;
    wtk_free(dp->foutput);
    if (!(dp->foutput = wtk_calloc((size_t)n, sizeof(float)))) return -1;
    dp->foutput_size = n;
    dp->order = (int)(dp->rate * 0.005f) | 1;
    int order = dp->order;
    /* The cutoff is half the decimated rate, as a fraction of the input rate. */
    wtk_f0_lowpass_design(dp->lowpass, &order, 0.5f / d);
    dp->half_len = dp->order / 2 + 1;
  }
  int total = nout + ((init & 2) && count > nout * d ? (count - nout * d) / d : 0);
  if (total > dp->foutput_size) {
    float *o = wtk_realloc(dp->foutput, sizeof(float) * (size_t)total);
    if (!o) return -1;
    /* The realloc keeps the earlier outputs, which do_fir may still move down, and only the added
       part is cleared. */
    memset(o + dp->foutput_size, 0, sizeof(float) * (size_t)(total - dp->foutput_size));
    dp->foutput = o;
    dp->foutput_size = total;
  }
  return do_fir(dp, in, count, dp->foutput, dp->half_len, dp->lowpass, d, init, advance, nout);
}

/* ---- correlation ---- */

/* Mean of the first n removed from total samples into the scratch; the reference energy. */
static float *remove_mean(wtk_f0_dp *dp, const float *x, int n, int total, float *e) {
  /* Eight zeros after the samples for the lag sums' last block. */
  float *db = grow(&dp->dbdata, &dp->dbsize, total + 8);
  if (!db) return NULL;
  memset(db + total, 0, sizeof(float) * 8);
  float mean = 0;
  for (int j = 0; j < n; ++j) mean += x[j];
  /* The mean comes from the n reference samples only but is taken off all of them, so that every
     lag compares with the same offset. */
  mean /= n;
  for (int j = 0; j < total; ++j) db[j] = x[j] - mean;
  float s = 0;
  for (int j = 0; j < n; ++j) s += db[j] * db[j];
  *e = s;
  return db;
}

/* out[k] = the sum over j < n of a[j] * b[j + k] in the order of j, for k < m: eight lags side
   by side, so b is read up to b[n + 8 * ceil(m / 8) - 2]. */
static void lag_sums(const float *a, int n, const float *b, int m, float *out) {
  for (int k = 0; k < m; k += 8) {
    float acc[8] = {0};
    for (int j = 0; j < n; ++j)
      for (int l = 0; l < 8; ++l) acc[l] += a[j] * b[j + k + l];
    for (int l = 0; l < 8 && k + l < m; ++l) out[k + l] = acc[l];
  }
}

/* lag_sums of up to 7 lags, with the energy of b[0..n) summed in order in the same pass. */
static float lag_sums_energy(const float *a, int n, const float *b, int m, float *out) {
  /* Eight lags are summed even when fewer are wanted, so b must be readable up to b[n + 6]. The
     zeros that remove_mean puts after the samples cover this. */
  float acc[8] = {0}, ec = 0;
  for (int j = 0; j < n; ++j) {
    ec += b[j] * b[j];
    for (int l = 0; l < 8; ++l) acc[l] += a[j] * b[j + l];
  }
  for (int l = 0; l < m; ++l) out[l] = acc[l];
  return ec;
}

static float xcorr(wtk_f0_dp *dp, const float *x, int n, int s, int m, float *correl, float *maxval, int *maxloc) {
  float e;
  /* The sliding energy below reads up to db[n + s + m - 1], hence this total. */
  float *db = remove_mean(dp, x, n, n + s + m, &e);
  *maxval = 0;
  *maxloc = 0;
  /* A reference window without energy has no correlation to normalise: all lags become 0 and no
     peak can be picked. A maxloc of -1 later on means that no lag was positive. */
  if (!db || e <= 0) {
    for (int k = 0; k < m; ++k) correl[k] = 0;
    return db ? e : 0;
  }
  float ec = 0;
  for (int j = 0; j < n; ++j) ec += db[j + s] * db[j + s];
  *maxloc = -1;
  lag_sums(db, n, db + s, m, correl);
  for (int k = 0; k < m; ++k) {
    float sum = correl[k];
    float v = sum / sqrtf(ec * e);
    correl[k] = v;
    if (v > *maxval) {
      *maxval = v;
      *maxloc = k + s;
    }
    /* The lagged window's energy moves on by one sample, dropping the first and adding the next,
       instead of being summed anew. Rounding can pull it down to nothing, so it is held at 1 or
       more for the next division. */
    ec -= db[s + k] * db[s + k];
    ec += db[s + k + n] * db[s + k + n];
    if (ec < 1) ec = 1;
  }
  return e;
}

static float xcorr_local(wtk_f0_dp *dp, const float *x, int n, const int *locs, int nlocs, float *correl,
                         float *maxval, int *maxloc) {
  int start = dp->start, stop = dp->stop;
  float e;
  float *db = remove_mean(dp, x, n, n + start + dp->nlags, &e);
  /* Only lags near a coarse candidate are filled in below. The zeros elsewhere keep peaks_pick
     from finding values left from this ring slot's earlier use or from the coarse search. */
  for (int k = 0; k < dp->nlags; ++k) correl[k] = 0;
  *maxval = 0;
  *maxloc = 0;
  if (!db || e <= 0) return db ? e : 0;
  *maxloc = -1;
  for (int c = 0; c < nlocs; ++c) {
    /* Seven lags around each location are tried, held within start and stop. At 16 kHz, where
       start is 29, location 30 begins at 29 instead of 27 and covers 29 to 35. */
    int lag = locs[c] - 3;
    if (lag < start) lag = start;
    float sums[7];
    float ec = lag_sums_energy(db, n, db + lag, lag + 7 <= stop + 1 ? 7 : stop + 1 - lag, sums);
    for (int k = 0; k < 7 && lag <= stop; ++k, ++lag) {
      if (ec < 1) ec = 1;
      float sum = sums[k];
      /* The constant lowers the score of quiet windows. With both energies at 100, a perfect match
         gives 100 / sqrt(20000), about 0.71 instead of 1; with large energies it hardly counts. */
      float v = sum / sqrtf(10000 + ec * e);
      correl[lag - start] = v;
      if (v > *maxval) {
        *maxval = v;
        *maxloc = lag;
      }
      ec -= db[lag] * db[lag];
      ec += db[lag + n] * db[lag + n];
    }
  }
  return e;
}

/* Fits a parabola through three values at -1, 0 and 1, giving the offset and height of its top.
   For {1, 4, 3}, a is -2, the offset 0.25 and the height 4.125. Three values nearly on a line keep
   the middle one. */
void wtk_f0_parabola_peak(const float *y, float *x, float *value) {
  float a = (y[2] - y[1]) + 0.5f * (y[0] - y[2]);
  if (fabsf(a) > 1e-6f) {
    *x = (y[0] - y[2]) / (4 * a);
    *value = y[1] - a * *x * *x;
  } else {
    *x = 0;
    *value = y[1];
  }
}

static int peaks_pick(wtk_f0_dp *dp, const float *c, int count, int first, float clip) {
  int np = 0, most = dp->maxpeaks;
  float *peaks = dp->peaks;
  int *locs = dp->locs;
  for (int j = 1; j <= count - 3 && np < most; ++j)
    if (c[j] > clip && c[j] >= c[j - 1] && c[j] >= c[j + 1]) {
      peaks[np] = c[j];
      locs[np++] = j + first;
    }
  return np;
}

static int prune(wtk_f0_dp *dp, int np) {
  /* One place of n_cands is kept for the unvoiced candidate that dp_frame adds. With 20, up to 19
     peaks stay as they are in lag order; from 20 on, a partial bubble sort brings the 19 highest
     to the front. */
  int keep = dp->par->n_cands - 1;
  if (np < dp->par->n_cands) return np;
  for (int i = 0; i < keep; ++i)
    for (int j = np - 1; j > i; --j)
      if (dp->peaks[j] > dp->peaks[j - 1]) {
        float t = dp->peaks[j];
        dp->peaks[j] = dp->peaks[j - 1];
        dp->peaks[j - 1] = t;
        int l = dp->locs[j];
        dp->locs[j] = dp->locs[j - 1];
        dp->locs[j - 1] = l;
      }
  return keep;
}

/* Voiced candidates of frame i into dp->peaks/locs; their count. */
static int cands_find(wtk_f0_dp *dp, wtk_f0_frame *fr, const float *x, const float *dec, int d, int i) {
  int np;
  float maxval;
  int maxloc;
  if (dec) {
    /* At 16 kHz with d = 8 the lags 29 to 320 become 37 coarse lags from 3 on, and the window of
       120 samples becomes 16. */
    int dstart = dp->start / d > 1 ? dp->start / d : 1;
    int dnlags = dp->nlags / d + 1, dsize = dp->size / d + 1;
    float e = xcorr(dp, dec + (i * dp->step) / d, dsize, dstart, dnlags, fr->correl, &maxval, &maxloc);
    fr->cp_rms = sqrtf(e / dsize);
    fr->cp_maxval = maxval;
    fr->cp_maxloc = (short)maxloc;
    fr->cp_firstlag = (short)dstart;
    np = peaks_pick(dp, fr->correl, dnlags, dstart, dp->par->cand_tr * maxval);
    for (int t = 0; t < np; ++t) {
      float xo, y;
      wtk_f0_parabola_peak(fr->correl + dp->locs[t] - dstart - 1, &xo, &y);
      /* Back to full-rate lags with the fraction from the fit: coarse lag 10 with offset 0.25
         gives 80 + 2 = 82. The height is then lowered with the lag, by about 8 percent for 82,
         which favours the shorter of two similar periods. */
      int lag = dp->locs[t] * d + (int)(0.5f + xo * d);
      dp->locs[t] = lag;
      dp->peaks[t] = y * (1 - lag * dp->par->lag_wt / dp->nlags);
    }
    /* Pruned before the fine search, because each location costs seven full-rate lags there. */
    np = prune(dp, np);
  } else {
    /* No decimation: every lag is searched at full rate. */
    float e = xcorr(dp, x + i * dp->step, dp->size, dp->start, dp->nlags, fr->correl, &maxval, &maxloc);
    (void)e;
    np = peaks_pick(dp, fr->correl, dp->nlags, dp->start, dp->par->cand_tr * maxval);
    np = prune(dp, np);
  }
  /* Writes full-rate values over the coarse ones in fr->correl, indexed from dp->start. refined_f0
     reads them when the frame is emitted, possibly many calls later, so nothing may change them in
     between. */
  float e = xcorr_local(dp, x + i * dp->step, dp->size, dp->locs, np, fr->correl, &maxval, &maxloc);
  fr->cp_rms = sqrtf(e / dp->size);
  fr->cp_maxval = maxval;
  fr->cp_maxloc = (short)maxloc;
  fr->cp_firstlag = (short)dp->start;
  np = peaks_pick(dp, fr->correl, dp->nlags, dp->start, dp->par->cand_tr * maxval);
  return prune(dp, np);
}

/* ---- set-up ---- */

int wtk_f0_dp_init(wtk_f0_dp *dp, float f, wtk_f0_param *par, int *buffer_size, int *advance) {
  memset(dp, 0, sizeof(*dp));
  dp->par = par;
  dp->rate = f;
  dp->step = rnd(f * par->frame_step);
  dp->size = rnd(f * par->wind_dur);
  dp->start = rnd(f / par->max_f0);
  dp->stop = rnd(f / par->min_f0);
  dp->nlags = dp->stop - dp->start + 1;
  /* What one frame reads from its start: the window, the longest lag and one more sample, 441 at
     16 kHz. */
  dp->ncomp = dp->size + dp->stop + 1;
  dp->maxpeaks = (short)(2 + dp->nlags / 2);
  dp->ln2 = 0.6931472f;
  dp->lagwt = par->lag_wt / dp->stop;
  float frame_int = (float)dp->step / f;
  dp->freqwt = par->freq_wt / frame_int;
  dp->hist_frames = (int)(0.1f / frame_int);
  dp->out_frames = (int)(1.0f / frame_int);
  dp->ring_size = (int)(1.5f / frame_int);
  dp->read_size = (int)(0.02f * f);
  /* At 16 kHz (320 - 441) / 160 is cut to 0, and the added 1 makes it one frame per call. */
  dp->frames_per_call =
      dp->ncomp >= dp->step ? (dp->read_size - dp->ncomp) / dp->step + 1 : dp->read_size / dp->step;
  dp->agap = (int)(0.02f * f);
  dp->stat_size = (int)(0.03f * f);
  dp->stat_ind = (dp->agap - dp->stat_size) / 2;
  dp->stat_mem_size = dp->stat_size + dp->agap;
  int m = dp->stat_size + (dp->agap - dp->stat_size) / 2;
  /* The samples needed beyond the frames' own steps: half the filter plus the longer reach of the
     correlation and the stationarity windows. At 16 kHz that is 40 + 441 = 481, and with one step
     of 160 the buffer is 641. */
  dp->pad = ((int)(f * 0.005f) + 1) / 2 + (dp->ncomp > m ? dp->ncomp : m);
  dp->advance = dp->step * dp->frames_per_call;
  dp->buffer_size = dp->pad + dp->advance;
  dp->reuse_slots = dp->agap / dp->step > 0 ? dp->agap / dp->step : 1;
  dp->lpc_order = (int)(2 + f / 1000);
  /* The LPC arrays on the stack have 101 places. */
  if (dp->lpc_order > 100) dp->lpc_order = 100;
  dp->order = 127;
  /* Two candidates are the least that work, one voiced and one unvoiced. From here on a failure
     leaves what was already allocated in dp, for wtk_f0_dp_clean to free. */
  if (dp->step < 1 || dp->size < 1 || dp->nlags < 1 || par->n_cands < 2 || dp->ring_size < 2) return -1;
  int nc = par->n_cands;
  dp->frames = wtk_calloc((size_t)dp->ring_size, sizeof(wtk_f0_frame));
  if (!dp->frames) return -1;
  for (int i = 0; i < dp->ring_size; ++i) {
    wtk_f0_frame *fr = &dp->frames[i];
    fr->correl = wtk_calloc((size_t)dp->nlags, sizeof(float));
    fr->lag = wtk_calloc((size_t)nc, sizeof(short));
    fr->back = wtk_calloc((size_t)nc, sizeof(short));
    fr->peak = wtk_calloc((size_t)nc, sizeof(float));
    fr->local = wtk_calloc((size_t)nc, sizeof(float));
    fr->cum = wtk_calloc((size_t)nc, sizeof(float));
    /* The links close the ring, so moving cur or head past the last slot needs no index
       arithmetic. */
    fr->next = &dp->frames[(i + 1) % dp->ring_size];
    fr->prev = &dp->frames[(i + dp->ring_size - 1) % dp->ring_size];
    if (!fr->correl || !fr->lag || !fr->back || !fr->peak || !fr->local || !fr->cum) return -1;
  }
  dp->f0p = wtk_calloc((size_t)dp->ring_size, sizeof(float));
  dp->vuvp = wtk_calloc((size_t)dp->ring_size, sizeof(float));
  dp->rms_speech = wtk_calloc((size_t)dp->ring_size, sizeof(float));
  dp->acpkp = wtk_calloc((size_t)dp->ring_size, sizeof(float));
  dp->peaks = wtk_calloc((size_t)dp->maxpeaks, sizeof(float));
  dp->locs = wtk_calloc((size_t)dp->maxpeaks, sizeof(int));
  dp->pcands = wtk_calloc((size_t)nc, sizeof(int));
  dp->by_cum = wtk_calloc((size_t)nc, sizeof(int));
  dp->lowpass = wtk_calloc(2048, sizeof(float));
  dp->fir_state = wtk_calloc(1000, sizeof(float));
  dp->reuse = wtk_calloc((size_t)dp->reuse_slots, sizeof(wtk_f0_lpc_stat));
  if (!dp->f0p || !dp->vuvp || !dp->rms_speech || !dp->acpkp || !dp->peaks || !dp->locs || !dp->pcands || !dp->by_cum ||
      !dp->lowpass || !dp->fir_state || !dp->reuse)
    return -1;
  dp->cur = dp->head = &dp->frames[0];
  dp->first = 1;
  if (buffer_size) *buffer_size = dp->buffer_size;
  if (advance) *advance = dp->advance;
  return 0;
}

void wtk_f0_dp_clean(wtk_f0_dp *dp) {
  if (dp->frames)
    for (int i = 0; i < dp->ring_size; ++i) {
      wtk_f0_frame *fr = &dp->frames[i];
      wtk_free(fr->correl);
      wtk_free(fr->lag);
      wtk_free(fr->back);
      wtk_free(fr->peak);
      wtk_free(fr->local);
      wtk_free(fr->cum);
    }
  void *bufs[] = {dp->frames, dp->f0p, dp->vuvp, dp->rms_speech, dp->acpkp, dp->peaks, dp->locs, dp->pcands, dp->by_cum,
                  dp->foutput, dp->lowpass, dp->fir_co, dp->fir_mem, dp->fir_line, dp->fir_state, dp->stat,
                  dp->stat_rms, dp->stat_ratio, dp->stat_mem, dp->reuse, dp->dbdata, dp->wind, dp->padded,
                  dp->window_fn[0], dp->window_fn[1], dp->window_fn[2], dp->window_fn[3]};
  for (size_t i = 0; i < sizeof(bufs) / sizeof(bufs[0]); ++i) wtk_free(bufs[i]);
  memset(dp, 0, sizeof(*dp));
}

void wtk_f0_dp_reset(wtk_f0_dp *dp) {
  for (int i = 0; i < dp->ring_size; ++i) {
    dp->frames[i].ncands = 0;
    memset(dp->frames[i].cum, 0, sizeof(float) * (size_t)dp->par->n_cands);
  }
  /* A zero err tells stat_frame that the slot has no earlier frame to offer. */
  for (int i = 0; i < dp->reuse_slots; ++i) dp->reuse[i].err = dp->reuse[i].rms = 0;
  dp->active = 0;
  dp->added = 0;
  dp->first = 1;
  dp->last = 0;
  /* decimate sizes its output from this starting value on the next first call and then sets the
     real length again. */
  dp->order = 127;
  wtk_free(dp->foutput);
  wtk_free(dp->fir_co);
  wtk_free(dp->fir_mem);
  dp->foutput = dp->fir_co = dp->fir_mem = NULL;
  dp->foutput_size = dp->fir_size = 0;
  /* The old outputs were just freed, so do_fir must not try to move them down. */
  dp->fir_kept = 0;
  dp->cur = dp->head = &dp->frames[0];
}

/* ---- one buffer ---- */

static int argmin(const float *v, int n) {
  int best = 0;
  for (int k = 1; k < n; ++k)
    if (v[k] < v[best]) best = k;
  return best;
}

/* The cost of going from candidate j of the previous frame to candidate k. */
static inline float trans_cost(const wtk_f0_dp *dp, const wtk_f0_frame *fr, int k, const wtk_f0_frame *pr, int j,
                               float to_voiced, float to_unvoiced) {
  int kv = fr->lag[k] > 0, jv = pr->lag[j] > 0;
  if (kv && jv) {
    float r = logf((float)fr->lag[k] / pr->lag[j]);
    /* Octave jumps are frequent tracking errors as well as real changes, so a halved or doubled
       lag costs double_cost instead of its full log ratio. From lag 40 to 80 the ratio is 0.693,
       but 0.35 is charged, times freqwt. */
    float a = fabsf(r), b = dp->par->double_cost + fabsf(r + dp->ln2), c = dp->par->double_cost + fabsf(r - dp->ln2);
    float mn = a < b ? a : b;
    return dp->freqwt * (mn < c ? mn : c);
  }
  if (kv) return to_voiced;
  if (jv) return to_unvoiced;
  return 0;
}

/* The previous frame's voiced candidates by cumulative cost, equal ones in their order, into
   dp->by_cum; their count, or -1 when a cost is not a number. */
static int by_cost(wtk_f0_dp *dp, const wtk_f0_frame *pr) {
  int n = 0;
  for (int j = 0; j < pr->ncands; ++j) {
    float c = pr->cum[j];
    /* True only for a NaN, which has no place in a sorted order. The -1 sends dp_frame to the
       plain scan. */
    if (c != c) return -1;
    if (pr->lag[j] <= 0) continue;
    int i = n++;
    for (; i > 0 && pr->cum[dp->by_cum[i - 1]] > c; --i) dp->by_cum[i] = dp->by_cum[i - 1];
    dp->by_cum[i] = j;
  }
  return n;
}

/* The first predecessor of the least cost, as a scan of all in order finds it. A voiced pair
   costs nothing or more, so over the voiced predecessors by cumulative cost the search ends at
   the first whose cumulative cost alone is above the best; from a voiced predecessor to an
   unvoiced candidate the cost grows with the cumulative cost. */
static void best_pred(const wtk_f0_dp *dp, const wtk_f0_frame *fr, int k, const wtk_f0_frame *pr, int nv,
                      float to_voiced, float to_unvoiced, float *best, int *bj) {
  *best = BIG_COST;
  *bj = 0;
  for (int j = 0; j < pr->ncands; ++j) {
    /* Unvoiced predecessors are not in by_cum, so they are all tried here. Their best then serves
       as the bound for the ordered search below. */
    if (pr->lag[j] > 0) continue;
    float cost = trans_cost(dp, fr, k, pr, j, to_voiced, to_unvoiced);
    cost += pr->cum[j];
    if (cost < *best || (cost == *best && j < *bj)) *best = cost, *bj = j;
  }
  const int kv = fr->lag[k] > 0;
  for (int i = 0; i < nv; ++i) {
    int j = dp->by_cum[i];
    /* The comparison is strict, because a predecessor that only ties can still win by its lower
       index. */
    if (kv && pr->cum[j] > *best) break;
    float cost = trans_cost(dp, fr, k, pr, j, to_voiced, to_unvoiced);
    cost += pr->cum[j];
    if (!kv && cost > *best) break;
    if (cost < *best || (cost == *best && j < *bj)) *best = cost, *bj = j;
  }
}

static void dp_frame(wtk_f0_dp *dp, wtk_f0_frame *fr, int np, float stat, float ratio, int first_frame) {
  wtk_f0_param *par = dp->par;
  for (int t = 0; t < np; ++t) {
    fr->lag[t] = (short)dp->locs[t];
    fr->peak[t] = dp->peaks[t];
    /* The local cost falls as the correlation rises. At 16 kHz lagwt is 0.3 / 320, so a peak of
       0.9 at lag 100 costs 1 - 0.9 * 0.90625, about 0.18. */
    fr->local[t] = 1 - dp->peaks[t] * (1 - dp->locs[t] * dp->lagwt);
  }
  /* The unvoiced candidate comes last, marked by a lag below 0. Its cost is the frame's highest
     correlation, so a strongly periodic frame at 0.9 makes it dear next to a voiced cost of 0.18. */
  fr->lag[np] = -1;
  fr->peak[np] = fr->cp_maxval;
  fr->local[np] = fr->cp_maxval + par->voice_bias;
  fr->ncands = (short)(np + 1);
  /* The ring slot before the first frame has no valid costs, so the path starts with the local
     ones. */
  if (first_frame) {
    for (int k = 0; k <= np; ++k) {
      fr->cum[k] = fr->local[k];
      fr->back[k] = 0;
    }
    return;
  }
  wtk_f0_frame *pr = fr->prev;
  /* A rising level makes the step into voicing cheaper and the step out dearer. For ratio 2 the
     amplitude part is 0.25 going in and 1 going out; a steady spectrum, with stat near 1, adds to
     both. */
  float to_voiced = par->trans_cost + par->trans_spec * stat + par->trans_amp / ratio;
  float to_unvoiced = par->trans_cost + par->trans_spec * stat + par->trans_amp * ratio;
  /* Negative pair costs would leave the ordered search no bound. */
  const int nv = par->double_cost < 0 || dp->freqwt < 0 ? -1 : by_cost(dp, pr);
  for (int k = 0; k <= np; ++k) {
    float best = BIG_COST;
    int bj = 0;
    if (nv >= 0) {
      best_pred(dp, fr, k, pr, nv, to_voiced, to_unvoiced, &best, &bj);
    } else {
      for (int j = 0; j < pr->ncands; ++j) {
        float cost = trans_cost(dp, fr, k, pr, j, to_voiced, to_unvoiced);
        cost += pr->cum[j];
        if (cost < best) {
          best = cost;
          bj = j;
        }
      }
    }
    fr->cum[k] = best + fr->local[k];
    fr->back[k] = (short)bj;
  }
}

static float refined_f0(wtk_f0_dp *dp, wtk_f0_frame *fr, int lag, float f) {
  float l = (float)lag;
  /* At either end of the lag range one neighbour lies outside correl, so the whole lag is used
     there. */
  if (lag > dp->start && lag < dp->stop) {
    const float *c = fr->correl + (lag - dp->start);
    float c0 = c[0], cp = c[1], cm = c[-1];
    float den = 2 * (cp + cm - 2 * c0);
    /* The top of the parabola through the three correlations. For lag 100 with 0.7, 0.9 and 0.8 it
       lies at 100.17, which gives 159.7 Hz at 16 kHz instead of 160. */
    if (fabsf(den) > 1e-6f) l = lag + 2 - (5 * cp + 3 * cm - 8 * c0) / den;
  }
  return f / l;
}

static void emit(wtk_f0_dp *dp, float f, int *emitted) {
  wtk_f0_frame *cur = dp->cur, *start = NULL;
  if (dp->active <= 0) return;
  int n = cur->ncands;
  int best = argmin(cur->cum, n);
  /* From here pcands holds, for each candidate of the newest frame, its ancestor in the frame
     being looked at. */
  for (int k = 0; k < n; ++k) dp->pcands[k] = cur->back[k];
  /* No later frame can change the choice any more, so everything is emitted along the cheapest
     path. */
  if (dp->last) {
    start = cur;
  } else {
    for (wtk_f0_frame *fr = cur->prev;;) {
      int same = 1;
      /* When all paths meet in one candidate of fr, later frames can't change what lies up to
         there. The frames after fr stay in the ring for a later call. */
      for (int k = 1; k < n && same; ++k) same = dp->pcands[k] == dp->pcands[0];
      if (same) {
        start = fr;
        best = dp->pcands[0];
        break;
      }
      for (int k = 0; k < n; ++k) dp->pcands[k] = fr->back[dp->pcands[k]];
      if (fr == dp->head) break;
      fr = fr->prev;
    }
    if (!start) {
      /* Without a meeting point the frames are kept until out_frames of them wait, 100 at 16 kHz.
         Then the cheapest path is taken anyway, before the ring of 150 fills up. */
      if (dp->active < dp->out_frames) return;
      start = cur;
    }
  }
  int k = 0;
  for (wtk_f0_frame *fr = start;; fr = fr->prev) {
    /* Values are written from the newest frame back to head, so the caller has to reverse them. */
    dp->rms_speech[k] = fr->rms;
    dp->acpkp[k] = fr->peak[best];
    dp->vuvp[k] = 1;
    int lag = fr->lag[best];
    /* The back pointer names a candidate of the frame before, so the lag must be read first. */
    best = fr->back[best];
    if (lag > 0) {
      dp->f0p[k] = refined_f0(dp, fr, lag, f);
    } else {
      dp->f0p[k] = 0;
      dp->vuvp[k] = 0;
    }
    ++k;
    if (fr == dp->head) break;
  }
  *emitted = k;
  /* When cur itself was emitted, head moves one past it, to the slot that the next new frame will
     take. */
  dp->head = start->next;
  dp->active -= k;
}

int wtk_f0_dp_process(wtk_f0_dp *dp, const float *x, int count, int advance, float f, int *emitted) {
  *emitted = 0;
  /* At 16 kHz a full buffer gives (641 - 481) / 160 = 1 frame. A shorter one can give none, yet a
     last call still goes on to emit the frames held. */
  int nframes = count < dp->pad ? 0 : (count - dp->pad) / dp->step;
  /* A last call with nothing added since reset has no frame to emit. */
  if (dp->last && dp->added == 0 && nframes == 0) {
    dp->first = 0;
    return 0;
  }
  /* Checked before anything is changed, since new frames would overwrite ones not yet emitted. */
  if (dp->active + nframes > dp->ring_size) {
    wtk_debug("f0 ring of %d frames overrun.\n", dp->ring_size);
    return -1;
  }
  /* The factor is 8 at 16 kHz. Below 4 kHz it is under 2, and the candidates are searched at full
     rate only. */
  int d = (int)(f / 2000);
  const float *dec = NULL;
  if (d >= 2) {
    int nout = ((nframes - 1) * dp->step + dp->ncomp) / d;
    /* The filter reads its half length plus nout hops: a short last buffer is read as zeros. */
    int need = ((int)(f * 0.005f) | 1) / 2 + 1 + nout * d;
    const float *in = x;
    if (x && count > 0 && need > count) {
      if (!grow(&dp->padded, &dp->padded_size, need)) return -1;
      memcpy(dp->padded, x, sizeof(float) * (size_t)count);
      memset(dp->padded + count, 0, sizeof(float) * (size_t)(need - count));
      in = dp->padded;
    }
    /* A buffer that is both first and last counts as first, because the filter must be built and
       its history cleared. */
    int init = dp->first ? 1 : dp->last ? 2 : 0;
    if (decimate(dp, in, count, d, nout, init, advance) <= 0) return -1;
    dec = dp->foutput;
  }
  if (stat_process(dp, x, count, nframes) != 0) return -1;
  /* After a reset cur already stands on the first free slot. Later it stands on the last frame
     filled and has to move on, but not when this call adds no frame. */
  if (!dp->first && nframes > 0) dp->cur = dp->cur->next;
  for (int i = 0; i < nframes; ++i) {
    wtk_f0_frame *fr = dp->cur;
    fr->rms = dp->stat_rms[i];
    int np = cands_find(dp, fr, x, dec, d, i);
    dp_frame(dp, fr, np, dp->stat[i], dp->stat_ratio[i], dp->first && i == 0);
    if (i < nframes - 1) dp->cur = dp->cur->next;
  }
  dp->active += nframes;
  dp->added += nframes;
  /* emit waits for hist_frames, 10 at 16 kHz, to give the paths time to meet, except on the last
     call. */
  if (dp->added > 0 && (dp->active >= dp->hist_frames || dp->last)) emit(dp, f, emitted);
  dp->first = 0;
  return 0;
}
