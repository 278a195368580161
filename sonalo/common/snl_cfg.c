/*
 * Reads the JSON text of a handle into an snl_agn_cfg and that of an evaluation into an
 * snl_agn_param, and reads or adds ids in the start text. A configuration is checked step by step
 * (profiling, appKey, cloud or native section, logging, secretKey), and the first failure releases
 * all that was gathered. The cloud section takes its server from a list or from a single URL; both
 * go through snl_translate_url, which splits the URL and tries to replace the host name by an IP.
 */
#include "sonalo/common/snl_cfg.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sonalo/common/snl_error.h"
#include "sonalo/common/snl_log.h"
#include "sonalo/common/snl_mem.h"
#include "sonalo/common/snl_select.h"
#include "sonalo/common/snl_util.h"

static const char *setting(const char *name, const char *fallback) {
  const char *v = getenv(name);
  return v && v[0] ? v : fallback;
}

const char *snl_default_server(void) { return setting("SONALO_SERVER", "ws://cloud.sonalo.cn:8080"); }
const char *snl_default_log_server(void) { return setting("SONALO_LOG_SERVER", "http://log.sonalo.cn:8080/bus"); }
const char *snl_httpdns_address(void) { return setting("SONALO_HTTPDNS", "119.29.29.29"); }

/* A number member read as an integer; other types count as missing. */
static int get_int(const cJSON *o, const char *key, int *out) {
  const cJSON *v = cJSON_GetObjectItem(o, key);
  /* *out is left alone here, so callers store a default first and may ignore the result. */
  if (!cJSON_IsNumber(v)) return 0;
  *out = v->valueint;
  return 1;
}

/* A member of any type: a number's value, 0 for other types. */
static int get_any(const cJSON *o, const char *key, int *out) {
  const cJSON *v = cJSON_GetObjectItem(o, key);
  /* Only a missing member keeps the caller's default: "vbr": true is present but no number to
     cJSON, so it gives 0, not 1. */
  if (!v) return 0;
  *out = cJSON_IsNumber(v) ? v->valueint : 0;
  return 1;
}

/* The text belongs to the JSON tree and is gone after cJSON_Delete, so callers copy what they
   keep. */
static const char *get_text(const cJSON *o, const char *key) {
  const cJSON *v = cJSON_GetObjectItem(o, key);
  return cJSON_IsString(v) ? v->valuestring : NULL;
}

static void copy_cut(char *dst, size_t size, const char *src) { snprintf(dst, size, "%s", src ? src : ""); }

int snl_translate_url(snl_server_addr *rec, const char *url, int translate, int resolver) {
  if (!rec || !url) return SNL_EPARAM;
  rec->url[0] = '\0';
  /* Without translation only url is filled; host, port, name and tls keep what they held. */
  if (!translate) {
    copy_cut(rec->url, sizeof(rec->url), url);
    return 0;
  }
  SNL_INFO("before to translate url: %s", url);
  rec->tls = strstr(url, "wss:") != NULL;
  if (rec->tls) SNL_INFO("========websocket connect with ssl=========\n");
  static const char *const schemes[] = {"wss://", "ws://", "http://", "https://"};
  const char *scheme = NULL, *at = NULL;
  for (size_t i = 0; i < 4 && !scheme; i++)
    if ((at = strstr(url, schemes[i])) != NULL) scheme = schemes[i];
  if (!scheme) {
    SNL_DBG("unknown url: %s\n", url);
    return SNL_EURL;
  }
  copy_cut(rec->url, sizeof(rec->url), scheme);
  const char *host = at + strlen(scheme);
  const char *colon = strchr(host, ':');
  size_t host_len = colon ? (size_t)(colon - host) : strlen(host);
  char name[256];
  if (host_len >= sizeof(name)) host_len = sizeof(name) - 1;
  memcpy(name, host, host_len);
  name[host_len] = '\0';
  copy_cut(rec->name, sizeof(rec->name), name);
  char ip[64] = "";
  const char *use = name;
  if (!snl_is_ip(name)) {
    int rc = resolver == SNL_RESOLVE_HTTPDNS ? _get_ip_by_dnspod(name, ip, sizeof(ip))
                                             : snl_getaddrinfo_ip(name, NULL, ip, sizeof(ip));
    /* A failed lookup is not an error: the host name then goes into url in place of an IP. */
    if (rc == 0 && snl_is_ip(ip)) use = ip;
  }
  if (strlen(use) <= 63) copy_cut(rec->host, sizeof(rec->host), use);
  strncat(rec->url, use, sizeof(rec->url) - strlen(rec->url) - 1);
  if (colon) {
    strncat(rec->url, colon, sizeof(rec->url) - strlen(rec->url) - 1);
    /* The port ends at the first character that is no digit, which keeps the path of ":8080/bus"
       out; 16 digits and the zero byte fill the 17 bytes of port. */
    size_t n = strspn(colon + 1, "0123456789");
    if (n > 16) n = 16;
    memcpy(rec->port, colon + 1, n);
    rec->port[n] = '\0';
  } else {
    copy_cut(rec->port, sizeof(rec->port), rec->tls ? "443" : "80");
  }
  SNL_INFO("after translate url: %s", rec->url);
  return 0;
}

