// The request contexts the root windows' browsers get: with the switch
// "request-context-per-browser" a new context for every browser (its cache in the "cache-path"
// value, followed by the time in seconds unless "request-context-shared-cache" is given too),
// else one context shared by all, on the global context's storage. Every context carries a
// ClientRequestContextHandler.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "embed/api/request_context.h"

class CommandLine;

// Lets the PDF plug-in load whatever the policy was.
class ClientRequestContextHandler : public embed::RequestContextHandler {
 public:
  bool OnBeforePluginLoad(const std::string& mime_type, const std::string& plugin_url,
                          const std::string& top_origin_url, embed::PluginPolicy& policy) override;
};

class RequestContexts {
 public:
  using Clock = std::function<int64_t()>;  // seconds since 1970
  // Reads the switches of the line (none when null).
  explicit RequestContexts(const CommandLine* line, Clock clock = nullptr);
  // On the main thread: the context of the next browser.
  embed::RefPtr<embed::RequestContext> ForBrowser();
  bool per_browser() const { return per_browser_; }
  bool shared_cache() const { return shared_cache_; }

 private:
  bool per_browser_ = false;
  bool shared_cache_ = false;
  bool has_cache_path_ = false;
  std::string cache_path_;
  Clock clock_;
  embed::RefPtr<embed::RequestContext> shared_;
};
