#include "wtk_fbank.h"

#include <math.h>
#include <string.h>

static float mel(double f) { return (float)(1127 * log(1 + f / 700)); }

int wtk_fbank_init(wtk_fbank *fb, wtk_parm_cfg *cfg) {
  memset(fb, 0, sizeof(*fb));
  fb->sample_period = (int)cfg->src_sample_rate;
  fb->window_samples = cfg->window_samples;
  fb->nchans = cfg->num_chans;
  fb->use_power = cfg->use_power;
  fb->take_logs = cfg->base_kind != WTK_PLP && cfg->base_kind != WTK_MELSPEC;
  int n = 2;
  while (n < fb->window_samples) n *= 2;
  if (cfg->double_fft) n *= 2;
  fb->fft_size = n;
  fb->klo = 2;
  fb->khi = n / 2;
  fb->fres = (float)(1e7 / ((double)fb->sample_period * n * 700));
  float mlo = 0, mhi = (float)(1127 * log(1 + (double)fb->fres * n / 2));
  if (cfg->lo_freq >= 0) {
    mlo = mel(cfg->lo_freq);
    int k = (int)(cfg->lo_freq * fb->sample_period * 1e-7 * n + 2.5);
    fb->klo = k > 2 ? k : 2;
  }
  if (cfg->hi_freq >= 0) {
    mhi = mel(cfg->hi_freq);
    int k = (int)(cfg->hi_freq * fb->sample_period * 1e-7 * n + 0.5);
    fb->khi = k < n / 2 ? k : n / 2;
  }
  int nc = fb->nchans;
  fb->centres = wtk_vector_new(nc + 1);
  fb->lower_chan = wtk_calloc((size_t)n / 2 + 1, sizeof(short));
  fb->lower_weight = wtk_calloc((size_t)n / 2 + 1, sizeof(float));
  fb->fft = wtk_vector_new(n);
  if (!fb->centres || !fb->lower_chan || !fb->lower_weight || !fb->fft || wtk_fft_plan_init(&fb->plan, n, 0) != 0) {
    wtk_fbank_clean(fb);
    return -1;
  }
  double scale = 1.0 / cfg->warp_freq, cu = 2 * cfg->warp_ucutoff / (1 + scale),
         cl = 2 * cfg->warp_lcutoff / (1 + scale);
  double fmin = 700 * (exp(mlo / 1127.0) - 1), fmax = 700 * (exp(mhi / 1127.0) - 1);
  for (int i = 1; i <= nc + 1; ++i) {
    float m = mlo + (mhi - mlo) * i / (nc + 1);
    if (cfg->warp_freq == 1.0f) {
      fb->centres[i] = m;
      continue;
    }
    double f = 700 * (exp(m / 1127.0) - 1), w;
    if (f > cu)
      w = scale * cu + (fmax - scale * cu) / (fmax - cu) * (f - cu);
    else if (f < cl)
      w = fmin + (scale * cl - fmin) / (cl - fmin) * (f - fmin);
    else
      w = scale * f;
    fb->centres[i] = mel(w);
  }
  for (int k = 1; k <= n / 2; ++k) {
    if (k < fb->klo || k > fb->khi) {
      fb->lower_chan[k] = -1;
      fb->lower_weight[k] = 0;
      continue;
    }
    float melk = (float)(1127 * log(1 + (k - 1) * (double)fb->fres));
    int ch = 1;
    while (ch <= nc + 1 && fb->centres[ch] < melk) ++ch;
    --ch;
    fb->lower_chan[k] = (short)ch;
    fb->lower_weight[k] = ch >= 1 ? (fb->centres[ch + 1] - melk) / (fb->centres[ch + 1] - fb->centres[ch])
                                  : (fb->centres[1] - melk) / (fb->centres[1] - mlo);
  }
  return 0;
}

void wtk_fbank_clean(wtk_fbank *fb) {
  wtk_free(fb->centres);
  wtk_free(fb->lower_chan);
  wtk_free(fb->lower_weight);
  wtk_free(fb->fft);
  wtk_fft_plan_clean(&fb->plan);
  memset(fb, 0, sizeof(*fb));
}

