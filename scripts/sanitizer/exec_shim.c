/* Preloaded into every process of a sanitizer test run. Programs we do not build but that load
 * our instrumented libraries (the WebKit web process, java) need the sanitizer runtime loaded
 * first: such a program, named in VBX_SANITIZER_PROGRAMS, is started again with the runtime
 * VBX_SANITIZER_RUNTIME in front of LD_PRELOAD. VBX_SANITIZER_OPTIONS_<program> adds to the
 * runtime's options of that program, ours too (started again with them); our programs that load
 * GTK without options of their own get VBX_SANITIZER_OPTIONS_GTK, and every program that loads
 * WebKit's UI side the leak checker's VBX_SANITIZER_LSAN_OPTIONS_WEBKIT. Every other program runs
 * untouched, and a restarted one hands its children the original LD_PRELOAD. In our own
 * programs dlclose keeps the system's libraries loaded (GL drivers, GIO modules), so that a
 * report at exit still names their frames and sees the blocks their globals hold.
 * UndefinedBehaviorSanitizer's reports are copied into files of their own (see
 * __sanitizer_on_print below).
 * Built without sanitizers. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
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

/* The sanitizer runtime this process carries: 0 none, 1 AddressSanitizer's, 2 ThreadSanitizer's. */
static int runtime_kind(void) {
  if (dlsym(RTLD_DEFAULT, "__tsan_init")) return 2;
  return dlsym(RTLD_DEFAULT, "__asan_init") ? 1 : 0;
}

static int g_keep_system_libraries;

/* Whether TEXT holds WORD; no library call, the runtime is printing a report. */
static int holds(const char* text, const char* word) {
  for (; *text; ++text) {
    size_t i = 0;
    while (word[i] && text[i] == word[i]) ++i;
    if (!word[i]) return 1;
  }
  return 0;
}

static size_t length(const char* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

/* Appends the decimal digits of V to OUT at *AT. */
static void put_number(char* out, size_t* at, long v) {
  char digits[24];
  int n = 0;
  do digits[n++] = (char)('0' + v % 10); while ((v /= 10) > 0 && n < 24);
  while (n > 0) out[(*at)++] = digits[--n];
}

/* The runtime hands this hook every text it prints. gcc's combined AddressSanitizer runtime
 * writes UndefinedBehaviorSanitizer's reports to stderr whatever log_path says, so that the
 * report of a child whose stderr nobody reads is lost. From the first line of such a report on
 * ("runtime error:"), the process's texts are added to VBX_SANITIZER_UBSAN_LOG.<program>.<pid>.
 * Raw system calls only: the runtime holds its report lock. */
void __sanitizer_on_print(const char* text) {
  static int reporting;
  if (!text) return;
  if (!reporting && !holds(text, "runtime error:")) return;
  reporting = 1;
  const char* prefix = getenv("VBX_SANITIZER_UBSAN_LOG");
  if (!prefix || !*prefix) return;
  char exe[4096];
  long n = syscall(SYS_readlink, "/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = '\0';
  const char* base = exe;
  for (const char* p = exe; *p; ++p)
    if (*p == '/') base = p + 1;
  char path[8192];
  size_t at = 0, plen = length(prefix), blen = length(base);
  if (plen + blen + 32 > sizeof path) return;
  for (size_t i = 0; i < plen; ++i) path[at++] = prefix[i];
  path[at++] = '.';
  for (size_t i = 0; i < blen; ++i) path[at++] = base[i];
  path[at++] = '.';
  put_number(path, &at, syscall(SYS_getpid));
  path[at] = '\0';
  long fd = syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t left = length(text);
  while (left > 0) {
    long w = syscall(SYS_write, fd, text, left);
    if (w <= 0) break;
    text += w;
    left -= (size_t)w;
  }
  syscall(SYS_close, fd);
}

/* A system library stays loaded once opened; ours are closed as asked. */
int dlclose(void* handle) {
  static int (*real_dlclose)(void*);
  if (!real_dlclose) real_dlclose = (int (*)(void*))dlsym(RTLD_NEXT, "dlclose");
  struct link_map* map = NULL;
  if (g_keep_system_libraries && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name &&
      (strncmp(map->l_name, "/usr/", 5) == 0 || strncmp(map->l_name, "/lib", 4) == 0))
    return 0;
  return real_dlclose ? real_dlclose(handle) : -1;
}

/* Adds EXTRA to the options in the environment variable VAR (later options win). */
static int append_options(const char* var, const char* extra) {
  const char* now = getenv(var);
  size_t n = (now ? strlen(now) : 0) + strlen(extra) + 2;
  char* options = malloc(n);
  if (!options) return 0;
  snprintf(options, n, "%s%s%s", now ? now : "", now && *now ? ":" : "", extra);
  setenv(var, options, 1);
  return 1;
}

/* GLib leaves its first quark table behind when the table grows (readers take it without a
 * lock); GLib's own start-up code made it, in frames without names. A copy of GLib's globals as
 * they stand after its start-up keeps what they held then reachable for the leak checker. */
static char g_glib_globals[64 * 1024];

static int copy_glib_globals(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  (void)data;
  if (!info->dlpi_name || !strstr(info->dlpi_name, "/libglib-2.0.so.0")) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)* ph = &info->dlpi_phdr[i];
    if (ph->p_type == PT_LOAD && (ph->p_flags & PF_W) && ph->p_memsz <= sizeof g_glib_globals)
      memcpy(g_glib_globals, (const char*)(info->dlpi_addr + ph->p_vaddr), ph->p_memsz);
  }
  return 1;
}

