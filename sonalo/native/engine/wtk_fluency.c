#include "wtk_fluency.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#define FLUENCY_SLOTS 47

static const wtk_cfg_key kFluencyKeys[] = {
    WTK_CFG_KEY(wtk_fluency_cfg, fluency_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_fluency_cfg, alpha, WTK_KEY_FLOAT, "0.3"),
    WTK_CFG_KEY(wtk_fluency_cfg, sigma, WTK_KEY_FLOAT, "1.5"),
    WTK_CFG_KEY(wtk_fluency_cfg, zero_score, WTK_KEY_FLOAT, "0.6"),
    WTK_CFG_KEY(wtk_fluency_cfg, sil_count_exp, WTK_KEY_FLOAT, "0.5"),
    WTK_CFG_KEY(wtk_fluency_cfg, sil_dur_exp, WTK_KEY_FLOAT, "0.5"),
    WTK_CFG_KEY(wtk_fluency_cfg, sil_min, WTK_KEY_FLOAT, "4"),
    WTK_CFG_KEY(wtk_fluency_cfg, sil_sep_max, WTK_KEY_FLOAT, "60"),
    WTK_CFG_KEY(wtk_fluency_cfg, speed_score_thres, WTK_KEY_FLOAT, "80"),
    WTK_CFG_KEY(wtk_fluency_cfg, speed_slow_thres, WTK_KEY_FLOAT, "1.2"),
    WTK_CFG_KEY(wtk_fluency_cfg, speed_fast_thres, WTK_KEY_FLOAT, "0.8"),
};

WTK_CFG_KEYS_FUNCS(wtk_fluency_cfg, kFluencyKeys)

int wtk_fluency_cfg_update(wtk_fluency_cfg *cfg, wtk_source_loader *loader) {
  if (cfg->fluency_fn) {
    if (!(cfg->model = wtk_phn_table_new(FLUENCY_SLOTS, 2))) return -1;
    int ret = wtk_source_loader_load(loader, cfg->model, wtk_phn_table_load, cfg->fluency_fn);
    if (ret != 0) return ret;
  }
  cfg->short_scale = sqrtf(logf(cfg->zero_score) / logf(cfg->alpha));
  return 0;
}

int wtk_fluency_cfg_clean(wtk_fluency_cfg *cfg) {
  wtk_phn_table_delete(cfg->model);
  cfg->model = NULL;
  return 0;
}

/* Nearest integer, a fraction of exactly 0.5 rounded down. */
static double round_half_down(double f) {
  const double i = floor(f);
  return f - i > 0.5 ? i + 1 : i;
}

/* Frames of a time in 100-ns units. */
static double frames_of(double t) { return round_half_down(t / 100000); }

static int is_word(const wtk_gop_wrd *w) { return !(w->flags & (WTK_GOP_WRD_SIL | WTK_GOP_WRD_FIL)); }

static int ends_phrase(const wtk_gop_wrd *w) {
  const wtk_txtparser_wrd *r = w->ref;
  if (!r) return 0;
  return r->sep != 0 || r->sep2.len > 0 || (r->flags & WTK_TXTP_PUNC) || (r->marks & WTK_TXTP_SENSE_END);
}

int wtk_fluency_process(wtk_fluency_cfg *cfg, wtk_gop_snt *s) {
  int tail = 0, last_norm = -1, count = 0;
  for (int i = s->nword - 1; i >= 0; --i) {
    const wtk_gop_wrd *w = &s->words[i];
    if (!is_word(w) || w->kind != WTK_GOP_NORM) continue;
    if (last_norm < 0) last_norm = i;
    count += w->nphone;
    if (count > 2) {
      tail = 1;
      break;
    }
  }
  int first_skipped = 0, pauses = 0, j = 0;
  double spoken = 0, excess = 0, expected = 0, sum = 0;
  for (int i = 0; i < s->nword; ++i) {
    wtk_gop_wrd *w = &s->words[i];
    if (!is_word(w) || (w->kind != WTK_GOP_NORM && w->kind != WTK_GOP_DEL)) continue;
    w->expected = 0;
    double psum = 0;
    int pn = 0;
    for (int k = 0; k < w->nphone; ++k) {
      const wtk_gop_phn *ph = &w->phones[k];
      const wtk_string base = wtk_phn_base(&ph->name);
      if (base.len == 3 && memcmp(base.data, "sil", 3) == 0) continue;
      const float *m = wtk_phn_table_find(cfg->model, base.data, base.len);
      if (!m) continue;
      w->expected += m[0];
      if (tail && !first_skipped) {
        first_skipped = 1;
        continue;
      }
      if (tail && i == last_norm && k == w->nphone - 1) continue;
      const double d = frames_of(ph->duration);
      spoken += d;
      if (m[1] == 0) continue;
      double z = (d - m[0]) / m[1];
      z = z >= 0 ? z / cfg->sigma : z * m[1] * cfg->short_scale / m[0];
      psum += pow(cfg->alpha, z * z);
      ++pn;
    }
    if (w->kind != WTK_GOP_NORM) continue;
    w->flags &= ~(unsigned)WTK_GOP_WRD_LONG_PAUSE;
    double pause = 0;
    int sil = 0, k = i + 1;
    for (; k < s->nword; ++k) {
      const wtk_gop_wrd *n = &s->words[k];
      if (n->flags & WTK_GOP_WRD_SIL) {
        pause += n->end - n->start;
        sil = 1;
      } else if (!(is_word(n) && n->kind == WTK_GOP_DEL)) {
        break;
      }
    }
    const int phrase_end = ends_phrase(w);
    if (k < s->nword && sil) {
      const double p = frames_of(pause);
      if (phrase_end ? p > cfg->sil_sep_max : p > cfg->sil_min) {
        w->flags |= WTK_GOP_WRD_LONG_PAUSE;
        ++pauses;
        excess += phrase_end ? p - cfg->sil_sep_max : p;
      }
    }
    double f = pn > 0 ? psum / pn : 0;
    if (w->name.data && memchr(w->name.data, '@', (size_t)w->name.len) && w->score > 50 && f < 0.73) f = 0.73;
    w->fly = (float)(f * 100);
    expected += w->expected;
    if (phrase_end && i != last_norm) expected += cfg->sil_sep_max;
    if (pn > 0) {
      sum += f;
      ++j;
    }
  }
  const double c = j < 2 ? 1 : pow((double)(j - 1) / (pauses + j - 1), cfg->sil_count_exp);
  const double dfac = spoken > 0 ? pow(spoken / (spoken + excess), cfg->sil_dur_exp) : 1;
  double f = s->fluency;
  if (j == 1) {
    f = (c + dfac) * sum * 0.5 * 100;
    if (s->score > f) f = s->score > 90 ? 100 : s->score + 5;
  } else if (j > 1) {
    f = (c + dfac) * (sum / j) * 0.5 * 100;
  }
  s->fluency = (float)f;
  s->pauses = pauses;
  s->speed = 1;
  if (f >= cfg->speed_score_thres) {
    const double l = round_half_down(s->end - s->start) / 100000;
    if (cfg->speed_slow_thres * expected < l) s->speed = 0;
    else if (cfg->speed_fast_thres * expected > l) s->speed = 2;
  }
  return 0;
}
