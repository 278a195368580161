#include "sonalo/src/engine/cloud/snl_cloud.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform/enginenet/enginenet.h"
#include "sonalo/common/snl_error.h"
#include "sonalo/common/snl_log.h"
#include "sonalo/common/snl_mem.h"
#include "sonalo/common/snl_util.h"
#include "sonalo/src/engine/cloud/snl_speex_enc.h"
#include "sonalo/src/otter/snl_otter_wsc.h"

enum { SNL_CLOUD_COMPRESS = 1, SNL_CLOUD_STOPPING = 2 };

typedef struct snl_cloud_ctx {
  snl_otter_wsc *wsc;
  en_mgr *mgr;
  snl_agn *agn;
  char *token_id;
  char path[48];
  int has_path;
  char connect_id[25];
  int channels, rate, sample_bytes;
  int flags;
  snl_speex_enc *enc;
  unsigned char *pages;
  size_t pages_len, pages_cap;
  int owed;
  int handshake_wait;
  double tcp_time;
} snl_cloud_ctx;

static void snl_cloud_event(void *sink, int event, void *data);

static void _cloud_close(void *m) {
  snl_cloud_ctx *c = m;
  if (c && c->wsc) snl_otter_wsc_disconnect(c->wsc, 1);
}

static void *_cloud_new(snl_agn *agn, const char *cfg, snl_result_cb cb, int *err) {
  (void)cfg;
  (void)cb;
  if (!agn) {
    SNL_DBG("_cloud_new: input param invalid");
    *err = SNL_EPARAM;
    return NULL;
  }
  snl_cloud_ctx *c = snl_calloc(1, sizeof(*c));
  if (!c) {
    SNL_DBG("snl_agn_get_mgr return null");
    *err = SNL_ENOMEM;
    return NULL;
  }
  c->agn = agn;
  c->mgr = en_mgr_new();
  c->pages_cap = 10240;
  c->pages = snl_malloc(c->pages_cap);
  if (!c->mgr || !c->pages) {
    SNL_DBG("calloc failed");
    *err = SNL_ENOMEM;
    goto fail;
  }
  c->wsc = snl_otter_wsc_new(c->mgr, c, snl_cloud_event);
  if (!c->wsc) {
    SNL_DBG("snl_otter_wsc_new return null");
    *err = SNL_EWSC;
    goto fail;
  }
  return c;
fail:
  en_mgr_free(c->mgr);
  free(c->pages);
  free(c);
  return NULL;
}

static int _cloud_delete(void *m) {
  snl_cloud_ctx *c = m;
  SNL_INFO("enter the _cloud_delete");
  if (!c) return SNL_EPARAM;
  snl_speex_enc_delete(c->enc);
  free(c->pages);
  snl_otter_wsc_delete(c->wsc);
  free(c->token_id);
  en_mgr_free(c->mgr);
  free(c);
  SNL_INFO("_cloud_delete leave");
  return 0;
}

static int send_audio(snl_cloud_ctx *c, const void *data, size_t len) {
  return snl_otter_wsc_send_frame(c->wsc, 0, EN_WS_OP_CONTINUE, data, len);
}

/* Batches Ogg pages into audio frames of at least 300 bytes; the stop sends what is left. */
static int snl_cloud_page_out(void *sink, const unsigned char *body, long body_len, const unsigned char *header,
                              long header_len) {
  snl_cloud_ctx *c = sink;
  size_t need = c->pages_len + (size_t)body_len + (size_t)header_len;
  if (need > c->pages_cap) {
    size_t cap = c->pages_cap * 2 > need ? c->pages_cap * 2 : need;
    unsigned char *p = snl_realloc(c->pages, cap);
    if (!p) return SNL_ENOMEM;
    c->pages = p;
    c->pages_cap = cap;
  }
  memcpy(c->pages + c->pages_len, header, (size_t)header_len);
  memcpy(c->pages + c->pages_len + header_len, body, (size_t)body_len);
  c->pages_len = need;
  if (c->pages_len >= 300 || ((c->flags & SNL_CLOUD_STOPPING) && c->pages_len)) {
    size_t n = c->pages_len;
    c->pages_len = 0;
    if (!snl_otter_wsc_is_unconnected(c->wsc)) send_audio(c, c->pages, n);
  }
  return 0;
}

static void sign(const snl_agn_cfg *cfg, const char *app_key, char *timestamp, size_t ts_size, char sig[41]) {
  char buf[512];
  snprintf(timestamp, ts_size, "%lld", (long long)time(NULL));
  int n = snprintf(buf, sizeof(buf), "%s%s%s", app_key, timestamp, cfg->secret_key);
  if (n < 0) n = 0;
  if ((size_t)n >= sizeof(buf)) n = (int)sizeof(buf) - 1;
  memset(sig, 0, 41);
  snl_sha1_hex(buf, (size_t)n, sig);
}

