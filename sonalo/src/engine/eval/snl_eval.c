/*
 * Scores speech offline with wtk engines, one per core type, behind a table of module operations.
 * Create loads an engine into a slot for each core type named in the configuration's "native"
 * object. Start picks the slot by the core type in the agn parameters, checks the audio
 * description and passes the "request" object to the engine; feed streams audio to it; stop ends
 * the input, wraps the engine's result in JSON and reports it, while cancel drops the evaluation.
 * The selected index and the kept request link these calls, so a handle runs one evaluation at a
 * time.
 */
#include "sonalo/src/engine/eval/snl_eval.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cjson/cJSON.h>

#include "sonalo/common/snl_error.h"
#include "sonalo/common/snl_log.h"
#include "sonalo/common/snl_mem.h"
#include "sonalo/common/snl_util.h"
#include "wtk_code.h"
#include "wtk_engsnt.h"
#include "wtk_engsnt_cfg.h"
#include "wtk_share_rc.h"

#define SNL_EVAL_SLOTS 8
#define SNL_EVAL_NAME_MAX 128
#define SNL_EVAL_PATH_MAX 259
/* A resource file path: the folder, "/", its last element and ".cfg". */
#define SNL_EVAL_FILE_MAX (2 * SNL_EVAL_PATH_MAX + 8)

/* A slot whose loading failed keeps its name but lacks an engine, so start can tell a broken core
   type from an unknown one in the log. */
typedef struct {
  char name[SNL_EVAL_NAME_MAX + 1];
  wtk_engsnt_cfg *cfg;
  wtk_engsnt *engine;
} snl_eval_slot;

typedef struct {
  snl_eval_slot slots[SNL_EVAL_SLOTS];
  wtk_share_rc *share; /* made before the engines, deleted after them */
  snl_agn *agn;
  void (*report)(snl_agn *ctx, const char *text, size_t len);
  int selected; /* -1: no evaluation runs */
  /* Owned here from a successful start until stop, cancel or the next start. */
  cJSON *request;
  /* Copy of the last accepted start text, echoed as "params" in the result. The buffer outlives
     the evaluation and is freed with the handle. */
  char *start_text;
  size_t start_cap;
} snl_eval_ctx;

/* The module's failures: code and log text, one row each. */
enum {
  /* These values index k_faults, so a new one needs a row there too; without it the text would be
     a null pointer given to vsnprintf. */
  F_NEW_PARAM, F_CALLOC, F_CFG_JSON, F_NO_NATIVE, F_CTX_FULL, F_NAME_LONG, F_NO_RES, F_RES_MISSING, F_CFG_BIN,
  F_ENGINE_NEW, F_START_PARAM, F_NO_CTX, F_PARAM_JSON, F_NO_AUDIO, F_NO_AUDIO_TYPE, F_NOT_WAV, F_RATE, F_CHANNEL,
  F_BYTES, F_REQUEST, F_REQUEST_PRINT, F_START_COPY, F_FEED_PARAM, F_STOP_PARAM, F_CANCEL_PARAM, F_DELETE_PARAM,
  F_RESULT
};

