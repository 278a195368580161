/* The configuration of a handle and the parameters of one start request. */
#ifndef TRELV_SRC_EGN_TRV_CFG_H
#define TRELV_SRC_EGN_TRV_CFG_H

#include "trelv/src/egn/trv_util.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct trv_cfg {
  char appKey[128];
  char secretKey[128];
  char server[128];
  char sdkCfgAddr[128];
  int auto_switch_protocol;
  int connect_timeout;  /* seconds */
  int server_timeout;   /* seconds */
  int ping_space;       /* seconds without pong before the connection counts as lost */
  double ping_idle;     /* seconds without received bytes before the client pings */
  trv_buf *server_list; /* JSON {"serverList":[...]} */
} trv_cfg;

enum { TRV_FLAG_JSON = 1, TRV_FLAG_REQUEST = 2, TRV_FLAG_SOUND = 4 };
enum { TRV_PROTO_WS = 1, TRV_PROTO_HTTP = 2 };

typedef struct trv_start_param {
  unsigned flags;
  char coreProvideType[33];
  char audioType[33];
  char core_type[33];
  char compress[33];
  char userId[65];
  int sampleRate;
  int max_ogg_delay;
  unsigned char channel;
  int protocol;
  char *text; /* the request as given, forwarded in the start frame */
} trv_start_param;

/* Parses a configuration; NULL when it is not JSON or lacks "appKey" or "secretKey". Opens the
   log file and sets the threshold as "sdkLog" asks, and loads the server list. The configuration
   holds a reference on the log until trv_cfg_free. */
trv_cfg *trv_cfg_parse(const char *text);
void trv_cfg_free(trv_cfg *cfg);

/* The configuration text for the log, with the value of "secretKey" masked (malloc'd). */
char *trv_cfg_redacted(const char *text);

/* Clears p and parses a start request into it: 0, or 20000 when it is not JSON, 20011 when
   coreProvideType is not "cloud" (p is filled as far as it was read). */
int trv_param_parse(trv_start_param *p, const char *text);
/* The checks of a start after parsing: 0 to accept, an errId to report, -1 to refuse silently. */
int trv_param_check(const trv_start_param *p);
void trv_param_clear(trv_start_param *p);

#ifdef __cplusplus
}
#endif

#endif
