#define _GNU_SOURCE
#include "sonalo/common/snl_util.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <iconv.h>
#include <openssl/sha.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

/* The version text read as base-256 digits, shifted once more: "1.0.6" is 0x01000600. */
int snl_version_number(void) {
  const char *p = SNL_SDK_VERSION;
  int value = atoi(p);
  while ((p = strchr(p, '.')) != NULL) {
    p++;
    value = value * 256 + atoi(p);
  }
  return value * 256;
}

unsigned snl_host_hash(const char *name) {
  unsigned h = 0;
  for (size_t i = 0; name && name[i] && i < 256; i++) h = h * 31u + (unsigned)(int)(signed char)name[i];
  return h;
}

static atomic_uint g_id_counter;

/* Time, host, counter and thread: unique across threads and processes of one host. */
void snl_gen_id(char *out) {
  static const char hex[] = "0123456789abcdef";
  char host[257] = "";
  gethostname(host, 256);
  host[256] = '\0';
  unsigned h = snl_host_hash(host);
  unsigned counter = (atomic_fetch_add(&g_id_counter, 1u) + 1u) & 0xffffffu;
  unsigned t = (unsigned)time(NULL);
  unsigned tid = (unsigned)gettid();
  unsigned char b[12] = {(unsigned char)(t >> 24), (unsigned char)(t >> 16), (unsigned char)(t >> 8),
                         (unsigned char)t, (unsigned char)(h >> 16), (unsigned char)(h >> 8),
                         (unsigned char)h, (unsigned char)(counter >> 16), (unsigned char)(counter >> 8),
                         (unsigned char)counter, (unsigned char)(tid >> 8), (unsigned char)tid};
  for (int i = 0; i < 12; i++) {
    out[2 * i] = hex[b[i] >> 4];
    out[2 * i + 1] = hex[b[i] & 15];
  }
}

/* Processor type numbers as the service knows them. */
static int arch_number(const char *machine) {
  if (strcmp(machine, "x86_64") == 0) return 8664;
  if (strcmp(machine, "aarch64") == 0) return 12;
  if (machine[0] == 'i' && strstr(machine, "86")) return 586;
  return 0;
}

int snl_agn_get_system_info(snl_agn_system_info *info) {
  struct utsname u;
  if (!info || uname(&u) != 0) return -1;
  int major = 0, minor = 0, build = 0;
  if (sscanf(u.release, "%d.%d.%d", &major, &minor, &build) < 2) return -1;
  memset(info, 0, sizeof(*info));
  info->version = snl_version_number();
  info->source = 7;
  info->protocol = 1;
  snprintf(info->arch, sizeof(info->arch), "%d", arch_number(u.machine));
  snprintf(info->os_version, sizeof(info->os_version), "%d.%d(%d)", major, minor, build);
  snprintf(info->os, sizeof(info->os), "%s%d", info->os_version, 1);
  return 0;
}

static pthread_mutex_t g_info_mutex = PTHREAD_MUTEX_INITIALIZER;
static snl_agn_system_info g_info;
static int g_info_state; /* 0 unread, 1 filled, -1 unreadable */

const snl_agn_system_info *snl_system_info(void) {
  pthread_mutex_lock(&g_info_mutex);
  if (g_info_state == 0) g_info_state = snl_agn_get_system_info(&g_info) == 0 ? 1 : -1;
  int state = g_info_state;
  pthread_mutex_unlock(&g_info_mutex);
  return state == 1 ? &g_info : NULL;
}

/* UTF-8 to the ANSI code page (GBK); at most 259 bytes, cut at a whole character. */
void snl_utf8_to_ansi(const char *in, char *out) {
  out[0] = '\0';
  if (!in) return;
  iconv_t cd = iconv_open(SNL_ANSI_CODEPAGE, "UTF-8");
  if (cd == (iconv_t)-1) return;
  char *src = (char *)in, *dst = out;
  size_t src_left = strlen(in), dst_left = 259;
  iconv(cd, &src, &src_left, &dst, &dst_left);
  *dst = '\0';
  iconv_close(cd);
}

int snl_file_exists(const char *path) {
  FILE *f = path ? fopen(path, "rb") : NULL;
  if (!f) return 0;
  fclose(f);
  return 1;
}

int snl_inet_pton(int family, const char *text, void *out) {
  char buf[66];
  if (!text) return 0;
  snprintf(buf, sizeof(buf), "%s", text);
  return inet_pton(family, buf, out) == 1 ? 1 : 0;
}

const char *snl_inet_ntop(int family, const void *addr, char *out, size_t size) {
  return inet_ntop(family, addr, out, (socklen_t)size);
}

int snl_is_ip(const char *text) {
  unsigned char a[16];
  return text && (snl_inet_pton(AF_INET, text, a) || snl_is_ipv6(text));
}

/* IPv6 literals, with an optional numeric scope, and the host-name form ending in
   ".ipv6-literal.net" ("fe80--1s4.ipv6-literal.net"). */
int snl_is_ipv6(const char *text) {
  unsigned char a[16];
  if (!text) return 0;
  if (strchr(text, ':')) {
    char part[65];
    const char *pct = strchr(text, '%');
    size_t n = pct ? (size_t)(pct - text) : strlen(text);
    if (n > 64) return 0;
    memcpy(part, text, n);
    part[n] = '\0';
    if (pct) {
      unsigned scope;
      char extra;
      if (sscanf(pct + 1, "%5u%c", &scope, &extra) != 1) return 0;
    }
    return snl_inet_pton(AF_INET6, part, a);
  }
  static const char suffix[] = ".ipv6-literal.net";
  size_t len = strlen(text), sl = sizeof(suffix) - 1;
  if (len > 81 || len <= sl || strcasecmp(text + len - sl, suffix) != 0) return 0;
  size_t end = len - sl, i = 0;
  int seps = 0, digits = 0;
  for (; i < end && text[i] != 's' && text[i] != 'S'; i++) {
    if (text[i] == '-') {
      seps++;
      digits = 0;
    } else if (isxdigit((unsigned char)text[i]) && ++digits <= 4) {
    } else {
      return 0;
    }
  }
  if (seps < 2 || seps > 8) return 0;
  if (i < end) return end - i > 1; /* "s" and a non-empty scope */
  return 1;
}

void snl_sha1_hex(const char *data, size_t len, char *out) {
  static const char hex[] = "0123456789abcdef";
  unsigned char md[SHA_DIGEST_LENGTH];
  if (!data || !out) return;
  SHA1((const unsigned char *)data, len, md);
  for (int i = 0; i < SHA_DIGEST_LENGTH; i++) {
    out[2 * i] = hex[md[i] >> 4];
    out[2 * i + 1] = hex[md[i] & 15];
  }
}

int snl_sleep_us(long us) {
  if (us < 0 || us >= 1000000) return -1;
  long ms = us / 1000;
  if (ms == 0) {
    sched_yield();
    return 0;
  }
  struct timespec ts = {0, ms * 1000000L};
  nanosleep(&ts, NULL);
  return 0;
}

double snl_clock(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static locale_t g_c_locale;
static pthread_once_t g_c_locale_once = PTHREAD_ONCE_INIT;

static void make_c_locale(void) { g_c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0); }

locale_t snl_c_numbers_begin(void) {
  pthread_once(&g_c_locale_once, make_c_locale);
  return g_c_locale ? uselocale(g_c_locale) : (locale_t)0;
}

void snl_c_numbers_end(locale_t previous) {
  if (previous) uselocale(previous);
}
