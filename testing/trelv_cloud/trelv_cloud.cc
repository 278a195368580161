#include "testing/trelv_cloud/trelv_cloud.h"

#include <cJSON.h>
#include <ogg/ogg.h>
#include <openssl/sha.h>
#include <opus.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/enginenet/enginenet.h"
#include "testing/fixtures/loopback.h"

namespace trelv_cloud {
namespace {

constexpr char kBoundary[] = "BOUNDARY1234567890PRAVELOABCDEF";

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Sha1(const std::string& s) {
  unsigned char d[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  return std::string(reinterpret_cast<char*>(d), sizeof(d));
}

std::string Sha1Hex(const std::string& s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : Sha1(s)) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The double's own XXTEA (corrected block TEA) over the library's framing: the bytes zero-padded
// to little-endian words, one more word holding their count, the key's first 16 bytes.
class Xxtea {
 public:
  explicit Xxtea(const std::string& key) {
    std::string k = key.substr(0, 16);
    k.resize(16, '\0');
    for (int i = 0; i < 4; i++) key_[i] = Word(k, 4 * i);
  }

  std::string Encrypt(const std::string& plain) const {
    std::vector<uint32_t> v((plain.size() + 3) / 4 + 1, 0);
    for (size_t i = 0; i + 1 < v.size(); i++) v[i] = Word(plain, 4 * i);
    v.back() = static_cast<uint32_t>(plain.size());
    Run(v, true);
    return Bytes(v);
  }

  // False when the cipher is not whole words or its length word does not fit.
  bool Decrypt(const std::string& cipher, std::string* plain) const {
    if (cipher.size() < 4 || cipher.size() % 4) return false;
    std::vector<uint32_t> v(cipher.size() / 4);
    for (size_t i = 0; i < v.size(); i++) v[i] = Word(cipher, 4 * i);
    Run(v, false);
    size_t len = v.back(), room = 4 * (v.size() - 1);
    if (len > room || len + 3 < room) return false;
    *plain = Bytes(v).substr(0, len);
    return true;
  }

 private:
  static uint32_t Word(const std::string& s, size_t at) {
    uint32_t w = 0;
    for (size_t i = 0; i < 4 && at + i < s.size(); i++) w |= uint32_t(uint8_t(s[at + i])) << (8 * i);
    return w;
  }

  static std::string Bytes(const std::vector<uint32_t>& v) {
    std::string out;
    for (uint32_t w : v)
      for (int i = 0; i < 4; i++) out += static_cast<char>(w >> (8 * i));
    return out;
  }

  void Run(std::vector<uint32_t>& v, bool encipher) const {
    const size_t n = v.size();
    if (n < 2) return;
    const uint32_t delta = 0x9E3779B9u;
    const uint32_t rounds = 6 + 52 / static_cast<uint32_t>(n);
    auto mix = [&](uint32_t sum, size_t p, uint32_t y, uint32_t z) {
      uint32_t e = (sum >> 2) & 3;
      return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key_[(p & 3) ^ e] ^ z));
    };
    if (encipher) {
      for (uint32_t r = 1; r <= rounds; r++)
        for (size_t p = 0; p < n; p++) v[p] += mix(r * delta, p, v[(p + 1) % n], v[(p + n - 1) % n]);
    } else {
      for (uint32_t r = rounds; r >= 1; r--)
        for (size_t p = n; p-- > 0;) v[p] -= mix(r * delta, p, v[(p + 1) % n], v[(p + n - 1) % n]);
    }
  }

