#include "trelv/src/sdk/trelv.h"
#include "trelv/src/sdk/trelv_internal.h"

#include <ctype.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "trelv/src/egn/trv_cfg.h"
#include "trelv/src/egn/trv_event.h"
#include "trelv/src/egn/trv_log.h"
#include "trelv/src/egn/trv_udid.h"
#include "trelv/src/egn/trv_util.h"

struct trelv_handle {
  trv_cfg *cfg;
  trv_event *event;
};

static atomic_uint g_token_counter;

trv_cfg *trv_handle_cfg(trelv_handle *handle) { return handle ? handle->cfg : NULL; }

/* 24 hex digits: time, host-name hash, process id, process-wide counter. */
void trv_make_token_id(char out[25]) {
  unsigned char b[12];
  uint32_t t = (uint32_t)time(NULL);
  char host[256] = "";
  gethostname(host, sizeof(host) - 1);
  uint32_t h = 0;
  for (const char *p = host; *p; p++) h = h * 31 + (uint32_t)(int32_t)(signed char)*p;
  uint32_t pid = (uint32_t)getpid();
  uint32_t count = (atomic_fetch_add(&g_token_counter, 1) + 1) & 0xffffff;
  b[0] = (unsigned char)(t >> 24);
  b[1] = (unsigned char)(t >> 16);
  b[2] = (unsigned char)(t >> 8);
  b[3] = (unsigned char)t;
  b[4] = (unsigned char)(h >> 16);
  b[5] = (unsigned char)(h >> 8);
  b[6] = (unsigned char)h;
  b[7] = (unsigned char)(pid >> 8);
  b[8] = (unsigned char)pid;
  b[9] = (unsigned char)(count >> 16);
  b[10] = (unsigned char)(count >> 8);
  b[11] = (unsigned char)count;
  trv_hex(b, sizeof(b), out);
}

/* Hands a node over; frees it when the send fails. Returns 0 or the send result. */
static long send_node(trelv_handle *handle, trv_cmd_node *node) {
  long sent = trv_event_send(handle->event, node);
  if (sent == (long)sizeof(node)) return 0;
  return sent == 0 ? -1 : sent;
}

trelv_handle *trelv_new(const char *cfg_text) {
  trv_log_set_threshold(1);
  char *shown = trv_cfg_redacted(cfg_text);
  TRV_LOG(TRV_LOG_DEBUG, "%s", shown ? shown : "");
  trv_cfg *cfg = trv_cfg_parse(cfg_text);
  if (!cfg) {
    TRV_LOG(TRV_LOG_ERROR, "%s", shown ? shown : "");
    free(shown);
    return NULL;
  }
  free(shown);
  trv_event *event = trv_event_new(cfg);
  trelv_handle *handle = event ? calloc(1, sizeof(*handle)) : NULL;
  if (!event || !handle || trv_event_start(event) != 0) {
    trv_event_free(event);
    trv_cfg_free(cfg);
    free(handle);
    TRV_LOG(TRV_LOG_ERROR, "trelv_new end:%p", (void *)NULL);
    return NULL;
  }
  handle->cfg = cfg;
  handle->event = event;
  TRV_LOG(TRV_LOG_DEBUG, "trelv_new end:%p", (void *)handle);
  return handle;
}

int trelv_start(trelv_handle *handle, const char *param, char *id, trelv_callback callback,
                const void *usrdata) {
  TRV_LOG(TRV_LOG_DEBUG, "trelv_start---------------");
  TRV_LOG(TRV_LOG_DEBUG, "trelv_start");
  if (!handle || !param || !id || !callback) {
    TRV_LOG(TRV_LOG_ERROR, "trelv_start failed");
    return -1;
  }
  trv_start_info *info = calloc(1, sizeof(*info));
  trv_cmd_node *node = info ? trv_node_new(TRELV_START_TYPE, param, (int)strlen(param) + 1) : NULL;
  if (!node) {
    free(info);
    TRV_LOG(TRV_LOG_ERROR, "trelv_start failed");
    return -1;
  }
  info->callback = callback;
  info->usrdata = usrdata;
  memset(id, 0, 64);
  char token[25];
  trv_make_token_id(token);
  memcpy(id, token, 24);
  trv_strlcpy(info->token_id, token, sizeof(info->token_id));
  node->start = info;
  long rc = send_node(handle, node);
  if (rc != 0) {
    trv_node_free(node);
    TRV_LOG(TRV_LOG_ERROR, "trelv_start failed");
  }
  TRV_LOG(TRV_LOG_DEBUG, "trelv_start end:%d", (int)rc);
  return (int)rc;
}