int wtk_sigp_init(wtk_sigp *s, wtk_parm_cfg *cfg) {
  memset(s, 0, sizeof(*s));
  s->cfg = cfg;
  if (wtk_fbank_init(&s->fbank, cfg) != 0) return -1;
  int nc = cfg->num_chans, p = cfg->lpc_order;
  s->fb = wtk_vector_new(nc);
  s->cep = wtk_vector_new(cfg->num_ceps + 1);
  if (!s->fb || !s->cep) goto fail;
  if (cfg->base_kind == WTK_MFCC && nc > 0 && cfg->num_ceps > 0) {
    if (!(s->dct = wtk_malloc(sizeof(float) * (size_t)nc * (size_t)cfg->num_ceps))) goto fail;
    for (int j = 1; j <= cfg->num_ceps; ++j) {
      float *row = s->dct + (size_t)(j - 1) * (size_t)nc;
      for (int k = 1; k <= nc; ++k) row[k - 1] = (float)cos(M_PI * j * (k - 0.5) / nc);
    }
  }
  if (cfg->base_kind != WTK_MFCC && cfg->base_kind != WTK_FBANK) {
    s->as = wtk_vector_new(nc + 2);
    s->ac = wtk_double_vector_new(p + 1);
    s->lp = wtk_double_vector_new(p + 1);
    s->lp_tmp = wtk_double_vector_new(p + 1);
    s->eql = wtk_vector_new(nc);
    s->cos_table = wtk_double_matrix_new(p + 1, nc + 2);
    if (!s->as || !s->ac || !s->lp || !s->lp_tmp || !s->eql || !s->cos_table) goto fail;
    for (int i = 1; i <= nc; ++i) {
      double f = 700 * (exp(s->fbank.centres[i] / 1127.0) - 1), f2 = f * f;
      s->eql[i] = (float)(pow(f2 / (f2 + 1.6e5), 2) * (f2 + 1.44e6) / (f2 + 9.61e6));
    }
    for (int l = 0; l <= p; ++l) {
      double *row = s->cos_table[l + 1];
      row[1] = 1;
      for (int j = 1; j <= nc; ++j) row[j + 1] = 2 * cos(M_PI * l * j / (nc + 1));
      row[nc + 2] = cos(M_PI * l);
    }
  }
  return 0;
fail:
  wtk_sigp_clean(s);
  return -1;
}

void wtk_sigp_clean(wtk_sigp *s) {
  wtk_fbank_clean(&s->fbank);
  wtk_free(s->hamming);
  wtk_free(s->fb);
  wtk_free(s->cep);
  wtk_free(s->lifter);
  wtk_free(s->dct);
  wtk_free(s->as);
  wtk_free(s->ac);
  wtk_free(s->lp);
  wtk_free(s->lp_tmp);
  wtk_free(s->eql);
  wtk_free(s->cos_table);
  memset(s, 0, sizeof(*s));
}

static void filter_bank(wtk_sigp *s, wtk_vector *frame) {
  wtk_fbank *fb = &s->fbank;
  int n = wtk_vector_size(frame);
  wtk_vector *x = fb->fft;
  memcpy(x + 1, frame + 1, sizeof(float) * (size_t)n);
  for (int i = n + 1; i <= fb->fft_size; ++i) x[i] = 0;
  wtk_realft_planned(&fb->plan, x);
  wtk_vector_zero(s->fb);
  /* The two channels a run of bins shares are summed in registers, in the order of the bins,
     and stored when the run ends. */
  float *acc = s->fb;
  for (int k = fb->klo; k <= fb->khi;) {
    int ch = fb->lower_chan[k], end = k + 1;
    while (end <= fb->khi && fb->lower_chan[end] == ch) ++end;
    float lo = ch > 0 ? acc[ch] : 0, hi = ch < fb->nchans ? acc[ch + 1] : 0;
    for (; k < end; ++k) {
      float re = x[2 * k - 1], im = x[2 * k];
      float e = re * re + im * im;
      if (!fb->use_power) e = sqrtf(e);
      float w = fb->lower_weight[k];
      lo += w * e;
      hi += (1 - w) * e;
    }
    if (ch > 0) acc[ch] = lo;
    if (ch < fb->nchans) acc[ch + 1] = hi;
  }
  if (fb->take_logs)
    for (int i = 1; i <= fb->nchans; ++i) s->fb[i] = logf(s->fb[i] < 1 ? 1 : s->fb[i]);
}

static int lift(wtk_sigp *s) {
  int L = s->cfg->cep_lifter, n = s->cfg->num_ceps;
  if (L <= 0) return 0;
  if (!s->lifter || s->lifter_param != L || s->lifter_len < n) {
    wtk_free(s->lifter);
    s->lifter = wtk_vector_new(n);
    if (!s->lifter) return -1;
    for (int i = 1; i <= n; ++i) s->lifter[i] = (float)(1.0 + L / 2.0 * sin(M_PI * i / L));
    s->lifter_param = L;
    s->lifter_len = n;
  }
  for (int i = 1; i <= n; ++i) s->cep[i] *= s->lifter[i];
  return 0;
}