/* Translates the entries, lets snl_select_server choose one and stores it in cfg->server. On
   failure cfg is unchanged, so that cfg_cloud can fall back to the single server. */
int snl_parse_serverlist_by_json(snl_agn_cfg *cfg, const cJSON *array) {
  int n = cJSON_GetArraySize(array);
  if (n <= 0) return -1;
  /* The arrays run in parallel: cand[i] points into recs[i], so recs has to outlive the selection,
     and win is an index into both. */
  snl_server_addr *recs = snl_calloc((size_t)n, sizeof(*recs));
  snl_race_candidate *cand = snl_calloc((size_t)n, sizeof(*cand));
  if (!recs || !cand) {
    free(recs);
    free(cand);
    return SNL_ENOMEM;
  }
  int i = 0;
  for (const cJSON *e = array->child; e && i < n; e = e->next, i++) {
    cand[i].fd = -1;
    /* An unusable entry is passed over but keeps its slot, otherwise the indexes of the two arrays
       would drift apart. */
    if (!cJSON_IsString(e) || snl_translate_url(&recs[i], e->valuestring, 1, SNL_RESOLVE_HTTPDNS) != 0) continue;
    cand[i].ip = recs[i].host;
    cand[i].port = recs[i].port;
  }
  int win = -1;
  if (snl_select_server(cand, n, &win) != 0 || win < 0) {
    SNL_DBG("not get the available ip from ip_list");
    free(recs);
    free(cand);
    return -1;
  }
  cfg->server = recs[win];
  SNL_INFO("select ip: %s  port: %s\n", recs[win].host, recs[win].port);
  /* From here cfg owns recs, and snl_agn_cfg_free releases it. */
  free(cfg->list);
  cfg->list = recs;
  cfg->list_count = n;
  free(cand);
  return 0;
}

/* Clearing the struct sets its pointers to NULL, so a second call frees nothing twice. It also
   clears log_inited without stopping the log: snl_log_deinit has to come first, while the flag can
   still be read. */
void snl_agn_cfg_free(snl_agn_cfg *cfg) {
  if (!cfg) return;
  free(cfg->prof_output);
  free(cfg->list);
  free(cfg->log_server);
  cJSON_Delete(cfg->json);
  memset(cfg, 0, sizeof(*cfg));
}

