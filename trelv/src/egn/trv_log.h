/* The library's local log: process-wide threshold and output (a file or stderr). Every handle's
   configuration holds a reference; the file closes when the last one is released. */
#ifndef TRELV_SRC_EGN_TRV_LOG_H
#define TRELV_SRC_EGN_TRV_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

enum { TRV_LOG_ERROR = 0, TRV_LOG_WARN = 1, TRV_LOG_INFO = 2, TRV_LOG_DEBUG = 3 };

#define TRV_STR2(x) #x
#define TRV_STR(x) TRV_STR2(x)
#define TRV_LOG(level, ...) \
  trv_log_write(level, __FILE_NAME__, __LINE__, __FILE_NAME__ ":" TRV_STR(__LINE__), __VA_ARGS__)

/* Writes one line when level <= threshold; never fails the caller. */
void trv_log_write(int level, const char *file, int line, const char *place, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));
void trv_log_set_threshold(int threshold);
int trv_log_threshold(void);
/* Opens (emptying) the file at path as the output, closing an earlier one; on failure the output
   stays. Returns 0 or -1. */
int trv_log_open(const char *path);
void trv_log_acquire(void);
/* Drops one reference; the last one closes the file and returns the output to stderr. */
void trv_log_release(void);
/* The time stamp of a line for a moment in milliseconds since 1970: UTC+8, with a trailing blank. */
void trv_log_stamp(long long ms, char out[64]);

#ifdef __cplusplus
}
#endif

#endif
