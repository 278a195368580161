/* Identifiers, the system description and small helpers. */
#ifndef SONALO_COMMON_SNL_UTIL_H
#define SONALO_COMMON_SNL_UTIL_H

#include <locale.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SNL_SDK_VERSION "1.0.6"
/* The system ANSI code page of narrow texts (iconv name). */
#define SNL_ANSI_CODEPAGE "CP936"

typedef struct snl_agn_system_info {
  int version;
  unsigned char source, protocol;
  char arch[21];
  char os[64];
  char os_version[48];
  char product[4];
} snl_agn_system_info;

int snl_version_number(void);
/* 24 lower-case hex characters into out, no terminator. */
void snl_gen_id(char *out);
unsigned snl_host_hash(const char *name);
int snl_agn_get_system_info(snl_agn_system_info *info);
/* The process's system description, filled once under a mutex; NULL when it cannot be read. */
const snl_agn_system_info *snl_system_info(void);
void snl_utf8_to_ansi(const char *in, char *out); /* out: at least 260 bytes */
int snl_file_exists(const char *path);
int snl_inet_pton(int family, const char *text, void *out);
const char *snl_inet_ntop(int family, const void *addr, char *out, size_t size);
int snl_is_ip(const char *text);
int snl_is_ipv6(const char *text);
/* 40 lower-case hex characters of SHA-1(data) into out, no terminator. */
void snl_sha1_hex(const char *data, size_t len, char *out);
/* Sleeps us / 1000 milliseconds (0: yields); 1,000,000 us or more is refused with -1. */
int snl_sleep_us(long us);
/* Seconds since the system started, with fractions. */
double snl_clock(void);
/* Numbers in the C locale on this thread, whatever the process's locale: snl_c_numbers_begin
   switches the thread to it and returns what snl_c_numbers_end gives back. */
locale_t snl_c_numbers_begin(void);
void snl_c_numbers_end(locale_t previous);

#ifdef __cplusplus
}
#endif

#endif