static int connect_frame(snl_cloud_ctx *c, char **out) {
  const snl_agn_cfg *cfg = c->agn->cfg;
  if (!cfg) {
    SNL_DBG("get_cmd_connect_msg: input parameter invalid");
    return SNL_EPARAM;
  }
  const snl_agn_system_info *info = snl_system_info();
  if (!info) SNL_ERR("snl_agn_get_system_info failed: %s\n", snl_strerror(-1));
  if (!cfg->json) {
    SNL_DBG("cfg->json is null\n");
    return SNL_ENEW_JSON;
  }
  const cJSON *app_key = cJSON_GetObjectItem(cfg->json, "appkey");
  if (!cJSON_IsString(app_key)) {
    SNL_DBG("parse json field appkey failed");
    return SNL_EAPPKEY;
  }
  if (!cJSON_IsString(cJSON_GetObjectItem(cfg->json, "secretKey"))) {
    SNL_DBG("parse json field secretKey failed");
    return SNL_ESECRET;
  }
  cJSON *root = cJSON_CreateObject();
  cJSON_AddStringToObject(root, "cmd", "connect");
  cJSON *param = cJSON_AddObjectToObject(root, "param");
  cJSON *sdk = cJSON_AddObjectToObject(param, "sdk");
  if (!sdk) {
    cJSON_Delete(root);
    return SNL_ECONNECT_JSON;
  }
  cJSON_AddNumberToObject(sdk, "version", snl_version_number());
  cJSON_AddNumberToObject(sdk, "type", 1);
  cJSON_AddNumberToObject(sdk, "source", 7);
  cJSON_AddStringToObject(sdk, "arch", info ? info->arch : "");
  cJSON_AddNumberToObject(sdk, "protocol", 1);
  cJSON_AddStringToObject(sdk, "os", info ? info->os : "");
  cJSON_AddStringToObject(sdk, "os_version", info ? info->os_version : "");
  cJSON_AddStringToObject(sdk, "product", "");
  char ts[32], sig[41];
  sign(cfg, app_key->valuestring, ts, sizeof(ts), sig);
  cJSON *app = cJSON_AddObjectToObject(param, "app");
  cJSON_AddStringToObject(app, "applicationId", app_key->valuestring);
  cJSON_AddStringToObject(app, "timestamp", ts);
  cJSON_AddStringToObject(app, "sig", sig);
  *out = cJSON_PrintUnformatted(root);
  cJSON_Delete(root);
  return *out ? 0 : SNL_ECONNECT_JSON;
}

static int start_audio(snl_cloud_ctx *c, cJSON *audio) {
  if (!audio) {
    SNL_ERR("not found the json audio field error: %s\n", snl_strerror(SNL_EAUDIO));
    return SNL_EAUDIO;
  }
  c->flags = c->agn->param.compress ? SNL_CLOUD_COMPRESS : 0;
  const cJSON *type = cJSON_GetObjectItem(audio, "audioType");
  if (!cJSON_IsString(type)) {
    SNL_DBG("parse json field audioType failed");
    return SNL_EAUDIOTYPE;
  }
  if (strcmp(type->valuestring, "wav") != 0) {
    c->flags &= ~SNL_CLOUD_COMPRESS;
    return 0;
  }
  const cJSON *rate = cJSON_GetObjectItem(audio, "sampleRate");
  const cJSON *channel = cJSON_GetObjectItem(audio, "channel");
  const cJSON *bytes = cJSON_GetObjectItem(audio, "sampleBytes");
  if (!cJSON_IsNumber(rate) || (rate->valueint != 8000 && rate->valueint != 16000 && rate->valueint != 22050)) {
    SNL_DBG("param:audio:sampleRate is invalid.");
    return SNL_ERATE;
  }
  if (!cJSON_IsNumber(channel) || channel->valueint != 1) {
    SNL_DBG("param:audio:channel is invalid.");
    return SNL_ECHANNEL;
  }
  if (!cJSON_IsNumber(bytes) || bytes->valueint != 2) {
    SNL_DBG("param:audio:sampleBytes only support 2 now.");
    return SNL_EBYTES;
  }
  c->rate = rate->valueint;
  c->channels = 1;
  c->sample_bytes = 2;
  if (c->flags & SNL_CLOUD_COMPRESS) {
    cJSON_DeleteItemFromObject(audio, "audioType");
    cJSON_AddStringToObject(audio, "audioType", "ogg");
  }
  return 0;
}

