// The root windows' request contexts by the switches, and the PDF plug-in policy of their handler.
#include "vbxclient/browser/request_contexts.h"

#include <gtest/gtest.h>

#include <vector>

#include "vbxclient/browser/command_line.h"

namespace {

using embed::PluginPolicy;
using embed::RefPtr;
using embed::RequestContext;

CommandLine Line(std::vector<const char*> switches) {
  switches.insert(switches.begin(), "vbxclient");
  return CommandLine(static_cast<int>(switches.size()), switches.data());
}

bool HasClientHandler(const RefPtr<RequestContext>& c) {
  return dynamic_cast<ClientRequestContextHandler*>(c->handler().get()) != nullptr;
}

// Per-browser contexts: each browser a new context with storage of its own, its cache in the
// "cache-path" value followed by the seconds (two browsers of one second: one path), or the
// value alone with the shared cache; without "cache-path" nothing kept on disk.
TEST(RequestContexts, PerBrowserContextsAndTheirCachePaths) {
  int64_t now = 1500000000;
  const struct {
    std::vector<const char*> switches;
    const char* first;
    const char* second;  // after the clock moved by one second
  } cases[] = {
      {{"--request-context-per-browser", "--cache-path=/tmp/c"}, "/tmp/c1500000000", "/tmp/c1500000001"},
      {{"--request-context-per-browser", "--request-context-shared-cache", "--cache-path=/tmp/c"}, "/tmp/c",
       "/tmp/c"},
      {{"--request-context-per-browser"}, "", ""},
      {{"--request-context-per-browser", "--request-context-shared-cache"}, "", ""},
      {{"--request-context-per-browser", "--cache-path"}, "1500000000", "1500000001"},
  };
  for (const auto& c : cases) {
    now = 1500000000;
    const CommandLine line = Line(c.switches);
    RequestContexts contexts(&line, [&now] { return now; });
    SCOPED_TRACE(c.first);
    ASSERT_TRUE(contexts.per_browser());
    RefPtr<RequestContext> a = contexts.ForBrowser(), b = contexts.ForBrowser();
    ++now;
    RefPtr<RequestContext> later = contexts.ForBrowser();
    EXPECT_NE(a, b);
    EXPECT_FALSE(a->IsGlobal());
    EXPECT_EQ(a->settings().cache_path, c.first);
    EXPECT_EQ(b->settings().cache_path, c.first);
    EXPECT_EQ(later->settings().cache_path, c.second);
    EXPECT_TRUE(HasClientHandler(a) && HasClientHandler(later));
  }
}

// Without per-browser contexts every browser gets one context on the global storage, the
// shared-cache switch and "cache-path" notwithstanding.
TEST(RequestContexts, OneSharedContextOnTheGlobalStorage) {
  for (const auto& switches : {std::vector<const char*>{}, {"--request-context-shared-cache", "--cache-path=/tmp/c"}}) {
    const CommandLine line = Line(switches);
    RequestContexts contexts(&line);
    EXPECT_FALSE(contexts.per_browser());
    RefPtr<RequestContext> main = contexts.ForBrowser();
    EXPECT_EQ(contexts.ForBrowser(), main);
    EXPECT_NE(main, RequestContext::GetGlobalContext());
    EXPECT_TRUE(main->IsGlobal());
    EXPECT_TRUE(main->IsSharingWith(RequestContext::GetGlobalContext()));
    EXPECT_EQ(main->settings().cache_path, "");
    EXPECT_TRUE(HasClientHandler(main));
  }
  RequestContexts none(nullptr);
  EXPECT_TRUE(none.ForBrowser()->IsGlobal());
}

// The PDF plug-in is let in whatever the policy; every other request is left alone.
TEST(RequestContexts, PdfPluginIsAllowed) {
  const struct {
    const char* mime;
    PluginPolicy policy;
    bool changed;
    PluginPolicy after;
  } cases[] = {
      {"application/pdf", PluginPolicy::kBlock, true, PluginPolicy::kAllow},
      {"application/pdf", PluginPolicy::kDisable, true, PluginPolicy::kAllow},
      {"application/pdf", PluginPolicy::kDetectImportant, true, PluginPolicy::kAllow},
      {"application/pdf", PluginPolicy::kAllow, false, PluginPolicy::kAllow},
      {"application/x-shockwave-flash", PluginPolicy::kBlock, false, PluginPolicy::kBlock},
      {"Application/PDF", PluginPolicy::kBlock, false, PluginPolicy::kBlock},
      {"", PluginPolicy::kDisable, false, PluginPolicy::kDisable},
  };
  ClientRequestContextHandler handler;
  for (const auto& c : cases) {
    PluginPolicy policy = c.policy;
    EXPECT_EQ(handler.OnBeforePluginLoad(c.mime, "http://webapps/a.pdf", "http://webapps/", policy), c.changed)
        << c.mime;
    EXPECT_EQ(policy, c.after) << c.mime;
  }
}

}  // namespace
