// A loopback double of the object-storage service: virtual-hosted buckets under its own
// "127.0.0.1:port" endpoint, requests checked as the service checks them (V1 header signature,
// Date within 15 minutes, Content-MD5), objects stored and served back byte for byte on GET,
// every request recorded. Tests start it on 127.0.0.1 with port 0.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace object_store {

struct RecordedRequest {
  std::string method;
  std::string bucket;
  std::string key;    // decoded
  std::string query;  // as sent
  std::multimap<std::string, std::string> headers;  // names lower-case
  int64_t body_size = 0;
  int status = 0;  // what the double answered

  std::string Header(const std::string& name) const;
};

enum class Scenario {
  kNormal,
  kError500,    // every request answers 500 after reading its body
  kStall,       // requests are held without a reply until the scenario changes or the double stops
  kSlowReader,  // bodies are read 16 KiB at a time with a pause between reads
};

class ObjectStore {
 public:
  ObjectStore();
  ~ObjectStore();
  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;

  // Listens on 127.0.0.1 with a free port; false when it cannot.
  bool Start();
  void Stop();
  int Port() const;
  // "127.0.0.1:port", the endpoint clients are given.
  std::string Endpoint() const;

  void AddAccount(const std::string& access_id, const std::string& access_key);
  void AddBucket(const std::string& bucket);
  void SetScenario(Scenario scenario);
  void SetSlowReadPauseMs(int ms);

  std::optional<std::string> Object(const std::string& bucket, const std::string& key) const;
  std::vector<RecordedRequest> Requests() const;
  void ClearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace object_store
