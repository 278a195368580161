#define _GNU_SOURCE
#include "trelv/src/egn/trv_udid.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "trelv/src/egn/trv_crypto.h"
#include "trelv/src/egn/trv_engine.h"
#include "trelv/src/egn/trv_util.h"

#define INTEGRITY_SUFFIX "tv"

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static char g_cached[256];

void trv_udid_reset_cache(void) {
  pthread_mutex_lock(&g_lock);
  g_cached[0] = 0;
  pthread_mutex_unlock(&g_lock);
}

/* Appends item to a ","-joined list of at most 255 characters. */
static void list_add(char *list, const char *item) {
  size_t used = strlen(list);
  if (!*item || used + strlen(item) + (used ? 1 : 0) > 255) return;
  if (used) strcat(list, ",");
  strcat(list, item);
}

/* Keeps letters and digits, lower-cased. */
static void normalise(const char *in, char *out, size_t size) {
  size_t o = 0;
  for (; *in && o + 1 < size; in++)
    if (isalnum((unsigned char)*in)) out[o++] = (char)tolower((unsigned char)*in);
  out[o] = 0;
}

static int read_line(const char *path, char *out, size_t size) {
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  char buf[512] = "";
  char *got = fgets(buf, sizeof(buf), f);
  fclose(f);
  if (!got) return -1;
  normalise(buf, out, size);
  return out[0] ? 0 : -1;
}

static int cmp_names(const void *a, const void *b) {
  return strcmp(*(char *const *)a, *(char *const *)b);
}

/* Sorted entry names of a folder (at most max). */
static int list_dir(const char *path, char names[][64], int max) {
  DIR *d = opendir(path);
  if (!d) return 0;
  int n = 0;
  struct dirent *e;
  while ((e = readdir(d)) && n < max) {
    if (e->d_name[0] == '.') continue;
    trv_strlcpy(names[n++], e->d_name, 64);
  }
  closedir(d);
  char *ptrs[64];
  for (int i = 0; i < n; i++) ptrs[i] = names[i];
  qsort(ptrs, (size_t)n, sizeof(char *), cmp_names);
  char sorted[64][64];
  for (int i = 0; i < n; i++) memcpy(sorted[i], ptrs[i], 64);
  memcpy(names, sorted, (size_t)n * 64);
  return n;
}

static int permanent_mac(const char *ifname, unsigned char mac[6]) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  struct {
    struct ethtool_perm_addr head;
    unsigned char data[32];
  } req;
  memset(&req, 0, sizeof(req));
  req.head.cmd = ETHTOOL_GPERMADDR;
  req.head.size = sizeof(req.data);
  struct ifreq ifr;
  memset(&ifr, 0, sizeof(ifr));
  trv_strlcpy(ifr.ifr_name, ifname, sizeof(ifr.ifr_name));
  ifr.ifr_data = (char *)&req;
  int rc = ioctl(fd, SIOCETHTOOL, &ifr);
  close(fd);
  if (rc != 0 || req.head.size != 6) return -1;
  memcpy(mac, req.head.data, 6);
  return 0;
}

static void gather_mac(char *out) {
  char names[64][64];
  int n = list_dir("/sys/class/net", names, 64);
  int taken = 0;
  for (int i = 0; i < n && taken < 16; i++) {
    char path[256];
    snprintf(path, sizeof(path), "/sys/class/net/%.63s/device", names[i]);
    if (access(path, F_OK) != 0) continue; /* virtual interface */
    unsigned char mac[6];
    char text[16] = "";
    if (permanent_mac(names[i], mac) == 0) {
      snprintf(text, sizeof(text), "%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3],
               mac[4], mac[5]);
    } else {
      snprintf(path, sizeof(path), "/sys/class/net/%.63s/address", names[i]);
      if (read_line(path, text, sizeof(text)) != 0) continue;
    }
    if (strlen(text) != 12 || strstr(text, "000000") || strstr(text, "ffffff")) continue;
    list_add(out, text);
    taken++;
  }
}

static void gather_cpuid(char *out) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d)) snprintf(out, 256, "%08x%08x", d, a);
#else
  out[0] = 0;
#endif
}