static const struct {
  int code;
  const char *text;
} k_faults[] = {
    [F_NEW_PARAM] = {SNL_EPARAM, "_agn_eval_new: input param invalid"},
    [F_CALLOC] = {SNL_ENOMEM, "calloc failed\n"},
    [F_CFG_JSON] = {SNL_ENEW_JSON, "_agn_eval_new: the cfg is not json"},
    [F_NO_NATIVE] = {SNL_ENATIVE, "_agn_eval_new: the cfg has no \"native\" object"},
    [F_CTX_FULL] = {SNL_EEVAL_CTX, "the eval ctx is not enough: must larger than: %d\n"},
    [F_NAME_LONG] = {SNL_EBUF, "the core type space too small, need %d\n"},
    [F_NO_RES] = {SNL_ENATIVE_RES, "no \"res\" or \"resDirPath\" in cfg"},
    [F_RES_MISSING] = {SNL_EEVAL_RES, "eval resource %s not exist\n"},
    [F_CFG_BIN] = {SNL_EEVAL_FORMAT, "wtk_engsnt_cfg_new_bin failed, res_cfg_path=\"%s\""},
    [F_ENGINE_NEW] = {SNL_ECORETYPE_CTX, "wtk_engsnt_new failed"},
    [F_START_PARAM] = {SNL_EPARAM, "_agn_eval_start: input param invalid"},
    [F_NO_CTX] = {SNL_ECORETYPE_RES, "_find_eval_ctx_index failed: %s\n"},
    [F_PARAM_JSON] = {SNL_EPARAM_JSON, "parse param failed: %s\n"},
    [F_NO_AUDIO] = {SNL_EAUDIO, "parse json, not found the 'audio' filed"},
    [F_NO_AUDIO_TYPE] = {SNL_EAUDIOTYPE, "parse json, not found the 'audioType' filed"},
    [F_NOT_WAV] = {SNL_EAUDIOTYPE, "offline only support wav audio format"},
    [F_RATE] = {SNL_ERATE, "param:audio:sampleRate is invalid."},
    [F_CHANNEL] = {SNL_ECHANNEL, "param:audio:channel is invalid."},
    [F_BYTES] = {SNL_EBYTES, "param:audio:sampleBytes only support 2 now."},
    [F_REQUEST] = {SNL_EREQUEST, "parse json field request failed"},
    [F_REQUEST_PRINT] = {SNL_EREQUEST, "parse json failed %s\n"},
    [F_START_COPY] = {SNL_ENOMEM, "keep the start param failed: %zu bytes\n"},
    [F_FEED_PARAM] = {SNL_EPARAM, "_agn_eval_feed: input param invalid"},
    [F_STOP_PARAM] = {SNL_EPARAM, "_agn_eval_stop: input param invalid"},
    [F_CANCEL_PARAM] = {SNL_EPARAM, "_agn_eval_cancel: input param invalid"},
    [F_DELETE_PARAM] = {SNL_EPARAM, "_agn_eval_delete: input param invalid"},
    [F_RESULT] = {SNL_ENOMEM, "build the eval result failed"},
};

/* Logs the failure's text (formatted with the arguments) and gives its code. */
static int fault(int kind, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, kind);
  /* The arguments must match the row's format in number and type, for example a size_t for
     F_START_COPY but an int for F_CTX_FULL. Texts beyond 1023 bytes are cut, which matters for
     rows that print the whole start text. */
  vsnprintf(buf, sizeof(buf), k_faults[kind].text, ap);
  va_end(ap);
  SNL_ERR("%s", buf);
  return k_faults[kind].code;
}

/* Sample rate of the engine's feature front end (1e7 / SOURCERATE); 0 without one. */
static int front_rate(const wtk_engsnt_cfg *cfg) {
  const wtk_code_cfg *code = cfg->part_cfg[WTK_ENGSNT_CODE];
  if (!code) return 0;
  /* The period counts units of 100 ns: 625 gives 1e7 / 625 = 16000 Hz. Which of the two parameter
     sets holds it depends on use_ann. */
  float period = code->use_ann ? code->ann.ann_parm.src_sample_rate : code->parm.src_sample_rate;
  return period > 0 ? (int)lround(1e7 / period) : 0;
}

/* The handle's shared resources; without them every engine loads its own. */
static wtk_share_rc *share_new(const char *common, int flags) {
  wtk_share_rc *rc = wtk_share_rc_new(common, flags);
  if (!rc) SNL_ERR("load the eval common bin resource %s failed, will not share res among the coretypes\n", common);
  return rc;
}

static int share_flags(const cJSON *native) {
  const cJSON *t = cJSON_GetObjectItem(native, "shareType");
  /* A missing or non-numeric shareType counts as 0 and gets 23, like every value other than 1 and
     2. */
  int type = cJSON_IsNumber(t) ? t->valueint : 0;
  return type == 1 ? 448 : type == 2 ? 471 : 23;
}

/* The resource folder's configuration file into out (SNL_EVAL_FILE_MAX bytes); 0 when none can be
   opened. */
