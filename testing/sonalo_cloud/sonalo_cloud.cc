#include "testing/sonalo_cloud/sonalo_cloud.h"

#include <cjson/cJSON.h>
#include <ogg/ogg.h>
#include <openssl/err.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <speex/speex.h>
#include <speex/speex_header.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/enginenet/enginenet.h"
#include "testing/fixtures/loopback.h"

namespace sonalo_cloud {
namespace {

using vbx_fixtures::Conn;
using vbx_fixtures::HttpReply;
using vbx_fixtures::LoopbackListeners;

// The value of a request header; empty when absent.
std::string Header(const vbx_fixtures::HttpHead& h, const std::string& name) {
  auto it = h.headers.find(name);
  return it == h.headers.end() ? "" : it->second;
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
  e->core_type = Text(request, "coreType");
  e->ref_text = Text(request, "refText");
  auto texts = [request](const char* name) {
    std::vector<std::string> out;
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(request, name);
    for (const cJSON* c = cJSON_IsArray(list) ? list->child : nullptr; c; c = c->next) out.push_back(Text(c, "text"));
    return out;
  };
  e->lm = texts("lm");
  e->key = texts("key");
  e->request_id = Text(request, "request_id");
  if (e->token_id.empty()) e->problems.push_back("no tokenId");
  if (!IsHex24(e->request_id)) e->problems.push_back("request_id: " + e->request_id);
  cJSON_Delete(root);
}

std::string ResultJson(const Evaluation& e, int n, const std::string& object) {
  if (object.size() > 2 && object.front() == '{')
    return "{\"tokenId\":\"" + e.token_id + "\",\"eof\":1," + object.substr(1);
  return "{\"tokenId\":\"" + e.token_id + "\",\"eof\":1,\"result\":{\"overall\":" + std::to_string(80 + n) +
         ",\"audioBytes\":" + std::to_string(e.audio.size()) + "}}";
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
  mutable std::mutex mu;
  std::vector<bool> listener_tls;
  Scenario scenario = Scenario::kNormal;
  int scenario_count = -1;
  std::string error_text = "{\"errId\":52000,\"error\":\"server busy\"}";
  int delay_ms = 0;
  std::map<std::string, std::string> results;  // by core type
  std::vector<Evaluation> evals;
  int connections = 0, handshakes = 0;
  // Last, so that it stops before the state its connections use goes away.
  LoopbackListeners listeners{[this](const LoopbackListeners::Accepted& a) { Serve(a); }};

  void Serve(const LoopbackListeners::Accepted& a) {
    Conn io{a.fd};
    Scenario s;
    int index;
    bool use_tls;
    {
      std::lock_guard<std::mutex> l(mu);
      index = connections++;
      s = scenario_count < 0 || index < scenario_count ? scenario : Scenario::kNormal;
      use_tls = listener_tls.at(static_cast<size_t>(a.listener));
    }
    if (tls && use_tls) {
      io.ssl = SSL_new(tls);
      SSL_set_fd(io.ssl, a.fd);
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
  }

  void Session(Conn* io, Scenario s, int index) {
    std::string head;
    if (!vbx_fixtures::ReadHead(io, &head)) return;
    vbx_fixtures::HttpHead h;
    vbx_fixtures::ParseHead(head, &h);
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
    en_ws_accept_key(Header(h, "sec-websocket-key").c_str(), accept);
    io->Write(std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n") +
              "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
    {
      std::lock_guard<std::mutex> l(mu);
      handshakes++;
    }
    std::string target = h.target;
    bool first = true, connected = false;
    int n = 0, starts = 0;
    std::vector<std::string> conn_problems;
    std::string connect_json;
    Evaluation e;
    bool open = false;
    vbx_fixtures::WsFrame f;
    while (vbx_fixtures::ReadWsFrame(io, &f)) {
      if (f.opcode == 0x8) break;
      if (f.opcode == 0x9) {
        io->Write(vbx_fixtures::WsFrameBytes(0x8A, f.data));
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
      std::string err, object;
      {
        std::lock_guard<std::mutex> l(mu);
        delay = delay_ms;
        err = error_text;
        auto it = results.find(e.core_type);
        if (it != results.end()) object = it->second;
      }
      if (s == Scenario::kDrip || s == Scenario::kEndless) {
        const std::string text = ResultJson(e, n++, object);
        const auto pause = std::chrono::milliseconds(std::max(delay, s == Scenario::kEndless ? 1 : 0));
        bool open_link = io->Write(vbx_fixtures::WsFrameBytes(0x01, text.substr(0, 1)));
        for (size_t i = 1; open_link && (s == Scenario::kEndless || i < text.size()); ++i) {
          std::this_thread::sleep_for(pause);
          const bool last = s == Scenario::kDrip && i + 1 == text.size();
          open_link = io->Write(vbx_fixtures::WsFrameBytes(last ? 0x80 : 0x00, s == Scenario::kDrip ? text.substr(i, 1)
                                                                                                    : std::string(" ")));
        }
        if (!open_link) return;
        continue;
      }
      if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      if (s == Scenario::kErrorText) {
        io->Write(vbx_fixtures::WsFrameBytes(0x81, err));
        continue;
      }
      io->Write(vbx_fixtures::WsFrameBytes(0x81, ResultJson(e, n++, object)));
      if (s == Scenario::kTwoResults) io->Write(vbx_fixtures::WsFrameBytes(0x81, ResultJson(e, n++, object)));
    }
  }
};

Server::Server(Options options) : impl_(std::make_unique<Impl>()) {
  // A client that has closed its end must not end the process at the closing TLS alert.
  std::signal(SIGPIPE, SIG_IGN);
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
  // Listeners are numbered in the order they are added; the kind is recorded under the same lock.
  std::lock_guard<std::mutex> l(impl_->mu);
  int port = impl_->listeners.Add();
  if (port > 0) impl_->listener_tls.push_back(tls);
  return port;
}

int Server::Port(int listener) const { return impl_->listeners.Port(listener); }

std::string Server::Url(int listener) const {
  bool tls;
  {
    std::lock_guard<std::mutex> l(impl_->mu);
    tls = impl_->listener_tls.at(static_cast<size_t>(listener));
  }
  return std::string(tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(impl_->listeners.Port(listener));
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

void Server::SetResult(const std::string& core_type, const std::string& object) {
  std::lock_guard<std::mutex> l(impl_->mu);
  if (object.empty()) {
    impl_->results.erase(core_type);
  } else {
    impl_->results[core_type] = object;
  }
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

void Server::Stop() { impl_->listeners.Stop(); }

// ---- HTTP-DNS ----

struct HttpDns::Impl {
  mutable std::mutex mu;
  std::map<std::string, std::string> answers;
  std::vector<std::string> queries;
  std::unique_ptr<LoopbackListeners> listeners;
};

HttpDns::HttpDns() : impl_(std::make_unique<Impl>()) {
  impl_->listeners = std::make_unique<LoopbackListeners>([this](const LoopbackListeners::Accepted& a) {
    Conn io{a.fd};
    std::string head;
    vbx_fixtures::HttpHead h;
    if (!vbx_fixtures::ReadHead(&io, &head)) return;
    vbx_fixtures::ParseHead(head, &h);
    std::string target = h.target, answer;
    {
      std::lock_guard<std::mutex> l(impl_->mu);
      impl_->queries.push_back(target);
      if (target.rfind("/d?dn=", 0) == 0) answer = impl_->answers[target.substr(6)];
    }
    io.Write(HttpReply(200, "OK", answer));
  });
  impl_->listeners->Add();
}

HttpDns::~HttpDns() { impl_->listeners->Stop(); }

void HttpDns::Set(const std::string& name, const std::string& answer) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->answers[name] = answer;
}

int HttpDns::Port() const { return impl_->listeners->Port(); }

std::vector<std::string> HttpDns::Queries() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->queries;
}

// ---- log server ----

struct LogServer::Impl {
  mutable std::mutex mu;
  std::vector<Post> posts;
  std::unique_ptr<LoopbackListeners> listeners;
};

LogServer::LogServer() : impl_(std::make_unique<Impl>()) {
  impl_->listeners = std::make_unique<LoopbackListeners>([this](const LoopbackListeners::Accepted& a) {
    Conn io{a.fd};
    for (;;) {
      std::string head;
      vbx_fixtures::HttpHead h;
      if (!vbx_fixtures::ReadHead(&io, &head)) return;
      vbx_fixtures::ParseHead(head, &h);
      Post p;
      p.method = head.substr(0, head.find(' '));
      p.target = h.target;
      p.host = Header(h, "host");
      std::string cl = Header(h, "content-length");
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
  impl_->listeners->Add();
}

LogServer::~LogServer() { impl_->listeners->Stop(); }

int LogServer::Port() const { return impl_->listeners->Port(); }

std::string LogServer::Url() const { return "http://127.0.0.1:" + std::to_string(Port()) + "/bus"; }

std::vector<LogServer::Post> LogServer::Requests() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->posts;
}

}  // namespace sonalo_cloud
