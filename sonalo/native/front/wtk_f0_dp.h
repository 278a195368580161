/* Incremental pitch tracker: normalised cross-correlation candidates on the decimated and the
   full-rate signal, LPC stationarity and dynamic programming over voiced and unvoiced
   hypotheses; frames whose best path is certain are emitted. */
#ifndef SONALO_NATIVE_FRONT_WTK_F0_DP_H
#define SONALO_NATIVE_FRONT_WTK_F0_DP_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  float cand_tr;
  float lag_wt;
  float freq_wt;
  float trans_cost;
  float trans_amp;
  float trans_spec;
  float voice_bias;
  float double_cost;
  float mean_f0;
  float mean_f0_wt;
  float min_f0;
  float max_f0;
  float frame_step;
  float wind_dur;
  int n_cands;
  int conditioning;
  float fmax_ratio;
  float fmin_ratio;
} wtk_f0_param;

wtk_f0_param *wtk_f0_param_new(void);

typedef struct wtk_f0_frame wtk_f0_frame;
struct wtk_f0_frame {
  /* correlation record */
  float cp_rms;
  float cp_maxval;
  short cp_maxloc;
  short cp_firstlag;
  float *correl;
  /* candidates */
  short ncands;
  short *lag;   /* -1: unvoiced */
  float *peak;
  float *local;
  short *back;
  float *cum;
  float rms;
  wtk_f0_frame *next;
  wtk_f0_frame *prev;
};

/* One reuse record: autocorrelation 0..100, normalised error, rms. */
typedef struct {
  float r[101];
  float err;
  float rms;
} wtk_f0_lpc_stat;

typedef struct {
  wtk_f0_param *par;
  float rate;
  int step, size, start, stop, nlags, ncomp;
  short maxpeaks;
  float ln2, lagwt, freqwt;
  int hist_frames, out_frames, ring_size;
  int read_size, frames_per_call, pad, buffer_size, advance;
  int reuse_slots;
  wtk_f0_frame *frames; /* the ring's storage */
  wtk_f0_frame *cur, *head;
  int active;
  int added; /* frames added since reset */
  unsigned first : 1;
  unsigned last : 1;
  /* outputs, newest first */
  float *f0p, *vuvp, *rms_speech, *acpkp;
  /* scratch */
  float *peaks;
  int *locs;
  int *pcands;
  int *by_cum; /* the previous frame's voiced candidates by cumulative cost */
  /* decimation */
  float *foutput;
  int foutput_size;
  int order;
  int half_len;
  float *lowpass;    /* half filter */
  float *fir_co;     /* full filter */
  float *fir_mem;
  int fir_size;      /* floats held by fir_co and fir_mem */
  float *fir_line;   /* the samples of one call's outputs in a row, kept over resets */
  int fir_line_size;
  float *fir_state;  /* carried between calls */
  int fir_kept;      /* outputs of the last call that the next one shares, after fir_shift of them */
  int fir_shift;
  /* stationarity */
  float *stat, *stat_rms, *stat_ratio;
  int stat_frames;
  float *stat_mem;
  int agap, stat_size, stat_ind, stat_mem_size, lpc_order;
  wtk_f0_lpc_stat *reuse;
  /* grown scratch */
  float *dbdata;
  int dbsize;
  float *wind;
  int wind_size;
  float *padded;
  int padded_size;
  float *window_fn[4];
  int window_len[4];
} wtk_f0_dp;

/* Sets everything up for sample rate f; *buffer_size and *advance: samples per call and consumed. */
int wtk_f0_dp_init(wtk_f0_dp *dp, float f, wtk_f0_param *par, int *buffer_size, int *advance);
void wtk_f0_dp_clean(wtk_f0_dp *dp);
void wtk_f0_dp_reset(wtk_f0_dp *dp);
/* One buffer; 0 or -1. On return the output arrays hold *emitted entries, newest first. */
int wtk_f0_dp_process(wtk_f0_dp *dp, const float *x, int count, int advance, float f, int *emitted);

/* Building blocks, exposed for their tests. */
void wtk_f0_lowpass_design(float *h, int *n, float fc);
void wtk_f0_parabola_peak(const float *y, float *x, float *value);
float wtk_f0_itakura_dist(int n, const float *b, const float *r, float err);
void wtk_f0_pred_acf(int n, const float *a, float *c, float *b);

#ifdef __cplusplus
}
#endif

#endif
