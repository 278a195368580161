/*
 * Turns two JSON texts into C structs: the configuration of a handle and the parameters of one
 * start request. Both parsers put defaults in first and then let read_text and read_int overwrite
 * them, so a missing or wrongly typed key keeps its default. A parsed configuration also holds a
 * reference on the log and a server list, which trv_cfg_free gives back. For a start,
 * trv_param_parse fills the struct and trv_param_check then judges it, so the check needs a parsed
 * struct.
 */
#include "trelv/src/egn/trv_cfg.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <cJSON.h>

#include "trelv/src/egn/trv_engine.h"
#include "trelv/src/egn/trv_log.h"

/* Leaves dst as it is when the key is missing or its value is not a text, so the caller stores the
   default first. A present but empty text does overwrite it. */
static void read_text(const cJSON *obj, const char *key, char *dst, size_t size) {
  const cJSON *v = cJSON_GetObjectItemCaseSensitive(obj, key);
  if (cJSON_IsString(v) && v->valuestring) trv_strlcpy(dst, v->valuestring, size);
}

/* A JSON number as an int, saturated at the int range (1e300 reads as INT_MAX). */
static int json_int(const cJSON *v) {
  double d = v->valuedouble;
  /* The bounds are tested on the double because converting an out-of-range double to int is
     undefined in C. In range the fraction is dropped: 2.9 reads as 2. */
  if (d >= (double)INT_MAX) return INT_MAX;
  if (d <= (double)INT_MIN) return INT_MIN;
  return (int)d;
}

static void read_int(const cJSON *obj, const char *key, int *dst) {
  const cJSON *v = cJSON_GetObjectItemCaseSensitive(obj, key);
  if (cJSON_IsNumber(v)) *dst = json_int(v);
}

trv_cfg *trv_cfg_parse(const char *text) {
  cJSON *root = text ? cJSON_Parse(text) : NULL;
  if (!root) return NULL;
  trv_cfg *cfg = calloc(1, sizeof(*cfg));
  if (!cfg || !(cfg->server_list = trv_buf_new())) {
    free(cfg);
    cJSON_Delete(root);
    return NULL;
  }
  trv_log_acquire(); /* released by trv_cfg_free */
  trv_strlcpy(cfg->server, trv_default_server(), sizeof(cfg->server));
  trv_strlcpy(cfg->sdkCfgAddr, trv_default_sdk_cfg_addr(), sizeof(cfg->sdkCfgAddr));
  cfg->connect_timeout = 20;
  cfg->server_timeout = 60;
  cfg->ping_space = 20;
  cfg->ping_idle = 3;
  const cJSON *app_key = cJSON_GetObjectItemCaseSensitive(root, "appKey");
  const cJSON *secret = cJSON_GetObjectItemCaseSensitive(root, "secretKey");
  if (!cJSON_IsString(app_key) || !cJSON_IsString(secret)) {
    trv_cfg_free(cfg);
    cJSON_Delete(root);
    return NULL;
  }
  trv_strlcpy(cfg->appKey, app_key->valuestring, sizeof(cfg->appKey));
  trv_strlcpy(cfg->secretKey, secret->valuestring, sizeof(cfg->secretKey));
  const cJSON *cloud = cJSON_GetObjectItemCaseSensitive(root, "cloud");
  if (cloud) {
    read_text(cloud, "server", cfg->server, sizeof(cfg->server));
    read_text(cloud, "sdkCfgAddr", cfg->sdkCfgAddr, sizeof(cfg->sdkCfgAddr));
    read_int(cloud, "autoSwitchProtocol", &cfg->auto_switch_protocol);
    read_int(cloud, "connectTimeout", &cfg->connect_timeout);
    read_int(cloud, "serverTimeout", &cfg->server_timeout);
  }
  const cJSON *log = cJSON_GetObjectItemCaseSensitive(root, "sdkLog");
  if (log) {
    const cJSON *enable = cJSON_GetObjectItemCaseSensitive(log, "enable");
    const cJSON *output = cJSON_GetObjectItemCaseSensitive(log, "output");
    const cJSON *level = cJSON_GetObjectItemCaseSensitive(log, "level");
    if (cJSON_IsNumber(enable) && enable->valuedouble == 1 && cJSON_IsString(output))
      trv_log_open(output->valuestring);
    if (cJSON_IsNumber(level)) trv_log_set_threshold(json_int(level));
  }
  /* Comes after the "sdkLog" part so that what the loader logs already obeys the log settings. An
     explicit empty "sdkCfgAddr" replaces the default and leaves the list empty. */
  if (cfg->sdkCfgAddr[0]) trv_server_list_load(cfg->server_list);
  cJSON_Delete(root);
  return cfg;
}

