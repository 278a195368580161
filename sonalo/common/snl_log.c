#define _GNU_SOURCE
#include "sonalo/common/snl_log.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "platform/enginenet/enginenet.h"
#include "platform/whole_file/whole_file_c.h"
#include "sonalo/common/snl_error.h"
#include "sonalo/common/snl_util.h"

#define SNL_SPOOL_MAX 5242880L

typedef struct snl_log_uploader {
  snl_queue queue; /* guarded by the log mutex */
  char *url;
  char *app_key;
  int ready;
  pthread_t thread;
} snl_log_uploader;

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static atomic_int g_on;
static atomic_int g_level;
static atomic_int g_active;
static int g_users;
static FILE *g_out; /* NULL: standard output */
static char g_spool[1024] = "snl_tmp.log";
static FILE *g_spool_f;
static snl_log_uploader *g_made;       /* made by the set-up, joined by the tear-down */
static snl_log_uploader *g_registered; /* running */
static atomic_int g_request_done = 1;

static const char *const k_levels[] = {"UNKNOW_LEVEL:", "FATAL:", "ERROR:", "DEBUG:", "INFO:"};

static const char *base_name(const char *path) {
  const char *s = strrchr(path, '/');
  return s ? s + 1 : path;
}

void snl_log_write(int level, const char *file, int line, const char *place, const char *fmt, ...) {
  if (!atomic_load(&g_on)) return;
  int max = atomic_load(&g_level);
  if (max > 0 && level > max) return;
  char msg[4096];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(msg, sizeof(msg), fmt, ap);
  va_end(ap);
  if (n < 0 || n >= (int)sizeof(msg)) msg[0] = '\0';
  const char *name = k_levels[level >= 0 && level <= 4 ? level : 0];
  pthread_mutex_lock(&g_mutex);
  if (!g_out) {
    fprintf(stdout, "%s %s#%d %s() %s\n", name, base_name(file), line, place, msg);
    fflush(stdout);
  } else {
    struct timeval tv;
    gettimeofday(&tv, NULL);
    time_t t = tv.tv_sec + 8 * 3600;
    struct tm tm;
    gmtime_r(&t, &tm);
    fprintf(g_out, "[%02d-%02d-%02d %02d:%02d:%02d.%03d %s %s#%d %s() tid: %#x pid: %#x] %s\n", tm.tm_year + 1900,
            tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (int)(tv.tv_usec / 1000), name,
            base_name(file), line, place, (unsigned)gettid(), (unsigned)getpid(), msg);
    fflush(g_out);
  }
  pthread_mutex_unlock(&g_mutex);
}

/* The log file is the user's own: created 0600, never through a symbolic link, and only a regular
   file of this user is appended to. */
FILE *snl_log_open_output(const char *path) {
  if (!path || !path[0]) return NULL;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return NULL;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return NULL;
  }
  FILE *f = fdopen(fd, "a");
  if (!f) close(fd);
  return f;
}

/* Per-user spool: $XDG_DATA_HOME/snlengine/snl_agn.log, else ~/.local/share/snlengine/. */
static void make_spool_path(void) {
  const char *xdg = getenv("XDG_DATA_HOME");
  const char *home = getenv("HOME");
  char dir[900];
  if (xdg && xdg[0])
    snprintf(dir, sizeof(dir), "%s/snlengine", xdg);
  else if (home && home[0])
    snprintf(dir, sizeof(dir), "%s/.local/share/snlengine", home);
  else {
    g_spool[0] = '\0';
    return;
  }
  mkdir(dir, 0700);
  snprintf(g_spool, sizeof(g_spool), "%s/snl_agn.log", dir);
}

const char *snl_log_spool_path(void) { return g_spool; }

static void close_output(FILE *f) {
  if (f && f != stdout) fclose(f);
}

static void *snl_log_upload_run(void *arg);