static int cfg_cloud(snl_agn_cfg *cfg, const cJSON *cloud) {
  get_int(cloud, "serverTimeout", &cfg->server_timeout);
  get_int(cloud, "connectTimeout", &cfg->connect_timeout);
  int use_list = 0, chosen = 0, log_on = 1;
  get_int(cloud, "enableServerList", &use_list);
  const cJSON *list = cJSON_GetObjectItem(cloud, "serverList");
  if (use_list && cJSON_IsArray(list)) {
    int rc = snl_parse_serverlist_by_json(cfg, list);
    if (rc != 0)
      SNL_DBG("snl_parse_serverlist_by_json: failed: %d\n", rc);
    else
      chosen = 1;
  }
  const char *server = get_text(cloud, "server");
  if (!server) server = snl_default_server();
  /* This logEnable only decides whether the cloud section stores a log server; the one at the top
     level of the JSON is read later into cfg->log_enable. */
  get_int(cloud, "logEnable", &log_on);
  const char *log_server = get_text(cloud, "logServer");
  if (!log_server) log_server = snl_default_log_server();
  if (log_on) {
    free(cfg->log_server);
    cfg->log_server = snl_strdup(log_server);
    if (!cfg->log_server) {
      SNL_DBG("log_server_addr _get_server_addr_info failed: %s\n", snl_strerror(SNL_ENOMEM));
      SNL_DBG("_cfg_cloud failed: %s\n", snl_strerror(SNL_ENOMEM));
      return SNL_ENOMEM;
    }
  }
  /* Also reached after the list failed, which is logged but does not end the parse. */
  if (!chosen) {
    char url[256];
    copy_cut(url, sizeof(url), server);
    /* The single server goes through the system's resolver, the entries of a list through HTTPDNS. */
    int rc = snl_translate_url(&cfg->server, url, 1, SNL_RESOLVE_SYSTEM);
    if (rc != 0) {
      SNL_DBG("server_addr _get_server_addr_info failed: %s\n", snl_strerror(rc));
      SNL_DBG("_cfg_cloud failed: %s\n", snl_strerror(rc));
      return rc;
    }
  }
  cfg->cloud_on = 1;
  return 0;
}

/* Native use takes only a log address from its section. Unlike in the cloud section its length is
   limited: 63 characters pass, 64 give SNL_EBUF. */
static int cfg_native_log(snl_agn_cfg *cfg, const cJSON *native) {
  const char *log_server = get_text(native, "logServer");
  if (!log_server) log_server = snl_default_log_server();
  if (strlen(log_server) >= 64) {
    SNL_DBG("insufficient log_srv_url buffer: need: %d", (int)strlen(log_server) + 1);
    SNL_DBG("_get_server_addr_info  default log_srv failed: %s\n", snl_strerror(SNL_EBUF));
    return SNL_EBUF;
  }
  free(cfg->log_server);
  cfg->log_server = snl_strdup(log_server);
  return cfg->log_server ? 0 : SNL_ENOMEM;
}

/* cfg may be uninitialised memory but must not hold an earlier configuration, whose pointers the
   memset would lose. After a failure past the argument check it is zeroed, with nothing left to
   free. */
