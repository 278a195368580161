/* Name resolution and the connect race between the servers of a server list. */
#ifndef SONALO_COMMON_SNL_SELECT_H
#define SONALO_COMMON_SNL_SELECT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct snl_race_candidate {
  const char *ip;
  const char *port;
  int fd; /* -1 when none was made */
} snl_race_candidate;

int snl_getaddrinfo_ip(const char *host, const char *service, char *out, int out_size);
int _get_ip_by_dnspod(const char *host, char *out, int out_size);
/* 0 with the winner's index in *out_index, or -1 when no candidate connected. */
int snl_select_server(snl_race_candidate *c, int count, int *out_index);

#ifdef __cplusplus
}
#endif

#endif
