/* Built-in addresses and secrets (each a setting of the environment), the data folder, and the
   server-list file "sdk.cfg". */
#ifndef TRELV_SRC_EGN_TRV_ENGINE_H
#define TRELV_SRC_EGN_TRV_ENGINE_H

#include <stddef.h>

#include "trelv/src/egn/trv_util.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Environment settings and their defaults:
   TRELV_SERVER        default evaluation server          "ws://trelv.pravelo.com:8080"
   TRELV_SDK_CFG_ADDR  default server-list address        "http://trelv.pravelo.com/sdk.cfg"
   TRELV_SERVER_LIST   built-in server list, base URLs joined by ","   eight placeholder entries
   TRELV_LOG_SERVER    log server URL                     "http://log.pravelo.com/bus"
   TRELV_APPDATA_DIR   common application-data folder     $XDG_DATA_HOME or ~/.local/share
   TRELV_KEY_SUFFIX    key suffix shared with the servers "vemq"
   TRELV_LIST_KEY      server-list key                    " zorp a blink" */
const char *trv_default_server(void);
const char *trv_default_sdk_cfg_addr(void);
const char *trv_log_server(void);
const char *trv_key_suffix(void);
/* The built-in list as its JSON text {"serverList":[...]} (malloc'd). */
char *trv_builtin_server_list(void);

/* The folder "trelv" in the common application-data folder; 0, or -1 when no path can be had. */
int trv_data_dir(char *out, size_t size);
/* The path of "sdk.cfg" in it. */
int trv_sdk_cfg_path(char *out, size_t size);

/* Deciphers and inflates the bytes of an "sdk.cfg" file and checks that they hold a JSON object
   with a "serverList" array of texts. Returns the text (malloc'd) or NULL. */
char *trv_server_list_decode(const unsigned char *file, size_t len);
/* Builds the file bytes for a list text (the cloud double and the tests use it). */
unsigned char *trv_server_list_encode(const char *text, size_t *out_len);

/* Appends the cached list from "sdk.cfg", or the built-in list, to buf. */
void trv_server_list_load(trv_buf *buf);

#ifdef __cplusplus
}
#endif

#endif