int snl_agn_cfg_parse(snl_agn_cfg *cfg, const char *text) {
  if (!cfg || !text) return SNL_EPARAM;
  memset(cfg, 0, sizeof(*cfg));
  cfg->log_enable = 1;
  cfg->log_level = 3;
  cfg->connect_timeout = 10;
  cfg->server_timeout = 60;
  int rc = 0;
  cfg->json = cJSON_Parse(text);
  if (!cJSON_IsObject(cfg->json)) {
    SNL_ERR("cfg should be in json format\n");
    rc = SNL_ENEW_JSON;
    goto fail;
  }
  const cJSON *json = cfg->json;
  const cJSON *prof = cJSON_GetObjectItem(json, "prof");
  if (prof) {
    const char *output = get_text(prof, "output");
    get_any(prof, "enable", &cfg->prof_enable);
    if (output) {
      cfg->prof_output = snl_strdup(output);
      if (!cfg->prof_output) {
        rc = SNL_ENOMEM;
        goto fail;
      }
    } else {
      SNL_DBG("not specify the log path");
      if (cfg->prof_enable == 1) {
        SNL_DBG("enable prof without log path");
        SNL_DBG("_cfg_prof failed: %s\n", snl_strerror(SNL_EPROF));
        rc = SNL_EPROF;
        goto fail;
      }
    }
  }
  const char *app_key = get_text(json, "appKey");
  if (!app_key) {
    SNL_DBG("get json appKey failed");
    rc = SNL_EAPPKEY;
    goto fail;
  }
  const cJSON *cloud = cJSON_GetObjectItem(json, "cloud");
  const cJSON *native = cJSON_GetObjectItem(json, "native");
  /* With both sections present only cloud is read here; native then merely sets native_on at the
     end. */
  if (cloud) {
    rc = cfg_cloud(cfg, cloud);
  } else if (native) {
    rc = cfg_native_log(cfg, native);
  } else {
    SNL_DBG("must configure the native or cloud engine");
    rc = SNL_ENO_MODULE;
  }
  if (rc != 0) goto fail;
  get_int(json, "logEnable", &cfg->log_enable);
  get_int(json, "logLevel", &cfg->log_level);
  /* Profiling alone also starts the log, since prof_output is what the log's output is opened on. */
  if (cfg->log_enable || cfg->prof_enable) {
    FILE *out = cfg->prof_output ? snl_log_open_output(cfg->prof_output) : NULL;
    rc = snl_log_init(out, cfg->log_server, app_key, cfg->log_level, 1);
  } else {
    rc = snl_log_init(NULL, NULL, app_key, cfg->log_level, 0);
  }
  if (rc != 0) {
    SNL_ERR("snl_log_init failed: %s\n", snl_strerror(rc));
    goto fail;
  }
  /* Set only after success, so that the fail path, which a missing secretKey still takes below,
     stops only a log that was started. */
  cfg->log_inited = 1;
  copy_cut(cfg->app_key, sizeof(cfg->app_key), app_key);
  const char *secret = get_text(json, "secretKey");
  if (!secret) {
    SNL_DBG("get json secretKey failed");
    SNL_DBG("_cfg_parse_auth failed: %s\n", snl_strerror(SNL_ESECRET));
    rc = SNL_ESECRET;
    goto fail;
  }
  copy_cut(cfg->secret_key, sizeof(cfg->secret_key), secret);
  if (native) cfg->native_on = 1;
  return 0;
fail:
  /* Has to precede the free, which clears log_inited and releases log_server. */
  if (cfg->log_inited) snl_log_deinit();
  snl_agn_cfg_free(cfg);
  return rc;
}

/* p must not be NULL. After an error it is only partly filled: quality and complexity are set only
   once request and coreType have been accepted. */
int snl_agn_param_parse(snl_agn_param *p, const char *text) {
  p->provide = 0;
  p->sound_intensity = 0;
  p->enable_retry = 0;
  p->vbr = 0;
  p->compress = 1;
  cJSON *json = text ? cJSON_Parse(text) : NULL;
  if (!json) {
    SNL_DBG("parse agn_param failed: %s\n", snl_strerror(SNL_EPARAM_JSON));
    return SNL_EPARAM_JSON;
  }
  int rc = 0;
  get_int(json, "enableRetry", &p->enable_retry);
  SNL_INFO("enableRetryFlag: %d", p->enable_retry);
  const cJSON *vad = cJSON_GetObjectItem(json, "vad");
  int vad_on = 0;
  /* A vad section passes only if vadEnable is missing, 0 or not a number. */
  if (vad && get_int(vad, "vadEnable", &vad_on) && vad_on) {
    rc = SNL_EVAD;
    goto done;
  }
  get_any(json, "soundIntensityEnable", &p->sound_intensity);
  const char *provide = get_text(json, "coreProvideType");
  if (provide && strcmp(provide, "cloud") == 0) {
    p->provide = 1;
  } else if (provide && strcmp(provide, "native") == 0) {
    p->provide = 2;
  } else {
    SNL_DBG("parse json coreProvideType field failed\n");
    rc = SNL_EPROVIDE;
    goto done;
  }
  const cJSON *request = cJSON_GetObjectItem(json, "request");
  if (!cJSON_IsObject(request)) {
    SNL_DBG("parse json request field failed\n");
    rc = SNL_EREQUEST;
    goto done;
  }
  const char *core = get_text(request, "coreType");
  if (!core) {
    SNL_DBG("parse json coreType field failed\n");
    rc = SNL_ECORETYPE;
    goto done;
  }
  copy_cut(p->core_type, sizeof(p->core_type), core);
  /* Defaults for a text without audio settings; a quality of the wrong type becomes 0 through
     get_any, not 8. */
  p->quality = 8;
  p->complexity = 2;
  const cJSON *audio = cJSON_GetObjectItem(json, "audio");
  if (audio) {
    get_any(audio, "quality", &p->quality);
    get_any(audio, "complexity", &p->complexity);
    get_any(audio, "vbr", &p->vbr);
    const char *compress = get_text(audio, "compress");
    if (compress) {
      SNL_INFO("param configure compress: %s\n", compress);
      p->compress = strcmp(compress, "raw") != 0;
    }
  }
done:
  /* provide, core and compress point into this tree, so nothing may read them from here on. */
  cJSON_Delete(json);
  return rc;
}

