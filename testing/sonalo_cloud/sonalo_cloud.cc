#include "testing/sonalo_cloud/sonalo_cloud.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <netinet/in.h>
#include <ogg/ogg.h>
#include <openssl/err.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <speex/speex.h>
#include <speex/speex_header.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/enginenet/enginenet.h"

namespace sonalo_cloud {
namespace {

// One accepted connection, plain or TLS.
struct Io {
  int fd = -1;
  SSL* ssl = nullptr;
  bool Read(void* p, size_t n) {
    size_t got = 0;
    while (got < n) {
      long r = ssl ? SSL_read(ssl, static_cast<char*>(p) + got, static_cast<int>(n - got))
                   : recv(fd, static_cast<char*>(p) + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }
  bool Write(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      long r = ssl ? SSL_write(ssl, s.data() + done, static_cast<int>(s.size() - done))
                   : send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (r <= 0) return false;
      done += static_cast<size_t>(r);
    }
    return true;
  }
};

bool ReadHead(Io* io, std::string* head) {
  char ch;
  while (head->find("\r\n\r\n") == std::string::npos) {
    if (!io->Read(&ch, 1)) return false;
    *head += ch;
    if (head->size() > 65536) return false;
  }
  return true;
}

std::string Header(const std::string& head, const std::string& name) {
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  size_t p = lower.find("\r\n" + name + ":");
  if (p == std::string::npos) return "";
  p += name.size() + 3;
  size_t e = head.find("\r\n", p);
  std::string v = head.substr(p, e - p);
  while (!v.empty() && v[0] == ' ') v.erase(0, 1);
  return v;
}

std::string Target(const std::string& head) {
  size_t a = head.find(' '), b = head.find(' ', a + 1);
  return a == std::string::npos || b == std::string::npos ? "" : head.substr(a + 1, b - a - 1);
}

struct Frame {
  int opcode = -1;
  bool fin = false;
  std::string data;
};

bool ReadFrame(Io* io, Frame* f) {
  unsigned char h[2];
  if (!io->Read(h, 2)) return false;
  f->fin = h[0] & 0x80;
  f->opcode = h[0] & 0x0f;
  uint64_t len = h[1] & 0x7f;
  if (len == 126) {
    unsigned char e[2];
    if (!io->Read(e, 2)) return false;
    len = (uint64_t(e[0]) << 8) | e[1];
  } else if (len == 127) {
    unsigned char e[8];
    if (!io->Read(e, 8)) return false;
    len = 0;
    for (int i = 0; i < 8; i++) len = (len << 8) | e[i];
  }
  unsigned char mask[4] = {0, 0, 0, 0};
  if ((h[1] & 0x80) && !io->Read(mask, 4)) return false;
  if (len > (64u << 20)) return false;
  f->data.resize(len);
  if (len && !io->Read(f->data.data(), len)) return false;
  for (size_t i = 0; i < len; i++) f->data[i] = static_cast<char>(f->data[i] ^ mask[i & 3]);
  return true;
}

std::string FrameBytes(int op_fin, const std::string& data) {
  std::string f(1, static_cast<char>(op_fin));
  if (data.size() < 126) {
    f += static_cast<char>(data.size());
  } else if (data.size() < 65536) {
    f += static_cast<char>(126);
    f += static_cast<char>(data.size() >> 8);
    f += static_cast<char>(data.size() & 0xff);
  } else {
    f += static_cast<char>(127);
    for (int i = 7; i >= 0; i--) f += static_cast<char>((uint64_t(data.size()) >> (8 * i)) & 0xff);
  }
  return f + data;
}

std::string Sha1Hex(const std::string& s) {
  unsigned char md[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(s.data()), s.size(), md);
  char out[41];
  for (int i = 0; i < SHA_DIGEST_LENGTH; i++) snprintf(out + 2 * i, 3, "%02x", md[i]);
  return out;
}

std::string Text(const cJSON* o, const char* key) {
  const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
  return cJSON_IsString(v) ? v->valuestring : "";
}

bool IsHex24(const std::string& s) {
  return s.size() == 24 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Names of the members of o, in order.
std::string Keys(const cJSON* o) {
  std::string k;
  for (const cJSON* c = o ? o->child : nullptr; c; c = c->next) k += std::string(k.empty() ? "" : ",") + c->string;
  return k;
}

void CheckConnect(const std::string& json, const Options& opt, std::vector<std::string>* problems) {
  cJSON* root = cJSON_Parse(json.c_str());
  const cJSON* param = root ? cJSON_GetObjectItemCaseSensitive(root, "param") : nullptr;
  if (!root || Text(root, "cmd") != "connect" || !param) {
    problems->push_back("connect frame: " + json);
  } else {
    if (Keys(root) != "cmd,param") problems->push_back("connect keys: " + Keys(root));
    const cJSON* sdk = cJSON_GetObjectItemCaseSensitive(param, "sdk");
    if (Keys(sdk) != "version,type,source,arch,protocol,os,os_version,product")
      problems->push_back("sdk keys: " + Keys(sdk));
    const cJSON* version = cJSON_GetObjectItemCaseSensitive(sdk, "version");
    if (!cJSON_IsNumber(version) || version->valuedouble != 16778752) problems->push_back("sdk version");
    const cJSON* app = cJSON_GetObjectItemCaseSensitive(param, "app");
    if (Keys(app) != "applicationId,timestamp,sig") problems->push_back("connect app keys: " + Keys(app));
    if (Text(app, "applicationId") != opt.app_key) problems->push_back("connect applicationId");
    if (Text(app, "sig") != Sha1Hex(opt.app_key + Text(app, "timestamp") + opt.secret_key))
      problems->push_back("connect sig");
  }
  cJSON_Delete(root);
}

void CheckStart(const std::string& json, const Options& opt, Evaluation* e) {
  cJSON* root = cJSON_Parse(json.c_str());
  const cJSON* param = root ? cJSON_GetObjectItemCaseSensitive(root, "param") : nullptr;
  if (!root || Text(root, "cmd") != "start" || !param) {
    e->problems.push_back("start frame: " + json);
    cJSON_Delete(root);
    return;
  }
  const cJSON* app = cJSON_GetObjectItemCaseSensitive(param, "app");
  e->has_app = app != nullptr;
  if (app) {
    if (Keys(app) != "applicationId,connect_id,timestamp,sig,userId,clientId")
      e->problems.push_back("start app keys: " + Keys(app));
    if (Text(app, "applicationId") != opt.app_key) e->problems.push_back("start applicationId");
    if (Text(app, "sig") != Sha1Hex(opt.app_key + Text(app, "timestamp") + opt.secret_key))
      e->problems.push_back("start sig");
    e->connect_id = Text(app, "connect_id");
    e->user_id = Text(app, "userId");
  }
  const cJSON* audio = cJSON_GetObjectItemCaseSensitive(param, "audio");
  const cJSON* request = cJSON_GetObjectItemCaseSensitive(param, "request");
  if (!audio || !request) e->problems.push_back("start without audio or request");
  e->audio_type = Text(audio, "audioType");
  e->token_id = Text(request, "tokenId");
  e->request_id = Text(request, "request_id");
  if (e->token_id.empty()) e->problems.push_back("no tokenId");
  if (!IsHex24(e->request_id)) e->problems.push_back("request_id: " + e->request_id);
  cJSON_Delete(root);
}

std::string ResultJson(const Evaluation& e, int n) {
  return "{\"tokenId\":\"" + e.token_id + "\",\"eof\":1,\"result\":{\"overall\":" + std::to_string(80 + n) +
         ",\"audioBytes\":" + std::to_string(e.audio.size()) + "}}";
}

int Listen(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 64) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// Accept loop shared by the doubles: each connection is served on its own thread.
class Acceptor {
 public:
  using Serve = std::function<void(int fd)>;
  explicit Acceptor(Serve serve) : serve_(std::move(serve)) {
    fd_ = Listen(&port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~Acceptor() { Stop(); }
  int Port() const { return port_; }
  void Stop() {
    if (stop_.exchange(true)) return;
    thread_.join();
    {
      std::lock_guard<std::mutex> l(mu_);
      for (int fd : fds_) shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : conns_) t.join();
    for (int fd : fds_) close(fd);
    close(fd_);
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::lock_guard<std::mutex> l(mu_);
      fds_.push_back(c);
      conns_.emplace_back([this, c] { serve_(c); });
    }
  }
  Serve serve_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<int> fds_;
  std::vector<std::thread> conns_;
};

std::string HttpReply(int status, const std::string& reason, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: text/plain\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

AudioCheck CheckOggSpeex(const std::string& bytes) {
  AudioCheck r;
  ogg_sync_state oy;
  ogg_stream_state os;
  ogg_sync_init(&oy);
  bool stream = false;
  char* buf = ogg_sync_buffer(&oy, static_cast<long>(bytes.size()));
  memcpy(buf, bytes.data(), bytes.size());
  ogg_sync_wrote(&oy, static_cast<long>(bytes.size()));
  ogg_page og;
  ogg_packet op;
  void* dec = nullptr;
  SpeexBits bits;
  speex_bits_init(&bits);
  int frame_size = 0, packet = 0;
  std::vector<short> pcm(2048);
  while (ogg_sync_pageout(&oy, &og) == 1) {
    if (!stream) {
      ogg_stream_init(&os, ogg_page_serialno(&og));
      r.serial = ogg_page_serialno(&og);
      stream = true;
    }
    ogg_stream_pagein(&os, &og);
    while (ogg_stream_packetout(&os, &op) == 1) {
      if (packet == 0) {
        SpeexHeader* h = speex_packet_to_header(reinterpret_cast<char*>(op.packet), static_cast<int>(op.bytes));
        if (!h || !op.b_o_s) {
          r.error = "no Speex header";
          goto done;
        }
        r.rate = h->rate;
        r.mode = h->mode;
        r.vbr = h->vbr;
        dec = speex_decoder_init(speex_lib_get_mode(h->mode));
        speex_decoder_ctl(dec, SPEEX_GET_FRAME_SIZE, &frame_size);
        speex_header_free(h);
      } else if (packet > 1) {
        if (r.first_packetno < 0) r.first_packetno = static_cast<int>(op.packetno);
        speex_bits_read_from(&bits, reinterpret_cast<char*>(op.packet), static_cast<int>(op.bytes));
        if (speex_decode_int(dec, &bits, pcm.data()) == 0) r.decoded += frame_size;
        r.packets++;
        r.final_granule = op.granulepos;
        r.eos = op.e_o_s;
      }
      packet++;
    }
  }
  r.ok = packet >= 2 && r.error.empty();
  if (!r.ok && r.error.empty()) r.error = "stream too short";
done:
  if (dec) speex_decoder_destroy(dec);
  speex_bits_destroy(&bits);
  if (stream) ogg_stream_clear(&os);
  ogg_sync_clear(&oy);
  return r;
}

struct Server::Impl {
  Options opt;
  SSL_CTX* tls = nullptr;
  std::vector<std::unique_ptr<Acceptor>> listeners;
  std::vector<bool> listener_tls;
  mutable std::mutex mu;
  Scenario scenario = Scenario::kNormal;
  int scenario_count = -1;
  std::string error_text = "{\"errId\":52000,\"error\":\"server busy\"}";
  int delay_ms = 0;
  std::vector<Evaluation> evals;
  int connections = 0, handshakes = 0;

  void Serve(int fd) {
    Io io{fd, nullptr};
    Scenario s;
    int index;
    {
      std::lock_guard<std::mutex> l(mu);
      index = connections++;
      s = scenario_count < 0 || index < scenario_count ? scenario : Scenario::kNormal;
    }
    if (tls && IsTlsFd(fd)) {
      io.ssl = SSL_new(tls);
      SSL_set_fd(io.ssl, fd);
      if (SSL_accept(io.ssl) != 1) {
        SSL_free(io.ssl);
        return;
      }
    }
    Session(&io, s, index);
    if (io.ssl) {
      SSL_shutdown(io.ssl);
      SSL_free(io.ssl);
    }
    shutdown(fd, SHUT_RDWR);
  }

  std::vector<int> tls_ports;
  bool IsTlsFd(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::lock_guard<std::mutex> l(mu);
    for (int p : tls_ports)
      if (p == ntohs(a.sin_port)) return true;
    return false;
  }

  void Session(Io* io, Scenario s, int index) {
    std::string head;
    if (!ReadHead(io, &head)) return;
    if (s == Scenario::kNoHandshake) {
      char ch;
      while (io->Read(&ch, 1)) {
      }
      return;
    }
    if (s == Scenario::kHttp404) return void(io->Write(HttpReply(404, "Not Found", "no such core")));
    if (s == Scenario::kHttp500) return void(io->Write(HttpReply(500, "Internal Server Error", "oops")));
    if (s == Scenario::kHttp503) return void(io->Write(HttpReply(503, "Service Unavailable", "busy")));
    char accept[29];
    en_ws_accept_key(Header(head, "sec-websocket-key").c_str(), accept);
    io->Write(std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n") +
              "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
    {
      std::lock_guard<std::mutex> l(mu);
      handshakes++;
    }
    std::string target = Target(head);
    bool first = true, connected = false;
    int n = 0, starts = 0;
    std::vector<std::string> conn_problems;
    std::string connect_json;
    Evaluation e;
    bool open = false;
    Frame f;
    while (ReadFrame(io, &f)) {
      if (f.opcode == 0x8) break;
      if (f.opcode == 0x9) {
        io->Write(FrameBytes(0x8A, f.data));
        continue;
      }
      if (f.opcode == 0x1) {
        cJSON* j = cJSON_Parse(f.data.c_str());
        std::string cmd = j ? Text(j, "cmd") : "";
        cJSON_Delete(j);
        if (cmd == "connect") {
          if (!first) e.problems.push_back("connect frame after the first frame");
          connected = true;
          conn_problems.clear();
          CheckConnect(f.data, opt, &conn_problems);
          connect_json = f.data;
        } else if (cmd == "start") {
          if (open) e.problems.push_back("start before the end of the previous audio");
          e = Evaluation{};
          e.connection = index;
          e.target = target;
          e.connect_frame = connected && starts == 0;
          if (e.connect_frame) {
            e.problems = conn_problems;
            e.connect_json = connect_json;
          }
          if (!connected) e.problems.push_back("no connect frame on this connection");
          e.start_json = f.data;
          CheckStart(f.data, opt, &e);
          starts++;
          open = true;
        } else {
          e.problems.push_back("unknown text frame: " + f.data);
        }
        first = false;
        continue;
      }
      // Audio: continuation (or binary) frames without FIN; the empty one ends the audio.
      if (f.fin) e.problems.push_back("audio frame with FIN");
      if (!open) {
        e.problems.push_back("audio outside an evaluation");
        continue;
      }
      if (!f.data.empty()) {
        e.audio += f.data;
        e.audio_frames++;
        continue;
      }
      e.end_mark = true;
      open = false;
      {
        std::lock_guard<std::mutex> l(mu);
        evals.push_back(e);
      }
      if (s == Scenario::kCloseAfterStop) return;
      if (s == Scenario::kSilent) continue;
      int delay;
      std::string err;
      {
        std::lock_guard<std::mutex> l(mu);
        delay = delay_ms;
        err = error_text;
      }
      if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      if (s == Scenario::kErrorText) {
        io->Write(FrameBytes(0x81, err));
        continue;
      }
      io->Write(FrameBytes(0x81, ResultJson(e, n++)));
      if (s == Scenario::kTwoResults) io->Write(FrameBytes(0x81, ResultJson(e, n++)));
    }
  }
};

Server::Server(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->opt = std::move(options);
  if (!impl_->opt.cert_file.empty()) {
    impl_->tls = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(impl_->tls, impl_->opt.cert_file.c_str());
    SSL_CTX_use_PrivateKey_file(impl_->tls, impl_->opt.key_file.c_str(), SSL_FILETYPE_PEM);
  }
}

Server::~Server() {
  Stop();
  if (impl_->tls) SSL_CTX_free(impl_->tls);
}

int Server::AddListener(bool tls) {
  auto a = std::make_unique<Acceptor>([this](int fd) { impl_->Serve(fd); });
  int port = a->Port();
  std::lock_guard<std::mutex> l(impl_->mu);
  if (tls) impl_->tls_ports.push_back(port);
  impl_->listeners.push_back(std::move(a));
  impl_->listener_tls.push_back(tls);
  return port;
}

int Server::Port(int listener) const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->listeners.at(static_cast<size_t>(listener))->Port();
}

std::string Server::Url(int listener) const {
  std::lock_guard<std::mutex> l(impl_->mu);
  bool tls = impl_->listener_tls.at(static_cast<size_t>(listener));
  return std::string(tls ? "wss" : "ws") + "://127.0.0.1:" +
         std::to_string(impl_->listeners.at(static_cast<size_t>(listener))->Port());
}

void Server::SetScenario(Scenario s, int count) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->scenario = s;
  impl_->scenario_count = count < 0 ? -1 : impl_->connections + count;
}

void Server::SetErrorText(const std::string& text) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->error_text = text;
}

void Server::SetResultDelayMs(int ms) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->delay_ms = ms;
}

std::vector<Evaluation> Server::Evaluations() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->evals;
}

int Server::Connections() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->connections;
}

int Server::Handshakes() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->handshakes;
}