static int find_res_cfg(const char *folder, char *out) {
  char dir[SNL_EVAL_PATH_MAX + 1], path[SNL_EVAL_FILE_MAX];
  snprintf(dir, sizeof(dir), "%s", folder);
  for (char *p = dir; *p; p++)
    if (*p == '\\') *p = '/';
  size_t n = strlen(dir);
  if (n > 0 && dir[n - 1] == '/') dir[--n] = '\0';
  const char *last = strrchr(dir, '/');
  last = last ? last + 1 : dir;
  /* Forms 0 and 1 try "cfg" inside the folder, forms 2 and 3 a file named after the folder; the
     odd form of each pair repeats the path in the ANSI code page. For "D:\res\word\" the UTF-8
     tries are "D:/res/word/cfg" and "D:/res/word/word.cfg". */
  for (int form = 0; form < 4; form++) {
    if (form < 2)
      snprintf(path, sizeof(path), "%s/cfg", dir);
    else
      snprintf(path, sizeof(path), "%s/%s.cfg", dir, last);
    if (form % 2 == 1) {
      char ansi[SNL_EVAL_PATH_MAX + 1];
      snl_utf8_to_ansi(path, ansi);
      snprintf(path, sizeof(path), "%s", ansi);
    }
    if (snl_file_exists(path)) {
      memcpy(out, path, strlen(path) + 1);
      return 1;
    }
  }
  return 0;
}

/* The common archive "db/common.bin" beside the last path element named "bin"; 0 without one. */
static int common_bin_path(const char *res_cfg, char *out, size_t size) {
  size_t n = strlen(res_cfg);
  /* Walks back over the positions where a path element starts. For "/opt/bin/en/cfg" it passes
     "cfg" and "en", stops at "bin" (i = 5) and joins the 5 characters before it with the fixed
     tail: "/opt/db/common.bin". The length test keeps names such as "binary" from matching. */
  for (size_t i = n; i-- > 0;) {
    if (i > 0 && res_cfg[i - 1] != '/') continue;
    const char *end = strchr(res_cfg + i, '/');
    size_t len = end ? (size_t)(end - res_cfg) - i : n - i;
    if (len != 3 || strncmp(res_cfg + i, "bin", 3) != 0) continue;
    int w = snprintf(out, size, "%.*sdb/common.bin", (int)i, res_cfg);
    return w > 0 && (size_t)w < size;
  }
  return 0;
}

/* Each engine goes before the configuration it was built from, and the shared resources go last
   because the configurations were made with them. This also clears up after a create that failed
   halfway. */
static void delete_slots(snl_eval_ctx *c) {
  for (int i = 0; i < SNL_EVAL_SLOTS; i++) {
    wtk_engsnt_delete(c->slots[i].engine);
    wtk_engsnt_cfg_delete(c->slots[i].cfg);
    c->slots[i].engine = NULL;
    c->slots[i].cfg = NULL;
  }
  wtk_share_rc_delete(c->share);
  c->share = NULL;
}

static int usable(const snl_eval_slot *s) { return s->name[0] && s->cfg && s->engine; }

/* Loads one core type into slot i; 0 or the member's code. */
static int load_slot(snl_eval_ctx *c, int i, const cJSON *member, int flags) {
  snl_eval_slot *s = &c->slots[i];
  const cJSON *res = cJSON_GetObjectItem(member, "resDirPath");
  /* "resDirPath" wins over "res" when both are strings. */
  if (!cJSON_IsString(res)) res = cJSON_GetObjectItem(member, "res");
  if (!cJSON_IsString(res)) return fault(F_NO_RES);
  char res_cfg[SNL_EVAL_FILE_MAX];
  if (!find_res_cfg(res->valuestring, res_cfg)) return fault(F_RES_MISSING, res->valuestring);
  /* The first slot alone looks for the common archive, before any engine configuration is made;
     later slots reuse c->share. When it stays NULL, loading goes on without sharing. */
  if (i == 0) {
    char common[SNL_EVAL_FILE_MAX + 16];
    int named = common_bin_path(res_cfg, common, sizeof(common));
    if (named && snl_file_exists(common))
      c->share = share_new(common, flags);
    else
      SNL_ERR("check eval common bin resource %s not exist, will not share res among the coretypes\n",
              named ? common : res_cfg);
  }
  s->cfg = wtk_engsnt_cfg_new_bin(res_cfg, c->share);
  /* From here a failure leaves what was already built in the slot; delete_slots frees it, not this
     function. */
  if (!s->cfg) return fault(F_CFG_BIN, res_cfg);
  s->engine = wtk_engsnt_new(s->cfg);
  if (!s->engine) return fault(F_ENGINE_NEW);
  return 0;
}