static void gather_disks(char *out) {
  char names[64][64];
  int n = list_dir("/sys/block", names, 64);
  for (int i = 0; i < n; i++) {
    if (!strncmp(names[i], "loop", 4) || !strncmp(names[i], "ram", 3) || !strncmp(names[i], "dm-", 3) ||
        !strncmp(names[i], "sr", 2) || !strncmp(names[i], "zram", 4))
      continue;
    static const char *const kPlaces[] = {"/sys/block/%s/device/serial", "/sys/block/%s/serial",
                                          "/sys/block/%s/device/vpd_pg80"};
    for (size_t k = 0; k < sizeof(kPlaces) / sizeof(kPlaces[0]); k++) {
      char path[256], serial[256];
      snprintf(path, sizeof(path), kPlaces[k], names[i]);
      if (read_line(path, serial, sizeof(serial)) == 0) {
        list_add(out, serial);
        break;
      }
    }
  }
}

static void first_item(const char *list, char *out, size_t size) {
  size_t n = strcspn(list, ",");
  if (n >= size) n = size - 1;
  memcpy(out, list, n);
  out[n] = 0;
}

static unsigned hash8(const char *s) {
  unsigned h = 0;
  for (; *s; s++) h = (h * 131 + (unsigned char)*s) & 0xff;
  return h;
}

void trv_udid_derive(trv_hw *hw) {
  first_item(hw->mac, hw->udid, sizeof(hw->udid));
  if (!hw->udid[0]) first_item(hw->cpuid, hw->udid, sizeof(hw->udid));
  if (hw->udid[0]) return;
  srand((unsigned)time(NULL));
  int n = snprintf(hw->udid, sizeof(hw->udid), "%2.2x%2.2x%2.2x%2.2x", hash8(hw->biosid),
                   hash8(hw->boardid), hash8(hw->cpuid), hash8(hw->diskid));
  for (int i = 0; i < 4; i++) n += snprintf(hw->udid + n, sizeof(hw->udid) - (size_t)n, "%1.1x", rand() % 16);
}

void trv_udid_gather(trv_hw *hw) {
  memset(hw, 0, sizeof(*hw));
  gather_mac(hw->mac);
  read_line("/sys/class/dmi/id/product_serial", hw->biosid, sizeof(hw->biosid));
  read_line("/sys/class/dmi/id/board_serial", hw->boardid, sizeof(hw->boardid));
  gather_cpuid(hw->cpuid);
  gather_disks(hw->diskid);
  trv_udid_derive(hw);
}

/* Both empty, or some ","-separated item of one occurs inside the other. */
static int values_match(const char *a, const char *b) {
  if (!*a && !*b) return 1;
  const char *lists[2][2] = {{a, b}, {b, a}};
  for (int k = 0; k < 2; k++) {
    char copy[256];
    trv_strlcpy(copy, lists[k][0], sizeof(copy));
    char *save = NULL;
    for (char *t = strtok_r(copy, ",", &save); t; t = strtok_r(NULL, ",", &save))
      if (*t && strstr(lists[k][1], t)) return 1;
  }
  return 0;
}

int trv_udid_compare(const trv_hw *stored, const trv_hw *current, char *udid, size_t size) {
  if (strlen(stored->udid) < 8 || strlen(current->udid) < 8) return TRV_UDID_CHANGED;
  if (strcmp(stored->udid, current->udid) != 0) {
    int mismatches = !values_match(stored->mac, current->mac) +
                     !values_match(stored->biosid, current->biosid) +
                     !values_match(stored->boardid, current->boardid) +
                     !values_match(stored->cpuid, current->cpuid) +
                     !values_match(stored->diskid, current->diskid);
    if (mismatches >= 4) {
      fprintf(stderr, "failed to compare udidinfo, computer may changed!\n");
      return TRV_UDID_CHANGED;
    }
  }
  trv_strlcpy(udid, stored->udid, size);
  return 0;
}

unsigned char *trv_udid_encode(const trv_hw *hw, size_t *len) {
  char text[2048];
  int n = snprintf(text, sizeof(text), "udid:%s\nmac:%s\nbiosid:%s\nboardid:%s\ncpuid:%s\ndiskid:%s\n",
                   hw->udid, hw->mac, hw->biosid, hw->boardid, hw->cpuid, hw->diskid);
  char salted[2100];
  int m = snprintf(salted, sizeof(salted), "%s%s", text, INTEGRITY_SUFFIX);
  char digest[41];
  trv_sha1_hex(salted, (size_t)m, digest);
  unsigned char *out = malloc(40 + (size_t)n);
  if (!out) return NULL;
  memcpy(out, digest, 40);
  memcpy(out + 40, text, (size_t)n);
  for (size_t i = 0; i < 40 + (size_t)n; i++) out[i] = (unsigned char)~out[i];
  *len = 40 + (size_t)n;
  return out;
}

