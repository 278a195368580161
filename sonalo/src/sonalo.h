/*
 * sonalo: speech evaluation engine library (plain C).
 *
 * A handle is made from a JSON configuration; each evaluation is sonalo_start, any number of
 * sonalo_feed calls and sonalo_stop, answered by exactly one message through the callback (apart
 * from sound-intensity messages). Every call only queues work for the handle's own worker thread
 * and returns at once; the callback runs on that worker. Return codes: 0 success, else one of the
 * library's error codes (8193 invalid parameter, 8194 no memory, 8229 invalid topic).
 */
#ifndef SONALO_SRC_SONALO_H
#define SONALO_SRC_SONALO_H

#ifdef __cplusplus
extern "C" {
#endif

#define SONALO_EXPORT __attribute__((visibility("default")))

typedef struct sonalo_handle sonalo_handle;

/* usrdata of the last start, the evaluation's token id ("NULL" when none), type 1 (JSON text),
   the NUL-terminated message and its length. The message is valid only during the call. */
typedef int (*sonalo_callback)(const void *usrdata, const char *tokenId, int type, const void *message,
                               int size);

SONALO_EXPORT sonalo_handle *sonalo_new(const char *cfg);
/* tokenId receives the evaluation's token id (at least 64 bytes). */
SONALO_EXPORT int sonalo_start(sonalo_handle *h, const char *param, char *tokenId, sonalo_callback cb,
                               const void *usrdata);
SONALO_EXPORT int sonalo_feed(sonalo_handle *h, const void *data, int size);
SONALO_EXPORT int sonalo_stop(sonalo_handle *h);
/* Blocks until the worker has dropped the evaluation. Not from inside the callback. */
SONALO_EXPORT int sonalo_cancel(sonalo_handle *h);
/* Blocks until the worker has ended. Not from inside the callback. */
SONALO_EXPORT int sonalo_delete(sonalo_handle *h);
SONALO_EXPORT int sonalo_log(sonalo_handle *h, const char *text);
SONALO_EXPORT int sonalo_opt(sonalo_handle *h, int opt, void *data, int size);
SONALO_EXPORT int sonalo_get_device_id(char *out);

#ifdef __cplusplus
}
#endif

#endif
