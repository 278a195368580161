/* The code-and-message error record and the engine's tip and error pair. */
#ifndef SONALO_NATIVE_TOOLKIT_WTK_ERRNO_H
#define SONALO_NATIVE_TOOLKIT_WTK_ERRNO_H

#include "wtk_str.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int no;
  wtk_strbuf *buf;
} wtk_errno;

typedef struct {
  wtk_errno *tip;
  wtk_errno *err;
} wtk_errinfo;

const char *wtk_errno_message(int code);
wtk_errno *wtk_errno_new(void);
int wtk_errno_delete(wtk_errno *e);
void wtk_errno_reset(wtk_errno *e);
/* -1 only when the message cannot be stored (the code is stored all the same). */
int wtk_errno_set(wtk_errno *e, int code, const char *msg, int len);
int wtk_errno_set_string(wtk_errno *e, int code, ...);
void wtk_errno_print(wtk_errno *e);

wtk_errinfo *wtk_errinfo_new(void);
int wtk_errinfo_delete(wtk_errinfo *info);
void wtk_errinfo_reset(wtk_errinfo *info);

#ifdef __cplusplus
}
#endif

#endif