static void mfcc(wtk_sigp *s) {
  int nc = s->cfg->num_chans;
  float norm = sqrtf(2.0f / nc);
  for (int j = 1; j <= s->cfg->num_ceps; ++j) {
    const float *row = s->dct + (size_t)(j - 1) * (size_t)nc;
    float sum = 0;
    for (int k = 1; k <= nc; ++k) sum += s->fb[k] * row[k - 1];
    s->cep[j] = sum * norm;
  }
}

static void plp(wtk_sigp *s) {
  int nc = s->cfg->num_chans, p = s->cfg->lpc_order, nceps = s->cfg->num_ceps, m = nc + 2;
  for (int k = 1; k <= nc; ++k) {
    float v = s->fb[k] < 1 ? 1 : s->fb[k];
    s->as[k + 1] = (float)pow(s->eql[k] * v, s->cfg->compress_fact);
  }
  s->as[1] = s->as[2];
  s->as[m] = s->as[m - 1];
  double *r = s->ac + 1; /* r[l], l = 0 .. p */
  for (int l = 0; l <= p; ++l) {
    double sum = 0;
    for (int j = 1; j <= m; ++j) sum += s->as[j] * s->cos_table[l + 1][j];
    r[l] = sum / (2.0 * (m - 1));
  }
  double *a = s->lp, *tmp = s->lp_tmp; /* a[1..p] */
  double e = r[0];
  for (int i = 1; i <= p; ++i) a[i] = 0;
  for (int i = 1; i <= p; ++i) {
    double sum = r[i];
    for (int j = 1; j < i; ++j) sum += a[j] * r[i - j];
    double k = e != 0 ? sum / e : 0;
    for (int j = 1; j < i; ++j) tmp[j] = a[j] - k * a[i - j];
    for (int j = 1; j < i; ++j) a[j] = tmp[j];
    a[i] = -k;
    e *= 1 - k * k;
  }
  float *c = s->cep;
  for (int n = 1; n <= nceps; ++n) {
    double sum = 0;
    for (int i = 1; i < n; ++i) sum += (double)(n - i) * (i <= p ? a[i] : 0) * c[n - i];
    c[n] = (float)(-((n <= p ? a[n] : 0) + sum / n));
  }
  c[nceps + 1] = (float)log(e);
}

int wtk_sigp_process(wtk_sigp *s, wtk_vector *frame, float *out) {
  wtk_parm_cfg *cfg = s->cfg;
  int n = wtk_vector_size(frame);
  double energy = 0;
  if (cfg->zmean_source) wtk_vector_zero_mean(frame);
  if (cfg->has_energy && cfg->raw_energy)
    for (int i = 1; i <= n; ++i) energy += (double)frame[i] * frame[i];
  if (cfg->pre_emph != 0) wtk_vector_pre_emphasise(frame, cfg->pre_emph);
  if (cfg->use_hamming) {
    if (!s->hamming || wtk_vector_size(s->hamming) < n) {
      wtk_free(s->hamming);
      s->hamming = wtk_hamming_new(n, NULL);
      if (!s->hamming) return -1;
    }
    for (int i = 1; i <= n; ++i) frame[i] *= s->hamming[i];
  }
  if (cfg->has_energy && !cfg->raw_energy)
    for (int i = 1; i <= n; ++i) energy += (double)frame[i] * frame[i];
  filter_bank(s, frame);
  int k = 0;
  if (cfg->base_kind == WTK_FBANK) {
    for (int i = 1; i <= cfg->num_chans; ++i) out[k++] = s->fb[i];
  } else {
    if (cfg->base_kind == WTK_MFCC)
      mfcc(s);
    else
      plp(s);
    if (lift(s) != 0) return -1;
    for (int i = 1; i <= cfg->num_ceps; ++i) out[k++] = cfg->cep_scale * s->cep[i];
  }
  if (cfg->has_c0) {
    if (cfg->base_kind == WTK_MFCC) {
      float sum = 0;
      for (int i = 1; i <= cfg->num_chans; ++i) sum += s->fb[i];
      out[k++] = cfg->cep_scale * sqrtf(2.0f / cfg->num_chans) * sum;
    } else {
      out[k++] = cfg->cep_scale * s->cep[cfg->num_ceps + 1];
    }
  }
  if (cfg->has_energy) out[k++] = energy < 2.45e-308 ? -1e10f : (float)log(energy);
  return 0;
}