  uint32_t key_[4];
};

std::string Encrypt(const std::string& plain, const std::string& key) { return Xxtea(key).Encrypt(plain); }

bool Decrypt(const std::string& cipher, const std::string& key, std::string* plain) {
  return Xxtea(key).Decrypt(cipher, plain);
}

using vbx_fixtures::Conn;

struct Request : vbx_fixtures::HttpHead {
  std::string body;
};

bool ReadRequest(Conn* c, Request* r) {
  std::string head;
  if (!vbx_fixtures::ReadHead(c, &head) || !vbx_fixtures::ParseHead(head, r)) return false;
  auto cl = r->headers.find("content-length");
  return cl == r->headers.end() || c->ReadString(&r->body, std::stoul(cl->second));
}

const cJSON* Get(const cJSON* o, const char* key) { return cJSON_GetObjectItemCaseSensitive(o, key); }
std::string Text(const cJSON* o, const char* key) {
  const cJSON* v = Get(o, key);
  return cJSON_IsString(v) ? v->valuestring : "";
}

// Checks a connect frame field by field, its signature recomputed.
void CheckConnect(const std::string& json, const Options& opt, int protocol, std::vector<std::string>* problems) {
  cJSON* root = cJSON_Parse(json.c_str());
  if (!root) {
    problems->push_back("connect frame is not JSON");
    return;
  }
  if (Text(root, "cmd") != "connect") problems->push_back("connect: cmd");
  const cJSON* param = Get(root, "param");
  const cJSON* sdk = Get(param, "sdk");
  static const char* const kOrder[] = {"version", "source", "arch", "protocol", "os", "os_version", "product"};
  const cJSON* item = sdk ? sdk->child : nullptr;
  for (const char* key : kOrder) {
    if (!item || strcmp(item->string, key) != 0) problems->push_back(std::string("connect: sdk member order at ") + key);
    if (item) item = item->next;
  }
  const cJSON* version = Get(sdk, "version");
  if (!cJSON_IsNumber(version) || version->valuedouble != ((2 << 24) | (28 << 8))) problems->push_back("connect: sdk.version");
  const cJSON* source = Get(sdk, "source");
  if (!cJSON_IsNumber(source) || source->valuedouble != 7) problems->push_back("connect: sdk.source");
  const cJSON* proto = Get(sdk, "protocol");
  if (!cJSON_IsNumber(proto) || proto->valuedouble != protocol) problems->push_back("connect: sdk.protocol");
  if (!cJSON_IsString(Get(sdk, "arch")) || !cJSON_IsString(Get(sdk, "os")) || Text(sdk, "os_version").find('(') == std::string::npos ||
      !cJSON_IsString(Get(sdk, "product")))
    problems->push_back("connect: sdk texts");
  const cJSON* app = Get(param, "app");
  std::string id = Text(app, "applicationId"), ts = Text(app, "timestamp"), sig = Text(app, "sig");
  if (id != opt.app_key) problems->push_back("connect: applicationId");
  if (ts.empty() || std::llabs(std::atoll(ts.c_str()) - static_cast<long long>(time(nullptr))) > 300)
    problems->push_back("connect: timestamp");
  if (sig != Sha1Hex(opt.app_key + ts + opt.secret_key)) problems->push_back("connect: sig");
  cJSON_Delete(root);
}

// Checks a start frame; returns its token id.
std::string CheckStart(const std::string& json, const Options& opt, bool http, const std::string& path,
                       std::string* user_id, std::vector<std::string>* problems) {
  cJSON* root = cJSON_Parse(json.c_str());
  if (!root) {
    problems->push_back("start frame is not JSON");
    return "";
  }
  if (Text(root, "cmd") != "start") problems->push_back("start: cmd");
  const cJSON* param = Get(root, "param");
  const cJSON* app = Get(param, "app");
  *user_id = Text(app, "userId");
  if (app) {
    std::string ts = Text(app, "timestamp");
    std::string expect = Sha1Hex(opt.app_key + ts + (http ? *user_id : "") + opt.secret_key);
    if (Text(app, "applicationId") != opt.app_key) problems->push_back("start: applicationId");
    if (Text(app, "sig") != expect) problems->push_back("start: sig");
  }
  const cJSON* request = Get(param, "request");
  std::string token = Text(request, "tokenId");
  if (token.size() != 24 || token.find_first_not_of("0123456789abcdef") != std::string::npos)
    problems->push_back("start: tokenId");
  std::string core = Text(request, "coreType");
  if (core.empty() || path.find("/" + core) != 0) problems->push_back("start: coreType and path");
  // The last "audioType" of "audio" names the encoding.
  const cJSON* audio = Get(param, "audio");
  std::string last_type;
  for (const cJSON* e = audio ? audio->child : nullptr; e; e = e->next)
    if (!strcmp(e->string, "audioType") && cJSON_IsString(e)) last_type = e->valuestring;
  if (audio && last_type != "opus") problems->push_back("start: audio.audioType opus");
  cJSON_Delete(root);
  return token;
}

std::string ResultJson(const Evaluation& e) {
  cJSON* o = cJSON_CreateObject();
  cJSON_AddStringToObject(o, "tokenId", e.token_id.c_str());
  cJSON_AddNumberToObject(o, "eof", 1);
  cJSON* r = cJSON_AddObjectToObject(o, "result");
  cJSON_AddNumberToObject(r, "overall", e.problems.empty() ? 90 : 0);
  cJSON_AddNumberToObject(r, "durationMs", static_cast<int>(e.audio_check.Seconds() * 1000 + 0.5));
  std::string checks;
  for (const auto& p : e.problems) checks += (checks.empty() ? "" : "; ") + p;
  cJSON_AddStringToObject(o, "checks", checks.empty() ? "ok" : checks.c_str());
  char* text = cJSON_PrintUnformatted(o);
  std::string s(text);
  free(text);
  cJSON_Delete(o);
  return s;
}

}  // namespace