int snl_log_init(FILE *output, const char *url, const char *app_key, int level, int on) {
  pthread_mutex_lock(&g_mutex);
  g_users++;
  if (atomic_load(&g_active)) {
    pthread_mutex_unlock(&g_mutex);
    close_output(output);
    return 0;
  }
  atomic_store(&g_active, 1);
  if (on) {
    g_out = output == stdout ? NULL : output;
    atomic_store(&g_level, level);
    make_spool_path();
  } else {
    close_output(output);
  }
  atomic_store(&g_on, on);
  int rc = 0;
  if (!url) {
    pthread_mutex_unlock(&g_mutex);
    return 0;
  }
  snl_log_uploader *u = NULL;
  if (!app_key) {
    rc = SNL_EPARAM;
  } else if (!(u = calloc(1, sizeof(*u))) || !(u->url = strdup(url)) || !(u->app_key = strdup(app_key))) {
    fprintf(stderr, "strdup failed\n");
    rc = SNL_ENOMEM;
  } else {
    snl_agn_queue_init(&u->queue, 0);
    if (pthread_create(&u->thread, NULL, snl_log_upload_run, u) != 0)
      rc = SNL_ELOG_THREAD;
    else
      g_made = u;
  }
  if (rc != 0) {
    if (u) {
      free(u->url);
      free(u->app_key);
      free(u);
    }
    close_output(g_out);
    g_out = NULL;
    atomic_store(&g_active, 0);
    g_users--;
  }
  pthread_mutex_unlock(&g_mutex);
  if (rc == SNL_EPARAM) SNL_DBG("input param invalid");
  return rc;
}

void snl_log_deinit(void) {
  pthread_mutex_lock(&g_mutex);
  g_users--;
  snl_log_uploader *u = NULL;
  if (g_users <= 0 && g_made) {
    g_users = 0;
    atomic_store(&g_active, 0);
    atomic_store(&g_on, 0);
    close_output(g_out);
    g_out = NULL;
    u = g_made;
    g_made = NULL;
  } else if (g_users <= 0) {
    g_users = 1;
  }
  pthread_mutex_unlock(&g_mutex);
  if (!u) return;
  /* The uploader block belongs to the tear-down: the thread may have ended already. */
  pthread_join(u->thread, NULL);
  free(u->url);
  free(u->app_key);
  free(u);
}

static int push_line(snl_queue *handle_q, const char *text, size_t len) {
  pthread_mutex_lock(&g_mutex);
  snl_queue *q = g_registered && g_registered->ready ? &g_registered->queue : NULL;
  int rc = q ? snl_list_push_wsc_pkg(q, text, len, 0) : -1;
  pthread_mutex_unlock(&g_mutex);
  if (!q && handle_q) rc = snl_list_push_wsc_pkg(handle_q, text, len, 0);
  return rc;
}

void snl_log_queue_line(snl_queue *handle_q, const char *fmt, ...) {
  char text[4096];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  if (n < 0 || n >= (int)sizeof(text)) return;
  push_line(handle_q, text, (size_t)n);
}

void snl_log_event(snl_queue *handle_q, int eid, int est) {
  snl_log_queue_line(handle_q, "eid:%d est:%d log:{\"body\":{\"prot\":1, \"timestamp\":%lld}}\r\n", eid, est,
                     (long long)(snl_clock() * 1000000.0));
}

void snl_log_move_saved(snl_queue *handle_q) {
  if (!handle_q || snl_list_empty(handle_q)) return;
  pthread_mutex_lock(&g_mutex);
  if (g_registered && g_registered->ready) {
    pthread_mutex_lock(handle_q->mutex);
    snl_list_move_all(&g_registered->queue, handle_q);
    pthread_mutex_unlock(handle_q->mutex);
  }
  pthread_mutex_unlock(&g_mutex);
}

