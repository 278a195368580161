/*
 * Runs one evaluation: a new engine creates the enabled parts from the part table, start and feed
 * drive them in index order, and the result is built as JSON from the shared env, the clock
 * readings and the error record. The state goes from 0 to 1 at start, to 2 while audio is fed and
 * to 3 at the last feed; a start or feed out of that order is recorded as an error. Once an error
 * is recorded, start and feed do nothing and return 0 until a reset, so the failure is then seen
 * in the result text.
 */
#include "wtk_engsnt.h"

#include <stdlib.h>
#include <string.h>

#include "wtk_engsnt_code.h"
#include "wtk_hvite.h"
#include "wtk_util.h"

#define FRAME_SLOTS 10240

/* Restores the plain settings only; parm, f0 and wave_ms, which the code part puts into env when
   it is created, stay because a reset keeps the parts. Types from 6 up are the "chn." names, so
   type 5 gives chinese 0 and type 6 gives 1. */
static void set_defaults(wtk_engsnt *e) {
  wtk_engsnt_param *p = &e->env;
  p->type = e->cfg->type;
  p->chinese = e->cfg->type >= 6;
  p->rank = 100;
  p->precision = 1.0f;
  p->robust = 0;
  p->typeThres = 0;
  p->rateScale = 1.0f;
  p->phdet = p->syldet = p->symbol = p->outputPhones = 0;
}

static int part_on(wtk_engsnt *e, int i) { return (e->cfg->flags & wtk_engsnt_parts[i].flag) != 0; }

wtk_engsnt *wtk_engsnt_new(wtk_engsnt_cfg *cfg) {
  wtk_engsnt *e = wtk_calloc(1, sizeof(*e));
  if (!e) return NULL;
  e->cfg = cfg;
  e->errs = wtk_errinfo_new();
  e->env.result = cJSON_CreateObject();
  e->env.code_features = wtk_dyn_array_new(FRAME_SLOTS, sizeof(void *));
  if (!e->errs || !e->env.result || !e->env.code_features) goto fail;
  set_defaults(e);
  /* The frame arrays must exist before the parts are made, because the code parts are handed these
     pointers in their constructors. */
  if (cfg->flags & 0x02 && !(e->env.evad_frames = wtk_dyn_array_new(FRAME_SLOTS, sizeof(void *)))) goto fail;
  if (cfg->flags & 0x04 && !(e->env.mvad_frames = wtk_dyn_array_new(FRAME_SLOTS, sizeof(void *)))) goto fail;
  for (int i = 0; i < WTK_ENGSNT_NPARTS; ++i) {
    const wtk_engsnt_part_row *row = &wtk_engsnt_parts[i];
    if (!part_on(e, i) || !row->part_new || !cfg->part_cfg[i]) continue;
    e->parts[i] = row->part_new(cfg->part_cfg[i], e);
    if (!e->parts[i]) goto fail;
  }
  return e;
fail:
  wtk_engsnt_delete(e);
  return NULL;
}

int wtk_engsnt_delete(wtk_engsnt *e) {
  if (!e) return 0;
  wtk_errinfo_delete(e->errs);
  /* The parts go before the env arrays they were given. Slots that were never filled are NULL from
     the calloc, so a half-built engine can be deleted too. */
  for (int i = 0; i < WTK_ENGSNT_NPARTS; ++i)
    if (e->parts[i]) wtk_engsnt_parts[i].part_delete(e->parts[i]);
  cJSON_Delete(e->env.result);
  wtk_dyn_array_delete(e->env.evad_frames);
  wtk_dyn_array_delete(e->env.mvad_frames);
  wtk_dyn_array_delete(e->env.code_features);
  wtk_free(e);
  return 0;
}

int wtk_engsnt_reset(wtk_engsnt *e) {
  e->start_time = e->started_time = e->end_time = e->result_time = 0;
  /* Emptied in place, so reset never needs memory. */
  while (e->env.result->child) cJSON_DeleteItemFromArray(e->env.result, 0);
  set_defaults(e);
  wtk_errinfo_reset(e->errs);
  for (int i = 0; i < WTK_ENGSNT_NPARTS; ++i)
    if (e->parts[i] && wtk_engsnt_parts[i].part_reset) wtk_engsnt_parts[i].part_reset(e->parts[i]);
  e->state = 0;
  return 0;
}

static void record(wtk_engsnt *e, int code) { wtk_errno_set(e->errs->err, code, NULL, 0); }

int wtk_engsnt_start(wtk_engsnt *e, const char *data, int len) {
  if (e->errs->err->no != 0) return 0;
  int ret = 0;
  if (e->state != 0) {
    ret = WTK_ENGSNT_EDISORDER;
  } else {
    e->start_time = wtk_time_get_ms();
    /* Only pps receives the caller's text. The first failing part ends the loop, and state then
       stays 0. */
    for (int i = 0; i < WTK_ENGSNT_NPARTS && ret == 0; ++i)
      if (e->parts[i] && wtk_engsnt_parts[i].part_start)
        ret = wtk_engsnt_parts[i].part_start(e->parts[i], i == WTK_ENGSNT_PPS ? data : NULL,
                                             i == WTK_ENGSNT_PPS ? len : 0);
  }
  e->started_time = wtk_time_get_ms();
  if (ret == 0) {
    e->state = 1;
    return 0;
  }
  record(e, ret);
  return ret;
}