AudioCheck CheckOggOpus(const std::string& bytes) {
  AudioCheck c;
  ogg_sync_state oy;
  ogg_sync_init(&oy);
  char* dst = ogg_sync_buffer(&oy, static_cast<long>(bytes.size()));
  memcpy(dst, bytes.data(), bytes.size());
  ogg_sync_wrote(&oy, static_cast<long>(bytes.size()));
  ogg_stream_state os;
  bool stream = false, eos = false;
  int packet_index = 0;
  OpusDecoder* dec = nullptr;
  std::vector<opus_int16> pcm(5760);
  ogg_page og;
  while (ogg_sync_pageout(&oy, &og) == 1) {
    c.pages++;
    if (!stream) {
      if (!ogg_page_bos(&og)) c.error = "first page without beginning of stream";
      c.serial = ogg_page_serialno(&og);
      ogg_stream_init(&os, static_cast<int>(c.serial));
      stream = true;
    } else if (ogg_page_serialno(&og) != c.serial) {
      c.error = "serial changed";
    }
    if (eos) c.error = "page after end of stream";
    if (ogg_page_eos(&og)) {
      eos = true;
      c.final_granule = ogg_page_granulepos(&og);
    }
    ogg_stream_pagein(&os, &og);
    ogg_packet op;
    while (ogg_stream_packetout(&os, &op) == 1) {
      if (packet_index == 0) {
        if (op.bytes != 19 || memcmp(op.packet, "OpusHead", 8) != 0 || op.packet[8] != 1 || op.packet[9] != 1 ||
            op.packet[18] != 0)
          c.error = "bad OpusHead";
        else
          c.preskip = op.packet[10] | op.packet[11] << 8;
        int rate = op.bytes >= 16 ? (op.packet[12] | op.packet[13] << 8 | op.packet[14] << 16 | op.packet[15] << 24) : 0;
        if (rate != 16000) c.error = "OpusHead rate";
      } else if (packet_index == 1) {
        if (op.bytes < 8 || memcmp(op.packet, "OpusTags", 8) != 0) c.error = "bad OpusTags";
      } else {
        if (!dec) {
          int err = 0;
          dec = opus_decoder_create(48000, 1, &err);
        }
        int n = opus_decode(dec, op.packet, static_cast<opus_int32>(op.bytes), pcm.data(), 5760, 0);
        if (n < 0)
          c.error = "undecodable packet";
        else
          c.decoded_48k += n;
        c.audio_packets++;
      }
      packet_index++;
    }
  }
  if (stream) ogg_stream_clear(&os);
  ogg_sync_clear(&oy);
  if (dec) opus_decoder_destroy(dec);
  if (c.error.empty() && !eos) c.error = "no end of stream";
  if (c.error.empty() && c.decoded_48k < c.final_granule) c.error = "granule beyond the decoded samples";
  if (c.error.empty() && c.serial != 160730) c.error = "serial number";
  c.ok = c.error.empty() && packet_index >= 3;
  if (c.error.empty() && !c.ok) c.error = "no audio packets";
  return c;
}

