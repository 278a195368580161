/* Settings and models of the stress scorers: the support-vector model, phone durations and the
 * word and sentence scorers' own keys. */
#ifndef SONALO_NATIVE_ENGINE_WTK_STRESS_CFG_H
#define SONALO_NATIVE_ENGINE_WTK_STRESS_CFG_H

#include "wtk_cfg.h"
#include "wtk_phn_table.h"
#include "wtk_svm.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  char *dict_fn;
  int hash_hint;
} wtk_stress_wrd_cfg;

typedef struct {
  float dur;
  float jump;
  float thresh;
} wtk_stress_snt_cfg;

typedef struct {
  char *svm_fn;
  char *phn_dur_fn;
  int use_wrd;
  int svm_dim;
  wtk_stress_wrd_cfg wrd;
  wtk_stress_snt_cfg snt;
  wtk_svm svm;
  wtk_phn_table *phn_dur;
} wtk_stress_cfg;

int wtk_stress_cfg_init(wtk_stress_cfg *cfg);
int wtk_stress_cfg_update_local(wtk_stress_cfg *cfg, wtk_cfg_section *section);
/* Loads the model (refused when a support vector's index exceeds svm_dim) and the durations. */
int wtk_stress_cfg_update(wtk_stress_cfg *cfg, wtk_source_loader *loader);
int wtk_stress_cfg_clean(wtk_stress_cfg *cfg);

#ifdef __cplusplus
}
#endif

#endif