int wtk_engsnt_feed(wtk_engsnt *e, int end, const char *data, int len) {
  if (e->errs->err->no != 0) return 0;
  if (e->state != 1 && e->state != 2) {
    record(e, WTK_ENGSNT_EDISORDER);
    return WTK_ENGSNT_EDISORDER;
  }
  /* Taken before the parts run, so "delaytime" includes the work on the last block. */
  if (end) e->end_time = wtk_time_get_ms();
  int ret = 0;
  for (int i = WTK_ENGSNT_EVAD; i < WTK_ENGSNT_NPARTS; ++i) {
    if (!e->parts[i] || !wtk_engsnt_parts[i].part_feed) continue;
    int audio = i <= WTK_ENGSNT_CODE;
    int r = wtk_engsnt_parts[i].part_feed(e->parts[i], end, audio ? data : NULL, audio ? len : 0);
    /* An evad failure ends the feed before the later parts run and leaves state as it was. */
    if (i == WTK_ENGSNT_EVAD && r != 0) {
      record(e, r);
      return r;
    }
    /* The first failure of the later parts is the feed's status; they all still run. */
    if (ret == 0) ret = r;
  }
  e->state = end ? 3 : 2;
  if (ret != 0) record(e, ret);
  return ret;
}

/* For v >= 0 this rounds to the nearest whole number, halves up: 12.5 becomes 13 and 12.4 becomes
   12. */
static double rounded(double v) { return (double)(long long)(v + 0.5); }

static int add_number(cJSON *o, const char *key, double v) { return cJSON_AddNumberToObject(o, key, v) ? 0 : -1; }

static int build_result(wtk_engsnt *e) {
  cJSON *r = e->env.result;
  wtk_errno *err = e->errs->err;
  e->result_time = wtk_time_get_ms();
  if (!cJSON_AddStringToObject(r, "version", e->cfg->version) || !cJSON_AddStringToObject(r, "res", e->cfg->res))
    return -1;
  /* After an error the object gets the versions, errId and error, but no timings and no info. */
  if (err->no != 0) {
    if (add_number(r, "errId", err->no) != 0) return -1;
    cJSON *eo = cJSON_AddObjectToObject(r, "error");
    if (!eo) return -1;
    if (err->buf->pos > 0) {
      char *msg = wtk_data_to_str(err->buf->data, err->buf->pos);
      int ok = msg && cJSON_AddStringToObject(eo, "errMsg", msg);
      wtk_free(msg);
      if (!ok) return -1;
    }
    const wtk_string *ref = e->env.ref_text && e->env.reference ? e->env.ref_text(e->env.reference) : NULL;
    if (ref && ref->len > 0) {
      char *t = wtk_data_to_str(ref->data, ref->len);
      int ok = t && cJSON_AddStringToObject(eo, "refText", t);
      wtk_free(t);
      if (!ok) return -1;
    }
    return 0;
  }
  double wave = e->env.wave_ms && e->env.parm ? e->env.wave_ms(e->env.parm) : 0;
  /* With start 1000, started 1040, end 5000 and result 5200, pretime is 40, systime 4200 and
     delaytime 200. Without a last feed end_time is still 0, and delaytime is reported as 0. */
  if (add_number(r, "pretime", rounded(e->started_time - e->start_time)) != 0 ||
      add_number(r, "systime", rounded(e->result_time - e->start_time)) != 0 ||
      add_number(r, "wavetime", rounded(wave)) != 0 ||
      add_number(r, "delaytime", e->end_time != 0 ? rounded(e->result_time - e->end_time) : 0) != 0)
    return -1;
  return wtk_engsnt_code_add_info(e->parts[WTK_ENGSNT_CODE], r);
}

int wtk_engsnt_get_result(wtk_engsnt *e, char **text, int *len) {
  int ret = build_result(e);
  char *out = ret == 0 ? cJSON_PrintUnformatted(e->env.result) : NULL;
  if (!out) ret = -1;
  if (text) {
    *text = out;
    if (len) *len = out ? (int)strlen(out) : 0;
  } else {
    free(out);
  }
  return ret;
}

/* The length given here counts the closing NUL: a text of 5 bytes reports 6, where
   wtk_engsnt_get_result would report 5. */
int wtk_engsnt_get_named_result(wtk_engsnt *e, const char *name, char **text, int *len) {
  if (text) *text = NULL;
  if (len) *len = 0;
  wtk_hvite *h = e->parts[WTK_ENGSNT_HVITE];
  const int mlf = name && strcmp(name, "result_fa_mlf") == 0, trans = name && strcmp(name, "result_trans") == 0;
  if (!h || (!mlf && !trans)) return -1;
  wtk_strbuf *buf = wtk_strbuf_new(1024, 1);
  int ret = buf ? (mlf ? wtk_hvite_write_mlf(h, buf) : wtk_hvite_write_trans(h, buf)) : -1;
  char *out = ret == 0 ? malloc((size_t)buf->pos + 1) : NULL;
  if (out) {
    memcpy(out, buf->data, (size_t)buf->pos);
    out[buf->pos] = '\0';
    if (len) *len = buf->pos + 1;
  } else {
    ret = -1;
  }
  if (buf) wtk_strbuf_delete(buf);
  if (text) {
    *text = out;
  } else {
    free(out);
  }
  return ret;
}
