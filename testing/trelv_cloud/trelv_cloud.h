// A loopback double of the engine-B evaluation service, as lenient as the real one: WebSocket
// sessions with subprotocol "pravelo" and enciphered text frames, the HTTP multipart mode, the
// server-list file and the "/bus" log posts. Every listener binds 127.0.0.1 on a free port.
// Each connection runs on its own thread; what arrived is recorded for the tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/fixtures/audio.h"

namespace trelv_cloud {

enum class Scenario {
  kNormal,             // checks everything and returns an enciphered result
  kRefuseUpgrade,      // answers the upgrade with 503
  kWithholdPongs,      // never answers pings and holds the result back
  kCloseBeforeResult,  // closes the connection at the end mark (HTTP: without a reply)
  kSilentAfterStop,    // keeps the connection open and never answers the end mark
  kBadFrame,           // answers the end mark with a frame that cannot be deciphered
};

struct AudioCheck {
  bool ok = false;
  std::string error;
  int pages = 0;
  int audio_packets = 0;
  long serial = 0;
  int preskip = 0;
  long long final_granule = 0;
  long long decoded_48k = 0;  // samples decoded from the audio packets
  double Seconds() const { return (final_granule - preskip) / 48000.0; }
};

AudioCheck CheckOggOpus(const std::string& bytes);

struct Evaluation {
  std::string transport;  // "ws" or "http"
  std::string path;       // request target
  int connection = 0;     // index of the connection that carried it
  bool connect_frame = false;  // a connect frame opened this connection for it
  std::string connect_json;
  std::string start_json;
  std::string token_id;
  std::string user_id;
  std::vector<std::string> problems;  // failed checks, empty when all passed
  std::string audio;                  // the audio bytes as received
  int binary_frames = 0;
  bool end_mark = false;
  AudioCheck audio_check;
  double processing_seconds = 0;  // from the end of the audio to the result leaving
};

struct Options {
  std::string app_key = "test-app";
  std::string secret_key = "test-secret";
  std::string key_suffix = "vemq";
};

class Server {
 public:
  explicit Server(Options options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Starts one more listener; returns its port.
  int AddListener();
  std::string WsUrl(int listener = 0) const;    // "ws://127.0.0.1:PORT"
  std::string HttpUrl(int listener = 0) const;  // "http://127.0.0.1:PORT"

  void SetScenario(Scenario s);
  void SetSdkCfg(int status, const std::string& body);
  void SetResultDelayMs(int ms);
  // A result script: the JSON object a normal evaluation answers, made from what arrived (its
  // start frame in start_json); "tokenId" and "eof" are set by the double. An empty script
  // restores the built-in result.
  using ResultScript = std::function<std::string(const Evaluation&)>;
  void SetResultScript(ResultScript script);
  // The next n evaluations answer the engine error {"errId", "error", "eof": 1}.
  void FailNext(int n, int err_id, const std::string& error);

  std::vector<Evaluation> Evaluations() const;
  std::vector<std::string> LogPosts() const;  // request target, a line feed, the body
  int Connections() const;
  int Handshakes() const;
  int SdkCfgDownloads() const;
  int PingsSeen() const;

  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};


}  // namespace trelv_cloud
