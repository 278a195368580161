/* The configuration text of a handle and the start text of an evaluation. */
#ifndef SONALO_COMMON_SNL_CFG_H
#define SONALO_COMMON_SNL_CFG_H

#include <cjson/cJSON.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct snl_server_addr {
  char url[512];   /* scheme, host (or its address), ":" and the rest */
  char host[64];   /* host or IP text */
  char port[17];   /* port digits */
  char name[256];  /* the host as configured: the name the server certificate must carry */
  int tls;
} snl_server_addr;

typedef struct snl_agn_cfg {
  int log_enable;
  int log_level;
  int prof_enable;
  char *prof_output;
  int connect_timeout;
  int server_timeout;
  char app_key[128];
  char secret_key[128];
  char user_id[128];
  snl_server_addr server;
  snl_server_addr *list; /* records of the server list, when one was used */
  int list_count;
  char *log_server;      /* log upload URL, copied unchanged; NULL when none */
  cJSON *json;
  int cloud_on, native_on;
  int log_inited;
} snl_agn_cfg;

typedef struct snl_agn_param {
  int provide; /* 1 cloud, 2 native */
  int sound_intensity;
  int enable_retry;
  int quality, complexity, vbr;
  int compress;
  char core_type[128];
} snl_agn_param;

enum { SNL_RESOLVE_SYSTEM = 0, SNL_RESOLVE_HTTPDNS = 1 };

int snl_agn_cfg_parse(snl_agn_cfg *cfg, const char *text);
void snl_agn_cfg_free(snl_agn_cfg *cfg); /* frees the members, not cfg */
int snl_agn_param_parse(snl_agn_param *p, const char *text);
/* The start text's "request"."tokenId" as a new string in *out. */
int snl_agn_get_token(const char *text, char **out);
int snl_agn_add_token(const char *text, char *token_buf, char **out);
int snl_translate_url(snl_server_addr *rec, const char *url, int translate, int resolver);
int snl_parse_serverlist_by_json(snl_agn_cfg *cfg, const cJSON *array);

/* Built-in addresses; each is a setting (environment) with a default. */
const char *snl_default_server(void);     /* SONALO_SERVER */
const char *snl_default_log_server(void); /* SONALO_LOG_SERVER */
const char *snl_httpdns_address(void);    /* SONALO_HTTPDNS */

#ifdef __cplusplus
}
#endif

#endif