void trv_cfg_free(trv_cfg *cfg) {
  if (!cfg) return;
  trv_buf_free(cfg->server_list);
  trv_log_release();
  memset(cfg->secretKey, 0, sizeof(cfg->secretKey));
  free(cfg);
}

char *trv_cfg_redacted(const char *text) {
  cJSON *root = text ? cJSON_Parse(text) : NULL;
  if (!root) return strdup("(configuration is not JSON)");
  /* Replaced only when present, so a configuration without the key is shown without one. */
  if (cJSON_GetObjectItemCaseSensitive(root, "secretKey"))
    cJSON_ReplaceItemInObjectCaseSensitive(root, "secretKey", cJSON_CreateString("***"));
  char *out = cJSON_PrintUnformatted(root);
  cJSON_Delete(root);
  return out ? out : strdup("");
}

/* Frees the request text, so p must be zeroed or already parsed, never uninitialised memory. The
   zeroing also allows a second call. */
void trv_param_clear(trv_start_param *p) {
  free(p->text);
  memset(p, 0, sizeof(*p));
}

int trv_param_parse(trv_start_param *p, const char *text) {
  trv_param_clear(p);
  /* Set before the text is parsed, because the event code copies the protocol even when 20000 or
     20011 comes back. */
  p->protocol = TRV_PROTO_WS;
  cJSON *root = text ? cJSON_Parse(text) : NULL;
  if (!root) return 20000;
  p->text = strdup(text);
  p->flags |= TRV_FLAG_JSON;
  strcpy(p->coreProvideType, "cloud");
  read_text(root, "coreProvideType", p->coreProvideType, sizeof(p->coreProvideType));
  if (strcmp(p->coreProvideType, "cloud") != 0) {
    cJSON_Delete(root);
    return 20011;
  }
  const cJSON *proto = cJSON_GetObjectItemCaseSensitive(root, "protocol");
  if (cJSON_IsString(proto) && !strcmp(proto->valuestring, "http")) p->protocol = TRV_PROTO_HTTP;
  int sound = 0;
  read_int(root, "soundIntensityEnable", &sound);
  if (sound & 1) p->flags |= TRV_FLAG_SOUND;
  const cJSON *request = cJSON_GetObjectItemCaseSensitive(root, "request");
  if (request) {
    p->flags |= TRV_FLAG_REQUEST;
    read_text(request, "coreType", p->core_type, sizeof(p->core_type));
  }
  const cJSON *app = cJSON_GetObjectItemCaseSensitive(root, "app");
  if (app) read_text(app, "userId", p->userId, sizeof(p->userId));
  p->sampleRate = 16000;
  p->max_ogg_delay = 48000;
  p->channel = 1;
  const cJSON *audio = cJSON_GetObjectItemCaseSensitive(root, "audio");
  if (audio) {
    strcpy(p->audioType, "wav");
    read_text(audio, "audioType", p->audioType, sizeof(p->audioType));
    /* Only wav audio gets a compress value, "opus" unless the request names another. For other
       types it stays empty and the audio is forwarded unencoded. */
    if (!strcmp(p->audioType, "wav")) {
      strcpy(p->compress, "opus");
      read_text(audio, "compress", p->compress, sizeof(p->compress));
      if (!strcmp(p->compress, "speex")) strcpy(p->compress, "opus");
    }
    read_int(audio, "sampleRate", &p->sampleRate);
    read_int(audio, "max_ogg_delay", &p->max_ogg_delay);
    int channel = p->channel;
    read_int(audio, "channel", &channel);
    p->channel = (unsigned char)channel;
  }
  cJSON_Delete(root);
  return 0;
}

int trv_param_check(const trv_start_param *p) {
  if (!(p->flags & TRV_FLAG_REQUEST)) return 20001;
  if (!p->core_type[0]) return -1;
  if (!p->audioType[0]) return 20002;
  /* Rate and channel matter only for wav; another audioType passes with whatever numbers it gave. */
  if (!strcmp(p->audioType, "wav")) {
    if (p->sampleRate != 16000) return 20003;
    if (p->channel != 1) return 20004;
  }
  return 0;
}
