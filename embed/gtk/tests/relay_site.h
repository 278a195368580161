// A loopback site for the tests and benchmarks of the layer's network path, our pages from a
// table, the program's schemes, and the memory the browser process holds.
#pragma once

#include <cairo.h>
#include <errno.h>
#include <libsoup/soup.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes allocated and not freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "embed/api/app.h"
#include "embed/api/resource.h"
#include "embed/api/testing/made_stream.h"

namespace embed {

// The memory this (the browser) process holds, in bytes: its resident size, or under the
// address sanitizer (whose quarantine keeps what was freed) the bytes allocated.
inline size_t Held() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#endif
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

// The descriptors this process has open, but for files of /proc and /sys: the engine's memory
// monitor opens seven of them once, when memory first grows, and keeps them.
inline int OpenDescriptors() {
  GDir* dir = g_dir_open("/proc/self/fd", 0, nullptr);
  int n = 0;
  if (!dir) return -1;
  while (const char* name = g_dir_read_name(dir)) {
    char* link = g_file_read_link((std::string("/proc/self/fd/") + name).c_str(), nullptr);
    const std::string to = link ? link : "";
    g_free(link);
    n += to.rfind("/proc/", 0) != 0 && to.rfind("/sys/", 0) != 0;
  }
  g_dir_close(dir);
  return n;
}

// The descriptors this process has open on the file at path.
inline int OpenDescriptorsOf(const std::string& path) {
  GDir* dir = g_dir_open("/proc/self/fd", 0, nullptr);
  int n = 0;
  if (!dir) return -1;
  while (const char* name = g_dir_read_name(dir)) {
    char* link = g_file_read_link((std::string("/proc/self/fd/") + name).c_str(), nullptr);
    n += link && path == link;
    g_free(link);
  }
  g_dir_close(dir);
  return n;
}

inline std::string Query(GHashTable* query, const char* name) {
  const char* v = query ? static_cast<const char*>(g_hash_table_lookup(query, name)) : nullptr;
  return v ? v : "";
}

inline std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// A loopback site: pages and files by path, and
//   /echo...              the request as JSON (method, raw path and query, headers, body; h: the
//                         Referer and Sec-Fetch-* headers; a, t: Authorization and X-Token)
//   /set?c=COOKIE         sets the cookie
//   /redirect?status=&to=&cookie=   a redirect, setting the cookie
//   /big?n=N              N bytes with their length, /endless bytes without end; written a
//                         piece at a time as the client takes them (streamed counts them),
//                         &pace=MS: each piece after a pause of MS milliseconds
//   /cut?framing=&at=     an answer of 1 MiB cut short after `at` bytes of its body, framed
//                         "chunked" (cut inside a chunk), "length" or "close" (delimited by the
//                         connection's end): the connection is reset
//   /said?server=         an answer with that Server header
//   /raw?head=&body=      the head as written (its status line and header lines, each ending
//                         in CRLF; the grant's lines are added) and the body, then the
//                         connection's clean end; without a head, the connection reset
//   /hold                 no answer: held until its client goes (holding counts them)
//   /slow?ms=             an answer once no other came for ms (in_flight, most_in_flight count them)
//   /ws                   a WebSocket echoing text
//   /sink                 takes a request body without keeping it: its size and Content-Length as JSON
//                         (?slow=1: a pause of 10 ms after each MiB)
//   /pic?id=, /sheet?id=  a picture, a style sheet; /seen?id= the Cookie header they came with as JSON
// Answers grant CORS with credentials to `grant` ("any": to every origin, "null" included), but
// under /private/ (the same answers) to nobody and under /star/ to every origin by "*".
// A small picture as PNG bytes.
inline std::string MakePng(int width, int height) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.9, 0.2, 0.1);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(
      s,
      +[](void* out, const unsigned char* data, unsigned int n) {
        static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), n);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(s);
  return png;
}

