// Loopback doubles for the sonalo library: the engine-A evaluation service over ws:// and wss://
// (as lenient as the real one: audio as continuation frames that never end a message, an empty
// frame as the end of audio), an HTTP-DNS service and the log server. Every listener binds
// 127.0.0.1 on a free port; each connection runs on its own thread; what arrived is recorded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testing/fixtures/audio.h"

namespace sonalo_cloud {

enum class Scenario {
  kNormal,          // checks the frames and answers one result per end of audio
  kHttp404,         // answers the upgrade with a plain 404 reply
  kHttp500,         // ... with 500 Internal Server Error
  kHttp503,         // ... with another status
  kCloseAfterStop,  // closes the connection at the end of audio, before any result
  kNoHandshake,     // accepts TCP and never answers the upgrade
  kSilent,          // never answers the end of audio
  kErrorText,       // answers the end of audio with the error text set by SetErrorText
  kTwoResults,      // answers the end of audio with two results
  kDrip,            // answers with the result in text fragments of one byte, SetResultDelayMs apart
  kEndless,         // answers with a text fragment that never ends: a continuation every
                    // SetResultDelayMs (at least 1 ms) until the connection closes
};

struct AudioCheck {
  bool ok = false;
  std::string error;
  int rate = 0;
  int mode = -1;          // Speex mode id of the header
  int vbr = -1;
  int packets = 0;        // audio packets
  long serial = 0;
  long long final_granule = 0;
  long long decoded = 0;  // samples decoded
  int first_packetno = -1;
  bool eos = false;
};

// Reads an Ogg/Speex stream: header, comment, then decodes every audio packet.
AudioCheck CheckOggSpeex(const std::string& bytes);

struct Evaluation {
  int connection = 0;          // index of the connection that carried it
  std::string target;          // request target of the upgrade
  bool connect_frame = false;  // this connection began with a connect frame
  std::string connect_json, start_json;
  std::string token_id, request_id, connect_id, user_id;
  bool has_app = false;
  std::string audio_type;
  // The start frame's "request": coreType, refText and the texts of "lm" and "key".
  std::string core_type, ref_text;
  std::vector<std::string> lm, key;
  std::vector<std::string> problems;  // failed checks
  std::string audio;                  // audio bytes as received
  int audio_frames = 0;
  int min_frame = 0;  // smallest non-final audio frame
  bool end_mark = false;
};

struct Options {
  std::string app_key = "test-app";
  std::string secret_key = "test-secret";
  std::string cert_file, key_file;  // TLS listeners
};

class Server {
 public:
  explicit Server(Options options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int AddListener(bool tls = false);  // returns the port
  int Port(int listener = 0) const;
  std::string Url(int listener = 0) const;  // "ws://127.0.0.1:PORT" or "wss://..."

  // The first `count` connections (all when -1) follow s, the rest kNormal.
  void SetScenario(Scenario s, int count = -1);
  void SetErrorText(const std::string& text);
  // The result of every later evaluation of the core type: the members of the object text
  // (say {"recordId":"r","result":{"overall":85}} or an error object) after "tokenId" and
  // "eof"; "" restores the built-in result.
  void SetResult(const std::string& core_type, const std::string& object);
  void SetResultDelayMs(int ms);

  std::vector<Evaluation> Evaluations() const;
  int Connections() const;
  int Handshakes() const;
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// HTTP-DNS: answers "/d?dn=NAME" with the text set for NAME (empty body when none).
class HttpDns {
 public:
  HttpDns();
  ~HttpDns();
  void Set(const std::string& name, const std::string& answer);
  int Port() const;
  std::vector<std::string> Queries() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Log server: reads pipelined requests on each connection and answers each with 200.
class LogServer {
 public:
  LogServer();
  ~LogServer();
  int Port() const;
  std::string Url() const;  // "http://127.0.0.1:PORT/bus"
  struct Post {
    std::string method, target, host, body;
  };
  std::vector<Post> Requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Makes a test CA and certificates with the openssl program in dir: ca.pem, server.pem/key.pem
// for 127.0.0.1 and localhost, other.pem/other-key.pem for "other.example". False on failure.
bool MakeTestPki(const std::string& dir);


}  // namespace sonalo_cloud
