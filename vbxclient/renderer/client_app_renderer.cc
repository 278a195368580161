/*
 * Sets up a renderer process: it configures the runner from the settings, gathers the delegates
 * and fans the browser's events out to them. An event enters through Handler, which walks the
 * delegate set; ClientRendererDelegate deals with page queries, focus and context release, while
 * RunnerReplyDelegate passes named replies on to PageTransfers. These delegates share the runner
 * and the transfers, reached through the app pointer that comes with each event. The functions at
 * the end work out the program folder that the constructor takes.
 */
#include "vbxclient/renderer/client_app_renderer.h"

#include <dlfcn.h>

#include <chrono>

#include "platform/path/path.h"
#include "platform/registry/registry.h"
#include "vbxclient/renderer/vbx_renderer_delegate.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/qytk_count.h"
#include "vbxclient/voxbee/web/result_submitter.h"

using embed::RefPtr;

namespace {

constexpr char kFocusedNodeChanged[] = "ClientRenderer.FocusedNodeChanged";
constexpr std::chrono::milliseconds kDevicePreparationDelay(1000);

}  // namespace

// Forwards the events of the embedded browser to the delegates: events to every delegate,
// messages and questions until one takes them.
class ClientAppRenderer::Handler : public embed::RenderProcessHandler {
 public:
  // The pointer is not counted, so no event may arrive once the app is gone.
  explicit Handler(ClientAppRenderer* app) : app_(app) {}
  void OnWebKitInitialized() override {
    for (auto& d : app_->delegates_) d->OnWebKitInitialized(app_);
  }
  void OnBrowserCreated(RefPtr<embed::Browser> b) override {
    for (auto& d : app_->delegates_) d->OnBrowserCreated(app_, b);
  }
  void OnBrowserDestroyed(RefPtr<embed::Browser> b) override {
    for (auto& d : app_->delegates_) d->OnBrowserDestroyed(app_, b);
  }
  void OnContextCreated(RefPtr<embed::Browser> b, RefPtr<embed::Frame> f, RefPtr<embed::ScriptContext> c) override {
    for (auto& d : app_->delegates_) d->OnContextCreated(app_, b, f, c);
  }
  void OnContextReleased(RefPtr<embed::Browser> b, RefPtr<embed::Frame> f, RefPtr<embed::ScriptContext> c) override {
    for (auto& d : app_->delegates_) d->OnContextReleased(app_, b, f, c);
  }
  void OnFocusedNodeChanged(RefPtr<embed::Browser> b, RefPtr<embed::Frame> f, bool node, bool editable) override {
    for (auto& d : app_->delegates_) d->OnFocusedNodeChanged(app_, b, f, node, editable);
  }
  bool OnProcessMessageReceived(RefPtr<embed::Browser> b, embed::ProcessId source,
                                RefPtr<embed::ProcessMessage> m) override {
    // The set is ordered by address, so which delegate is asked first can differ from run to run.
    // Two delegates must therefore not claim the same message.
    for (auto& d : app_->delegates_)
      if (d->OnProcessMessageReceived(app_, b, source, m)) return true;
    return false;
  }

 private:
  ClientAppRenderer* app_;  // owns this handler's only long-lived reference
};

// runner_ is declared before transfers_, so the runner already exists when transfers_ takes its
// reference, and it is destroyed after transfers_. Reordering the members in the class would break
// this.
ClientAppRenderer::ClientAppRenderer(path::FsPath program_folder)
    : runner_(std::make_unique<VbxRunner>()), transfers_(*runner_) {
  CreateDelegates(delegates_);
  runner_->SetAppFolder(std::move(program_folder));
  runner_->SetServerUrl(ReadServerUrlSetting());
  runner_->SetApiUrl(ReadApiUrlSetting());
  runner_->SetActUrl(ReadActUrlSetting());
  runner_->SetStudyLogUrl(ReadStudyLogUrlSetting());
  runner_->SetLegacyListServerUrl(ReadLegacyListServerUrlSetting());
  runner_->SetActivityEventHosts(ReadEventHostSetting(), ReadLegacyEventHostSetting());
  runner_->SetVersion(VbxRunner::GetClientVersion());
  InstallNewTestCounter(*runner_);
  // The page's test submissions go to the service from this process.
  runner_->SetSubmitter(SubmitToService);
  // Comes after the setters, so the folder, addresses, version and submitter are all in place when
  // the renderer side starts.
  runner_->InitRenderer(std::string());
  // Made last: until here GetRenderProcessHandler answers null, so no event can reach a half-built
  // app.
  handler_ = embed::MakeRef<Handler>(this);
}

// The body runs before any member is destroyed, so the transfers, delegates and handler still
// exist while the runner shuts down.
ClientAppRenderer::~ClientAppRenderer() { runner_->ShutdownRenderer(); }

// The order of these calls has no effect on the order of events, since the set sorts by address.
void ClientAppRenderer::CreateDelegates(DelegateSet& delegates) {
  delegates.insert(embed::MakeRef<ClientRendererDelegate>());
  CreateVbxRendererDelegates(delegates);
  binding_uzfdownload_post::CreateRenderDelegates(delegates);
  binding_wavupload_post::CreateRenderDelegates(delegates);
  binding_recording_post::CreateRenderDelegates(delegates);
}

void ClientRendererDelegate::OnWebKitInitialized(ClientAppRenderer* app) {
  // Until this has run message_router_ is null, and the other methods test for that before using
  // it.
  message_router_ = embed::QueryRouterRendererSide::Create(embed::QueryRouterConfig());
  // The audio devices are probed on a thread of their own once the first page has painted on a
  // usual machine (PortAudio and JACK stay out of its start); a page that needs them sooner
  // probes them itself.
  if (app) app->runner().recording().StartDevicePreparation(kDevicePreparationDelay);
}

