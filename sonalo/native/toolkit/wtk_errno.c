#include "wtk_errno.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "wtk_alloc.h"

static const struct {
  int code;
  const char *msg;
} kMessages[] = {
    {20001, "eval not init!"},
    {20002, "execute disorder!"},
    {30001, "input ref is invalid!"},
    {30002, "input ebnf is invalid!"},
    {30003, "input param is invalid!"},
    {30004, "ref is lack of necessary object!"},
    {30005, "input ref is not json!"},
    {40001, "input wav is invalid!"},
    {50001, "load eval res failed!"},
    {50002, "some eval res is lost!"},
    {50003, "res content in invalid!"},
    {50004, "res cfg in invalid!"},
};

const char *wtk_errno_message(int code) {
  if (code == 0) return "";
  for (size_t i = 0; i < sizeof(kMessages) / sizeof(kMessages[0]); ++i)
    if (kMessages[i].code == code) return kMessages[i].msg;
  return "eval internal error!";
}

wtk_errno *wtk_errno_new(void) {
  wtk_errno *e = wtk_malloc(sizeof(*e));
  if (!e) return NULL;
  e->no = 0;
  e->buf = wtk_strbuf_new(4096, 1);
  if (!e->buf) {
    wtk_free(e);
    return NULL;
  }
  return e;
}

int wtk_errno_delete(wtk_errno *e) {
  if (!e) return 0;
  wtk_strbuf_delete(e->buf);
  wtk_free(e);
  return 0;
}

void wtk_errno_reset(wtk_errno *e) {
  e->no = 0;
  wtk_strbuf_reset(e->buf);
}

int wtk_errno_set(wtk_errno *e, int code, const char *msg, int len) {
  e->no = code;
  wtk_strbuf_reset(e->buf);
  if (!msg || len <= 0) {
    msg = wtk_errno_message(code);
    len = (int)strlen(msg);
  }
  return wtk_strbuf_push(e->buf, msg, len);
}

int wtk_errno_set_string(wtk_errno *e, int code, ...) {
  va_list ap;
  e->no = code;
  wtk_strbuf_reset(e->buf);
  va_start(ap, code);
  int ret = 0;
  for (const char *t; ret == 0 && (t = va_arg(ap, const char *)) != NULL;) ret = wtk_strbuf_push(e->buf, t, (int)strlen(t));
  va_end(ap);
  return ret;
}

void wtk_errno_print(wtk_errno *e) {
  printf("%d:\t%*.*s\n", e->no, e->buf->pos, e->buf->pos, e->buf->data);
  fflush(stdout);
}

wtk_errinfo *wtk_errinfo_new(void) {
  wtk_errinfo *info = wtk_calloc(1, sizeof(*info));
  if (!info) return NULL;
  info->tip = wtk_errno_new();
  info->err = wtk_errno_new();
  if (!info->tip || !info->err) {
    wtk_errinfo_delete(info);
    return NULL;
  }
  return info;
}

int wtk_errinfo_delete(wtk_errinfo *info) {
  if (!info) return 0;
  wtk_errno_delete(info->tip);
  wtk_errno_delete(info->err);
  wtk_free(info);
  return 0;
}

void wtk_errinfo_reset(wtk_errinfo *info) {
  wtk_errno_reset(info->err);
  wtk_errno_reset(info->tip);
}