bool Server::WaitFor(const std::function<bool()>& cond, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void Server::Stop() {
  std::vector<std::unique_ptr<Acceptor>> l;
  {
    std::lock_guard<std::mutex> g(impl_->mu);
    l.swap(impl_->listeners);
  }
  for (auto& a : l) a->Stop();
}

// ---- HTTP-DNS ----

struct HttpDns::Impl {
  mutable std::mutex mu;
  std::map<std::string, std::string> answers;
  std::vector<std::string> queries;
  std::unique_ptr<Acceptor> acceptor;
};

HttpDns::HttpDns() : impl_(std::make_unique<Impl>()) {
  impl_->acceptor = std::make_unique<Acceptor>([this](int fd) {
    Io io{fd, nullptr};
    std::string head;
    if (!ReadHead(&io, &head)) return;
    std::string target = Target(head), answer;
    {
      std::lock_guard<std::mutex> l(impl_->mu);
      impl_->queries.push_back(target);
      if (target.rfind("/d?dn=", 0) == 0) answer = impl_->answers[target.substr(6)];
    }
    io.Write(HttpReply(200, "OK", answer));
    shutdown(fd, SHUT_WR);
  });
}

HttpDns::~HttpDns() { impl_->acceptor->Stop(); }

void HttpDns::Set(const std::string& name, const std::string& answer) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->answers[name] = answer;
}

