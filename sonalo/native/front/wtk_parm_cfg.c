/*
 * Turns the text settings of the feature extractor into checked numbers and loads what the
 * switched-on stages need. The order is init for the defaults, update_local for one configuration
 * section, then update2 or update to derive the sizes and load the files; clean frees what was
 * loaded. TARGETKIND drives much of it: its qualifiers become bits, the bits become the has_
 * switches, and these set the static and full vector sizes that the fMPE and network stages are
 * checked against. The kind and header helpers keep no state and can be used alone.
 */
#include "wtk_parm_cfg.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

/* The position of a name is its base code, so the order must stay that of the enum in the header:
   PLP, the last, is 11. */
static const char *const kBaseNames[] = {"WAVEFORM",  "LPC",  "LPREFC", "LPCEPSTRA", "LPDELCEP", "IREFC",
                                         "MFCC",      "FBANK", "MELSPEC", "USER",      "DISCRETE", "PLP"};

/* These bits all lie above the six bits of the base code. The table order is also the order in
   which wtk_parm_kind_to_string writes the suffixes. */
static const struct {
  char letter;
  uint16_t bit;
} kQualifiers[] = {{'E', WTK_HASENERGY}, {'D', WTK_HASDELTA}, {'N', WTK_HASNULLE}, {'A', WTK_HASACCS},
                   {'T', WTK_HASTHIRD},  {'C', WTK_HASCOMPX}, {'K', WTK_HASCRCC}, {'Z', WTK_HASZEROM},
                   {'0', WTK_HASZEROC},  {'V', WTK_HASVQ}};
#define NQUAL ((int)(sizeof(kQualifiers) / sizeof(kQualifiers[0])))

/* Strips two-character suffixes from the end, collecting a bit for each, until a base name is
   left. "PLP_0_D_A_T" loses T, A, D and 0, leaves "PLP" (11) and gives 0xA30B. Returns -1 for an
   unknown letter or name, and *kind is then left as it was. */
int wtk_parm_kind_from_string(uint16_t *kind, const char *text, int len) {
  uint16_t bits = 0;
  /* A suffix is taken only while at least three characters remain before it, the length of the
     shortest base names. */
  while (len - 2 > 2 && text[len - 2] == '_') {
    char c = text[len - 1];
    /* The letter F is accepted but sets no bit. */
    int found = c == 'F';
    for (int i = 0; i < NQUAL && !found; ++i)
      if (kQualifiers[i].letter == c) bits |= kQualifiers[i].bit, found = 1;
    if (!found) return -1;
    len -= 2;
  }
  /* LPDELCEP is stored as LPCEPSTRA with the delta bit, so later code meets one base code for
     both. Lengths are compared first because text is bounded by len and need not end with a NUL. */
  for (int i = 0; i < (int)(sizeof(kBaseNames) / sizeof(kBaseNames[0])); ++i) {
    if ((int)strlen(kBaseNames[i]) == len && memcmp(kBaseNames[i], text, (size_t)len) == 0) {
      *kind = i == WTK_LPDELCEP ? (uint16_t)(WTK_LPCEPSTRA | WTK_HASDELTA | bits) : (uint16_t)(i | bits);
      return 0;
    }
  }
  return -1;
}

int wtk_parm_kind_base(uint16_t kind) { return kind & 0x3f; }

/* Suffixes come out in table order, so "PLP_0_D_A_T" reads back as "PLP_D_A_T_0". Returns -1 for a
   base code outside the table or when buf is too small. */
int wtk_parm_kind_to_string(uint16_t kind, char *buf, int size) {
  int base = wtk_parm_kind_base(kind);
  if (base >= (int)(sizeof(kBaseNames) / sizeof(kBaseNames[0]))) return -1;
  int n = snprintf(buf, (size_t)size, "%s", kBaseNames[base]);
  /* snprintf returns the length it wanted to write, so n reaches size on truncation; the test then
     ends the loop before size - n can become zero or negative. */
  for (int i = 0; i < NQUAL && n < size; ++i)
    if (kind & kQualifiers[i].bit) n += snprintf(buf + n, (size_t)(size - n), "_%c", kQualifiers[i].letter);
  return n < size ? 0 : -1;
}

