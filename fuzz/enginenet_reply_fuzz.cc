// The engines' network client on hostile replies. The first byte picks the road: even, an HTTP
// request whose reply is the rest; odd, a WebSocket whose upgrade reply is the rest, or (bit 1)
// a correct 101 upgrade followed by the rest as frames. A loopback listener answers in the same
// thread and then closes its side.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/enginenet/enginenet.h"

namespace {

struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      std::abort();
    }
    port = ntohs(a.sin_port);
  }
};

struct Run {
  bool closed = false;
};

void OnEvent(en_conn* c, int ev, void* ev_data, void* user) {
  auto* run = static_cast<Run*>(user);
  switch (ev) {
    case EN_EV_CLOSE:
      run->closed = true;
      break;
    case EN_EV_HTTP_REPLY:
    case EN_EV_WS_HANDSHAKE: {
      auto* msg = static_cast<en_http_msg*>(ev_data);
      char value[64];
      en_http_header(msg, "Content-Type", value, sizeof value);
      if (msg->body_len > 0 && msg->body[msg->body_len] != '\0') std::abort();
      if (ev == EN_EV_HTTP_REPLY) en_close(c, 1);
      break;
    }
    case EN_EV_WS_FRAME:
    case EN_EV_WS_CONTROL: {
      auto* msg = static_cast<en_ws_msg*>(ev_data);
      volatile unsigned sum = 0;
      for (size_t i = 0; i < msg->len; ++i) sum += msg->data[i];
      break;
    }
    default:
      break;
  }
}

bool WriteAll(int fd, const void* data, size_t len) {
  auto* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Listener listener;
  if (size < 1 || size > 1 << 16) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  en_mgr* m = en_mgr_new();
  Run run;
  std::string base = "127.0.0.1:" + std::to_string(listener.port);
  en_conn* c = (mode & 1) ? en_ws_connect(m, ("ws://" + base + "/ws").c_str(), "chat", nullptr, OnEvent, &run, nullptr)
                          : en_http_connect(m, ("http://" + base + "/x").c_str(), nullptr, nullptr, nullptr, 0,
                                            OnEvent, &run, nullptr);
  if (c == nullptr) std::abort();
  int peer = accept(listener.fd, nullptr, nullptr);
  if (peer < 0) std::abort();
  // The request leaves once connected.
  for (int i = 0; i < 20 && en_out_len(c) > 0; ++i) en_mgr_poll(m, 5);
  if ((mode & 3) == 3) {
    char accept_key[29];
    en_ws_accept_key(en_ws_key(c), accept_key);
    std::string head = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                   "Sec-WebSocket-Accept: ") + accept_key + "\r\nSec-WebSocket-Protocol: chat\r\n\r\n";
    WriteAll(peer, head.data(), head.size());
  }
  WriteAll(peer, data, size);
  shutdown(peer, SHUT_WR);
  for (int i = 0; i < 200 && !run.closed; ++i) {
    en_mgr_poll(m, 2);
    // Drain what the client sends (pong answers, close frames) so the peer's close stays clean.
    char sink[4096];
    while (recv(peer, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }
  en_mgr_free(m);
  close(peer);
  return 0;
}