static void *_agn_eval_new(snl_agn *agn, const char *cfg, snl_result_cb cb, int *err) {
  int rc = 0;
  if (!agn || !cfg || !cb) {
    rc = fault(F_NEW_PARAM);
    if (err) *err = rc;
    return NULL;
  }
  snl_eval_ctx *c = snl_calloc(1, sizeof(*c));
  if (!c) {
    rc = fault(F_CALLOC);
    if (err) *err = rc;
    return NULL;
  }
  c->selected = -1;
  /* The text holds the secret key: it is never logged. */
  cJSON *json = cJSON_Parse(cfg);
  const cJSON *native = json ? cJSON_GetObjectItem(json, "native") : NULL;
  if (!json) {
    rc = fault(F_CFG_JSON);
  } else if (!cJSON_IsObject(native)) {
    rc = fault(F_NO_NATIVE);
  } else {
    int flags = share_flags(native), i = 0, made = 0;
    /* Stands when "native" names no core type at all; otherwise the last loaded member's code, or
       that of the limit that ended the loop, replaces it. */
    rc = -1;
    for (const cJSON *m = native->child; m; m = m->next) {
      /* These members are settings of the module, not core types, and must not take up a slot. */
      if (!m->string || strcmp(m->string, "enable") == 0 || strcmp(m->string, "shareType") == 0 ||
          strcmp(m->string, "logServer") == 0)
        continue;
      /* Leaving the loop is not yet a failure: with nine core types the ninth is given up, and the
         handle still works if one of the first eight loaded. */
      if (i == SNL_EVAL_SLOTS) {
        rc = fault(F_CTX_FULL, i);
        break;
      }
      size_t len = strlen(m->string);
      if (len > SNL_EVAL_NAME_MAX) {
        rc = fault(F_NAME_LONG, (int)len + 1);
        break;
      }
      memcpy(c->slots[i].name, m->string, len + 1);
      rc = load_slot(c, i, m, flags);
      if (usable(&c->slots[i])) made++;
      /* A failed member uses up its slot too, which keeps its name for start to find. */
      i++;
    }
    /* One usable engine is enough; the errors of the others are then only in the log. */
    if (made) rc = 0;
  }
  /* Names were copied into the slots and the paths were needed only while loading, so the tree can
     go now. */
  cJSON_Delete(json);
  if (rc != 0) {
    delete_slots(c);
    free(c);
    if (err) *err = rc;
    return NULL;
  }
  c->agn = agn;
  c->report = snl_agn_report;
  return c;
}

static void clear_request(snl_eval_ctx *c) {
  cJSON_Delete(c->request);
  c->request = NULL;
}

/* The rate argument is the engine's own, where 0 means unknown and skips the comparison. With an
   engine at 16000, a start text giving 8000 is refused although 8000 is in the accepted list. */
static int check_audio(const cJSON *audio, int rate) {
  if (!cJSON_IsObject(audio)) return fault(F_NO_AUDIO);
  const cJSON *type = cJSON_GetObjectItem(audio, "audioType");
  if (!cJSON_IsString(type)) return fault(F_NO_AUDIO_TYPE);
  if (strcmp(type->valuestring, "wav") != 0) return fault(F_NOT_WAV);
  const cJSON *v = cJSON_GetObjectItem(audio, "sampleRate");
  /* A missing or non-numeric rate becomes 0, which the list below refuses. */
  int r = cJSON_IsNumber(v) ? v->valueint : 0;
  /* The engine hears every sample at its front end's rate: another rate would be scored wrong. */
  if ((r != 8000 && r != 16000 && r != 22050) || (rate > 0 && r != rate)) {
    if (rate > 0 && r != rate) SNL_ERR("the resource's front end takes %d Hz, not %d\n", rate, r);
    return fault(F_RATE);
  }
  v = cJSON_GetObjectItem(audio, "channel");
  if (!cJSON_IsNumber(v) || v->valueint != 1) return fault(F_CHANNEL);
  v = cJSON_GetObjectItem(audio, "sampleBytes");
  if (!cJSON_IsNumber(v) || v->valueint != 2) return fault(F_BYTES);
  return 0;
}