// The query channel only for frames of our pages.
void ClientRendererDelegate::OnContextCreated(ClientAppRenderer*, RefPtr<embed::Browser> browser,
                                              RefPtr<embed::Frame> frame, RefPtr<embed::ScriptContext> context) {
  if (message_router_ && frame && IsOurFrame(frame))
    message_router_->OnContextCreated(browser, frame, context);
}

void ClientRendererDelegate::OnContextReleased(ClientAppRenderer* app, RefPtr<embed::Browser> browser,
                                               RefPtr<embed::Frame> frame, RefPtr<embed::ScriptContext> context) {
  // Called for every frame, including those that OnContextCreated did not pass to the router.
  if (message_router_) message_router_->OnContextReleased(browser, frame, context);
  // Each call drops the callbacks registered from this context, so a later reply cannot call into
  // a released context. app must not be null here; Handler passes its own.
  app->transfers().ReleaseUploadCallbacks(context);
  app->transfers().RemoveAllUzfDownloadCallback(context);
  app->transfers().ReleaseRecordingCallbacks(context);
}

// Tells the browser when the focus moves between an editable element and anything else.
void ClientRendererDelegate::OnFocusedNodeChanged(ClientAppRenderer*, RefPtr<embed::Browser> browser,
                                                  RefPtr<embed::Frame>, bool node, bool editable) {
  // Only changes are reported. Moving from one text field to another keeps the value true and
  // sends nothing; moving on to a button (node true, editable false) sends false once.
  const bool now = node && editable;
  // Without a browser the stored state is left alone, so the change is still reported by the next
  // event that has one.
  if (now == last_node_editable_ || !browser) return;
  last_node_editable_ = now;
  auto message = embed::ProcessMessage::Create(kFocusedNodeChanged);
  message->GetArgumentList()->SetBool(0, now);
  browser->SendProcessMessage(embed::ProcessId::kBrowser, message);
}

bool ClientRendererDelegate::OnProcessMessageReceived(ClientAppRenderer*, RefPtr<embed::Browser> browser,
                                                      embed::ProcessId source,
                                                      RefPtr<embed::ProcessMessage> message) {
  // Answers false while there is no router, which leaves the message to the other delegates.
  return message_router_ && message_router_->OnProcessMessageReceived(browser, source, message);
}

namespace {

// Hands the browser's replies of one message family to the runner.
class RunnerReplyDelegate : public ClientAppRenderer::Delegate {
 public:
  using Deliver = void (PageTransfers::*)(RefPtr<embed::ProcessMessage>);
  RunnerReplyDelegate(const char* name, size_t arg_count, Deliver deliver)
      : name_(name), arg_count_(arg_count), deliver_(deliver) {}
  bool OnProcessMessageReceived(ClientAppRenderer* app, RefPtr<embed::Browser>, embed::ProcessId,
                                RefPtr<embed::ProcessMessage> message) override {
    // With arg_count_ 0 only the name decides, and checking the arguments is left to the
    // PageTransfers method.
    if (message->GetName() != name_ || (arg_count_ && message->GetArgumentList()->GetSize() != arg_count_))
      return false;
    (app->transfers().*deliver_)(message);
    // The message counts as taken even if the method drops it for its arguments, so no further
    // delegate is offered it.
    return true;
  }

 private:
  std::string name_;
  size_t arg_count_;  // 0: any
  Deliver deliver_;
};

}  // namespace

namespace binding_uzfdownload_post {
void CreateRenderDelegates(ClientAppRenderer::DelegateSet& delegates) {
  // The name must equal the one page_transfers.cc tests again. The count stays open because a
  // report has three arguments, or four when a failure carries its reason.
  delegates.insert(embed::MakeRef<RunnerReplyDelegate>("JsExt.UzfDownload", 0, &PageTransfers::OnUzfDownloadMessage));
}
}  // namespace binding_uzfdownload_post

namespace binding_wavupload_post {
void CreateRenderDelegates(ClientAppRenderer::DelegateSet& delegates) {
  delegates.insert(embed::MakeRef<RunnerReplyDelegate>("JsExt.WavUpload", 0, &PageTransfers::OnWavUploadMessage));
}
}  // namespace binding_wavupload_post

namespace binding_recording_post {
void CreateRenderDelegates(ClientAppRenderer::DelegateSet& delegates) {
  // Reports made in this process go from PostRecordingMessage straight to
  // DispatchRecordingMessage; this entry takes messages of that name arriving over the process
  // channel.
  delegates.insert(
      embed::MakeRef<RunnerReplyDelegate>("JsExt.Recording", 0, &PageTransfers::DispatchRecordingMessage));
}
}  // namespace binding_recording_post

// Asks the loader which library contains this very function and cuts the file name off its path:
// "/opt/app/librenderer.so" gives "/opt/app". A path without a slash gives "".
std::string RendererLibraryFolder() {
  Dl_info info{};
  // dladdr returns 0 on failure, unlike most calls of its kind.
  if (dladdr(reinterpret_cast<void*>(&RendererLibraryFolder), &info) == 0 || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

path::FsPath RendererProgramFolder(const RefPtr<embed::DictionaryValue>& init_data) {
  std::string folder = init_data ? init_data->GetString(kRendererAppDirKey) : std::string();
  // A null init_data and an empty value both fall back to the library's folder, which may itself
  // be "".
  return path::FsPath::FromSystem(folder.empty() ? RendererLibraryFolder() : std::move(folder));
}
