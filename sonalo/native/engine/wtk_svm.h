/* Support-vector models in libsvm's text format, read through a byte source into a libsvm model. */
#ifndef SONALO_NATIVE_ENGINE_WTK_SVM_H
#define SONALO_NATIVE_ENGINE_WTK_SVM_H

#include <libsvm/svm.h>

#include "wtk_source.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  struct svm_model *model; /* freed by svm_free_and_destroy_model */
  int max_index;           /* largest feature index of the support vectors */
} wtk_svm;

/* Source reader into a wtk_svm holder: 0, or -1 with the message of the failing line. */
int wtk_svm_load(void *holder, wtk_source *s);
void wtk_svm_clean(wtk_svm *svm);

#ifdef __cplusplus
}
#endif

#endif