/* Keeps a copy of the start text, reusing the old copy's memory when it is large enough. */
static int keep_start_text(snl_eval_ctx *c, const char *text) {
  size_t n = strlen(text) + 1;
  if (n > c->start_cap) {
    /* The new block is obtained before the old one is freed, so a failed allocation leaves the old
       text and its capacity valid. */
    char *p = snl_malloc(n);
    if (!p) return fault(F_START_COPY, n);
    free(c->start_text);
    c->start_text = p;
    c->start_cap = n;
  }
  memcpy(c->start_text, text, n);
  return 0;
}

static int _agn_eval_start(void *m, const char *text) {
  snl_eval_ctx *c = m;
  if (!c || !text) return fault(F_START_PARAM);
  /* Whatever ran before is forgotten first, so a start that finds no engine leaves nothing
     selected. */
  c->selected = -1;
  clear_request(c);
  const char *core = c->agn->param.core_type;
  int index = -1;
  for (int i = 0; i < SNL_EVAL_SLOTS && index < 0; i++) {
    /* Unused slots have an empty name, which an empty core type would match; the second test
       excludes them. A broken slot does not end the search, so a later usable slot of the same
       name is still found. */
    if (strcmp(c->slots[i].name, core) != 0 || !c->slots[i].name[0]) continue;
    if (usable(&c->slots[i]))
      index = i;
    else
      SNL_ERR("found the ctx, error occur while creating the ctx");
  }
  if (index < 0) {
    SNL_ERR("not found the ctx of coretype: %s ", core);
    return fault(F_NO_CTX, core);
  }
  /* A start that fails after this point leaves the slot selected but no request, and stop then
     refuses to run. */
  c->selected = index;
  snl_eval_slot *s = &c->slots[index];
  cJSON *json = cJSON_Parse(text);
  if (!json) return fault(F_PARAM_JSON, text);
  int rc = check_audio(cJSON_GetObjectItem(json, "audio"), front_rate(s->cfg));
  /* Detached rather than borrowed: the request has to outlive the parsed text, which is deleted a
     few lines down. A missing member gives NULL and ends as F_REQUEST. */
  cJSON *request = rc == 0 ? cJSON_DetachItemFromObject(json, "request") : NULL;
  char *printed = NULL;
  if (rc == 0 && !cJSON_IsObject(request)) {
    rc = fault(F_REQUEST);
  } else if (rc == 0 && !(printed = cJSON_PrintUnformatted(request))) {
    rc = fault(F_REQUEST_PRINT, text);
  }
  cJSON_Delete(json);
  if (rc != 0) {
    /* Still owned locally here, because c->request is set only once all checks have passed. */
    cJSON_Delete(request);
    return rc;
  }
  c->request = request;
  wtk_engsnt_reset(s->engine);
  rc = wtk_engsnt_start(s->engine, printed, (int)strlen(printed));
  free(printed);
  if (rc != 0) {
    SNL_ERR("wtk_engsnt_start faile: %d\n", rc);
    clear_request(c);
    /* Engine codes 30001 to 30005 are reported as a parameter error; others, such as 30006, go to
       the caller unchanged. */
    return rc >= 30001 && rc <= 30005 ? SNL_EPARAM : rc;
  }
  rc = keep_start_text(c, text);
  /* Without the kept text the result would lack its own "params", so the evaluation is withdrawn. */
  if (rc != 0) clear_request(c);
  return rc;
}

static int _agn_eval_feed(void *m, const char *data, size_t len) {
  snl_eval_ctx *c = m;
  /* A null pointer is accepted with length 0. The 0 passed to the engine below says that more
     audio may follow; stop passes 1. */
  if (!c || c->selected < 0 || (!data && len != 0) || !c->slots[c->selected].engine) return fault(F_FEED_PARAM);
  return wtk_engsnt_feed(c->slots[c->selected].engine, 0, data, (int)len);
}