struct Server::Impl {
  Options opt;
  mutable std::mutex mu;
  Scenario scenario = Scenario::kNormal;
  int sdk_status = 404;
  std::string sdk_body = "not here";
  int result_delay_ms = 0;
  Server::ResultScript script;
  int fail_next = 0, fail_id = 0;
  std::string fail_error;
  std::vector<Evaluation> evaluations;
  std::vector<std::string> log_posts;
  int handshakes = 0, sdk_downloads = 0, pings = 0;
  // Last, so that it stops before the state its connections use goes away.
  vbx_fixtures::LoopbackListeners listeners{
      [this](const vbx_fixtures::LoopbackListeners::Accepted& a) {
        Conn c{a.fd};
        Serve(&c, a.index);
      }};

  Scenario CurrentScenario() {
    std::lock_guard<std::mutex> l(mu);
    return scenario;
  }

  // The answer of a normal evaluation: an engine error while some are due, else the script's
  // result (or the built-in one) with the evaluation's token.
  std::string Answer(const Evaluation& e) {
    Server::ResultScript run;
    {
      std::lock_guard<std::mutex> l(mu);
      if (fail_next > 0) {
        fail_next--;
        cJSON* o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "errId", fail_id);
        cJSON_AddStringToObject(o, "error", fail_error.c_str());
        cJSON_AddNumberToObject(o, "eof", 1);
        cJSON_AddStringToObject(o, "tokenId", e.token_id.c_str());
        char* text = cJSON_PrintUnformatted(o);
        std::string out(text);
        free(text);
        cJSON_Delete(o);
        return out;
      }
      run = script;
    }
    if (!run) return ResultJson(e);
    cJSON* o = cJSON_Parse(run(e).c_str());
    if (!cJSON_IsObject(o)) {
      cJSON_Delete(o);
      return ResultJson(e);
    }
    cJSON_DeleteItemFromObjectCaseSensitive(o, "tokenId");
    cJSON_DeleteItemFromObjectCaseSensitive(o, "eof");
    cJSON_AddStringToObject(o, "tokenId", e.token_id.c_str());
    cJSON_AddNumberToObject(o, "eof", 1);
    char* text = cJSON_PrintUnformatted(o);
    std::string out(text);
    free(text);
    cJSON_Delete(o);
    return out;
  }

  void Record(const Evaluation& e) {
    std::lock_guard<std::mutex> l(mu);
    evaluations.push_back(e);
  }

  void Serve(Conn* c, int index) {
    Request r;
    if (!ReadRequest(c, &r)) return;
    auto upgrade = r.headers.find("upgrade");
    if (upgrade != r.headers.end() && strcasecmp(upgrade->second.c_str(), "websocket") == 0) {
      WebSocket(c, index, r);
    } else if (r.method == "GET" && r.target == "/sdk.cfg") {
      int status;
      std::string body;
      {
        std::lock_guard<std::mutex> l(mu);
        sdk_downloads++;
        status = sdk_status;
        body = sdk_body;
      }
      c->Write(vbx_fixtures::HttpReply(status, status == 200 ? "OK" : "Not Found", body, "application/octet-stream"));
    } else if (r.method == "POST" && r.target.rfind("/bus", 0) == 0) {
      {
        std::lock_guard<std::mutex> l(mu);
        log_posts.push_back(r.target + "\n" + r.body);
      }
      c->Write(vbx_fixtures::HttpReply(200, "OK", "ok", "text/plain"));
    } else if (r.method == "POST") {
      Multipart(c, index, r);
    } else {
      c->Write(vbx_fixtures::HttpReply(404, "Not Found", "{}", "application/json"));
    }
  }

  // The HTTP mode: the body parsed literally as the client writes it.
  void Multipart(Conn* c, int index, const Request& r) {
    Evaluation e;
    e.transport = "http";
    e.path = r.target;
    e.connection = index;
    e.connect_frame = true;
    std::string b = kBoundary;
    if (r.headers.count("content-type") == 0 || r.headers.at("content-type") != "multipart/form-data; boundary=" + b)
      e.problems.push_back("http: content type");
    if (r.headers.count("request-index") == 0 || r.headers.at("request-index") != "0")
      e.problems.push_back("http: request index");
    std::string head = "--" + b + "Content-Disposition: form-data; name=\"text\"\r\nContent-Type: text/json\r\n\r\n";
    std::string mid = "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"audio\"\r\nContent-Type: audio/wav\r\n\r\n";
    std::string tail = "\r\n--" + b + "--";
    const std::string& body = r.body;
    size_t m = body.find(mid);
    if (body.rfind(head, 0) != 0 || m == std::string::npos || body.size() < tail.size() ||
        body.compare(body.size() - tail.size(), tail.size(), tail) != 0) {
      e.problems.push_back("http: multipart layout");
    } else {
      std::string text = body.substr(head.size(), m - head.size());
      e.audio = body.substr(m + mid.size(), body.size() - tail.size() - m - mid.size());
      e.end_mark = true;
      cJSON* root = cJSON_Parse(text.c_str());
      char* connect = root ? cJSON_PrintUnformatted(Get(root, "connect")) : nullptr;
      char* start = root ? cJSON_PrintUnformatted(Get(root, "start")) : nullptr;
      if (!connect || !start) {
        e.problems.push_back("http: text part");
      } else {
        e.connect_json = connect;
        e.start_json = start;
        CheckConnect(e.connect_json, opt, 2, &e.problems);
        e.token_id = CheckStart(e.start_json, opt, true, r.target, &e.user_id, &e.problems);
      }
      free(connect);
      free(start);
      cJSON_Delete(root);
    }
    double t0 = Now();
    Finish(&e);
    Scenario s = CurrentScenario();
    if (s == Scenario::kCloseBeforeResult) {
      Record(e);
      return;
    }
    if (s == Scenario::kSilentAfterStop || s == Scenario::kWithholdPongs) {
      Record(e);
      Hold(c);
      return;
    }
    std::string reply = s == Scenario::kBadFrame ? std::string("\x01\x02 not json") : Answer(e);
    e.processing_seconds = Now() - t0;
    Record(e);
    c->Write(vbx_fixtures::HttpReply(200, "OK", reply, "application/json"));
  }

  void Finish(Evaluation* e) {
    int delay;
    {
      std::lock_guard<std::mutex> l(mu);
      delay = result_delay_ms;
    }
    bool is_ogg = e->audio.rfind("OggS", 0) == 0;
    if (is_ogg) {
      e->audio_check = CheckOggOpus(e->audio);
      if (!e->audio_check.ok) e->problems.push_back("audio: " + e->audio_check.error);
    }
    if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  }

  // Keeps a connection open, reading and ignoring, until the peer or Stop closes it.
  void Hold(Conn* c) {
    char buf[4096];
    while (recv(c->fd, buf, sizeof(buf), 0) > 0) {
    }
  }

  void WebSocket(Conn* c, int index, const Request& r) {
    Scenario s = CurrentScenario();
    auto proto = r.headers.find("sec-websocket-protocol");
    auto key = r.headers.find("sec-websocket-key");
    if (s == Scenario::kRefuseUpgrade || proto == r.headers.end() || proto->second != "pravelo" ||
        key == r.headers.end()) {
      c->Write(vbx_fixtures::HttpReply(503, "Service Unavailable", "{\"error\":\"busy\"}", "application/json"));
      return;
    }
    char accept[29];
    en_ws_accept_key(key->second.c_str(), accept);
    if (!c->Write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Protocol: pravelo\r\nSec-WebSocket-Accept: " + std::string(accept) + "\r\n\r\n"))
      return;
    {
      std::lock_guard<std::mutex> l(mu);
      handshakes++;
    }
    std::string recv_key = Sha1(key->second + opt.key_suffix);
    std::string send_key = Sha1(std::string(accept) + opt.key_suffix);
    bool connected = false;
    std::string connect_json;
    std::vector<std::string> connect_problems;
    bool have_eval = false, first_eval = true;
    Evaluation e;
    vbx_fixtures::WsFrame f;
    while (vbx_fixtures::ReadWsFrame(c, &f)) {
      s = CurrentScenario();
      if (f.opcode == 0x9) {
        {
          std::lock_guard<std::mutex> l(mu);
          pings++;
        }
        if (s != Scenario::kWithholdPongs) c->Write(vbx_fixtures::WsFrameBytes(0x8A, f.data));
        continue;
      }
      if (f.opcode == 0xA) continue;
      if (f.opcode == 0x8) {
        c->Write(vbx_fixtures::WsFrameBytes(0x88, ""));
        break;
      }
      if (f.opcode == 0x1) {
        std::string plain;
        if (!Decrypt(f.data, recv_key, &plain)) {
          connect_problems.push_back("text frame does not decipher");
          continue;
        }
        if (!connected) {
          connected = true;
          connect_json = plain;
          CheckConnect(plain, opt, 1, &connect_problems);
          cJSON* root = cJSON_Parse(plain.c_str());
          const cJSON* app = Get(Get(root, "param"), "app");
          recv_key = Sha1(Text(app, "applicationId") + Text(app, "timestamp") + opt.key_suffix);
          cJSON_Delete(root);
          continue;
        }
        e = Evaluation();
        e.transport = "ws";
        e.path = r.target;
        e.connection = index;
        e.connect_frame = first_eval;
        if (first_eval) {
          e.connect_json = connect_json;
          e.problems = connect_problems;
        }
        first_eval = false;
        e.start_json = plain;
        e.token_id = CheckStart(plain, opt, false, r.target, &e.user_id, &e.problems);
        have_eval = true;
        continue;
      }
      if (f.opcode == 0x2 && have_eval) {
        e.audio += f.data;
        e.binary_frames++;
        continue;
      }
      if (f.opcode == 0x0 && f.fin && f.data.empty() && have_eval) {
        e.end_mark = true;
        double t0 = Now();
        Finish(&e);
        have_eval = false;
        if (s == Scenario::kCloseBeforeResult) {
          Record(e);
          return;
        }
        if (s == Scenario::kSilentAfterStop || s == Scenario::kWithholdPongs) {
          Record(e);
          continue;
        }
        std::string payload = s == Scenario::kBadFrame ? std::string("\x05\x06\x07", 3) : Encrypt(Answer(e), send_key);
        e.processing_seconds = Now() - t0;
        Record(e);
        c->Write(vbx_fixtures::WsFrameBytes(0x81, payload));
        continue;
      }
    }
    if (have_eval) Record(e);
  }
};