__attribute__((constructor)) static void vbx_exec_shim(void) {
  const char* saved = getenv(kSaved);
  const int kind = runtime_kind();
  g_keep_system_libraries = kind != 0;
  /* GLib, a library the program needs, has started by now: its constructor ran before ours. */
  if (kind == 1) dl_iterate_phdr(copy_glib_globals, NULL);
  if (saved) {
    /* Restarted: children get the preload list we started with. */
    if (*saved) setenv("LD_PRELOAD", saved, 1); else unsetenv("LD_PRELOAD");
    unsetenv(kSaved);
    return;
  }
  const char* runtime = getenv("VBX_SANITIZER_RUNTIME");
  const char* programs = getenv("VBX_SANITIZER_PROGRAMS");
  if (!runtime || !*runtime || !programs) return;
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = '\0';
  const char* base = strrchr(exe, '/');
  base = base ? base + 1 : exe;
  /* The program's own options, e.g. VBX_SANITIZER_OPTIONS_java=detect_leaks=0. */
  char key[sizeof exe + 32];
  snprintf(key, sizeof key, "VBX_SANITIZER_OPTIONS_%s", base);
  const char* extra = getenv(key);
  const int gtk = kind != 0 && dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD) != NULL;
  if (!extra && gtk) extra = getenv("VBX_SANITIZER_OPTIONS_GTK");
  if (extra && !*extra) extra = NULL;
  /* The leak checker's options of every program that loads WebKit's UI side. */
  const char* leak_extra = kind == 1 && dlopen("libwebkit2gtk-4.1.so.0", RTLD_LAZY | RTLD_NOLOAD)
                               ? getenv("VBX_SANITIZER_LSAN_OPTIONS_WEBKIT")
                               : NULL;
  if (leak_extra && !*leak_extra) leak_extra = NULL;
  /* Our own programs link the runtime themselves: started again only for their options. */
  const int add_runtime = kind == 0 && listed(programs, base);
  if (!add_runtime && !(kind != 0 && (extra || leak_extra))) return;
  char** argv = own_arguments();
  if (!argv) return;
  const char* preload = getenv("LD_PRELOAD");
  if (!preload) preload = "";
  char* joined = NULL;
  if (add_runtime) {
    /* AddressSanitizer's runtime comes after this shim, so that the runtime's report hook is
     * ours (the first definition wins); ThreadSanitizer's comes first. */
    Dl_info self;
    const char* shim = dladdr((void*)vbx_exec_shim, &self) && self.dli_fname ? self.dli_fname : NULL;
    const size_t slen = shim ? strlen(shim) : 0;
    const int shim_first = shim && !strstr(runtime, "tsan") && strncmp(preload, shim, slen) == 0 &&
                           (preload[slen] == '\0' || preload[slen] == ' ' || preload[slen] == ':');
    size_t size = strlen(runtime) + strlen(preload) + 2;
    joined = malloc(size);
    if (!joined) return;
    if (shim_first)
      snprintf(joined, size, "%s %s%s", shim, runtime, preload + slen);
    else
      snprintf(joined, size, "%s %s", runtime, preload);
  }
  if (extra) {
    const int tsan = kind == 2 || (kind == 0 && strstr(runtime, "tsan"));
    if (!append_options(tsan ? "TSAN_OPTIONS" : "ASAN_OPTIONS", extra)) return;
  }
  if (leak_extra && !append_options("LSAN_OPTIONS", leak_extra)) return;
  setenv(kSaved, preload, 1);
  if (joined) setenv("LD_PRELOAD", joined, 1);
  execv(exe, argv);
  /* Could not start again: run as we are rather than not at all. */
  setenv("LD_PRELOAD", preload, 1);
  unsetenv(kSaved);
}