static int build_request(const char *url, const char *app_key, int eid, int est, const char *body, size_t len,
                         char **out, size_t *out_len) {
  if (eid == -1 && est == -1) eid = est = 9;
  const char *host = strstr(url, "://");
  host = host ? host + 3 : url;
  const char *slash = strrchr(host, '/');
  int host_len = slash ? (int)(slash - host) : (int)strlen(host);
  size_t cap = strlen(url) * 2 + strlen(app_key) + len + 256;
  char *buf = malloc(cap);
  if (!buf) return SNL_ENOMEM;
  int n = snprintf(buf, cap,
                   "POST %s?eid=%d&est=%d&applicationId=%s&uid=%s HTTP/1.0\r\nHost: %.*s\r\n"
                   "Connection: keep-alive\r\nContent-type: application/json\r\nContent-Length: %d\r\n\r\n",
                   url, eid, est, app_key, "comm_sdk", host_len, host, (int)len);
  if (n < 0 || (size_t)n + len + 1 > cap) {
    free(buf);
    return SNL_EBUF;
  }
  memcpy(buf + n, body, len);
  buf[n + len] = '\0';
  *out = buf;
  *out_len = (size_t)n + len;
  return 0;
}

static int parse_line_for(const snl_log_uploader *u, const char *text, size_t len, char **out, size_t *out_len) {
  if (!text || len == 0) return SNL_EPARAM;
  int eid = -1, est = -1;
  const char *body = text;
  size_t body_len = len;
  const char *e = strstr(text, "eid:");
  if (e && strstr(text, "est:")) {
    sscanf(e, "eid:%d est:%d", &eid, &est);
    const char *log = strstr(text, "log:");
    body = log ? log : "";
    body_len = log ? len - (size_t)(log - text) : 0;
  }
  return build_request(u->url, u->app_key, eid, est, body, body_len, out, out_len);
}

int snl_log_parse_line(const char *url, const char *app_key, const char *text, size_t len, char **out,
                       size_t *out_len) {
  snl_log_uploader u = {.url = (char *)url, .app_key = (char *)app_key};
  return parse_line_for(&u, text, len, out, out_len);
}

/* ---- upload thread ---- */

static int spool_exists(void) {
  struct stat st;
  return g_spool[0] && stat(g_spool, &st) == 0;
}