static int start_frame(snl_cloud_ctx *c, const char *text, char **out) {
  const snl_agn_cfg *cfg = c->agn->cfg;
  cJSON *json = cJSON_Parse(text);
  if (!json) {
    SNL_DBG("parse usr param failed; %s\n", snl_strerror(SNL_ESTART_JSON));
    return SNL_ESTART_JSON;
  }
  int rc = 0;
  cJSON *root = cJSON_CreateObject();
  cJSON_AddStringToObject(root, "cmd", "start");
  cJSON *param = cJSON_AddObjectToObject(root, "param");
  const cJSON *app_in = cJSON_GetObjectItem(json, "app");
  if (app_in) {
    const cJSON *user = cJSON_GetObjectItem(app_in, "userId");
    if (cJSON_IsString(user)) snprintf(c->agn->cfg->user_id, sizeof(c->agn->cfg->user_id), "%s", user->valuestring);
    char ts[32], sig[41];
    sign(cfg, cfg->app_key, ts, sizeof(ts), sig);
    cJSON *app = cJSON_AddObjectToObject(param, "app");
    cJSON_AddStringToObject(app, "applicationId", cfg->app_key);
    cJSON_AddStringToObject(app, "connect_id", c->connect_id);
    cJSON_AddStringToObject(app, "timestamp", ts);
    cJSON_AddStringToObject(app, "sig", sig);
    cJSON_AddStringToObject(app, "userId", cfg->user_id);
    cJSON_AddStringToObject(app, "clientId", "");
  }
  cJSON *audio = cJSON_DetachItemFromObject(json, "audio");
  rc = start_audio(c, audio);
  if (rc != 0) {
    SNL_ERR("_cloud_get_user_param_audio error: %s\n", snl_strerror(rc));
    cJSON_Delete(audio);
    goto done;
  }
  cJSON_AddItemToObject(param, "audio", audio);
  cJSON *request = cJSON_DetachItemFromObject(json, "request");
  if (!request) {
    SNL_ERR("not found the json request field error: %s\n", snl_strerror(SNL_EREQUEST));
    rc = SNL_EREQUEST;
    goto done;
  }
  const cJSON *core = cJSON_GetObjectItem(request, "coreType");
  if (cJSON_IsString(core) && strcmp(core->valuestring, "en.syn") == 0) c->flags &= ~SNL_CLOUD_COMPRESS;
  cJSON_AddItemToObject(param, "request", request);
  *out = cJSON_PrintUnformatted(root);
  if (!*out) rc = SNL_ESTART_JSON;
done:
  if (rc != 0) SNL_DBG("_cloud_get_cmd_start_msg failed: %d\n", rc);
  cJSON_Delete(root);
  cJSON_Delete(json);
  return rc;
}

static int url_path(snl_cloud_ctx *c, const char *text, char *path, size_t size) {
  int rc = 0;
  cJSON *json = cJSON_Parse(text);
  const cJSON *request = json ? cJSON_GetObjectItem(json, "request") : NULL;
  const cJSON *core = request ? cJSON_GetObjectItem(request, "coreType") : NULL;
  if (!json) {
    SNL_DBG("parse json failed: %s\n", snl_strerror(rc = SNL_EPARAM_JSON));
  } else if (!request) {
    SNL_DBG("parse json request failed: %s\n", snl_strerror(rc = SNL_EREQUEST));
  } else if (!cJSON_IsString(core)) {
    SNL_DBG("parse json coreType failed: %s\n", snl_strerror(rc = SNL_ECORETYPE));
  } else if (!c->agn->token_id) {
    SNL_DBG("parse json tokenId failed: %s\n", snl_strerror(rc = SNL_ETOKEN));
  } else {
    free(c->token_id);
    c->token_id = snl_strdup(c->agn->token_id);
    const cJSON *res = cJSON_GetObjectItem(request, "res");
    /* A path that does not fit is cut; it still names the core type first. */
    if (cJSON_IsString(res))
      snprintf(path, size, "%s/%s", core->valuestring, res->valuestring);
    else
      snprintf(path, size, "%s", core->valuestring);
  }
  if (rc != 0) SNL_DBG("_cloud_get_url failed: %s\n", snl_strerror(rc));
  cJSON_Delete(json);
  return rc;
}

