// The application of a renderer process: it owns the renderer's runner with the page
// callbacks of its transfers and hands every renderer event to its delegates. Everything runs on RENDERER.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "embed/api/app.h"
#include "embed/api/query_router.h"
#include "platform/path/path.h"
#include "vbxclient/renderer/page_transfers.h"

class VbxRunner;

class ClientAppRenderer : public embed::App {
 public:
  // Base of every renderer delegate; each operation does nothing or answers false.
  class Delegate : public embed::RefCounted {
   public:
    virtual void OnWebKitInitialized(ClientAppRenderer*) {}
    virtual void OnBrowserCreated(ClientAppRenderer*, embed::RefPtr<embed::Browser>) {}
    virtual void OnBrowserDestroyed(ClientAppRenderer*, embed::RefPtr<embed::Browser>) {}
    virtual void OnContextCreated(ClientAppRenderer*, embed::RefPtr<embed::Browser>, embed::RefPtr<embed::Frame>,
                                  embed::RefPtr<embed::ScriptContext>) {}
    virtual void OnContextReleased(ClientAppRenderer*, embed::RefPtr<embed::Browser>, embed::RefPtr<embed::Frame>,
                                   embed::RefPtr<embed::ScriptContext>) {}
    // node: an element has the focus; editable: it takes text.
    virtual void OnFocusedNodeChanged(ClientAppRenderer*, embed::RefPtr<embed::Browser>, embed::RefPtr<embed::Frame>,
                                      bool /*node*/, bool /*editable*/) {}
    virtual bool OnProcessMessageReceived(ClientAppRenderer*, embed::RefPtr<embed::Browser>, embed::ProcessId,
                                          embed::RefPtr<embed::ProcessMessage>) {
      return false;
    }
  };
  // Ordered by object address, as the events meet them.
  using DelegateSet = std::set<embed::RefPtr<Delegate>>;

  // Builds the runner for the program folder (no trailing separator needed) and the
  // delegates, and starts the runner's renderer side.
  explicit ClientAppRenderer(path::FsPath program_folder);
  ~ClientAppRenderer() override;

  embed::RefPtr<embed::RenderProcessHandler> GetRenderProcessHandler() override { return handler_; }
  VbxRunner& runner() { return *runner_; }
  PageTransfers& transfers() { return transfers_; }
  const DelegateSet& delegates() const { return delegates_; }

 private:
  class Handler;
  static void CreateDelegates(DelegateSet& delegates);

  DelegateSet delegates_;
  std::unique_ptr<VbxRunner> runner_;
  PageTransfers transfers_;
  embed::RefPtr<embed::RenderProcessHandler> handler_;
};

// The client's own renderer delegate: the renderer side of the page queries, the focus
// reports and the release of the runner's page callbacks with their context.
class ClientRendererDelegate : public ClientAppRenderer::Delegate {
 public:
  void OnWebKitInitialized(ClientAppRenderer* app) override;
  void OnContextCreated(ClientAppRenderer* app, embed::RefPtr<embed::Browser> browser,
                        embed::RefPtr<embed::Frame> frame, embed::RefPtr<embed::ScriptContext> context) override;
  void OnContextReleased(ClientAppRenderer* app, embed::RefPtr<embed::Browser> browser,
                         embed::RefPtr<embed::Frame> frame, embed::RefPtr<embed::ScriptContext> context) override;
  void OnFocusedNodeChanged(ClientAppRenderer* app, embed::RefPtr<embed::Browser> browser,
                            embed::RefPtr<embed::Frame> frame, bool node, bool editable) override;
  bool OnProcessMessageReceived(ClientAppRenderer* app, embed::RefPtr<embed::Browser> browser,
                                embed::ProcessId source, embed::RefPtr<embed::ProcessMessage> message) override;

 private:
  bool last_node_editable_ = false;
  embed::RefPtr<embed::QueryRouterRendererSide> message_router_;
};

// The renderer sides of the unit-download, recording-upload and recording replies.
namespace binding_uzfdownload_post {
void CreateRenderDelegates(ClientAppRenderer::DelegateSet& delegates);
}
namespace binding_wavupload_post {
void CreateRenderDelegates(ClientAppRenderer::DelegateSet& delegates);
}
namespace binding_recording_post {
void CreateRenderDelegates(ClientAppRenderer::DelegateSet& delegates);
}

// The folder of the loaded renderer library, "" when it cannot be told.
std::string RendererLibraryFolder();

// The renderer's initialisation data may name the program folder (UTF-8 text) under this key;
// without it the program folder is the renderer library's folder.
inline constexpr char kRendererAppDirKey[] = "appDir";
// The program folder for the initialisation data, as the file system names it.
path::FsPath RendererProgramFolder(const embed::RefPtr<embed::DictionaryValue>& init_data);