class Site {
 public:
  explicit Site(GTlsCertificate* tls = nullptr)
      : server_(soup_server_new("tls-certificate", tls, "raw-paths", TRUE, nullptr)) {
    soup_server_add_early_handler(server_, nullptr, &Site::Sink, this, nullptr);
    soup_server_add_handler(server_, nullptr, &Site::Handle, this, nullptr);
    soup_server_add_websocket_handler(server_, "/ws", nullptr, nullptr, &Site::Echoes, nullptr, nullptr);
    auto options = SoupServerListenOptions(SOUP_SERVER_LISTEN_IPV4_ONLY | (tls ? SOUP_SERVER_LISTEN_HTTPS : 0));
    if (!soup_server_listen_local(server_, 0, options, nullptr)) return;
    GSList* uris = soup_server_get_uris(server_);
    base = std::string(tls ? "https" : "http") + "://127.0.0.1:" +
           std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~Site() {
    for (GSource* watch : holds_) {
      g_source_destroy(watch);
      g_source_unref(watch);
    }
    if (quiet_) g_source_remove(quiet_);
    for (SoupServerMessage* m : held_) g_object_unref(m);
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }

  std::string base, grant;
  std::map<std::string, std::string> pages;
  std::map<std::string, std::pair<std::string, std::string>> files;  // by path: type and body
  std::vector<std::string> cookies;  // the Cookie header of every request, "" for none
  std::vector<std::string> asked;    // the method and path of every request, "with a credential" of the page's
  std::map<std::string, std::string> seen;  // the Cookie header of /pic and /sheet by id
  size_t sunk = 0;  // bytes /sink took
  int sinking = 0;  // bodies /sink is taking
  size_t streamed = 0;
  int streams = 0;  // answers of /big and /endless under way
  int in_flight = 0, most_in_flight = 0;
  int holding = 0;  // requests of /hold whose client is still there

 private:
  static constexpr size_t kPiece = 64 * 1024;

  static void Handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer d) {
    auto* self = static_cast<Site*>(d);
    SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    const char* cookie = soup_message_headers_get_one(in, "Cookie");
    self->cookies.push_back(cookie ? cookie : "");
    const bool credential =
        soup_message_headers_get_one(in, "Authorization") || soup_message_headers_get_one(in, "X-Token");
    self->asked.push_back(std::string(soup_server_message_get_method(msg)) + " " + path +
                          (credential ? " with a credential" : ""));
    const char* origin = soup_message_headers_get_one(in, "Origin");
    std::string p = path;
    // A preflight of a granted read is answered here.
    auto preflighted = [&] {
      const char* m = soup_message_headers_get_one(in, "Access-Control-Request-Method");
      if (!m) return false;
      soup_message_headers_replace(out, "Access-Control-Allow-Methods", m);
      if (const char* h = soup_message_headers_get_one(in, "Access-Control-Request-Headers"))
        soup_message_headers_replace(out, "Access-Control-Allow-Headers", h);
      soup_server_message_set_status(msg, 204, nullptr);
      return true;
    };
    if (p.rfind("/private/", 0) == 0) {
      p = p.substr(8);  // granted to nobody
    } else if (p.rfind("/star/", 0) == 0) {
      p = p.substr(5);  // granted to every origin, without credentials
      soup_message_headers_replace(out, "Access-Control-Allow-Origin", "*");
      if (preflighted()) return;
    } else if (origin && (self->grant == origin || self->grant == "any")) {
      soup_message_headers_replace(out, "Access-Control-Allow-Origin", origin);
      soup_message_headers_replace(out, "Access-Control-Allow-Credentials", "true");
      soup_message_headers_replace(out, "Access-Control-Expose-Headers", "Content-Length, X-Site, Server");
      if (preflighted()) return;
    }
    if (auto page = self->pages.find(p); page != self->pages.end()) {
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, page->second.data(), page->second.size());
    } else if (auto file = self->files.find(p); file != self->files.end()) {
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, file->second.first.c_str(), SOUP_MEMORY_COPY, file->second.second.data(),
                                       file->second.second.size());
    } else if (p.rfind("/echo", 0) == 0) {
      Echo(msg);
    } else if (p == "/sink") {
      auto* n = static_cast<size_t*>(g_object_get_data(G_OBJECT(msg), "sunk"));
      std::string json = "{\"n\":" + std::to_string(n ? *n : 0) + ",\"l\":" +
                         JsonText(soup_message_headers_get_one(in, "Content-Length") ?: "") + "}";
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, json.data(), json.size());
    } else if (p == "/pic" || p == "/sheet") {
      self->seen[Query(query, "id")] = cookie ? cookie : "";
      static const std::string png = MakePng(1, 1);
      const bool pic = p == "/pic";
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, pic ? "image/png" : "text/css", SOUP_MEMORY_COPY,
                                       pic ? png.data() : "p {}", pic ? png.size() : 4);
    } else if (p == "/seen") {
      auto it = self->seen.find(Query(query, "id"));
      std::string json = "{\"c\":" + (it == self->seen.end() ? std::string("null") : JsonText(it->second)) + "}";
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, json.data(), json.size());
    } else if (p == "/set") {
      soup_message_headers_append(out, "Set-Cookie", Query(query, "c").c_str());
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "set", 3);
    } else if (p == "/redirect") {
      std::string status = Query(query, "status");
      if (!Query(query, "cookie").empty()) soup_message_headers_append(out, "Set-Cookie", Query(query, "cookie").c_str());
      soup_message_headers_replace(out, "Location", Query(query, "to").c_str());
      soup_server_message_set_status(msg, status.empty() ? 302 : guint(std::stoi(status)), nullptr);
    } else if (p == "/big" || p == "/endless") {
      const std::string pace = Query(query, "pace");
      self->Stream(msg, p == "/big" ? std::stoll(Query(query, "n")) : -1, pace.empty() ? 0 : guint(std::stoi(pace)));
    } else if (p == "/cut") {
      self->Cut(msg, Query(query, "framing"), std::stoul(Query(query, "at")));
    } else if (p == "/raw") {
      const std::string head = Query(query, "head");
      Write(msg, head.empty() ? head : head + Lines(out) + "\r\n" + Query(query, "body"), head.empty());
    } else if (p == "/said") {
      if (!Query(query, "server").empty()) soup_message_headers_replace(out, "Server", Query(query, "server").c_str());
      soup_server_message_set_status(msg, 200, nullptr);
    } else if (p == "/hold") {
      self->Hold(msg);
    } else if (p == "/slow") {
      self->Slow(msg, std::stoi(Query(query, "ms")));
    } else {
      soup_server_message_set_status(msg, 404, nullptr);
    }
  }

  static void Sink(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer d) {
    if (g_strcmp0(path, "/sink") != 0) return;
    auto* self = static_cast<Site*>(d);
    ++self->sinking;
    g_object_set_data(G_OBJECT(msg), "site", self);
    soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
    g_object_set_data_full(G_OBJECT(msg), "sunk", new size_t(0), [](gpointer n) { delete static_cast<size_t*>(n); });
    g_signal_connect(msg, "got-chunk", G_CALLBACK(+[](SoupServerMessage* m, GBytes* chunk, gpointer slow) {
                       auto* n = static_cast<size_t*>(g_object_get_data(G_OBJECT(m), "sunk"));
                       const size_t before = *n;
                       *n += g_bytes_get_size(chunk);
                       static_cast<Site*>(g_object_get_data(G_OBJECT(m), "site"))->sunk += g_bytes_get_size(chunk);
                       if (!slow || before >> 20 == *n >> 20) return;
                       soup_server_message_pause(m);
                       g_timeout_add(10, +[](gpointer m) -> gboolean {
                         if (!g_object_get_data(G_OBJECT(m), "finished")) soup_server_message_unpause(SOUP_SERVER_MESSAGE(m));
                         g_object_unref(m);
                         return G_SOURCE_REMOVE;
                       }, g_object_ref(m));
                     }),
                     GINT_TO_POINTER(!Query(query, "slow").empty()));
    g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage* m, gpointer site) {
                       g_object_set_data(G_OBJECT(m), "finished", GINT_TO_POINTER(1));
                       --static_cast<Site*>(site)->sinking;
                     }),
                     self);
  }

  // A WebSocket that sends every text message back.
  static void Echoes(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* ws, gpointer) {
    g_object_ref(ws);
    g_signal_connect(ws, "message", G_CALLBACK(+[](SoupWebsocketConnection* ws, int type, GBytes* text, gpointer) {
                       if (type == SOUP_WEBSOCKET_DATA_TEXT) soup_websocket_connection_send_message(ws, SOUP_WEBSOCKET_DATA_TEXT, text);
                     }),
                     nullptr);
    g_signal_connect(ws, "closed", G_CALLBACK(+[](SoupWebsocketConnection* ws, gpointer) { g_object_unref(ws); }),
                     nullptr);
  }

  static void Echo(SoupServerMessage* msg) {
    SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    GBytes* bytes = soup_message_body_flatten(body);
    gsize n = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
    std::string b(data ? data : "", n);
    g_bytes_unref(bytes);
    auto header = [&](const char* name) {
      const char* v = soup_message_headers_get_one(in, name);
      return std::string(v ? v : "");
    };
    // A multipart body's parts, as a server parses them with the boundary of its type.
    int parts = -1;
    std::string type = header("Content-Type");
    if (auto at = type.find("boundary="); at != std::string::npos) {
      std::string boundary = "--" + type.substr(at + 9);
      parts = 0;
      for (size_t i = b.find(boundary); i != std::string::npos; i = b.find(boundary, i + 1)) ++parts;
      --parts;  // the closing one
    }
    GUri* uri = soup_server_message_get_uri(msg);
    const char* query = g_uri_get_query(uri);
    std::string json = "{\"m\":" + JsonText(soup_server_message_get_method(msg)) +
                       ",\"p\":" + JsonText(g_uri_get_path(uri)) + ",\"q\":" + JsonText(query ? query : "") +
                       ",\"c\":" + JsonText(header("Cookie")) + ",\"l\":" + JsonText(header("Content-Length")) +
                       ",\"parts\":" + std::to_string(parts) + ",\"b\":" + JsonText(b) +
                       ",\"a\":" + JsonText(header("Authorization")) + ",\"t\":" + JsonText(header("X-Token")) +
                       ",\"h\":" + JsonText("Referer: " + header("Referer") + ", Sec-Fetch-Site: " +
                                            header("Sec-Fetch-Site") + ", Sec-Fetch-Mode: " + header("Sec-Fetch-Mode") +
                                            ", Sec-Fetch-Dest: " + header("Sec-Fetch-Dest")) +
                       "}";
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, json.data(), json.size());
  }

  // One answer written a piece at a time, each after the last one left (and the pause).
  struct Streamed {
    Site* site;
    SoupServerMessage* msg;
    int64_t left;  // -1: without end
    guint pace;
    guint timer = 0;
  };
  static void Append(Streamed* s) {
    static const std::string piece(kPiece, 'x');
    SoupMessageBody* body = soup_server_message_get_response_body(s->msg);
    if (s->left == 0) {
      soup_message_body_complete(body);
      return;
    }
    size_t n = s->left < 0 ? kPiece : size_t(std::min<int64_t>(s->left, kPiece));
    if (s->left > 0) s->left -= int64_t(n);
    s->site->streamed += n;
    soup_message_body_append(body, SOUP_MEMORY_STATIC, piece.data(), n);
  }
  void Stream(SoupServerMessage* msg, int64_t length, guint pace) {
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    soup_message_headers_set_content_type(out, "application/octet-stream", nullptr);
    if (length >= 0)
      soup_message_headers_set_content_length(out, length);
    else
      soup_message_headers_set_encoding(out, SOUP_ENCODING_CHUNKED);
    soup_server_message_set_status(msg, 200, nullptr);
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    soup_message_body_set_accumulate(body, FALSE);
    auto* s = new Streamed{this, msg, length, pace};
    ++streams;
    auto next = +[](SoupServerMessage* m, gpointer d) {
      auto* s = static_cast<Streamed*>(d);
      if (!s->pace) return Append(s);
      soup_server_message_pause(m);
      s->timer = g_timeout_add(s->pace, +[](gpointer d) -> gboolean {
        auto* s = static_cast<Streamed*>(d);
        s->timer = 0;
        Append(s);
        soup_server_message_unpause(s->msg);
        return G_SOURCE_REMOVE;
      }, s);
    };
    g_signal_connect(msg, "wrote-chunk", G_CALLBACK(next), s);
    g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage* m, gpointer d) {
                       auto* s = static_cast<Streamed*>(d);
                       --s->site->streams;
                       if (s->timer) g_source_remove(s->timer);
                       g_signal_handlers_disconnect_by_data(m, d);
                       delete s;
                     }),
                     s);
    if (length == 0)
      soup_message_body_complete(body);
    else
      Append(s);
  }

  // The header lines of headers.
  static std::string Lines(SoupMessageHeaders* headers) {
    std::string lines;
    SoupMessageHeadersIter it;
    const char *name, *value;
    soup_message_headers_iter_init(&it, headers);
    while (soup_message_headers_iter_next(&it, &name, &value)) lines += std::string(name) + ": " + value + "\r\n";
    return lines;
  }

  // An answer of 1 MiB cut short after `at` bytes of its body.
  static void Cut(SoupServerMessage* msg, const std::string& framing, size_t at) {
    constexpr size_t kLength = 1 << 20, kChunk = 64 * 1024;
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n" +
                       Lines(soup_server_message_get_response_headers(msg));
    std::string body;
    if (framing == "chunked") {
      head += "Transfer-Encoding: chunked\r\n\r\n";
      for (size_t sent = 0; sent < at; sent += kChunk) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", kChunk);
        body += size + std::string(std::min(kChunk, at - sent), 'x');
        if (at - sent >= kChunk) body += "\r\n";
      }
    } else {
      head += framing == "length" ? "Content-Length: " + std::to_string(kLength) + "\r\n\r\n" : "Connection: close\r\n\r\n";
      body.assign(at, 'x');
    }
    Write(msg, head + body, true);
  }

  // Written by hand on the connection taken from the server, which would end the body well.
  struct Writing {
    GSocket* socket;
    GIOStream* connection;
    std::string bytes;
    bool reset;
  };
  // bytes, then the connection's end once the client has had them: reset (no end of any
  // framing; a TLS close would end a close-delimited answer well) or clean.
  static void Write(SoupServerMessage* msg, std::string bytes, bool reset) {
    auto* w =
        new Writing{G_SOCKET(g_object_ref(soup_server_message_get_socket(msg))), nullptr, std::move(bytes), reset};
    w->connection = soup_server_message_steal_connection(msg);
    g_output_stream_write_all_async(
        g_io_stream_get_output_stream(w->connection), w->bytes.data(), w->bytes.size(), G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* o, GAsyncResult* r, gpointer d) {
          g_output_stream_write_all_finish(G_OUTPUT_STREAM(o), r, nullptr, nullptr);
          g_timeout_add(200, +[](gpointer d) -> gboolean {
            auto* w = static_cast<Writing*>(d);
            if (w->reset) {
              const struct linger reset = {1, 0};
              setsockopt(g_socket_get_fd(w->socket), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
              g_socket_close(w->socket, nullptr);
            }
            g_io_stream_close(w->connection, nullptr, nullptr);
            g_object_unref(w->connection);
            g_object_unref(w->socket);
            delete w;
            return G_SOURCE_REMOVE;
          }, d);
        },
        w);
  }

  // A paused message does not hear its client go: its connection is watched for the end.
  void Hold(SoupServerMessage* msg) {
    ++holding;
    soup_server_message_pause(msg);
    GSource* watch = g_socket_create_source(soup_server_message_get_socket(msg),
                                            GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    g_object_set_data(G_OBJECT(msg), "site", this);
    g_source_set_callback(
        watch, G_SOURCE_FUNC(+[](GSocket* socket, GIOCondition, gpointer m) -> gboolean {
          char c;
          if (recv(g_socket_get_fd(socket), &c, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == EAGAIN) return TRUE;
          auto* msg = static_cast<SoupServerMessage*>(m);
          auto* self = static_cast<Site*>(g_object_get_data(G_OBJECT(msg), "site"));
          --self->holding;
          GSource* watch = g_main_current_source();
          self->holds_.erase(std::find(self->holds_.begin(), self->holds_.end(), watch));
          g_source_unref(watch);
          soup_server_message_set_status(msg, 200, nullptr);
          soup_server_message_unpause(msg);
          return FALSE;
        }),
        g_object_ref(msg), g_object_unref);
    g_source_attach(watch, nullptr);
    holds_.push_back(watch);
  }

  // Held until no other one came for ms: the answers of a burst of reads come together.
  void Slow(SoupServerMessage* msg, int ms) {
    most_in_flight = std::max(most_in_flight, ++in_flight);
    soup_server_message_pause(msg);
    held_.push_back(SOUP_SERVER_MESSAGE(g_object_ref(msg)));
    if (quiet_) g_source_remove(quiet_);
    quiet_ = g_timeout_add(guint(ms), +[](gpointer d) -> gboolean {
      auto* self = static_cast<Site*>(d);
      self->quiet_ = 0;
      for (SoupServerMessage* m : self->held_) {
        --self->in_flight;
        soup_server_message_set_status(m, 200, nullptr);
        soup_server_message_set_response(m, "text/plain", SOUP_MEMORY_STATIC, "slow", 4);
        soup_server_message_unpause(m);
        g_object_unref(m);
      }
      self->held_.clear();
      return G_SOURCE_REMOVE;
    }, this);
  }

  std::vector<SoupServerMessage*> held_;
  std::vector<GSource*> holds_;
  guint quiet_ = 0;
  SoupServer* server_;
};

// Serves our pages from a table.
class Pages : public SchemeHandlerFactory {
 public:
  RefPtr<ResourceHandler> Create(RefPtr<Browser>, RefPtr<Frame>, const std::string&, RefPtr<Request> request) override {
    UrlParts url;
    ParseUrl(request->GetURL(), url);
    if (auto file = made.find(url.path); file != made.end())
      return MakeRef<StreamResourceHandler>("application/octet-stream",
                                            MakeRef<testing::MadeStream>(file->second.first, file->second.second));
    if (auto file = files.find(url.path); file != files.end()) {
      auto stream = StreamReader::CreateForFile(file->second);
      return stream ? MakeRef<StreamResourceHandler>("application/octet-stream", stream) : nullptr;
    }
    auto it = pages.find(url.path);
    if (it == pages.end()) return nullptr;
    return MakeRef<StreamResourceHandler>("text/html", StreamReader::CreateForData(it->second.data(), it->second.size()));
  }
  std::map<std::string, std::string> pages;
  // Files made as they are read, by path: the length they have when opened and the bytes they
  // give (fewer: a file shrunk while read).
  std::map<std::string, std::pair<size_t, size_t>> made;
  // Files of the disk, by path.
  std::map<std::string, std::string> files;
};

class ProgramApp : public App {
 public:
  // As the program registers them.
  void OnRegisterCustomSchemes(SchemeRegistrar& r) override {
    r.AddCustomScheme("vbx", kSchemeLocal | kSchemeDisplayIsolated);
    r.AddCustomScheme("vbxapp", kSchemeStandard | kSchemeLocal);
  }
};

}  // namespace embed