Server::Server(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->opt = std::move(options);
  AddListener();
}

Server::~Server() { Stop(); }

int Server::AddListener() { return impl_->listeners.Add(); }

std::string Server::WsUrl(int listener) const {
  return "ws://127.0.0.1:" + std::to_string(impl_->listeners.Port(listener));
}

std::string Server::HttpUrl(int listener) const {
  return "http://127.0.0.1:" + std::to_string(impl_->listeners.Port(listener));
}

void Server::SetScenario(Scenario s) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->scenario = s;
}

void Server::SetSdkCfg(int status, const std::string& body) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->sdk_status = status;
  impl_->sdk_body = body;
}

void Server::SetResultDelayMs(int ms) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->result_delay_ms = ms;
}

void Server::SetResultScript(ResultScript script) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->script = std::move(script);
}

void Server::FailNext(int n, int err_id, const std::string& error) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->fail_next = n;
  impl_->fail_id = err_id;
  impl_->fail_error = error;
}

std::vector<Evaluation> Server::Evaluations() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->evaluations;
}

std::vector<std::string> Server::LogPosts() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->log_posts;
}

int Server::Connections() const {
  return impl_->listeners.Connections();
}

int Server::Handshakes() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->handshakes;
}

int Server::SdkCfgDownloads() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->sdk_downloads;
}

int Server::PingsSeen() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->pings;
}

void Server::Stop() { impl_->listeners.Stop(); }

}  // namespace trelv_cloud