/* The caller owns the string in *out, which stays NULL on every error. */
int snl_agn_get_token(const char *text, char **out) {
  *out = NULL;
  cJSON *json = cJSON_Parse(text);
  if (!json) {
    SNL_DBG("parse usr param failed; %s\n", snl_strerror(SNL_EPARAM_JSON));
    return SNL_EPARAM_JSON;
  }
  int rc = 0;
  const cJSON *request = cJSON_GetObjectItem(json, "request");
  const char *token = request ? get_text(request, "tokenId") : NULL;
  if (!request) {
    SNL_DBG("cjson not contain request type\n");
    rc = SNL_EREQUEST;
  } else if (!token) {
    SNL_DBG("cjson not contain tokenId type\n");
    rc = SNL_ETOKEN;
  } else if (!(*out = snl_strdup(token))) {
    rc = SNL_ENOMEM;
  }
  cJSON_Delete(json);
  return rc;
}

/* Gives back the start text with a new request_id and, where tokenId is missing, a new tokenId.
   token_buf must hold 64 bytes, because a tokenId already present is copied with up to 63
   characters. */
int snl_agn_add_token(const char *text, char *token_buf, char **out) {
  if (!text || !token_buf || !out) {
    SNL_DBG("input param null\n");
    return SNL_EPARAM;
  }
  *out = NULL;
  cJSON *json = cJSON_Parse(text);
  if (!json) {
    SNL_DBG("parse usr param failed; %s\n", snl_strerror(SNL_EPARAM_JSON));
    return SNL_EPARAM_JSON;
  }
  cJSON *request = cJSON_GetObjectItem(json, "request");
  if (!request) {
    SNL_DBG("cjson not contain request type\n");
    cJSON_Delete(json);
    return SNL_EREQUEST;
  }
  /* Leaves token_buf empty when tokenId is present but no string, and supplies the zero byte
     behind the 24 characters copied below. */
  memset(token_buf, 0, 25);
  const cJSON *token = cJSON_GetObjectItem(request, "tokenId");
  char id[25] = "";
  if (!token) {
    snl_gen_id(id);
    memcpy(token_buf, id, 24);
    cJSON_AddStringToObject(request, "tokenId", id);
  } else if (cJSON_IsString(token)) {
    snprintf(token_buf, 64, "%s", token->valuestring);
  }
  /* id can be used again because cJSON_AddStringToObject made its own copy of the first one. */
  snl_gen_id(id);
  cJSON_AddStringToObject(request, "request_id", id);
  *out = cJSON_PrintUnformatted(json);
  cJSON_Delete(json);
  if (!*out) return SNL_ENOMEM;
  SNL_INFO("add token: %s\n", *out);
  return 0;
}
