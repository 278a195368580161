/* Feature records and the feature extractor: 16-bit PCM in any chunk size to one record per
   frame with statics, deltas, accelerations, third differences and an HLDA projection. */
#ifndef SONALO_NATIVE_FRONT_WTK_PARM_H
#define SONALO_NATIVE_FRONT_WTK_PARM_H

#include "wtk_container.h"
#include "wtk_dnn.h"
#include "wtk_fbank.h"
#include "wtk_float_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct wtk_parm wtk_parm;
typedef struct wtk_feature wtk_feature;
struct wtk_feature {
  wtk_hoard_link hoard_n;
  wtk_queue_node q_n;
  int used;
  int index;
  int windows; /* regression rings holding the record */
  wtk_vector *rv;  /* full vector */
  wtk_vector *xf;  /* HLDA output, or NULL */
  wtk_vector *fmpe;    /* fMPE vector, with fMPE: the HLDA output, or its own copy of the full vector */
  wtk_vector *dnn_out; /* network output, with a network stage */
  wtk_vector *out; /* the vector consumers read */
  wtk_feature *reuse; /* a skipped network frame: the record whose output it shares, with a use */
  void *app;
  void (*release)(void *app, wtk_feature *f);
};

wtk_feature *wtk_feature_new(int size, int xf_size);
/* net_size > 0: with a network output vector, the one consumers read. */
wtk_feature *wtk_feature_new2(int size, int xf_size, int net_size);
/* use_fmpe: with an fMPE vector (the HLDA output when xf_size > 0). */
wtk_feature *wtk_feature_new3(int size, int xf_size, int use_fmpe, int net_size);
int wtk_feature_delete(wtk_feature *f);
size_t wtk_feature_bytes(wtk_feature *f);
void wtk_feature_push_back(wtk_feature *f);
void wtk_feature_release(wtk_feature *f);
/* Drops the use of every record of a queue. */
void wtk_feature_queue_release(wtk_queue *q);
/* Diagnostics: the banner with the record and its index, then its output vector; the output
   vector alone as "%e" values separated by blanks and a newline. */
void wtk_feature_print(wtk_feature *f);
void wtk_feature_print2(wtk_feature *f);

typedef struct {
  wtk_robin *ring;
  int win;
  double sigma;
  int offset; /* first element of the level's block */
  int pending; /* newest records in the ring whose block is not computed */
} wtk_parm_level;

struct wtk_parm {
  wtk_parm_cfg *cfg;
  wtk_matrix *hlda;
  wtk_float_buffer *buf;
  wtk_vector *frame;
  wtk_sigp sigp;
  wtk_hoard pool;
  int nframe;
  wtk_parm_level levels[3];
  int nlevels;
  /* Records with every block computed, passed on in order once no ring reads them: the later
     stages scale them in place. */
  wtk_queue done;
  float **win_frames;   /* scratch: 2 x max(w) + 1 full vectors */
  wtk_feature **win_recs;
  unsigned dither_state;
  wtk_queue *output;
  /* With a kept array every output record is appended and holds a use until reset, so frame n
     stays readable for the whole utterance. */
  wtk_dyn_array *kept;
  wtk_cmn *cmn;          /* running mean, with use_cmn and "_Z" */
  wtk_utt_mean *z;       /* utterance mean, with use_z and "_Z" */
  wtk_cvn *cvn;
  wtk_f0 *f0;         /* with use_f0 */
  wtk_queue f0_wait;  /* records waiting for their F0 value */
  wtk_fmpe *fmpe;     /* with use_fmpe */
  wtk_dnn *dnn;       /* with use_dnn */
  wtk_rnn *rnn;       /* with use_rnn and no use_dnn */
};

/* hlda: a matrix to use instead of the cfg's, or NULL; vframes: the voice decisions (wtk_vframe
   pointers in frame order) for the mean with use_vad, or NULL. */
wtk_parm *wtk_parm_new(wtk_parm_cfg *cfg, wtk_matrix *hlda, wtk_dyn_array *vframes);
int wtk_parm_delete(wtk_parm *p);
void wtk_parm_set_output_queue(wtk_parm *p, wtk_queue *q);
int wtk_parm_reset(wtk_parm *p);
int wtk_parm_feed(wtk_parm *p, const char *data, int len, int end);
int wtk_parm_feed_short(wtk_parm *p, const short *data, int n, int end);
int wtk_parm_feed_end(wtk_parm *p);
/* For callers that fill the static elements themselves: a record with the next frame index,
   passed on from the static stage (no F0 alignment); the end of such a stream is the flush. */
wtk_feature *wtk_parm_new_feature(wtk_parm *p);
void wtk_parm_feed_feature(wtk_parm *p, wtk_feature *f);
int wtk_parm_flush(wtk_parm *p);
/* More voice decisions are in the frame log; with end 1 the mean starts from what it holds. */
void wtk_parm_notify_vad(wtk_parm *p, int end);
/* 1 when the running mean is off or normalising. */
int wtk_parm_cmn_ready(wtk_parm *p);
/* Diagnostic: resets p, feeds the raw 16-bit PCM file at path whole with the end flag and prints
   the elapsed milliseconds and their ratio to the audio's duration; -1 when the file is unreadable. */
int wtk_parm_test_file(wtk_parm *p, const char *path);
/* The stages' hand-offs: after the mean, after the variance, and the HLDA projection again after
   a record's full vector changed in the output queue. */
void wtk_parm_pass_normed(wtk_parm *p, wtk_feature *f);
void wtk_parm_pass_scaled(wtk_parm *p, wtk_feature *f);
void wtk_parm_reproject(wtk_parm *p, wtk_feature *f);
/* After fMPE: the network stage or the output. */
void wtk_parm_pass_fmpe(wtk_parm *p, wtk_feature *f);
/* The last step: the output queue and the kept array. */
void wtk_parm_output(wtk_parm *p, wtk_feature *f);
wtk_vector *wtk_parm_get_feature(wtk_parm *p, int n);
/* Audio duration in milliseconds: frames x frame period. */
double wtk_parm_wave_ms(void *p);
/* The HTK parameter file of the records of a queue (big-endian header and floats). */
int wtk_parm_write_htk(wtk_queue *q, const char *path, int sample_period, const char *kind, int kind_len);

#ifdef __cplusplus
}
#endif

#endif
