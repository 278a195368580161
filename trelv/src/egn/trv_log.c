#include "trelv/src/egn/trv_log.h"

#include <pthread.h>
#include <stdatomic.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/time.h>
#include <time.h>

/* The output and threshold are shared by every handle; the lock keeps a line whole and the file
   open while it is written. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static FILE *g_file;
static int g_refs; /* configurations alive */
static atomic_int g_threshold = 1;

static const char *const kLevelNames[] = {"LOG_ERROR", "LOG_WARN", "LOG_INFO", "LOG_DEBUG"};

void trv_log_set_threshold(int threshold) { g_threshold = threshold; }
int trv_log_threshold(void) { return g_threshold; }

void trv_log_stamp(long long ms, char out[64]) {
  time_t t = (time_t)(ms / 1000) + 8 * 3600;
  struct tm tm;
  gmtime_r(&t, &tm);
  snprintf(out, 64, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", tm.tm_year + 1900, tm.tm_mon + 1,
           tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (int)(ms % 1000));
}

void trv_log_write(int level, const char *file, int line, const char *place, const char *fmt, ...) {
  if (level > g_threshold) return;
  struct timeval tv;
  gettimeofday(&tv, NULL);
  char stamp[64];
  trv_log_stamp((long long)tv.tv_sec * 1000 + tv.tv_usec / 1000, stamp);
  const char *name = (level >= 0 && level <= 3) ? kLevelNames[level] : "";
  pthread_mutex_lock(&g_lock);
  FILE *out = g_file ? g_file : stderr;
  fprintf(out, "%10s |%s %s#%d %s() ", name, stamp, file, line, place);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(out, fmt, ap);
  va_end(ap);
  fputc('\n', out);
  fflush(out);
  pthread_mutex_unlock(&g_lock);
}

int trv_log_open(const char *path) {
  if (!path) return -1;
  FILE *f = fopen(path, "w");
  if (!f) return -1;
  pthread_mutex_lock(&g_lock);
  if (g_file) fclose(g_file);
  g_file = f;
  pthread_mutex_unlock(&g_lock);
  return 0;
}

void trv_log_acquire(void) {
  pthread_mutex_lock(&g_lock);
  g_refs++;
  pthread_mutex_unlock(&g_lock);
}

void trv_log_release(void) {
  pthread_mutex_lock(&g_lock);
  if (g_refs > 0 && --g_refs == 0) {
    if (g_file) fclose(g_file);
    g_file = NULL;
  }
  pthread_mutex_unlock(&g_lock);
}
