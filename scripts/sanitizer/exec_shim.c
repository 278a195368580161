/* Preloaded into every process of a sanitizer test run. Programs we do not build but that load
 * our instrumented libraries (the WebKit web process, java) need the sanitizer runtime loaded
 * first: such a program, named in VBX_SANITIZER_PROGRAMS, is started again with the runtime
 * VBX_SANITIZER_RUNTIME in front of LD_PRELOAD. Every other program runs untouched, and the
 * restarted one hands its children the original LD_PRELOAD. VBX_SANITIZER_OPTIONS_<program>
 * adds to the runtime's options of that program. Built without sanitizers. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char kSaved[] = "VBX_SANITIZER_SAVED_PRELOAD";

/* Whether NAME is one of the space- or colon-separated words of LIST. */
static int listed(const char* list, const char* name) {
  size_t n = strlen(name);
  for (const char* p = list; *p;) {
    size_t w = strcspn(p, " :");
    if (w == n && strncmp(p, name, n) == 0) return 1;
    p += w;
    p += strspn(p, " :");
  }
  return 0;
}

/* The program's own arguments, from /proc/self/cmdline; NULL when unreadable. */
static char** own_arguments(void) {
  FILE* f = fopen("/proc/self/cmdline", "rb");
  if (!f) return NULL;
  size_t cap = 4096, len = 0;
  char* buf = malloc(cap);
  size_t got;
  while (buf && (got = fread(buf + len, 1, cap - len, f)) > 0) {
    len += got;
    if (len == cap) buf = realloc(buf, cap *= 2);
  }
  fclose(f);
  if (!buf || len == 0) return NULL;
  size_t count = 0;
  for (size_t i = 0; i < len; ++i) count += buf[i] == '\0';
  char** argv = calloc(count + 1, sizeof *argv);
  if (!argv) return NULL;
  size_t k = 0;
  for (size_t i = 0; i < len && k < count; i += strlen(buf + i) + 1) argv[k++] = buf + i;
  return argv;
}

__attribute__((constructor)) static void vbx_exec_shim(void) {
  const char* saved = getenv(kSaved);
  if (saved) {
    /* Restarted with the runtime: children get the preload list we started with. */
    if (*saved) setenv("LD_PRELOAD", saved, 1); else unsetenv("LD_PRELOAD");
    unsetenv(kSaved);
    return;
  }
  const char* runtime = getenv("VBX_SANITIZER_RUNTIME");
  const char* programs = getenv("VBX_SANITIZER_PROGRAMS");
  if (!runtime || !*runtime || !programs) return;
  /* Our own programs link the runtime themselves. */
  if (dlsym(RTLD_DEFAULT, "__asan_init") || dlsym(RTLD_DEFAULT, "__tsan_init")) return;
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = '\0';
  const char* base = strrchr(exe, '/');
  base = base ? base + 1 : exe;
  if (!listed(programs, base)) return;
  char** argv = own_arguments();
  if (!argv) return;
  const char* preload = getenv("LD_PRELOAD");
  if (!preload) preload = "";
  size_t size = strlen(runtime) + strlen(preload) + 2;
  char* joined = malloc(size);
  if (!joined) return;
  snprintf(joined, size, "%s %s", runtime, preload);
  /* The program's own options, e.g. VBX_SANITIZER_OPTIONS_java=detect_leaks=0. */
  char key[300];
  snprintf(key, sizeof key, "VBX_SANITIZER_OPTIONS_%s", base);
  const char* extra = getenv(key);
  if (extra && *extra) {
    const char* var = strstr(runtime, "tsan") ? "TSAN_OPTIONS" : "ASAN_OPTIONS";
    const char* now = getenv(var);
    size_t n2 = (now ? strlen(now) : 0) + strlen(extra) + 2;
    char* options = malloc(n2);
    if (!options) return;
    snprintf(options, n2, "%s%s%s", now ? now : "", now && *now ? ":" : "", extra);
    setenv(var, options, 1);
  }
  setenv(kSaved, preload, 1);
  setenv("LD_PRELOAD", joined, 1);
  execv(exe, argv);
  /* Could not start again: run uninstrumented rather than not at all. */
  setenv("LD_PRELOAD", preload, 1);
  unsetenv(kSaved);
}
