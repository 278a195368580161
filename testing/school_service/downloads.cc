/*
 * Serves the fixture's zip packages over several routes: with a known length, chunked, stopping
 * halfway, or after redirects. Each handler first passes a copy of the request to the record
 * callback. The three package routes share one function, which looks up the name and sends the
 * bytes in blocks. The service object is held by reference and must outlive the server's handlers.
 */
#include "testing/school_service/downloads.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace school_service {

namespace {

constexpr size_t kBlock = 16 * 1024;
constexpr char kNotFound[] = "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>";

// Sleeps at most 20 ms at a time, so a stopping service ends even a 30 second wait quickly.
void Wait(const SchoolService& service, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end && !service.Stopping())
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 20)));
}

RecordedRequest Recorded(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.target = req.target;
  // Drops the leading slash, which gives the form of the fixture's reply keys.
  r.path = req.path.substr(1);
  for (const auto& [key, value] : req.headers) {
    std::string lower = key;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.headers.emplace(lower, value);
  }
  return r;
}

}  // namespace

void ServeDownloads(httplib::Server& server, SchoolService& service, std::function<void(RecordedRequest)> record) {
  auto body = [&service, record](const httplib::Request& req, httplib::Response& res, bool sized, bool stall) {
    record(Recorded(req));
    const std::string name = req.matches[1];
    const std::shared_ptr<const Fixture> fixture = service.Served();
    auto it = fixture->downloads.find(name);
    if (it == fixture->downloads.end()) {
      res.status = 404;
      res.set_content(kNotFound, "text/html");
      return;
    }
    // The provider runs after this handler has returned, so it shares ownership of its own copy of
    // the bytes.
    auto bytes = std::make_shared<std::string>(it->second);
    const int pace = req.has_param("pace") ? std::stoi(req.get_param_value("pace")) : 0;
    auto provide = [&service, bytes, pace, stall](size_t offset, httplib::DataSink& sink) {
      // Half the package is sent, then nothing, then false ends the transfer. For 40000 bytes the
      // blocks are 16384 and 3616, and the wait starts at offset 20000.
      if (stall && offset >= bytes->size() / 2) {
        Wait(service, 30000);
        return false;
      }
      if (offset >= bytes->size()) {
        sink.done();
        return true;
      }
      // The first block goes at once. With pace 150, 40000 bytes take three blocks and two waits,
      // at least 300 ms.
      if (pace > 0 && offset > 0) Wait(service, pace);
      size_t n = std::min(kBlock, bytes->size() - offset);
      if (stall) n = std::min(n, bytes->size() / 2 - offset);
      return sink.write(bytes->data() + offset, n);
    };
    if (sized) {
      res.set_content_provider(bytes->size(), "application/zip",
                               [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
    } else {
      res.set_chunked_content_provider("application/zip",
                                       [provide](size_t offset, httplib::DataSink& sink) { return provide(offset, sink); });
    }
  };
  server.Get(R"(/dl/([^/?]+))", [body](const httplib::Request& req, httplib::Response& res) { body(req, res, true, false); });
  server.Get(R"(/dl-chunked/([^/?]+))",
             [body](const httplib::Request& req, httplib::Response& res) { body(req, res, false, false); });
  server.Get(R"(/dl-stall/([^/?]+))",
             [body](const httplib::Request& req, httplib::Response& res) { body(req, res, true, true); });
  server.Get(R"(/dl-redirect/(\d+)/([^/?]+))", [record](const httplib::Request& req, httplib::Response& res) {
    record(Recorded(req));
    const int n = std::stoi(req.matches[1]);
    const std::string name = req.matches[2];
    // The count falls by one per hop: /dl-redirect/2/a.zip leads to 1, then 0, then /dl/a.zip,
    // three redirects in all.
    res.set_redirect(n > 0 ? "/dl-redirect/" + std::to_string(n - 1) + "/" + name : "/dl/" + name, 302);
  });
  server.Get("/dl-to", [record](const httplib::Request& req, httplib::Response& res) {
    record(Recorded(req));
    res.set_redirect(req.get_param_value("url"), 302);
  });
}

}  // namespace school_service
