// The application objects: every process registers the custom schemes "vbx" and "vbxapp";
// the browser process's object also gives the browser layer its process handler.
#pragma once

#include "embed/api/app.h"

class ClientApp : public embed::App {
 public:
  void OnRegisterCustomSchemes(embed::SchemeRegistrar& registrar) override;
};

class ClientAppBrowser : public ClientApp {
 public:
  embed::RefPtr<embed::BrowserProcessHandler> GetBrowserProcessHandler() override { return handler_; }

 private:
  // No browser delegates exist: the initialised context needs nothing more.
  embed::RefPtr<embed::BrowserProcessHandler> handler_ = embed::MakeRef<embed::BrowserProcessHandler>();
};

class ClientAppOther : public ClientApp {};
