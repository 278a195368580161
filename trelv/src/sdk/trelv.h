/*
 * trelv: evaluates spoken English against a reference text on the engine-B cloud servers.
 *
 * A host makes a handle from a JSON configuration, starts one evaluation at a time with a JSON
 * request, feeds 16 kHz 16-bit mono PCM, stops, and receives the result as JSON through the
 * callback, which runs on the handle's own poll thread. Start, feed, stop and cancel only hand a
 * command to that thread; request, order and network problems arrive through the callback as
 * {"errId":..,"eof":1,"error":..,"version":..,"tokenId":..}. Every evaluation ends with exactly
 * one message holding "eof":1 (result or error), unless it is cancelled.
 *
 * Exports, by name (listed in the order of the Windows build's ordinals):
 *   1 JNI_OnLoad  2 trelv_cancel  3 trelv_delete  4 trelv_feed  5 trelv_get_device_id
 *   6 trelv_new   7 trelv_opt     8 trelv_start   9 trelv_stop
 *
 * Configuration keys: "appKey", "secretKey" (required texts), "cloud" {"server",
 * "sdkCfgAddr", "autoSwitchProtocol", "connectTimeout", "serverTimeout"}, "sdkLog" {"enable",
 * "output", "level"}. Built-in addresses are read from the environment (TRELV_SERVER,
 * TRELV_SDK_CFG_ADDR, TRELV_SERVER_LIST, TRELV_LOG_SERVER) and the data folder from
 * TRELV_APPDATA_DIR; see trelv/src/egn/trv_engine.h.
 */
#ifndef TRELV_SRC_SDK_TRELV_H
#define TRELV_SRC_SDK_TRELV_H

#ifdef __cplusplus
extern "C" {
#endif

#define TRELV_EXPORT __attribute__((visibility("default")))

typedef struct trelv_handle trelv_handle;

/* Called as callback(usrdata, tokenId, 1, message, size); message is NUL-terminated JSON, valid
   only during the call. Do not call trelv_delete from inside it. */
typedef int (*trelv_callback)(const void *usrdata, const char *id, int type, const void *message,
                              int size);

/* 0 when handed over; -1 for a null handle or no memory; otherwise the send result. */
TRELV_EXPORT int trelv_cancel(trelv_handle *handle);
/* Joins the poll thread and frees the handle; 0, or non-zero with the handle kept. */
TRELV_EXPORT int trelv_delete(trelv_handle *handle);
TRELV_EXPORT int trelv_feed(trelv_handle *handle, const void *data, int size);
/* Writes the lower-case device identifier into id (64 chars); 0, -1 for a null buffer, another
   code with an empty buffer when none can be had. */
TRELV_EXPORT int trelv_get_device_id(char *id);
/* A new handle for the UTF-8 configuration, or NULL. */
TRELV_EXPORT trelv_handle *trelv_new(const char *cfg);
/* opt 1: writes {"version": "2.0.28"} into data; returns its length, or a negative value when
   the text and its NUL do not fit in size. Other opts: 0. */
TRELV_EXPORT int trelv_opt(trelv_handle *handle, int opt, char *data, int size);
/* Starts an evaluation; writes its tokenId (24 hex digits) into id (64 chars). */
TRELV_EXPORT int trelv_start(trelv_handle *handle, const char *param, char *id,
                             trelv_callback callback, const void *usrdata);
TRELV_EXPORT int trelv_stop(trelv_handle *handle);

#ifdef __cplusplus
}
#endif

#endif
