/*
 * Chooses the request context a browser runs in. The switches are read once at construction;
 * ForBrowser then either makes a new context per call or creates one on first use and keeps
 * handing it out.
 */
#include "vbxclient/browser/request_contexts.h"

#include <ctime>

#include "vbxclient/browser/command_line.h"

bool ClientRequestContextHandler::OnBeforePluginLoad(const std::string& mime_type, const std::string&,
                                                     const std::string&, embed::PluginPolicy& policy) {
  // True is returned only when the policy was changed here; an allowed plug-in or another MIME
  // type keeps the caller's policy.
  if (policy == embed::PluginPolicy::kAllow || mime_type != "application/pdf") return false;
  policy = embed::PluginPolicy::kAllow;
  return true;
}

RequestContexts::RequestContexts(const CommandLine* line, Clock clock) : clock_(std::move(clock)) {
  // Set before the null check below, so clock_ is callable without a command line too.
  if (!clock_) clock_ = [] { return static_cast<int64_t>(std::time(nullptr)); };
  if (!line) return;
  per_browser_ = line->HasSwitch("request-context-per-browser");
  shared_cache_ = line->HasSwitch("request-context-shared-cache");
  has_cache_path_ = line->HasSwitch("cache-path");
  cache_path_ = line->GetSwitchValue("cache-path");
}

embed::RefPtr<embed::RequestContext> RequestContexts::ForBrowser() {
  if (per_browser_) {
    embed::RequestContextSettings settings;
    // With path "/tmp/c" and clock 100 the cache goes to "/tmp/c100".
    if (has_cache_path_) settings.cache_path = shared_cache_ ? cache_path_ : cache_path_ + std::to_string(clock_());
    return embed::RequestContext::CreateContext(settings, embed::MakeRef<ClientRequestContextHandler>());
  }
  if (!shared_)
    shared_ = embed::RequestContext::CreateContext(embed::RequestContext::GetGlobalContext(),
                                                   embed::MakeRef<ClientRequestContextHandler>());
  return shared_;
}
