// A client of the tests that is the browser road alone: requests, browser life and process
// messages go where the program's client handler sends them. Subclasses add what the road
// leaves untaken.
#pragma once

#include "embed/api/client.h"
#include "vbxclient/voxbee/bindings/browser_road.h"

class RoadClient : public embed::Client, public embed::LifeSpanHandler, public embed::RequestHandler {
 public:
  explicit RoadClient(embed::QueryRouterBrowserSide::Handler* first = nullptr) : road_(first) {}

  embed::LifeSpanHandler* GetLifeSpanHandler() override { return this; }
  embed::RequestHandler* GetRequestHandler() override { return this; }

  void OnAfterCreated(embed::RefPtr<embed::Browser> b) override { road_.OnAfterCreated(b); }
  void OnBeforeClose(embed::RefPtr<embed::Browser> b) override { road_.OnBeforeClose(b); }
  bool OnBeforeBrowse(embed::RefPtr<embed::Browser> b, embed::RefPtr<embed::Frame> f, embed::RefPtr<embed::Request>,
                      bool) override {
    road_.OnBeforeBrowse(b, f);
    return false;
  }
  void OnRenderProcessTerminated(embed::RefPtr<embed::Browser> b, embed::TerminationStatus) override {
    road_.OnRenderProcessTerminated(b);
  }
  embed::ReturnValue OnBeforeResourceLoad(embed::RefPtr<embed::Browser> b, embed::RefPtr<embed::Frame> f,
                                          embed::RefPtr<embed::Request> r,
                                          embed::RefPtr<embed::RequestCallback> cb) override {
    return road_.OnBeforeResourceLoad(b, f, r, cb);
  }
  embed::RefPtr<embed::ResourceHandler> GetResourceHandler(embed::RefPtr<embed::Browser> b,
                                                           embed::RefPtr<embed::Frame> f,
                                                           embed::RefPtr<embed::Request> r) override {
    return road_.GetResourceHandler(b, f, r);
  }
  bool OnProcessMessageReceived(embed::RefPtr<embed::Browser> b, embed::ProcessId source,
                                embed::RefPtr<embed::ProcessMessage> m) override {
    return road_.OnProcessMessageReceived(b, source, m);
  }

  BrowserRoad& road() { return road_; }

 private:
  BrowserRoad road_;
};