static int cloud_start(snl_cloud_ctx *c, const char *text) {
  char path[48];
  int rc = url_path(c, text, path, sizeof(path));
  if (rc != 0) return rc;
  if (!c->has_path || strcmp(path, c->path) != 0) {
    if (c->has_path) {
      SNL_INFO("######### %s ##########\n", "can't reuse connection");
      snl_otter_wsc_disconnect(c->wsc, 1);
    }
    snprintf(c->path, sizeof(c->path), "%s", path);
    c->has_path = 1;
  }
  const snl_agn_cfg *cfg = c->agn->cfg;
  const char *server = cfg->server.url;
  if (!server[0]) return SNL_EURL_EMPTY;
  const char *colon = strrchr(server, ':');
  if (!colon) return SNL_EURL;
  const char *rest = colon;
  if (strncmp(colon, "://", 3) == 0) {
    if (!cfg->server.tls) {
      SNL_ERR("Please specify port when not using ssl\n");
      return SNL_EURL_PORT;
    }
    rest = colon + 3;
  }
  if (!snl_otter_wsc_is_ready(c->wsc)) {
    memset(c->connect_id, 0, sizeof(c->connect_id));
    snl_gen_id(c->connect_id);
  }
  char url[1024];
  if (strchr(rest, '/'))
    snprintf(url, sizeof(url), "%s", server);
  else
    snprintf(url, sizeof(url), "%s/%s?appkey=%s&connect_id=%s", server, c->path, cfg->app_key, c->connect_id);
  SNL_INFO("url: %s\n", url);
  snl_log_event(c->agn->p_save_log_q, 1, 7);
  c->handshake_wait = 0;
  snl_otter_wsc_set_timeout(c->wsc, cfg->connect_timeout);
  snl_otter_wsc_set_tls_host(c->wsc, cfg->server.tls ? cfg->server.name : "");
  int reused = 0;
  rc = snl_otter_wsc_connect(c->wsc, url, &reused);
  if (rc != 0) return rc;
  if (!reused) {
    char *frame = NULL;
    rc = connect_frame(c, &frame);
    if (rc != 0) {
      SNL_DBG("_cloud_get_cmd_connect_msg failed: %s\n", snl_strerror(rc));
      return rc;
    }
    SNL_INFO("send connect msg\n%s len: %ld\n", frame, (long)strlen(frame));
    rc = snl_otter_wsc_send_frame(c->wsc, 1, EN_WS_OP_TEXT, frame, strlen(frame));
    if (rc != 0) SNL_DBG("snl_otter_wsc_send_frame failed: %d\n", rc);
    free(frame);
    if (rc != 0) return rc;
  }
  char *frame = NULL;
  rc = start_frame(c, text, &frame);
  if (rc != 0) return rc;
  SNL_INFO("send start msg\n%s len: %ld\n", frame, (long)strlen(frame));
  rc = snl_otter_wsc_send_frame(c->wsc, 1, EN_WS_OP_TEXT, frame, strlen(frame));
  free(frame);
  if (rc != 0) return rc;
  if (c->flags & SNL_CLOUD_COMPRESS) {
    SNL_INFO("encoder start!");
    c->flags &= ~SNL_CLOUD_STOPPING;
    c->pages_len = 0;
    if (!c->enc) c->enc = snl_speex_enc_new(c, snl_cloud_page_out);
    if (!c->enc) return -1;
    const snl_agn_param *p = &c->agn->param;
    snl_speex_settings s = {p->quality, p->complexity, p->vbr};
    if (snl_speex_enc_start(c->enc, c->rate, c->channels, 16, &s) != 0) return -1;
  } else {
    SNL_INFO("no compress");
  }
  return 0;
}

static int _cloud_start(void *m, const char *text) {
  snl_cloud_ctx *c = m;
  if (!c || !text) return SNL_EPARAM;
  if (!c->agn || !c->agn->cfg) {
    SNL_DBG("cloud_get_url: input param invalid");
    return SNL_EPARAM;
  }
  int rc = cloud_start(c, text);
  if (rc != 0) snl_otter_wsc_disconnect(c->wsc, 1);
  return rc;
}

static int _cloud_feed(void *m, const char *data, size_t len) {
  snl_cloud_ctx *c = m;
  if (!c || (!data && len > 0)) {
    SNL_DBG("_cloud_feed: param invalid: %d\n", (int)len);
    return SNL_EPARAM;
  }
  if (c->flags & SNL_CLOUD_COMPRESS) {
    snl_speex_enc_feed(c->enc, data, len);
    return 0;
  }
  return send_audio(c, data, len);
}

