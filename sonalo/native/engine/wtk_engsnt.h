/* The offline evaluation engine of one core type: parts in a fixed order, the call-order
   state, the error record and the JSON result. */
#ifndef SONALO_NATIVE_ENGINE_WTK_ENGSNT_H
#define SONALO_NATIVE_ENGINE_WTK_ENGSNT_H

#include <cjson/cJSON.h>

#include "wtk_container.h"
#include "wtk_engsnt_cfg.h"
#include "wtk_errno.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WTK_ENGSNT_EDISORDER 20002

/* The context the engine shares with its parts. */
typedef struct {
  int type;
  int chinese;
  float rank;
  float precision;
  int robust;
  int typeThres;
  float rateScale;
  int phdet;
  int syldet;
  int symbol;
  int outputPhones;
  void *reference;
  wtk_queue evad_q;
  wtk_dyn_array *evad_frames;
  wtk_queue code_vad_q;
  wtk_queue mvad_q;
  wtk_dyn_array *mvad_frames;
  wtk_queue code_q;
  wtk_dyn_array *code_features;
  void *parm;   /* the code part's feature extractor */
  void *f0;     /* the code part's pitch tracker */
  void *align;  /* the hvite part's result slots */
  /* Audio duration in milliseconds, from the code part's feature extractor; NULL without one. */
  double (*wave_ms)(void *parm);
  /* The pps part's reference text, reported as "refText" after an error; NULL without one. */
  const wtk_string *(*ref_text)(void *reference);
  cJSON *result;
} wtk_engsnt_param;

struct wtk_engsnt {
  wtk_engsnt_cfg *cfg;
  wtk_errinfo *errs;
  int state;
  wtk_engsnt_param env;
  void *parts[WTK_ENGSNT_NPARTS];
  double start_time;
  double started_time;
  double end_time;
  double result_time;
};

wtk_engsnt *wtk_engsnt_new(wtk_engsnt_cfg *cfg);
int wtk_engsnt_delete(wtk_engsnt *e);
int wtk_engsnt_reset(wtk_engsnt *e);
int wtk_engsnt_start(wtk_engsnt *e, const char *data, int len);
int wtk_engsnt_feed(wtk_engsnt *e, int end, const char *data, int len);
/* *text: a new NUL-terminated text to free with free(); the length without the NUL. */
int wtk_engsnt_get_result(wtk_engsnt *e, char **text, int *len);
int wtk_engsnt_get_named_result(wtk_engsnt *e, const char *name, char **text, int *len);

#ifdef __cplusplus
}
#endif

#endif
