#include "sonalo/common/snl_select.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/enginenet/enginenet.h"
#include "sonalo/common/snl_cfg.h"
#include "sonalo/common/snl_error.h"
#include "sonalo/common/snl_log.h"
#include "sonalo/common/snl_util.h"

int snl_getaddrinfo_ip(const char *host, const char *service, char *out, int out_size) {
  if (!out || !host || out_size < 64) {
    SNL_DBG("input param invalid: need ip len: 64, real: %d\n", out_size);
    return SNL_EPARAM;
  }
  struct addrinfo hints, *res = NULL;
  memset(&hints, 0, sizeof(hints));
  hints.ai_flags = AI_CANONNAME;
  hints.ai_socktype = SOCK_STREAM;
  int rc = getaddrinfo(host, service, &hints, &res);
  if (rc != 0) {
    SNL_DBG("getaddrinfo: failed: %d  -> %s\n", rc, gai_strerror(rc));
    return SNL_EACCEPT;
  }
  int found = 0;
  for (struct addrinfo *a = res; a; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    snl_inet_ntop(AF_INET, &((struct sockaddr_in *)a->ai_addr)->sin_addr, out, (size_t)out_size);
    found = 1;
    break;
  }
  freeaddrinfo(res);
  if (!found) {
    SNL_DBG("not found the available ip");
    return SNL_EDNS;
  }
  if (!snl_is_ip(out)) {
    SNL_DBG("check the ip is not valid: %s", out);
    return SNL_EDNS_IP;
  }
  return 0;
}

typedef struct dnspod_exchange {
  int done;
  char answer[1024];
} dnspod_exchange;

static void dnspod_event(en_conn *c, int ev, void *ev_data, void *user) {
  dnspod_exchange *x = user;
  if (!x) return;
  if (ev == EN_EV_CLOSE) {
    x->done = 1;
  } else if (ev == EN_EV_CONNECT && *(int *)ev_data != 0) {
    x->done = 1;
  } else if (ev == EN_EV_HTTP_REPLY) {
    const en_http_msg *m = ev_data;
    size_t n = m->body_len;
    const char *semi = memchr(m->body, ';', n);
    if (semi) n = (size_t)(semi - m->body);
    if (n > sizeof(x->answer) - 1) n = sizeof(x->answer) - 1;
    memcpy(x->answer, m->body, n);
    x->answer[n] = '\0';
    x->done = 1;
    en_set_user(c, NULL);
    en_close(c, 1);
  }
}

/* Asks the HTTP-DNS service (SONALO_HTTPDNS) for host; waits at most 5 seconds. */
int _get_ip_by_dnspod(const char *host, char *out, int out_size) {
  int rc = 0;
  dnspod_exchange x = {0, ""};
  en_mgr *m = en_mgr_new();
  char url[512], err[128] = "";
  snprintf(url, sizeof(url), "http://%s/d?dn=%s", snl_httpdns_address(), host ? host : "");
  en_opts o = {0};
  o.err = err;
  o.err_size = sizeof(err);
  if (!m || !host || !out) {
    rc = SNL_EPARAM;
  } else if (!en_http_connect(m, url, NULL, NULL, NULL, 0, dnspod_event, &x, &o)) {
    SNL_DBG("mg_connect_http_opt failed: %s\n", err);
    rc = SNL_EACCEPT;
  } else {
    double until = snl_clock() + 5.0;
    while (!x.done && snl_clock() < until) en_mgr_poll(m, 100);
    size_t n = strlen(x.answer);
    if (n == 0)
      rc = SNL_EACCEPT;
    else if (n >= (size_t)out_size)
      rc = SNL_EBUF;
    else
      memcpy(out, x.answer, n + 1);
  }
  if (rc != 0) SNL_DBG("_get_ip_by_dnspod failed: %d %s\n", rc, host ? host : "NULL");
  SNL_INFO("url: %s  -> ip: %s\n", host ? host : "NULL", rc == 0 ? out : "");
  en_mgr_free(m);
  return rc;
}

/* The first candidate whose non-blocking connect completes without a socket error wins;
   candidates that finish within the same wait are ranked by list order. */
int snl_select_server(snl_race_candidate *c, int count, int *out_index) {
  *out_index = -1;
  struct pollfd *fds = calloc((size_t)(count > 0 ? count : 1), sizeof(*fds));
  int *map = calloc((size_t)(count > 0 ? count : 1), sizeof(*map));
  int made = 0, winner = -1;
  if (!fds || !map) goto done;
  for (int i = 0; i < count && i < 4096; i++) {
    c[i].fd = -1;
    if (!c[i].ip || !c[i].port || !c[i].ip[0]) continue;
    char *end = NULL;
    long port = strtol(c[i].port, &end, 10);
    if (port <= 0 || port > 65535 || end == c[i].port) continue;
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = htons((unsigned short)port);
    if (inet_pton(AF_INET, c[i].ip, &sa.sin_addr) != 1) continue;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    c[i].fd = fd;
    if (connect(fd, (struct sockaddr *)&sa, sizeof(sa)) != 0 && errno != EINPROGRESS) {
      close(fd);
      c[i].fd = -1;
      continue;
    }
    made++;
  }
  double until = snl_clock() + 5.0;
  while (winner < 0) {
    int k = 0;
    for (int i = 0; i < count; i++) {
      if (c[i].fd < 0) continue;
      fds[k].fd = c[i].fd;
      fds[k].events = POLLOUT;
      fds[k].revents = 0;
      map[k++] = i;
    }
    int wait_ms = (int)((until - snl_clock()) * 1000.0);
    if (k == 0 || made == 0 || wait_ms <= 0) break;
    int n = poll(fds, (nfds_t)k, wait_ms);
    if (n <= 0) break;
    for (int j = 0; j < k; j++) {
      if (!fds[j].revents) continue;
      int i = map[j], err = 0;
      socklen_t len = sizeof(err);
      if (getsockopt(c[i].fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      if (err == 0 && (fds[j].revents & POLLOUT) && !(fds[j].revents & (POLLERR | POLLHUP))) {
        winner = i;
        break;
      }
      close(c[i].fd); /* refused or unreachable: out of the race */
      c[i].fd = -1;
    }
  }
done:
  for (int i = 0; i < count; i++) {
    if (c[i].fd >= 0) close(c[i].fd);
    c[i].fd = -1;
  }
  free(fds);
  free(map);
  if (winner < 0) return -1;
  *out_index = winner;
  return 0;
}