int trelv_feed(trelv_handle *handle, const void *data, int size) {
  trv_cmd_node *node = (handle && data && size >= 0) ? trv_node_new(TRELV_FEED_TYPE, data, size) : NULL;
  if (!node) {
    TRV_LOG(TRV_LOG_ERROR, "trelv_feed failed");
    return -1;
  }
  long rc = send_node(handle, node);
  if (rc != 0) {
    trv_node_free(node);
    TRV_LOG(TRV_LOG_ERROR, "trelv_feed failed");
  }
  return (int)rc;
}

int trelv_stop(trelv_handle *handle) {
  TRV_LOG(TRV_LOG_DEBUG, "trelv_stop");
  trv_cmd_node *node = handle ? trv_node_new(TRELV_STOP_TYPE, NULL, 0) : NULL;
  if (!node) {
    TRV_LOG(TRV_LOG_ERROR, "trelv_stop failed");
    return -1;
  }
  long rc = send_node(handle, node);
  if (rc != 0) {
    trv_node_free(node);
    TRV_LOG(TRV_LOG_ERROR, "trelv_stop failed");
  }
  TRV_LOG(TRV_LOG_DEBUG, "trelv_stop end:%d", (int)rc);
  return (int)rc;
}

int trelv_cancel(trelv_handle *handle) {
  trv_cmd_node *node = handle ? trv_node_new(TRELV_CANCEL_TYPE, NULL, 0) : NULL;
  if (!node) return -1;
  long rc = send_node(handle, node);
  if (rc != 0) trv_node_free(node);
  TRV_LOG(TRV_LOG_DEBUG, "trelv_cancel end:%d", (int)rc);
  return (int)rc;
}

int trelv_delete(trelv_handle *handle) {
  TRV_LOG(TRV_LOG_DEBUG, "trelv_delete");
  trv_cmd_node *node = handle ? trv_node_new(TRELV_DELETE_TYPE, NULL, 0) : NULL;
  if (!node) {
    TRV_LOG(TRV_LOG_ERROR, "trelv_delete failed");
    return -1;
  }
  long rc = send_node(handle, node);
  if (rc != 0) {
    trv_node_free(node);
    TRV_LOG(TRV_LOG_DEBUG, "trelv_delete end:%d", (int)rc);
    TRV_LOG(TRV_LOG_ERROR, "trelv_delete failed");
    return (int)rc;
  }
  trv_cfg *cfg = handle->cfg;
  trv_event_free(handle->event);
  free(handle);
  TRV_LOG(TRV_LOG_DEBUG, "trelv_delete end:%d", 0);
  trv_cfg_free(cfg); /* last: it may close the log */
  return 0;
}

int trelv_opt(trelv_handle *handle, int opt, char *data, int size) {
  (void)handle;
  if (opt != 1) return 0;
  if (!data || size <= 0) return -1;
  memset(data, 0, (size_t)size);
  int n = snprintf(data, (size_t)size, "{\"version\": \"%s\"}", TRV_VERSION);
  return n < size ? n : -1;
}

int trelv_get_device_id(char *id) {
  if (!id) return -1;
  memset(id, 0, 64);
  int rc = trv_udid_get(id, 64);
  if (rc != 0) {
    memset(id, 0, 64);
    return rc;
  }
  for (char *p = id; *p; p++) *p = (char)tolower((unsigned char)*p);
  return 0;
}
