/* Process-wide diagnostic log and the log upload to the log server. */
#ifndef SONALO_COMMON_SNL_LOG_H
#define SONALO_COMMON_SNL_LOG_H

#include <stdio.h>

#include "sonalo/common/snl_queue.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { SNL_LOG_FATAL = 1, SNL_LOG_ERROR = 2, SNL_LOG_DEBUG = 3, SNL_LOG_INFO = 4 };

void snl_log_write(int level, const char *file, int line, const char *place, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));

#define SNL_LOG(level, ...) snl_log_write((level), __FILE__, __LINE__, __func__, __VA_ARGS__)
#define SNL_ERR(...) SNL_LOG(SNL_LOG_ERROR, __VA_ARGS__)
#define SNL_DBG(...) SNL_LOG(SNL_LOG_DEBUG, __VA_ARGS__)
#define SNL_INFO(...) SNL_LOG(SNL_LOG_INFO, __VA_ARGS__)

/* Sets logging up for one more handle: the first one decides output (NULL: standard output;
   the log takes ownership of a file), level, writing on/off and the upload server (NULL: none). */
int snl_log_init(FILE *output, const char *url, const char *app_key, int level, int on);
/* Releases one handle's share; the last one with an uploader tears the log down. */
void snl_log_deinit(void);

/* Opens the log file a configuration names for appending, for this user only; NULL on failure. */
FILE *snl_log_open_output(const char *path);

/* Queues a line for upload: into the upload queue when the uploader runs, else into handle_q. */
void snl_log_queue_line(snl_queue *handle_q, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void snl_log_event(snl_queue *handle_q, int eid, int est);
/* Moves a handle's saved lines into the upload queue when the uploader runs. */
void snl_log_move_saved(snl_queue *handle_q);

/* Builds the POST of one queued line for the log server url into out (malloc'ed). */
int snl_log_parse_line(const char *url, const char *app_key, const char *text, size_t len, char **out,
                       size_t *out_len);
/* The spool file of lines that could not be sent (per user). */
const char *snl_log_spool_path(void);

#ifdef __cplusplus
}
#endif

#endif
