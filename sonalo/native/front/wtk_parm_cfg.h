/* Feature kinds (HTK parameter-kind codes), the HTK file header and the feature extractor's
   configuration. */
#ifndef SONALO_NATIVE_FRONT_WTK_PARM_CFG_H
#define SONALO_NATIVE_FRONT_WTK_PARM_CFG_H

#include <stdint.h>

#include "wtk_cfg.h"
#include "wtk_cmn.h"
#include "wtk_cvn.h"
#include "wtk_dnn.h"
#include "wtk_fmpe.h"
#include "wtk_rnn.h"
#include "wtk_f0.h"
#include "wtk_vector.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  WTK_WAVEFORM, WTK_LPC, WTK_LPREFC, WTK_LPCEPSTRA, WTK_LPDELCEP, WTK_IREFC,
  WTK_MFCC, WTK_FBANK, WTK_MELSPEC, WTK_USER, WTK_DISCRETE, WTK_PLP,
};

#define WTK_HASENERGY 0x0040
#define WTK_HASNULLE 0x0080
#define WTK_HASDELTA 0x0100
#define WTK_HASACCS 0x0200
#define WTK_HASCOMPX 0x0400
#define WTK_HASZEROM 0x0800
#define WTK_HASCRCC 0x1000
#define WTK_HASZEROC 0x2000
#define WTK_HASVQ 0x4000
#define WTK_HASTHIRD 0x8000

typedef struct {
  int32_t nsamples;
  int32_t sample_period;
  int16_t sample_bytes;
  int16_t kind;
} wtk_htk_hdr;

typedef struct {
  float window_size;
  float frame_rate;
  float frame_dur;
  float src_sample_rate;
  wtk_string target_kind;
  uint16_t kind;
  int window_samples;
  int frame_step;
  int num_chans;
  int num_ceps;
  int cep_lifter;
  int lpc_order;
  int base_cols;
  int delta_win;
  int acc_win;
  int third_win;
  float pre_emph;
  float cep_scale;
  float lo_freq;
  float hi_freq;
  float warp_freq;
  float warp_lcutoff;
  float warp_ucutoff;
  float compress_fact;
  float escale;
  float sil_floor;
  float sil_floor_log;
  float dither;
  double delta_sigma;
  double acc_sigma;
  double third_sigma;
  int vec_size;
  int static_size;
  char *hlda_fn;
  wtk_matrix *hlda;
  int cache_size;
  int align;
  int base_kind;
  /* stage switches */
  int use_z, use_vad, use_cmn, use_cvn, use_fmpe, use_f0, use_dnn, use_rnn;
  /* signal switches */
  int use_hlda_bin, zmean_source, raw_energy, use_hamming, use_power, double_fft, has_energy, has_delta;
  /* kind switches */
  int has_acc, has_third, has_zmean, has_c0, enormalise, simple_diffs;
  wtk_cmn_cfg cmn;
  wtk_cvn_cfg cvn;
  wtk_f0_cfg f0; /* with use_f0: the pitch front end whose averaged values are appended */
  wtk_fmpe_cfg fmpe; /* with use_fmpe: the fMPE stage */
  wtk_dnn_cfg dnn; /* with use_dnn: the flat network stage */
  wtk_rnn_cfg rnn; /* with use_rnn (and no use_dnn): the recurrent network stage */
  wtk_cfg_section *section; /* the cfg's own section, kept for the stages' sub-sections */
} wtk_parm_cfg;

int wtk_parm_kind_from_string(uint16_t *kind, const char *text, int len);
int wtk_parm_kind_to_string(uint16_t kind, char *buf, int size);
int wtk_parm_kind_base(uint16_t kind);

int wtk_parm_cfg_init(wtk_parm_cfg *cfg);
int wtk_parm_cfg_update_local(wtk_parm_cfg *cfg, wtk_cfg_section *section);
int wtk_parm_cfg_update2(wtk_parm_cfg *cfg, wtk_source_loader *loader);
int wtk_parm_cfg_update(wtk_parm_cfg *cfg);
int wtk_parm_cfg_clean(wtk_parm_cfg *cfg);
size_t wtk_parm_cfg_bytes(wtk_parm_cfg *cfg);
/* Diagnostic: the derived sizes and the switched-on stages, one "name=value" line each. */
void wtk_parm_cfg_print(wtk_parm_cfg *cfg);
void wtk_htk_hdr_print(const wtk_htk_hdr *hdr);
/* The 12-byte big-endian file form of a header. */
void wtk_htk_hdr_encode(const wtk_htk_hdr *hdr, unsigned char out[12]);

#ifdef __cplusplus
}
#endif

#endif
