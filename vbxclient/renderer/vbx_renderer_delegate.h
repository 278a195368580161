// The scripting delegate of a renderer: registers the extension "v8/app", keeps the page
// callbacks of app.setMessageCallback and delivers the browser's answers to them, and stores
// the login information in the renderer's runner. RENDERER only.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "vbxclient/renderer/client_app_renderer.h"
#include "vbxclient/renderer/vbx_v8handler.h"

class VbxRendererDelegate : public ClientAppRenderer::Delegate, public MessageCallbackRegistry {
 public:
  void OnWebKitInitialized(ClientAppRenderer* app) override;
  void OnContextCreated(ClientAppRenderer* app, embed::RefPtr<embed::Browser> browser,
                        embed::RefPtr<embed::Frame> frame, embed::RefPtr<embed::ScriptContext> context) override;
  void OnContextReleased(ClientAppRenderer* app, embed::RefPtr<embed::Browser> browser,
                         embed::RefPtr<embed::Frame> frame, embed::RefPtr<embed::ScriptContext> context) override;
  // "Process.LoginInfo" is always taken; an answer is taken when its registered function
  // returned true.
  bool OnProcessMessageReceived(ClientAppRenderer* app, embed::RefPtr<embed::Browser> browser,
                                embed::ProcessId source, embed::RefPtr<embed::ProcessMessage> message) override;

  std::string SetMessageCallback(const std::string& name, int browser_id, embed::RefPtr<embed::ScriptContext> context,
                                 embed::RefPtr<embed::ScriptValue> fn) override;
  bool RemoveMessageCallback(const std::string& key, int browser_id) override;

 private:
  std::map<std::pair<std::string, int>, PageCallback> callbacks_;
};

void CreateVbxRendererDelegates(ClientAppRenderer::DelegateSet& delegates);

// Stores the login information (a JSON object, UTF-8) in the process's runner; texts are kept
// in the ANSI code page like the browser process's runner keeps them.
void ParseLoginInfo(const std::string& json);
