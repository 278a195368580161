// The browser side of a client's pages, one object for the client handler and the test
// clients: requests through the page server's resource manager, a renderer's messages to the
// query channel (VbxQueryHandler) and then to the registry of bindings.
#pragma once

#include "embed/api/query_router.h"
#include "embed/api/resource_manager.h"
#include "vbxclient/voxbee/bindings/vbx_message_router.h"
#include "vbxclient/voxbee/dispatch/vbx_query_handler.h"

class BrowserRoad {
 public:
  // first: a query handler asked before ours (tests); the caller keeps it alive.
  explicit BrowserRoad(embed::QueryRouterBrowserSide::Handler* first = nullptr);
  ~BrowserRoad();
  BrowserRoad(const BrowserRoad&) = delete;
  BrowserRoad& operator=(const BrowserRoad&) = delete;

  // The query channel opens with the client's first browser and closes with its last.
  void OnAfterCreated(embed::RefPtr<embed::Browser> browser);
  void OnBeforeClose(embed::RefPtr<embed::Browser> browser);
  // A main-frame navigation and a renderer's end drop the browser's pending queries.
  void OnBeforeBrowse(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::Frame> frame);
  void OnRenderProcessTerminated(embed::RefPtr<embed::Browser> browser);

  // The query channel, then the bindings; true when one took the message.
  bool OnProcessMessageReceived(embed::RefPtr<embed::Browser> browser, embed::ProcessId source,
                                embed::RefPtr<embed::ProcessMessage> message);

  embed::ReturnValue OnBeforeResourceLoad(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::Frame> frame,
                                          embed::RefPtr<embed::Request> request,
                                          embed::RefPtr<embed::RequestCallback> callback);
  embed::RefPtr<embed::ResourceHandler> GetResourceHandler(embed::RefPtr<embed::Browser> browser,
                                                           embed::RefPtr<embed::Frame> frame,
                                                           embed::RefPtr<embed::Request> request);

  // The query channel; null while no browser lives.
  embed::QueryRouterBrowserSide* queries() const { return queries_.get(); }

 private:
  void CloseQueries();

  embed::QueryRouterBrowserSide::Handler* const first_;
  int browser_count_ = 0;
  embed::RefPtr<embed::QueryRouterBrowserSide> queries_;
  MessageHandlerSet handlers_;
  VbxMessageRouter registry_;
  embed::RefPtr<embed::ResourceManager> resources_;
};