static void spool_append(const char *line, size_t len) {
  if (!g_spool[0]) return;
  struct stat st;
  if (stat(g_spool, &st) == 0 && st.st_size > SNL_SPOOL_MAX) {
    if (g_spool_f) fclose(g_spool_f);
    g_spool_f = NULL;
    unlink(g_spool);
  }
  if (!g_spool_f) {
    int fd = open(g_spool, O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    g_spool_f = fd >= 0 ? fdopen(fd, "a+") : NULL;
    if (!g_spool_f && fd >= 0) close(fd);
  }
  if (!g_spool_f) return;
  fputs("::", g_spool_f);
  fwrite(line, 1, len, g_spool_f);
  fputc('\n', g_spool_f);
  fflush(g_spool_f);
}

static void send_line(en_conn *c, const snl_log_uploader *u, const char *text, size_t len) {
  char *req = NULL;
  size_t req_len = 0;
  if (parse_line_for(u, text, len, &req, &req_len) == 0) en_send(c, req, req_len);
  free(req);
}

/* Sends the spooled lines on c and deletes the spool; an interrupted replay keeps the rest. */
static void snl_log_replay_spool(en_conn *c, const snl_log_uploader *u) {
  if (!g_spool_f) {
    int fd = open(g_spool, O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    g_spool_f = fd >= 0 ? fdopen(fd, "a+") : NULL;
    if (!g_spool_f && fd >= 0) close(fd);
  }
  if (!g_spool_f) return;
  rewind(g_spool_f);
  char line[1024];
  int early = 0;
  while (atomic_load(&g_active) || (early = 1, 0)) {
    if (!fgets(line, sizeof(line), g_spool_f)) {
      fclose(g_spool_f);
      g_spool_f = NULL;
      unlink(g_spool);
      return;
    }
    const char *mark = strstr(line, "::");
    if (!mark) continue;
    const char *text = mark + 2;
    if (text[0] == '\0' || text[0] == '\n') {
      early = 1;
      break;
    }
    send_line(c, u, text, strlen(text));
  }
  if (!early) return;
  /* The rest takes the spool's place whole; where it cannot, the spool stays as it was. */
  char *rest = NULL;
  size_t rest_len = 0;
  FILE *mem = open_memstream(&rest, &rest_len);
  int whole = mem != NULL;
  size_t n;
  while (whole && (n = fread(line, 1, sizeof(line), g_spool_f)) > 0) whole = fwrite(line, 1, n, mem) == n;
  whole = whole && !ferror(g_spool_f);
  if (mem && fclose(mem) != 0) whole = 0;
  fclose(g_spool_f);
  g_spool_f = NULL;
  int rc = whole ? whole_file_write(g_spool, rest, rest_len, 0600) : EIO;
  if (rc != 0) SNL_ERR("log spool not rewritten: %s", strerror(rc));
  free(rest);
}

static void snl_log_http_event(en_conn *c, int ev, void *ev_data, void *user) {
  snl_log_uploader *u = user;
  if (ev == EN_EV_CLOSE) {
    atomic_store(&g_request_done, 1);
  } else if (ev == EN_EV_HTTP_REPLY) {
    en_close(c, 1);
  } else if (ev == EN_EV_CONNECT) {
    int failed = *(int *)ev_data != 0;
    if (failed) {
      for (int i = 0; i < 200 && atomic_load(&g_active); i++) snl_sleep_us(10000);
      atomic_store(&g_request_done, 1);
    } else if (spool_exists()) {
      snl_log_replay_spool(c, u);
    }
    snl_wsc_pkg *p = NULL;
    pthread_mutex_lock(&g_mutex);
    snl_list_pop_wsc_pkg(&u->queue, &p);
    pthread_mutex_unlock(&g_mutex);
    if (p && p->data) {
      if (failed)
        spool_append(p->data, p->len);
      else
        send_line(c, u, p->data, p->len);
    }
    snl_wsc_pkg_free(p);
  }
}

/* One queued line per HTTP connection; lines that cannot be sent go to the spool. The block u
   is freed by snl_log_deinit after the join. */
static void *snl_log_upload_run(void *arg) {
  snl_log_uploader *u = arg;
  if (!u) {
    SNL_DBG("_server_run: input param null");
    return NULL;
  }
  pthread_mutex_lock(&g_mutex);
  if (g_registered && g_registered != u) {
    pthread_mutex_unlock(&g_mutex);
    return NULL;
  }
  u->ready = 1;
  g_registered = u;
  pthread_mutex_unlock(&g_mutex);
  atomic_store(&g_request_done, 1);
  en_mgr *m = en_mgr_new();
  while (atomic_load(&g_active) && m) {
    pthread_mutex_lock(&g_mutex);
    int empty = u->queue.head.next == &u->queue.head;
    pthread_mutex_unlock(&g_mutex);
    if (empty && !spool_exists()) {
      snl_sleep_us(50000);
      continue;
    }
    if (atomic_load(&g_request_done)) {
      atomic_store(&g_request_done, 0);
      if (!en_http_connect(m, u->url, NULL, NULL, NULL, 0, snl_log_http_event, u, NULL)) {
        atomic_store(&g_request_done, 1);
        snl_sleep_us(50000);
        continue;
      }
    }
    while (!atomic_load(&g_request_done) && atomic_load(&g_active)) {
      en_mgr_poll(m, 100);
      snl_sleep_us(50000);
    }
  }
  pthread_mutex_lock(&g_mutex);
  g_registered = NULL;
  u->ready = 0;
  snl_agn_queue_free(&u->queue);
  if (g_spool_f) fclose(g_spool_f);
  g_spool_f = NULL;
  pthread_mutex_unlock(&g_mutex);
  en_mgr_free(m);
  return NULL;
}