/* WINDOWSIZE, TARGETRATE and SOURCERATE share one unit of 100 ns: the default source period of 625
   is 16 kHz, the window 25 ms and the step 10 ms. */
static const wtk_cfg_key kKeys[] = {
    WTK_CFG_KEY_NAMED("WINDOWSIZE", wtk_parm_cfg, window_size, WTK_KEY_FLOAT, "250000"),
    WTK_CFG_KEY_NAMED("TARGETRATE", wtk_parm_cfg, frame_rate, WTK_KEY_FLOAT, "100000"),
    WTK_CFG_KEY_NAMED("SOURCERATE", wtk_parm_cfg, src_sample_rate, WTK_KEY_FLOAT, "625"),
    WTK_CFG_KEY_NAMED("TARGETKIND", wtk_parm_cfg, target_kind, WTK_KEY_STRING, "PLP_0_D_A_T"),
    WTK_CFG_KEY_NAMED("NUMCHANS", wtk_parm_cfg, num_chans, WTK_KEY_INT, "20"),
    WTK_CFG_KEY_NAMED("NUMCEPS", wtk_parm_cfg, num_ceps, WTK_KEY_INT, "12"),
    WTK_CFG_KEY_NAMED("CEPLIFTER", wtk_parm_cfg, cep_lifter, WTK_KEY_INT, "22"),
    WTK_CFG_KEY_NAMED("LPCORDER", wtk_parm_cfg, lpc_order, WTK_KEY_INT, "12"),
    WTK_CFG_KEY_NAMED("feature_basic_cols", wtk_parm_cfg, base_cols, WTK_KEY_INT, "12"),
    WTK_CFG_KEY_NAMED("DELTAWINDOW", wtk_parm_cfg, delta_win, WTK_KEY_INT, "2"),
    WTK_CFG_KEY_NAMED("ACCWINDOW", wtk_parm_cfg, acc_win, WTK_KEY_INT, "2"),
    WTK_CFG_KEY_NAMED("THIRDWINDOW", wtk_parm_cfg, third_win, WTK_KEY_INT, "2"),
    WTK_CFG_KEY_NAMED("PREEMCOEF", wtk_parm_cfg, pre_emph, WTK_KEY_FLOAT, "0.97"),
    WTK_CFG_KEY_NAMED("CEPSCALE", wtk_parm_cfg, cep_scale, WTK_KEY_FLOAT, "1"),
    WTK_CFG_KEY_NAMED("LOFREQ", wtk_parm_cfg, lo_freq, WTK_KEY_FLOAT, "-1"),
    WTK_CFG_KEY_NAMED("HIFREQ", wtk_parm_cfg, hi_freq, WTK_KEY_FLOAT, "-1"),
    WTK_CFG_KEY_NAMED("WARPFREQ", wtk_parm_cfg, warp_freq, WTK_KEY_FLOAT, "1"),
    WTK_CFG_KEY_NAMED("WARPLCUTOFF", wtk_parm_cfg, warp_lcutoff, WTK_KEY_FLOAT, "0"),
    WTK_CFG_KEY_NAMED("WARPUCUTOFF", wtk_parm_cfg, warp_ucutoff, WTK_KEY_FLOAT, "0"),
    WTK_CFG_KEY_NAMED("COMPRESSFACT", wtk_parm_cfg, compress_fact, WTK_KEY_FLOAT, "0.33"),
    WTK_CFG_KEY_NAMED("ADDDITHER", wtk_parm_cfg, dither, WTK_KEY_FLOAT, "0"),
    WTK_CFG_KEY_NAMED("ESCALE", wtk_parm_cfg, escale, WTK_KEY_FLOAT, "0"),
    WTK_CFG_KEY_NAMED("SILFLOOR", wtk_parm_cfg, sil_floor, WTK_KEY_FLOAT, "50"),
    WTK_CFG_KEY_NAMED("ZMEANSOURCE", wtk_parm_cfg, zmean_source, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY_NAMED("RAWENERGY", wtk_parm_cfg, raw_energy, WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY_NAMED("USEHAMMING", wtk_parm_cfg, use_hamming, WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY_NAMED("USEPOWER", wtk_parm_cfg, use_power, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY_NAMED("DOUBLEFFT", wtk_parm_cfg, double_fft, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY_NAMED("ENORMALISE", wtk_parm_cfg, enormalise, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY_NAMED("SIMPLEDIFFS", wtk_parm_cfg, simple_diffs, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_parm_cfg, use_hlda_bin, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_parm_cfg, hlda_fn, WTK_KEY_STR, NULL),
    WTK_CFG_KEY(wtk_parm_cfg, cache_size, WTK_KEY_INT, "100"),
    WTK_CFG_KEY(wtk_parm_cfg, align, WTK_KEY_INT, "0"),
    WTK_CFG_KEY(wtk_parm_cfg, use_z, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_parm_cfg, use_vad, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_parm_cfg, use_cmn, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_parm_cfg, use_cvn, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_parm_cfg, use_fmpe, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_parm_cfg, use_f0, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_parm_cfg, use_dnn, WTK_KEY_SWITCH, "0"),
    WTK_CFG_KEY(wtk_parm_cfg, use_rnn, WTK_KEY_SWITCH, "0"),
};
#define NKEYS ((int)(sizeof(kKeys) / sizeof(kKeys[0])))

/* Everything is zeroed before the defaults go in, so the loaded matrix and the derived fields that
   have no key start as NULL or 0. */
int wtk_parm_cfg_init(wtk_parm_cfg *cfg) {
  memset(cfg, 0, sizeof(*cfg));
  wtk_cfg_keys_init(cfg, kKeys, NKEYS);
  wtk_cmn_cfg_init(&cfg->cmn);
  wtk_cvn_cfg_init(&cfg->cvn);
  wtk_fmpe_cfg_init(&cfg->fmpe);
  wtk_f0_cfg_init(&cfg->f0);
  wtk_dnn_cfg_init(&cfg->dnn);
  wtk_rnn_cfg_init(&cfg->rnn);
  return 0;
}

/* The optional stages and the sub-section each reads. A stage not built yet fails with its name
   when switched on, so a stage is never skipped silently. */
static const struct {
  const char *name;
  const char *section;
  /* Offset of the stage's switch inside wtk_parm_cfg; stage_on reads an int there, so each switch
     must stay a plain int. */
  size_t flag;
  /* With 1, switching the stage on without its sub-section is an error in
     wtk_parm_cfg_update_local. */
  int section_required;
  int built;
} kStages[] = {
    {"cmn", "zmean", offsetof(wtk_parm_cfg, use_cmn), 1, 1}, {"cvn", "cvn", offsetof(wtk_parm_cfg, use_cvn), 1, 1},
    {"fmpe", "fmpe", offsetof(wtk_parm_cfg, use_fmpe), 1, 1}, {"f0", "f0", offsetof(wtk_parm_cfg, use_f0), 0, 1},
    {"dnn", "dnn", offsetof(wtk_parm_cfg, use_dnn), 0, 1},    {"rnn", "rnn", offsetof(wtk_parm_cfg, use_rnn), 0, 1},
};
#define NSTAGES ((int)(sizeof(kStages) / sizeof(kStages[0])))

static int stage_on(wtk_parm_cfg *cfg, int i) { return *(int *)((char *)cfg + kStages[i].flag); }

/* Reads the extractor's own keys first, because the stage switches among them decide which
   sub-sections are looked for and read. A missing required sub-section fails before any stage has
   read its settings. */
int wtk_parm_cfg_update_local(wtk_parm_cfg *cfg, wtk_cfg_section *section) {
  wtk_cfg_keys_update(cfg, kKeys, NKEYS, section);
  cfg->section = section;
  for (int i = 0; i < NSTAGES; ++i) {
    if (!stage_on(cfg, i) || !kStages[i].section || !kStages[i].section_required) continue;
    if (!wtk_cfg_section_find_section(section, kStages[i].section, (int)strlen(kStages[i].section))) {
      wtk_debug("section %s of the %s stage not found.\n", kStages[i].section, kStages[i].name);
      return -1;
    }
  }
  if (cfg->use_cmn) wtk_cmn_cfg_update_local(&cfg->cmn, wtk_cfg_section_s(section, "zmean"));
  if (cfg->use_cvn) wtk_cvn_cfg_update_local(&cfg->cvn, wtk_cfg_section_s(section, "cvn"));
  if (cfg->use_fmpe) wtk_fmpe_cfg_update_local(&cfg->fmpe, wtk_cfg_section_s(section, "fmpe"));
  if (cfg->use_f0) wtk_f0_cfg_update_local(&cfg->f0, wtk_cfg_section_s(section, "f0"));
  if (cfg->use_dnn && wtk_dnn_cfg_update_local(&cfg->dnn, wtk_cfg_section_s(section, "dnn")) != 0) return -1;
  /* The flat network wins when both networks are switched on; the recurrent settings are then not
     read at all. */
  if (!cfg->use_dnn && cfg->use_rnn) wtk_rnn_cfg_update_local(&cfg->rnn, wtk_cfg_section_s(section, "rnn"));
  return 0;
}

/* Denominator of the regression formula for a window of w frames on each side, twice the sum of
   the squares: w = 2 gives 2 x (1 + 4) = 10. */
static double regress_sigma(int w) {
  double s = 0;
  for (int i = 1; i <= w; ++i) s += (double)i * i;
  return 2 * s;
}

/* Derives every size from the settings and loads the stages' files through loader. Later steps
   rest on earlier ones: the kind gives the has_ switches, these give vec_size, and the stages are
   checked against it last. On failure the fields set so far stay set, and wtk_parm_cfg_clean
   releases what was loaded. */
int wtk_parm_cfg_update2(wtk_parm_cfg *cfg, wtk_source_loader *loader) {
  if (wtk_parm_kind_from_string(&cfg->kind, cfg->target_kind.data, cfg->target_kind.len) != 0) {
    wtk_debug("TARGETKIND %.*s not understood.\n", cfg->target_kind.len, cfg->target_kind.data ? cfg->target_kind.data : "");
    return -1;
  }
  /* This is the divisor of the two sample counts below. */
  if (cfg->src_sample_rate <= 0) return -1;
  /* The appended F0 values are the averager's. */
  if (cfg->use_f0 && !cfg->f0.use_avg) {
    wtk_debug("the f0 stage needs its averager (use_avg=1).\n");
    return -1;
  }
  /* With the defaults 250000 / 625 is 400 samples, the step is 100000 / 625 = 160, and frame_dur
     is 625 x 160 / 1e7 = 0.01 seconds. The casts drop fractions, so the duration is taken from the
     whole step and not from TARGETRATE. */
  cfg->window_samples = (int)(cfg->window_size / cfg->src_sample_rate);
  cfg->frame_step = (int)(cfg->frame_rate / cfg->src_sample_rate);
  cfg->frame_dur = cfg->src_sample_rate * cfg->frame_step / 1e7f;
  uint16_t k = cfg->kind;
  cfg->base_kind = wtk_parm_kind_base(k);
  cfg->has_delta = (k & WTK_HASDELTA) != 0;
  cfg->has_energy = (k & WTK_HASENERGY) != 0;
  cfg->has_acc = (k & WTK_HASACCS) != 0;
  cfg->has_third = (k & WTK_HASTHIRD) != 0;
  cfg->has_zmean = (k & WTK_HASZEROM) != 0;
  cfg->has_c0 = (k & WTK_HASZEROC) != 0;
  /* Energy normalisation has nothing to work on without an energy element. */
  if (!cfg->has_energy) cfg->enormalise = 0;
  /* Decibels to a natural logarithm: 50 dB becomes 50 x 2.3026 / 10, about 11.5. */
  if (cfg->enormalise) cfg->sil_floor_log = (float)(cfg->sil_floor * log(10.0) / 10.0);
  cfg->delta_sigma = regress_sigma(cfg->delta_win);
  cfg->acc_sigma = regress_sigma(cfg->acc_win);
  cfg->third_sigma = regress_sigma(cfg->third_win);
  if (cfg->base_kind == WTK_FBANK && cfg->has_c0) {
    wtk_debug("FBANK has no C0.\n");
    return -1;
  }
  if (cfg->base_kind == WTK_PLP && cfg->num_ceps > cfg->lpc_order) {
    wtk_debug("PLP needs NUMCEPS %d at most LPCORDER %d.\n", cfg->num_ceps, cfg->lpc_order);
    return -1;
  }
  /* A window or step shorter than one sample has been cut to 0 by the casts and is refused here. */
  if (cfg->window_samples <= 0 || cfg->frame_step <= 0) return -1;
  if (cfg->hlda_fn) {
    int ret = wtk_source_loader_load(loader, &cfg->hlda, cfg->use_hlda_bin ? wtk_matrix_read_bin : wtk_matrix_read_xform,
                                     cfg->hlda_fn);
    if (ret != 0) return ret;
  }
  for (int i = 0; i < NSTAGES; ++i) {
    if (stage_on(cfg, i) && !kStages[i].built) {
      wtk_debug("the %s stage of the feature extractor is not available.\n", kStages[i].name);
      return -1;
    }
  }
  if (cfg->use_cmn) {
    int ret = wtk_cmn_cfg_update(&cfg->cmn, loader);
    if (ret != 0) return ret;
  }
  if (cfg->use_cvn) {
    int ret = wtk_cvn_cfg_update(&cfg->cvn, loader);
    if (ret != 0) return ret;
  }
  if (cfg->use_fmpe && wtk_fmpe_cfg_update(&cfg->fmpe, loader) != 0) return -1;
  /* Filter-bank features have one element per channel, so NUMCHANS replaces feature_basic_cols;
     this must come before static_size. */
  if (cfg->base_kind == WTK_FBANK) cfg->base_cols = cfg->num_chans;
  /* The has_ values are 0 or 1 and are added as counts. PLP_0_D_A_T with 12 columns gives 12 + 1 =
     13 statics and 13 x 4 = 52 elements; with F0 it is 14 and 56, since F0 gets its derivatives
     too. */
  cfg->static_size = cfg->base_cols + cfg->has_c0 + cfg->has_energy + cfg->use_f0;
  cfg->vec_size = cfg->static_size * (1 + cfg->has_delta + cfg->has_acc + cfg->has_third);
  if (cfg->use_fmpe) {
    /* fMPE works on the HLDA output when there is a matrix, otherwise on the full vector. */
    int size = cfg->hlda ? wtk_matrix_rows(cfg->hlda) : cfg->vec_size;
    if (wtk_fmpe_cfg_vsize(&cfg->fmpe) != size) {
      wtk_debug("the cluster tree takes vectors of %d, the records give %d.\n", wtk_fmpe_cfg_vsize(&cfg->fmpe), size);
      return -1;
    }
  }
  if (cfg->use_dnn) {
    if (wtk_dnn_cfg_update(&cfg->dnn, loader) != 0) return -1;
    /* The network reads full vectors, win records on each side of the current one: win 5 with 52
       elements makes 11 x 52 = 572 inputs. */
    int row = (2 * cfg->dnn.win + 1) * cfg->vec_size;
    if (wtk_flat_cfg_in_size(&cfg->dnn.flat) != row) {
      wtk_debug("the network takes %d inputs, the window gives %d.\n", wtk_flat_cfg_in_size(&cfg->dnn.flat), row);
      return -1;
    }
  } else if (cfg->use_rnn) {
    if (wtk_rnn_cfg_update2(&cfg->rnn, loader) != 0) return -1;
    /* The row is counted after wtk_rnn_cfg_update2, which sets the win and step it depends on. */
    int row = wtk_rnn_cfg_row_places(&cfg->rnn) * cfg->vec_size;
    if (cfg->rnn.flat.in_size != row) {
      wtk_debug("the network takes %d inputs, the window gives %d.\n", cfg->rnn.flat.in_size, row);
      return -1;
    }
  }
  return 0;
}

/* The same as wtk_parm_cfg_update2, with a loader that reads plain files. */
int wtk_parm_cfg_update(wtk_parm_cfg *cfg) {
  wtk_source_loader loader = {NULL, wtk_source_load_file_v};
  return wtk_parm_cfg_update2(cfg, &loader);
}

/* The matrix pointer is cleared after the free, so wtk_parm_cfg_bytes reports 0 afterwards. */
int wtk_parm_cfg_clean(wtk_parm_cfg *cfg) {
  wtk_free(cfg->hlda);
  cfg->hlda = NULL;
  wtk_cmn_cfg_clean(&cfg->cmn);
  wtk_cvn_cfg_clean(&cfg->cvn);
  wtk_fmpe_cfg_clean(&cfg->fmpe);
  wtk_dnn_cfg_clean(&cfg->dnn);
  wtk_rnn_cfg_clean(&cfg->rnn);
  return 0;
}

/* Counts the HLDA matrix alone: its rows are numbered from 1, hence r + 1 row pointers, followed
   by r vectors of c floats. */
size_t wtk_parm_cfg_bytes(wtk_parm_cfg *cfg) {
  if (!cfg->hlda) return 0;
  int r = wtk_matrix_rows(cfg->hlda), c = wtk_matrix_cols(cfg->hlda);
  return sizeof(float *) * ((size_t)r + 1) + (size_t)r * wtk_vector_bytes(c);
}

void wtk_parm_cfg_print(wtk_parm_cfg *cfg) {
  /* The kind is printed by its length, with an empty text for a NULL pointer. The hlda line shows
     the number of matrix rows, 0 without a matrix. */
  printf("target_kind=%.*s\nwindow_samples=%d\nframe_step=%d\nframe_dur=%f\nnum_chans=%d\nnum_ceps=%d\n"
         "static_size=%d\nvec_size=%d\nhlda=%d\n",
         cfg->target_kind.len, cfg->target_kind.data ? cfg->target_kind.data : "", cfg->window_samples,
         cfg->frame_step, cfg->frame_dur, cfg->num_chans, cfg->num_ceps, cfg->static_size, cfg->vec_size,
         cfg->hlda ? wtk_matrix_rows(cfg->hlda) : 0);
  printf("use_z=%d\nuse_cmn=%d\nuse_cvn=%d\nuse_fmpe=%d\nuse_f0=%d\nuse_dnn=%d\nuse_rnn=%d\n", cfg->use_z,
         cfg->use_cmn, cfg->use_cvn, cfg->use_fmpe, cfg->use_f0, cfg->use_dnn, cfg->use_rnn);
  fflush(stdout);
}

void wtk_htk_hdr_print(const wtk_htk_hdr *hdr) {
  printf("nsamples=%d\nsample_period=%d\nsample_bytes=%d\nkind=%d\n", hdr->nsamples, hdr->sample_period,
         hdr->sample_bytes, hdr->kind);
  fflush(stdout);
}

/* Takes the bytes out by shifts, so the result is the same on hosts of either byte order: nsamples
   300 is written as 00 00 01 2c. */
void wtk_htk_hdr_encode(const wtk_htk_hdr *hdr, unsigned char out[12]) {
  uint32_t a = (uint32_t)hdr->nsamples, b = (uint32_t)hdr->sample_period;
  /* The unsigned copies keep the bit pattern of a kind whose top bit makes the int16_t negative:
     0xA30B is written as a3 0b. */
  uint16_t c = (uint16_t)hdr->sample_bytes, d = (uint16_t)hdr->kind;
  unsigned char v[12] = {(unsigned char)(a >> 24), (unsigned char)(a >> 16), (unsigned char)(a >> 8), (unsigned char)a,
                         (unsigned char)(b >> 24), (unsigned char)(b >> 16), (unsigned char)(b >> 8), (unsigned char)b,
                         (unsigned char)(c >> 8),  (unsigned char)c,         (unsigned char)(d >> 8), (unsigned char)d};
  memcpy(out, v, 12);
}
