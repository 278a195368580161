#include "platform/enginenet/enginenet.h"
#include "platform/enginenet/enginenet_internal.h"
#include "testing/fixtures/files.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A loopback server that runs one function per accepted connection on its own thread.
class LoopServer {
 public:
  using Session = std::function<void(int fd)>;
  explicit LoopServer(Session s, int accepts = 1) : session_(std::move(s)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t l = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l);
    port_ = ntohs(a.sin_port);
    listen(fd_, 8);
    thread_ = std::thread([this, accepts] {
      for (int i = 0; i < accepts; i++) {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        session_(c);
        close(c);
      }
    });
  }
  ~LoopServer() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }

 private:
  Session session_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

std::string ReadHead(int fd) {
  std::string s;
  char ch;
  while (s.find("\r\n\r\n") == std::string::npos && recv(fd, &ch, 1, 0) == 1) s += ch;
  return s;
}

std::string HeaderValue(const std::string& head, const std::string& name) {
  auto p = head.find("\r\n" + name + ": ");
  if (p == std::string::npos) return "";
  p += name.size() + 4;
  return head.substr(p, head.find("\r\n", p) - p);
}

void SendAll(int fd, const std::string& s) { send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

bool ReadN(int fd, unsigned char* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = recv(fd, p + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

struct Frame {
  int opcode = -1;
  bool fin = false;
  bool masked = false;
  std::string data;
};

Frame ReadFrame(int fd) {
  Frame f;
  unsigned char h[2];
  if (!ReadN(fd, h, 2)) return f;
  f.opcode = h[0] & 0x0f;
  f.fin = (h[0] & 0x80) != 0;
  f.masked = (h[1] & 0x80) != 0;
  uint64_t len = h[1] & 0x7f;
  unsigned char ext[8];
  if (len == 126) {
    ReadN(fd, ext, 2);
    len = (ext[0] << 8) | ext[1];
  } else if (len == 127) {
    ReadN(fd, ext, 8);
    len = 0;
    for (int i = 0; i < 8; i++) len = (len << 8) | ext[i];
  }
  unsigned char mk[4] = {0, 0, 0, 0};
  if (f.masked) ReadN(fd, mk, 4);
  f.data.resize(len);
  if (len) ReadN(fd, reinterpret_cast<unsigned char*>(f.data.data()), len);
  for (size_t i = 0; i < len; i++) f.data[i] ^= mk[i & 3];
  return f;
}

void SendFrame(int fd, int op_fin, const std::string& data) {
  std::string s;
  s += static_cast<char>(op_fin);
  if (data.size() < 126) {
    s += static_cast<char>(data.size());
  } else {
    s += static_cast<char>(126);
    s += static_cast<char>(data.size() >> 8);
    s += static_cast<char>(data.size() & 0xff);
  }
  SendAll(fd, s + data);
}

// Answers a WebSocket upgrade; returns the request head.
std::string AcceptUpgrade(int fd) {
  std::string head = ReadHead(fd);
  char accept[29];
  en_ws_accept_key(HeaderValue(head, "Sec-WebSocket-Key").c_str(), accept);
  SendAll(fd, std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Accept: ") +
                  accept + "\r\nX-Extra: yes\r\n\r\n");
  return head;
}

// Records the events of one connection.
struct Recorder {
  std::vector<int> events;
  int connect_status = 1000;
  std::vector<Frame> frames;
  std::vector<Frame> controls;
  int http_status = 0;
  std::string http_body;
  std::string accept_header;
  std::string extra_header;
  bool closed = false;
  std::string received;

  static void Handler(en_conn* c, int ev, void* data, void* user) {
    auto* r = static_cast<Recorder*>(user);
    r->events.push_back(ev);
    switch (ev) {
      case EN_EV_CONNECT:
        r->connect_status = *static_cast<int*>(data);
        break;
      case EN_EV_HTTP_REPLY:
      case EN_EV_WS_HANDSHAKE: {
        auto* m = static_cast<en_http_msg*>(data);
        r->http_status = m->status;
        r->http_body.assign(m->body, m->body_len);
        char v[128];
        if (en_http_header(m, "sec-websocket-accept", v, sizeof(v)) >= 0) r->accept_header = v;
        if (en_http_header(m, "X-Extra", v, sizeof(v)) >= 0) r->extra_header = v;
        break;
      }
      case EN_EV_WS_FRAME:
      case EN_EV_WS_CONTROL: {
        auto* m = static_cast<en_ws_msg*>(data);
        Frame f;
        f.opcode = m->opcode;
        f.fin = m->fin;
        f.data.assign(reinterpret_cast<const char*>(m->data), m->len);
        (ev == EN_EV_WS_FRAME ? r->frames : r->controls).push_back(f);
        break;
      }
      case EN_EV_RECV: {
        size_t len;
        const unsigned char* p = en_recv_data(c, &len);
        r->received.append(reinterpret_cast<const char*>(p), len);
        en_recv_consume(c, len);
        break;
      }
      case EN_EV_CLOSE:
        r->closed = true;
        break;
    }
  }
};

template <typename Pred>
bool PollUntil(en_mgr* m, Pred done, double seconds = 5) {
  double end = en_time() + seconds;
  while (!done() && en_time() < end) en_mgr_poll(m, 20);
  return done();
}

TEST(EnginenetWs, AcceptKeyMatchesTheRfcExample) {
  char out[29];
  en_ws_accept_key("dGhlIHNhbXBsZSBub25jZQ==", out);
  EXPECT_STREQ(out, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(EnginenetWs, HandshakeFramesAndControlFrames) {
  std::string request_head;
  std::vector<Frame> got;
  std::string key, cipher("\x00\xff\x80\x01", 4);  // arbitrary bytes in a text frame
  Recorder r;
  {
  LoopServer server([&](int fd) {
    request_head = AcceptUpgrade(fd);
    SendFrame(fd, 0x81, "hello");          // text, final
    SendFrame(fd, 0x02, std::string(300, 'x'));  // binary, not final
    SendFrame(fd, 0x89, "pp");             // ping: the client answers
    for (int i = 0; i < 4; i++) got.push_back(ReadFrame(fd));
    SendFrame(fd, 0x8A, "");  // pong
    SendFrame(fd, 0x88, "");  // close
    got.push_back(ReadFrame(fd));
  });
  en_mgr* m = en_mgr_new();
  std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/sent.eval?e=2&t=1";
  en_conn* c = en_ws_connect(m, url.c_str(), "pravelo", "X-Mine: 1\r\n", Recorder::Handler, &r, nullptr);
  ASSERT_NE(c, nullptr);
  key = en_ws_key(c);
  EXPECT_EQ(key.size(), 24u);
  ASSERT_TRUE(PollUntil(m, [&] { return r.frames.size() == 2 && r.controls.size() == 1; }));
  EXPECT_EQ(r.connect_status, 0);
  EXPECT_EQ(r.http_status, 101);
  char expect[29];
  en_ws_accept_key(key.c_str(), expect);
  EXPECT_EQ(r.accept_header, expect);
  EXPECT_EQ(r.extra_header, "yes");
  EXPECT_EQ(r.frames[0].opcode, EN_WS_OP_TEXT);
  EXPECT_TRUE(r.frames[0].fin);
  EXPECT_EQ(r.frames[0].data, "hello");
  EXPECT_EQ(r.frames[1].opcode, EN_WS_OP_BINARY);
  EXPECT_FALSE(r.frames[1].fin);
  EXPECT_EQ(r.frames[1].data.size(), 300u);

  EXPECT_EQ(en_ws_send(c, EN_WS_OP_TEXT | EN_WS_FIN, cipher.data(), cipher.size()), 0);
  EXPECT_EQ(en_ws_send(c, EN_WS_OP_BINARY, std::string(70000, 'a').data(), 70000), 0);
  EXPECT_EQ(en_ws_send(c, EN_WS_OP_CONTINUE | EN_WS_FIN, nullptr, 0), 0);
  ASSERT_TRUE(PollUntil(m, [&] { return r.closed; }));
  en_mgr_free(m);
  }

  EXPECT_NE(request_head.find("GET /sent.eval?e=2&t=1 HTTP/1.1\r\n"), std::string::npos);
  EXPECT_EQ(HeaderValue(request_head, "Sec-WebSocket-Protocol"), "pravelo");
  EXPECT_EQ(HeaderValue(request_head, "X-Mine"), "1");
  EXPECT_EQ(HeaderValue(request_head, "Sec-WebSocket-Key"), key);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].opcode, EN_WS_OP_PONG);
  EXPECT_EQ(got[0].data, "pp");
  EXPECT_TRUE(got[1].masked);
  EXPECT_EQ(got[1].opcode, EN_WS_OP_TEXT);
  EXPECT_EQ(got[1].data, cipher);
  EXPECT_EQ(got[2].opcode, EN_WS_OP_BINARY);
  EXPECT_FALSE(got[2].fin);
  EXPECT_EQ(got[2].data.size(), 70000u);
  EXPECT_EQ(got[3].opcode, EN_WS_OP_CONTINUE);
  EXPECT_TRUE(got[3].fin);
  EXPECT_TRUE(got[3].data.empty());
  EXPECT_EQ(got[4].opcode, EN_WS_OP_CLOSE);
  ASSERT_EQ(r.controls.size(), 3u);
  EXPECT_EQ(r.controls[0].opcode, EN_WS_OP_PING);
  EXPECT_EQ(r.controls[1].opcode, EN_WS_OP_PONG);
  EXPECT_EQ(r.controls[2].opcode, EN_WS_OP_CLOSE);
}

TEST(EnginenetWs, SilentPeerIsPingedWhileWeSend) {
  std::vector<Frame> seen;
  Recorder r;
  {
  LoopServer server([&](int fd) {
    AcceptUpgrade(fd);
    for (;;) {  // the client streams frames; a ping must come all the same
      Frame f = ReadFrame(fd);
      seen.push_back(f);
      if (f.opcode == EN_WS_OP_PING || f.opcode < 0) break;
    }
  });
  en_mgr* m = en_mgr_new();
  en_opts o{};
  o.ws_ping_idle = 0.2;
  std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/";
  en_conn* c = en_ws_connect(m, url.c_str(), nullptr, nullptr, Recorder::Handler, &r, &o);
  ASSERT_NE(c, nullptr);
  double end = en_time() + 3;
  while (!r.closed && en_time() < end) {
    if (r.http_status == 101) en_ws_send(c, EN_WS_OP_BINARY | EN_WS_FIN, "audio", 5);
    en_mgr_poll(m, 20);
  }
  en_mgr_free(m);
  }  // the server's thread is joined: what it saw can be read

  ASSERT_TRUE(r.closed);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().opcode, EN_WS_OP_PING);
  EXPECT_GT(seen.size(), 2u);
}

TEST(EnginenetWs, RefusedUpgradeCarriesTheWholeReply) {
  LoopServer server([&](int fd) {
    ReadHead(fd);
    SendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope");
    char b;
    recv(fd, &b, 1, 0);
  });
  en_mgr* m = en_mgr_new();
  Recorder r;
  std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/x";
  en_conn* c = en_ws_connect(m, url.c_str(), nullptr, nullptr, Recorder::Handler, &r, nullptr);
  ASSERT_TRUE(PollUntil(m, [&] { return r.http_status != 0; }));
  EXPECT_EQ(r.http_status, 404);
  EXPECT_EQ(r.http_body, "nope");
  en_close(c, 1);
  ASSERT_TRUE(PollUntil(m, [&] { return r.closed; }));
  en_mgr_free(m);
}

TEST(EnginenetHttp, RepliesOfEveryFraming) {
  struct Case {
    const char* reply;
    int status;
    const char* body;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 200,
       "abcde"},
      {"HTTP/1.0 500 Internal Server Error\r\n\r\nuntil close", 500, "until close"},
  };
  for (const Case& k : cases) {
    std::string head, body;
    LoopServer server([&](int fd) {
      head = ReadHead(fd);
      size_t len = std::stoul(HeaderValue(head, "Content-Length").empty() ? "0" : HeaderValue(head, "Content-Length"));
      body.resize(len);
      ReadN(fd, reinterpret_cast<unsigned char*>(body.data()), len);
      SendAll(fd, k.reply);
    });
    en_mgr* m = en_mgr_new();
    Recorder r;
    std::string url = "http://us:pw@127.0.0.1:" + std::to_string(server.port()) + "/bus?eid=1&est=3";
    ASSERT_NE(en_http_connect(m, url.c_str(), nullptr, "Content-type: text/plain\r\n", "log=x", 5,
                              Recorder::Handler, &r, nullptr),
              nullptr);
    ASSERT_TRUE(PollUntil(m, [&] { return r.closed; })) << k.reply;
    EXPECT_EQ(r.http_status, k.status) << k.reply;
    EXPECT_EQ(r.http_body, k.body) << k.reply;
    en_mgr_free(m);
    EXPECT_NE(head.find("POST /bus?eid=1&est=3 HTTP/1.1\r\n"), std::string::npos);
    EXPECT_EQ(HeaderValue(head, "Authorization"), "Basic dXM6cHc=");
    EXPECT_EQ(HeaderValue(head, "Content-type"), "text/plain");
    EXPECT_EQ(body, "log=x");
  }
}

// Replies whose lengths cannot be honoured fail the exchange: the connection closes with no reply,
// while the peer still holds it open. The cases with a limit run against a small message limit.
TEST(EnginenetHttp, HostileLengthsFailTheExchange) {
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string kb(0x300, 'a');
  struct Case {
    std::string reply;
    bool delivered;
    std::string body;
    size_t limit = 0;
  } cases[] = {
      {chunked + "-1\r\nx", false, ""},
      {chunked + "-2\r\nx", false, ""},
      {chunked + "ffffffffffffffff\r\nx", false, ""},
      {chunked + "10000000000000005\r\nx", false, ""},
      {chunked + "4000001\r\nx", false, ""},  // one byte over the message limit
      {chunked + "0x3\r\nabc\r\n0\r\n\r\n", false, ""},
      {chunked + " 3\r\nabc\r\n0\r\n\r\n", false, ""},
      {chunked + "3\r\nabcd\r\n0\r\n\r\n", false, ""},
      {chunked + "ffffffffffffff", false, ""},  // over the limit before the line ends
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nx", false, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\nx", false, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\nx", false, ""},
      {chunked + "3;name=v\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n", true, "abc0123456789"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", true, "abc"},
      {chunked + "401\r\nx", false, "", 0x400},  // one byte over
      {chunked + "300\r\n" + kb + "\r\n300\r\n", false, "", 0x400},  // each chunk fits, the body would not
      {chunked + "fffff", false, "", 0x400},  // over before the line ends
      {"HTTP/1.1 200 OK\r\nContent-Length: 1025\r\n\r\nx", false, "", 0x400},
      {chunked + "300\r\n" + kb + "\r\n0\r\n\r\n", true, kb, 0x400},
      {"HTTP/1.1 200 OK\r\nContent-Length: 768\r\n\r\n" + kb, true, kb, 0x400},
  };
  for (const Case& k : cases) {
    LoopServer server([&](int fd) {
      ReadHead(fd);
      SendAll(fd, k.reply);
      char b;
      recv(fd, &b, 1, 0);  // holds the connection open until the client closes it
    });
    en_mgr* m = en_mgr_new();
    if (k.limit) en_mgr_set_message_limit(m, k.limit);
    Recorder r;
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/list";
    en_conn* c = en_http_connect(m, url.c_str(), nullptr, nullptr, nullptr, 0, Recorder::Handler, &r, nullptr);
    ASSERT_NE(c, nullptr);
    std::string what = k.reply.substr(0, 80);
    if (k.delivered) {
      ASSERT_TRUE(PollUntil(m, [&] { return r.http_status != 0; })) << what;
      EXPECT_EQ(r.http_body, k.body) << what;
      EXPECT_FALSE(r.closed) << what;
    } else {
      ASSERT_TRUE(PollUntil(m, [&] { return r.closed; })) << what;
      EXPECT_EQ(r.http_status, 0) << what;
    }
    en_mgr_free(m);
  }
}

TEST(EnginenetHttp, RawBytesFollowTheRequest) {
  std::string head, extra;
  LoopServer server([&](int fd) {
    head = ReadHead(fd);
    extra.resize(5);
    ReadN(fd, reinterpret_cast<unsigned char*>(extra.data()), 5);
    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  });
  en_mgr* m = en_mgr_new();
  Recorder r;
  std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/bus";
  en_conn* c = en_http_connect(m, url.c_str(), nullptr, nullptr, nullptr, 0, Recorder::Handler, &r, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(en_send(c, "EXTRA", 5), 0);  // queued before the connect completes
  EXPECT_EQ(en_ws_send(c, EN_WS_OP_TEXT | EN_WS_FIN, "x", 1), -1);  // not a WebSocket
  ASSERT_TRUE(PollUntil(m, [&] { return r.http_status == 200; }));
  en_close(c, 1);
  ASSERT_TRUE(PollUntil(m, [&] { return r.closed; }));
  en_mgr_free(m);
  EXPECT_EQ(head.rfind("GET /bus HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(head.find("Content-Length"), std::string::npos);
  EXPECT_EQ(extra, "EXTRA");
}

TEST(EnginenetTcp, RefusedConnectIsReportedThenClosed) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t l = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
  std::string url = "ws://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
  close(fd);  // nothing listens there now
  en_mgr* m = en_mgr_new();
  Recorder r;
  ASSERT_NE(en_ws_connect(m, url.c_str(), nullptr, nullptr, Recorder::Handler, &r, nullptr), nullptr);
  ASSERT_TRUE(PollUntil(m, [&] { return r.closed; }));
  EXPECT_EQ(r.connect_status, ECONNREFUSED);
  EXPECT_EQ(r.events.back(), EN_EV_CLOSE);
  EXPECT_EQ(en_ws_connect(m, "ftp://x/", nullptr, nullptr, Recorder::Handler, &r, nullptr), nullptr);
  en_mgr_free(m);
}

TEST(EnginenetTcp, TimerAndRawBytes) {
  std::string got;
  LoopServer server([&](int fd) {
    char b[16];
    ssize_t n = recv(fd, b, sizeof(b), 0);
    got.assign(b, n > 0 ? n : 0);
    SendAll(fd, "pong");
    recv(fd, b, 1, 0);
  });
  en_mgr* m = en_mgr_new();
  Recorder r;
  std::string url = "tcp://127.0.0.1:" + std::to_string(server.port());
  en_conn* c = en_connect(m, url.c_str(), Recorder::Handler, &r, nullptr);
  en_send(c, "ping", 4);
  ASSERT_TRUE(PollUntil(m, [&] { return r.received == "pong"; }));
  EXPECT_EQ(std::string(en_peer(c)), "127.0.0.1:" + std::to_string(server.port()));
  double t0 = en_time();
  en_set_timer(c, t0 + 0.15);
  ASSERT_TRUE(PollUntil(m, [&] {
    return std::find(r.events.begin(), r.events.end(), EN_EV_TIMER) != r.events.end();
  }));
  EXPECT_GE(en_time() - t0, 0.14);
  en_close(c, 0);
  ASSERT_TRUE(PollUntil(m, [&] { return r.closed; }));
  EXPECT_EQ(got, "ping");
  en_mgr_free(m);
}

TEST(EnginenetPair, CarriesPointersFromOtherThreads) {
  en_mgr* m = en_mgr_new();
  Recorder r;
  int send_fd = -1;
  ASSERT_NE(en_pair_new(m, Recorder::Handler, &r, &send_fd), nullptr);
  std::vector<std::thread> senders;
  static int objects[4];
  for (int i = 0; i < 4; i++) {
    senders.emplace_back([send_fd, i] {
      int* p = &objects[i];
      EXPECT_EQ(en_pair_send(send_fd, &p, sizeof(p)), static_cast<long>(sizeof(p)));
    });
  }
  for (auto& t : senders) t.join();
  ASSERT_TRUE(PollUntil(m, [&] { return r.received.size() == 4 * sizeof(void*); }));
  std::vector<int*> seen(4);
  memcpy(seen.data(), r.received.data(), r.received.size());
  std::sort(seen.begin(), seen.end());
  for (int i = 0; i < 4; i++) EXPECT_EQ(seen[i], &objects[i]);
  en_mgr_free(m);
}

// A throw-away CA and a server certificate for 127.0.0.1 and "engine.test".
struct TlsFixture {
  EVP_PKEY* ca_key = nullptr;
  X509* ca = nullptr;
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  vbx_fixtures::TempDir temp{"enginenet_ca"};
  std::string ca_path;

  static EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }
  static X509* NewCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key,
                       const char* san) {
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), san ? 2 : 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    auto add = [&](int nid, const char* value) {
      X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(x, e, -1);
      X509_EXTENSION_free(e);
    };
    if (san) {
      add(NID_subject_alt_name, san);
      add(NID_basic_constraints, "CA:FALSE");
    } else {
      add(NID_basic_constraints, "critical,CA:TRUE");
      add(NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    X509_sign(x, issuer_key ? issuer_key : key, EVP_sha256());
    return x;
  }
  TlsFixture() {
    ca_key = NewKey();
    ca = NewCert(ca_key, "test ca", nullptr, nullptr, nullptr);
    key = NewKey();
    cert = NewCert(key, "engine.test", ca, ca_key, "DNS:engine.test,IP:127.0.0.1");
    ca_path = temp / "ca.pem";
    FILE* f = fopen(ca_path.c_str(), "w");
    PEM_write_X509(f, ca);
    fclose(f);
  }
  ~TlsFixture() {
    X509_free(cert);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(ca_key);
  }
  // Serves one HTTPS request with "secure".
  void Serve(int fd) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char ch;
      while (head.find("\r\n\r\n") == std::string::npos && SSL_read(ssl, &ch, 1) == 1) head += ch;
      const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecure";
      SSL_write(ssl, reply, sizeof(reply) - 1);
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ERR_clear_error();
  }
};

TEST(EnginenetTls, ChainAndHostNameAreChecked) {
  TlsFixture tls;
  struct Case {
    bool trust_ca;
    const char* tls_host;
    bool ok;
  } cases[] = {
      {true, nullptr, true},           // address in the certificate
      {true, "engine.test", true},     // configured name checked while dialling the address
      {true, "other.test", false},     // wrong name
      {false, nullptr, false},         // chain not trusted by the system store
  };
  for (const Case& k : cases) {
    LoopServer server([&](int fd) { tls.Serve(fd); });
    en_mgr* m = en_mgr_new();
    Recorder r;
    en_opts o{};
    o.ca_file = k.trust_ca ? tls.ca_path.c_str() : nullptr;
    o.tls_host = k.tls_host;
    std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/sdk.cfg";
    unsetenv("ENGINENET_CA_FILE");
    ASSERT_NE(en_http_connect(m, url.c_str(), nullptr, nullptr, nullptr, 0, Recorder::Handler, &r, &o), nullptr);
    ASSERT_TRUE(PollUntil(m, [&] { return r.closed; }));
    if (k.ok) {
      EXPECT_EQ(r.connect_status, 0);
      EXPECT_EQ(r.http_status, 200);
      EXPECT_EQ(r.http_body, "secure");
    } else {
      EXPECT_EQ(r.connect_status, EN_ERR_TLS);
      EXPECT_EQ(r.http_status, 0);
    }
    en_mgr_free(m);
  }
}

}  // namespace