int HttpDns::Port() const { return impl_->acceptor->Port(); }

std::vector<std::string> HttpDns::Queries() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->queries;
}

// ---- log server ----

struct LogServer::Impl {
  mutable std::mutex mu;
  std::vector<Post> posts;
  std::unique_ptr<Acceptor> acceptor;
};

LogServer::LogServer() : impl_(std::make_unique<Impl>()) {
  impl_->acceptor = std::make_unique<Acceptor>([this](int fd) {
    Io io{fd, nullptr};
    for (;;) {
      std::string head;
      if (!ReadHead(&io, &head)) return;
      Post p;
      p.method = head.substr(0, head.find(' '));
      p.target = Target(head);
      p.host = Header(head, "host");
      std::string cl = Header(head, "content-length");
      if (!cl.empty()) {
        p.body.resize(std::stoul(cl));
        if (!p.body.empty() && !io.Read(p.body.data(), p.body.size())) return;
      }
      {
        std::lock_guard<std::mutex> l(impl_->mu);
        impl_->posts.push_back(p);
      }
      if (!io.Write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")) return;
    }
  });
}

LogServer::~LogServer() { impl_->acceptor->Stop(); }

int LogServer::Port() const { return impl_->acceptor->Port(); }

std::string LogServer::Url() const { return "http://127.0.0.1:" + std::to_string(Port()) + "/bus"; }

std::vector<LogServer::Post> LogServer::Requests() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->posts;
}

int RefusedPort() {
  int port = 0;
  int fd = Listen(&port);
  close(fd);
  return port;
}

}  // namespace sonalo_cloud
