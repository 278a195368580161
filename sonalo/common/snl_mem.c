#include "sonalo/common/snl_mem.h"

#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

#include "sonalo/common/snl_log.h"

static atomic_int g_fail_skip = -1;
static __thread void (*t_handler)(void);
static __thread int t_fail_skip = -1;
static __thread int t_failures;

void snl_mem_set_thread_handler(void (*handler)(void)) { t_handler = handler; }

int snl_mem_thread_failures(void) { return t_failures; }

void snl_mem_fail_worker_alloc(int skip) { atomic_store(&g_fail_skip, skip); }

int snl_mem_fail_thread_alloc(int skip) {
  int left = t_fail_skip;
  t_fail_skip = skip;
  return left;
}

/* True when a test asked this allocation to fail: on this thread, or on a worker. */
static int injected_failure(void) {
  if (t_fail_skip >= 0 && t_fail_skip-- == 0) return 1;
  if (atomic_load(&g_fail_skip) < 0 || !t_handler) return 0;
  return atomic_fetch_sub(&g_fail_skip, 1) == 0;
}

static void *checked(void *p) {
  if (p) return p;
  t_failures++;
  if (t_handler) {
    t_handler();
  } else {
    SNL_ERR("check memory is not enough\n");
    SNL_ERR("get thread's context failed, can't notify user the critical ERROR");
  }
  return p;
}

void *snl_malloc(size_t size) { return checked(injected_failure() ? NULL : malloc(size ? size : 1)); }

void *snl_calloc(size_t count, size_t size) {
  return checked(injected_failure() ? NULL : calloc(count ? count : 1, size ? size : 1));
}

void *snl_realloc(void *p, size_t size) { return checked(injected_failure() ? NULL : realloc(p, size ? size : 1)); }

char *snl_memdup(const void *data, size_t len) {
  char *p = snl_malloc(len + 1);
  if (!p) return NULL;
  if (len) memcpy(p, data, len);
  p[len] = '\0';
  return p;
}

char *snl_strdup(const char *s) { return s ? snl_memdup(s, strlen(s)) : NULL; }