/* The library's result object around the engine's JSON, in one allocation. */
static char *result_object(const snl_eval_ctx *c, const char *result, int result_len, size_t *out_len) {
  static const char head[] = "{\"version\": \"%s\", \"tokenId\": \"%s\", \"eof\":%d, \"params\":%s, \"result\": ";
  const char *token = c->agn->token_id ? c->agn->token_id : "NULL";
  const char *params = c->start_text ? c->start_text : "NULL";
  /* The first pass only measures the head. With a head of 80 bytes and a result of 20, total is
     101: the closing brace lands at index 100 and the terminator at 101, hence the extra byte
     allocated. */
  int n = snprintf(NULL, 0, head, SNL_SDK_VERSION, token, 1, params);
  if (n < 0) return NULL;
  size_t total = (size_t)n + (size_t)result_len + 1;
  char *out = snl_malloc(total + 1);
  if (!out) return NULL;
  snprintf(out, (size_t)n + 1, head, SNL_SDK_VERSION, token, 1, params);
  /* Overwrites the terminator snprintf put at out[n]. The result is copied by length and needs no
     terminator of its own. */
  memcpy(out + n, result, (size_t)result_len);
  out[total - 1] = '}';
  out[total] = '\0';
  *out_len = total;
  return out;
}

static int _agn_eval_stop(void *m) {
  snl_eval_ctx *c = m;
  if (!c || c->selected < 0 || !c->request || !c->slots[c->selected].engine || !c->report)
    return fault(F_STOP_PARAM);
  wtk_engsnt *engine = c->slots[c->selected].engine;
  const cJSON *rank = cJSON_GetObjectItem(c->request, "rank");
  /* The engine's result takes no rank: it applies the request's own. */
  double r = cJSON_IsNumber(rank) ? rank->valuedouble : 0;
  (void)r;
  /* Marks the end of the audio; it has to come before the result is fetched. */
  wtk_engsnt_feed(engine, 1, NULL, 0);
  char *text = NULL;
  int len = 0;
  int rc = wtk_engsnt_get_result(engine, &text, &len);
  size_t size = 0;
  char *out = text ? result_object(c, text, len, &size) : NULL;
  /* A failed allocation anywhere in the evaluation ends it as 8194, not with a result. */
  if (!out || c->agn->oom_pending) {
    rc = fault(F_RESULT);
  } else {
    /* The buffer is freed just below, so the receiver can use it only during this call. The
       engine's rc is still returned, even when a result went out. */
    c->report(c->agn, out, size);
  }
  free(out);
  free(text);
  clear_request(c);
  wtk_engsnt_reset(engine);
  /* Feed, stop and cancel are refused from here until the next start. */
  c->selected = -1;
  return rc;
}

/* Needs a selected slot but no request, so it also clears up after a start that failed once its
   slot was chosen. */
static int _agn_eval_cancel(void *m) {
  snl_eval_ctx *c = m;
  if (!c || c->selected < 0 || !c->slots[c->selected].engine) return fault(F_CANCEL_PARAM);
  wtk_engsnt_reset(c->slots[c->selected].engine);
  clear_request(c);
  c->selected = -1;
  return 0;
}

static int _agn_eval_delete(void *m) {
  snl_eval_ctx *c = m;
  if (!c) return fault(F_DELETE_PARAM);
  delete_slots(c);
  clear_request(c);
  /* The one place that frees the start text; stop and cancel keep its buffer for reuse. */
  free(c->start_text);
  free(c);
  return 0;
}

/* This module queues nothing between calls: feed and stop call the engine directly, and stop
   reports the result itself. */
static void _agn_eval_poll(void *m) {
  (void)m;
  snl_sleep_us(0);
}

const snl_module_ops snl_eval_ops = {
    .create = _agn_eval_new,
    .start = _agn_eval_start,
    .feed = _agn_eval_feed,
    .stop = _agn_eval_stop,
    .cancel = _agn_eval_cancel,
    .destroy = _agn_eval_delete,
    .poll = _agn_eval_poll,
};