static void read_value(const char *text, const char *key, char *out, size_t size) {
  out[0] = 0;
  size_t klen = strlen(key);
  for (const char *line = text; line && *line; line = strchr(line, '\n') ? strchr(line, '\n') + 1 : NULL) {
    if (!strncmp(line, key, klen)) {
      const char *v = line + klen;
      size_t n = strcspn(v, " \t\r\n");
      if (n >= size) n = size - 1;
      memcpy(out, v, n);
      out[n] = 0;
      return;
    }
  }
}

int trv_udid_decode(const unsigned char *data, size_t len, trv_hw *hw) {
  if (len < 41 || len > 4095) return -1;
  char plain[4096];
  for (size_t i = 0; i < len; i++) plain[i] = (char)~data[i];
  plain[len] = 0;
  char salted[4200];
  int m = snprintf(salted, sizeof(salted), "%s%s", plain + 40, INTEGRITY_SUFFIX);
  char digest[41];
  trv_sha1_hex(salted, (size_t)m, digest);
  if (memcmp(digest, plain, 40) != 0) return -1;
  memset(hw, 0, sizeof(*hw));
  const char *text = plain + 40;
  read_value(text, "udid:", hw->udid, sizeof(hw->udid));
  read_value(text, "mac:", hw->mac, sizeof(hw->mac));
  read_value(text, "biosid:", hw->biosid, sizeof(hw->biosid));
  read_value(text, "boardid:", hw->boardid, sizeof(hw->boardid));
  read_value(text, "cpuid:", hw->cpuid, sizeof(hw->cpuid));
  read_value(text, "diskid:", hw->diskid, sizeof(hw->diskid));
  return 0;
}

static int write_file(const char *path, const trv_hw *hw) {
  size_t len = 0;
  unsigned char *bytes = trv_udid_encode(hw, &len);
  FILE *f = bytes ? fopen(path, "wb") : NULL;
  int ok = f && fwrite(bytes, 1, len, f) == len;
  if (f) ok = (fclose(f) == 0) && ok;
  free(bytes);
  if (!ok) {
    fprintf(stderr, "failed to write udidinfo\n");
    return -1;
  }
  chmod(path, 0444);
  return 0;
}

static int make_dirs(const char *dir) {
  char tmp[1024];
  trv_strlcpy(tmp, dir, sizeof(tmp));
  for (char *p = tmp + 1; *p; p++) {
    if (*p != '/') continue;
    *p = 0;
    if (mkdir(tmp, 0755) != 0 && errno != EEXIST) return -1;
    *p = '/';
  }
  return (mkdir(tmp, 0755) == 0 || errno == EEXIST) ? 0 : -1;
}

static int get_uncached(char *out, size_t size) {
  char dir[1024], path[1100];
  if (trv_data_dir(dir, sizeof(dir)) != 0) {
    fprintf(stderr, "failed to get common appdata folder path\n");
    return TRV_UDID_NO_FOLDER;
  }
  struct stat st;
  if (stat(dir, &st) != 0 && make_dirs(dir) != 0) {
    fprintf(stderr, "failed to create: %s\n", dir);
    return TRV_UDID_NO_FOLDER;
  }
  snprintf(path, sizeof(path), "%s/udidinfo", dir);
  trv_hw current;
  trv_udid_gather(&current);
  if (access(path, F_OK) != 0 && write_file(path, &current) != 0) return TRV_UDID_WRITE;
  unsigned char data[4096];
  size_t n = 0;
  FILE *f = fopen(path, "rb");
  if (f) {
    n = fread(data, 1, sizeof(data) - 1, f);
    fclose(f);
  }
  trv_hw stored;
  if (f && trv_udid_decode(data, n, &stored) == 0) return trv_udid_compare(&stored, &current, out, size);
  fprintf(stderr, "failed to read udidinfo\n");
  if (access(dir, W_OK) == 0 && remove(path) == 0) {
    trv_strlcpy(out, current.udid, size);
    return 0;
  }
  return TRV_UDID_UNREADABLE;
}

int trv_udid_get(char *out, size_t size) {
  if (!out || !size) return -1;
  out[0] = 0;
  pthread_mutex_lock(&g_lock);
  int rc = 0;
  if (!g_cached[0]) {
    char udid[256] = "";
    rc = get_uncached(udid, sizeof(udid));
    if (rc == 0) trv_strlcpy(g_cached, udid, sizeof(g_cached));
  }
  if (rc == 0) trv_strlcpy(out, g_cached, size);
  pthread_mutex_unlock(&g_lock);
  return rc;
}
