/* Allocation wrappers: on failure they tell the out-of-memory handler, then return NULL. */
#ifndef SONALO_COMMON_SNL_MEM_H
#define SONALO_COMMON_SNL_MEM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void *snl_malloc(size_t size);
void *snl_calloc(size_t count, size_t size);
void *snl_realloc(void *p, size_t size);
char *snl_strdup(const char *s);
char *snl_memdup(const void *data, size_t len); /* len + 1 bytes, NUL-terminated */

/* The calling thread's out-of-memory handler (NULL: none). A worker thread sets one; a failed
   allocation on a thread without one is only logged. */
void snl_mem_set_thread_handler(void (*handler)(void));

/* Allocations refused on the calling thread so far: a caller whose callee answers NULL both for
   "nothing" and for a refused allocation compares the count before and after the call. */
int snl_mem_thread_failures(void);

/* Tests: the allocation made on a worker thread after skip more allocations there fails. */
void snl_mem_fail_worker_alloc(int skip);
/* Tests: the same for the calling thread only; -1 stops it. Returns the count left before
   (-1 once the failure happened). */
int snl_mem_fail_thread_alloc(int skip);

#ifdef __cplusplus
}
#endif

#endif