static int _cloud_stop(void *m) {
  snl_cloud_ctx *c = m;
  SNL_INFO("enter the _cloud_stop");
  if (!c || !c->wsc) {
    SNL_DBG("_cloud_stop input param invalid");
    return SNL_EPARAM;
  }
  if (c->flags & SNL_CLOUD_COMPRESS) {
    c->flags |= SNL_CLOUD_STOPPING;
    snl_speex_enc_finish(c->enc);
    if (c->pages_len && !snl_otter_wsc_is_unconnected(c->wsc)) {
      size_t n = c->pages_len;
      c->pages_len = 0;
      send_audio(c, c->pages, n);
    }
  }
  int rc;
  if (snl_otter_wsc_is_unconnected(c->wsc)) {
    rc = SNL_ECLOSED;
  } else {
    rc = send_audio(c, NULL, 0);
    if (rc == 0) c->owed++;
  }
  SNL_INFO("Leave the _cloud_stop");
  return rc;
}

static int _cloud_cancel(void *m) {
  if (!m) return SNL_EPARAM;
  _cloud_close(m);
  return 0;
}

static void _cloud_poll(void *m) {
  snl_cloud_ctx *c = m;
  if (!c || !c->mgr) {
    snl_sleep_us(0);
    return;
  }
  snl_otter_wsc_flush(c->wsc, 1);
  en_mgr_poll(c->mgr, 1);
  const snl_agn_cfg *cfg = c->agn->cfg;
  if (c->handshake_wait && !snl_otter_wsc_is_unconnected(c->wsc) && cfg &&
      en_time() - c->tcp_time > cfg->connect_timeout) {
    snl_otter_wsc_set_close(c->wsc, 1);
    c->handshake_wait = 0;
  }
}

static void snl_cloud_event(void *sink, int event, void *data) {
  snl_cloud_ctx *c = sink;
  SNL_INFO("server_response ev: %d\n", event);
  if (!c) return;
  switch (event) {
    case SNL_WSC_EV_FRAME: {
      const snl_wsc_data *d = data;
      if (!d || !d->data) {
        SNL_DBG("ec handle or wm wm->data is null");
        break;
      }
      char *text = snl_memdup(d->data, d->len);
      if (!text) break;
      snl_agn_report(c->agn, text, d->len);
      free(text);
      if (c->owed > 0) c->owed--;
      break;
    }
    case SNL_WSC_EV_HANDSHAKE:
      SNL_INFO("recv handshake done\n");
      snl_log_event(c->agn->p_save_log_q, 1, 3);
      c->handshake_wait = 0;
      break;
    case SNL_WSC_EV_HTTP: {
      const snl_wsc_http *h = data;
      if (!h->head || !h->head_len) {
        SNL_DBG("\nhttp rsp body: %.*s\n", (int)h->body_len, h->body ? h->body : "");
        break;
      }
      SNL_DBG("\nhttp rsp head: %.*s", (int)h->head_len, h->head);
      char head[1024];
      snprintf(head, sizeof(head), "%.*s", (int)h->head_len, h->head);
      const char *text = "Server response http format, May Busy";
      int code = SNL_ESERVER;
      if (strstr(head, "404 Not Found")) {
        text = "Server response 404 Not Found";
        code = SNL_E404;
      } else if (strstr(head, "500 Internal Server Error")) {
        text = "500 Internal Server Error";
      }
      if (c->owed > 0) c->owed--;
      snl_agn_status_set(c->agn, SNL_STATUS_HALT);
      snl_agn_report_error(c->agn, code, text);
      break;
    }
    case SNL_WSC_EV_CLOSE:
      if (c->owed > 0) {
        c->owed--;
        snl_agn_report_error(c->agn, SNL_ECLOSED, NULL);
      }
      c->handshake_wait = 0;
      snl_log_event(c->agn->p_save_log_q, 1, 5);
      SNL_INFO("%s ref: %d\n", "web server will closed", c->owed);
      break;
    case SNL_WSC_EV_CONNECTED:
      c->tcp_time = en_time();
      c->handshake_wait = 1;
      break;
    case SNL_WSC_EV_ERROR: {
      int code = data ? *(int *)data : 0;
      if (!code) {
        SNL_DBG("response error ev: %d\n", event);
        break;
      }
      snl_agn_report_error(c->agn, code, NULL);
      if (code == SNL_ETIMEOUT)
        snl_log_event(c->agn->p_save_log_q, 2, 1001);
      else
        snl_log_event(c->agn->p_save_log_q, 1, 9);
      break;
    }
    default:
      break;
  }
}

const snl_module_ops snl_cloud_ops = {
    .create = _cloud_new,
    .start = _cloud_start,
    .feed = _cloud_feed,
    .stop = _cloud_stop,
    .cancel = _cloud_cancel,
    .destroy = _cloud_delete,
    .poll = _cloud_poll,
    .close = _cloud_close,
};
