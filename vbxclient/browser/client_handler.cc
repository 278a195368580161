/*
 * Answers the browser layer's callbacks for the program's browsers. Changes a window must follow,
 * such as creation, close, address and loading state, go through Notify to the delegate on the
 * main loop's thread. Page messages, navigations, resource requests and process ends go to road_,
 * which also hears of a browser's creation and close before the delegate does. Choices about keys,
 * pop-ups and failed loads are made by plain functions such as DecideKey and DecidePopup and only
 * carried out here. Once DetachDelegate has taken effect the notices are dropped, while the other
 * callbacks go on working.
 */
#include "vbxclient/browser/client_handler.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>

#include "embed/api/threads.h"
#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/browser/load_error.h"
#include "vbxclient/browser/main_context.h"
#include "vbxclient/browser/main_message_loop.h"
#include "vbxclient/browser/root_window_manager.h"
#include "vbxclient/browser/shell_rules.h"
#include "vbxclient/voxbee/pages/page_server.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/pages.h"
#include "vbxclient/voxbee/util/log_helper.h"

using embed::RefPtr;

namespace {

// Asked afresh at each use and not kept, because a key in OnPreKeyEvent can switch the mode while
// browsers are open.
bool DebugMode() { return runner::IsDebugMode(); }

// A modal box with an OK button; caption and text are GBK.
void ShowMessageBox(const std::string& caption, const std::string& text) {
  // The text goes in as the argument of "%s", so a percent sign in it, say from a download's file
  // name, is not read as a format.
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                          codepage::AnsiToUtf8(text).c_str());
  gtk_window_set_title(GTK_WINDOW(box), codepage::AnsiToUtf8(caption).c_str());
  // Runs a nested main loop until the box is answered, so other events and posted tasks are
  // handled before this returns. The box outlives its answer and has to be destroyed by the next
  // line.
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

// How long the message after the end of the page's process shows before the page loads again,
// counted from the end of its own load (a new page process may take a while to start), and how
// often a load under way is looked at.
constexpr int64_t kShowProcessEndMs = 1500;
// Used only after a look that found the message still loading; the first look and the one after
// the load's end wait kShowProcessEndMs.
constexpr int64_t kLookAgainMs = 500;
// Bounds the wait: a message that never finishes loading is looked at after 1.5 s and then 60
// times at 0.5 s, so the reload starts after about 31.5 s regardless.
constexpr int kMostLooks = 60;

// Loads reload once the message in the browser finished loading and had its moment to show.
void ReloadAfterTheMessage(embed::RefPtr<embed::Browser> browser, std::string reload, bool was_loading, int looks) {
  // Each round posts one task, which either posts the next or loads the address. Example: at 1500
  // ms the message is still loading, so the next look is at 2000 ms; it has loaded by then, but
  // was_loading is true, so one more round of 1500 ms follows and the reload starts at 3500 ms. A
  // message already loaded at the first look is replaced at 1500 ms.
  embed::PostDelayedTask(
      embed::ThreadId::kUI,
      [browser, reload, was_loading, looks] {
        // The frame is fetched at every look instead of being captured, since the browser may
        // close during the wait. Without a valid main frame the chain simply ends.
        embed::RefPtr<embed::Frame> main = browser->GetMainFrame();
        if (!main || !main->IsValid()) return;
        // Still loading: looked at again; just loaded: its moment to show.
        const bool loading = browser->IsLoading();
        // was_loading buys the extra round that lets a message which has only just loaded be read.
        if (looks < kMostLooks && (loading || was_loading))
          return ReloadAfterTheMessage(browser, reload, loading, looks + 1);
        main->LoadURL(reload);
      },
      was_loading ? kLookAgainMs : kShowProcessEndMs);
}

// The one way out to the system's programs: an address that MayOpenInSystem turns down is dropped
// without a word.
void OpenInSystem(const std::string& url) {
  if (MayOpenInSystem(url)) g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
}

}  // namespace

// The log path and the cursor switch are read once, here. Either global object may be absent, in
// which case the field keeps its default.
ClientHandler::ClientHandler(Delegate* delegate, bool is_osr, const std::string& start_url)
    : is_osr_(is_osr), start_url_(start_url), delegate_(delegate) {
  if (MainContext* context = MainContext::Get()) console_log_file_ = context->GetConsoleLogPath();
  if (CommandLine* cl = CommandLine::GetGlobal()) mouse_cursor_change_disabled_ = cl->HasSwitch("mouse-cursor-change-disabled");
}

ClientHandler::~ClientHandler() = default;

// On the main loop's thread, or when there is no loop, fn runs at once and has finished when
// Notify returns. From another thread it is posted, so fn must hold copies of what it needs and
// not references to the caller's arguments.
void ClientHandler::Notify(std::function<void(Delegate*)> fn) {
  MainMessageLoop* loop = MainMessageLoop::Get();
  if (loop && !loop->RunsTasksOnCurrentThread()) {
    // The closure's reference keeps the handler alive until it has run. The delegate is tested
    // when the closure runs, not when it is posted, because a detach may come in between.
    loop->PostClosure([self = RefPtr<ClientHandler>(this), fn] {
      if (self->delegate_) fn(self->delegate_);
    });
    return;
  }
  if (delegate_) fn(delegate_);
}

// On the main thread the delegate is cut off at once. From another thread the call is only posted,
// and the delegate has to stay alive until that closure has run.
void ClientHandler::DetachDelegate() {
  MainMessageLoop* loop = MainMessageLoop::Get();
  if (loop && !loop->RunsTasksOnCurrentThread()) {
    loop->PostClosure([self = RefPtr<ClientHandler>(this)] { self->DetachDelegate(); });
    return;
  }
  delegate_ = nullptr;
}

void ClientHandler::NotifyDraggableRegions(const std::vector<DraggableRegion>& regions) {
  Notify([regions](Delegate* d) { d->OnSetDraggableRegions(regions); });
}

bool ClientHandler::OnProcessMessageReceived(RefPtr<embed::Browser> browser, embed::ProcessId source,
                                             RefPtr<embed::ProcessMessage> message) {
  // The road has the first claim on a message. Of those it leaves, the focus notice is claimed
  // with nothing done, and others are reported as not handled.
  if (road_.OnProcessMessageReceived(browser, source, message)) return true;
  return message->GetName() == "ClientRenderer.FocusedNodeChanged";
}

void ClientHandler::OnAfterCreated(RefPtr<embed::Browser> browser) {
  // The road learns of the browser before the delegate is told, so what the window does in answer
  // finds the road ready.
  road_.OnAfterCreated(browser);
  if (mouse_cursor_change_disabled_) browser->GetHost()->SetMouseCursorChangeDisabled(true);
  Notify([browser](Delegate* d) { d->OnBrowserCreated(browser); });
}

// The delegate hears of the close but has no say in it: the answer is false whatever it does.
bool ClientHandler::DoClose(RefPtr<embed::Browser> browser) {
  Notify([browser](Delegate* d) { d->OnBrowserClosing(browser); });
  return false;
}

void ClientHandler::OnBeforeClose(RefPtr<embed::Browser> browser) {
  road_.OnBeforeClose(browser);
  Notify([browser](Delegate* d) { d->OnBrowserClosed(browser); });
}

// False lets the pop-up be created with the window, client and settings filled in here; true stops
// it.
bool ClientHandler::OnBeforePopup(RefPtr<embed::Browser> browser, RefPtr<embed::Frame>, const std::string& target_url,
                                  const std::string&, embed::WindowOpenDisposition, bool,
                                  const embed::PopupFeatures& features, embed::WindowInfo& window_info,
                                  RefPtr<embed::Client>& client, embed::BrowserSettings& settings) {
  switch (DecidePopup(target_url, DebugMode())) {
    // This kind goes through the is_devtools path of CreatePopupWindow, which turns true into a
    // window without controls. Only here is the language list replaced.
    case PopupAction::kInProgramWithoutControls:
      settings.accept_language_list = "zh-CN";
      CreatePopupWindow(browser, true, features, window_info, client, settings);
      return false;
    case PopupAction::kInProgramWithControls:
      CreatePopupWindow(browser, false, features, window_info, client, settings);
      return false;
    // The pop-up is refused inside the program even when there is no address to hand to the
    // system.
    case PopupAction::kSystemBrowser:
      if (!target_url.empty()) OpenInSystem(target_url);
      return true;
  }
  return true;
}

bool ClientHandler::CreatePopupWindow(RefPtr<embed::Browser>, bool is_devtools, const embed::PopupFeatures& features,
                                      embed::WindowInfo& window_info, RefPtr<embed::Client>& client,
                                      embed::BrowserSettings& settings) {
  // The manager gets window_info, client and settings by reference and can fill them for the
  // browser about to be made. is_osr_ is passed on so that a pop-up is shown the same way as its
  // opener.
  if (MainContext* context = MainContext::Get())
    if (RootWindowManager* manager = context->GetRootWindowManager())
      manager->CreateRootWindowAsPopup(!is_devtools, is_osr_, features, window_info, client, settings);
  return true;
}

void ClientHandler::ShowDevTools(RefPtr<embed::Browser> browser) { browser->GetHost()->ShowDevTools(); }
void ClientHandler::CloseDevTools(RefPtr<embed::Browser> browser) { browser->GetHost()->CloseDevTools(); }

void ClientHandler::OnLoadingStateChange(RefPtr<embed::Browser>, bool is_loading, bool can_go_back,
                                         bool can_go_forward) {
  Notify([=](Delegate* d) { d->OnSetLoadingState(is_loading, can_go_back, can_go_forward); });
}

void ClientHandler::OnLoadError(RefPtr<embed::Browser>, RefPtr<embed::Frame> frame, embed::ErrorCode code,
                                const std::string& error_text, const std::string& failed_url) {
  // The choice depends on the address the frame holds now as well as on the error code; the failed
  // address plays no part in it.
  if (!frame || !ShowsLoadError(code, frame->GetURL())) return;
  ShowLoadErrorPage(frame, failed_url, int(code), error_text);
}

// Example of the logged line: address U, code -2 and text "failed" give "页面没有打开：U（错误代码
// -2，failed）". An HTML text is left out of the line and appears only in the page.
void ClientHandler::ShowLoadErrorPage(RefPtr<embed::Frame> frame, const std::string& failed_url, int error_code,
                                      const std::string& error_text, bool error_text_is_html) {
  // The page is for the student; the address, the code and the browser's own text go to stderr.
  const std::string said = "页面没有打开：" + failed_url + "（错误代码 " + std::to_string(error_code) +
                           (error_text_is_html || error_text.empty() ? std::string() : "，" + error_text) + "）";
  std::fprintf(stderr, "vbxclient: %s\n", said.c_str());
  VBX_LOG("%s", said.c_str());
  // The frame's name takes part in choosing the template, so frames may have error pages of their
  // own.
  std::string page = LoadErrorPage(LoadErrorTemplatePath(runner::AppFolder(), frame->GetName()), failed_url, error_code,
                                   error_text, error_text_is_html, &runner::RenderPage);
  // The page is loaded under the address that failed, so the frame goes on showing what was asked
  // for.
  frame->LoadString(page, failed_url);
}

void ClientHandler::OnAddressChange(RefPtr<embed::Browser>, RefPtr<embed::Frame> frame, const std::string& url) {
  // Frames inside the page change address too; letting them through would overwrite the window's
  // address with a part's.
  if (frame && frame->IsMain()) Notify([url](Delegate* d) { d->OnSetAddress(url); });
}

void ClientHandler::OnFullscreenModeChange(RefPtr<embed::Browser>, bool fullscreen) {
  Notify([fullscreen](Delegate* d) { d->OnSetFullscreen(fullscreen); });
}

bool ClientHandler::OnConsoleMessage(RefPtr<embed::Browser>, const std::string& message, const std::string& source,
                                     int line) {
  // Opened for appending and closed again for each message, so earlier records are kept and none
  // waits in a buffer should the program end. If the file cannot be opened the record is skipped.
  if (FILE* f = std::fopen(console_log_file_.c_str(), "ab")) {
    std::string record = ConsoleRecord(message, source, line);
    std::fwrite(record.data(), 1, record.size(), f);
    std::fclose(f);
  }
  return false;
}

bool ClientHandler::OnPreKeyEvent(RefPtr<embed::Browser> browser, const embed::KeyEvent& event, bool*) {
  switch (DecideKey(event, DebugMode())) {
    case KeyAction::kConsume:
      return true;
    case KeyAction::kToggleDebugMode: {
      // An empty result means there is no new state to announce, so no box appears; the key is
      // consumed either way.
      if (const std::optional<bool> on = runner::ToggleDebugMode()) ShowMessageBox("Voxbee", DebugModeText(*on));
      return true;
    }
    case KeyAction::kShowDevTools:
      // Unlike the debug key, this one is not consumed: the tools open and the key still travels
      // on.
      ShowDevTools(browser);
      return false;
    case KeyAction::kPass:
      return false;
  }
  return false;
}

bool ClientHandler::OnBeforeBrowse(RefPtr<embed::Browser> browser, RefPtr<embed::Frame> frame,
                                   RefPtr<embed::Request> request, bool) {
  // True stops a navigation. The refusals come first and the close address next, so the road hears
  // only of navigations that go ahead.
  if (IsRefusedNavigation(request->GetURL())) return true;
  // The close of the client's own pages (load error, page process ended).
  if (request->GetURL() == OwnPageCloseAddress()) {
    // Posted so that the browser is not closed from inside its own navigation callback. The task
    // holds the host itself, which keeps it valid until then.
    if (RefPtr<embed::BrowserHost> host = browser ? browser->GetHost() : nullptr)
      embed::PostTask(embed::ThreadId::kUI, [host] { host->CloseBrowser(false); });
    return true;
  }
  road_.OnBeforeBrowse(browser, frame);
  return false;
}

bool ClientHandler::OnOpenURLFromTab(RefPtr<embed::Browser>, RefPtr<embed::Frame>, const std::string& target_url,
                                     embed::WindowOpenDisposition disposition, bool) {
  // The browser layer reports every new-window action without modifiers as a foreground tab:
  // only the explicit background tab (Ctrl or middle click) is taken here, the rest follows
  // the pop-up rules.
  if (disposition == embed::WindowOpenDisposition::kNewForegroundTab || !OpensInNewRootWindow(disposition)) return false;
  if (MainContext* context = MainContext::Get())
    if (RootWindowManager* manager = context->GetRootWindowManager())
      manager->CreateRootWindow(true, is_osr_, true, embed::Rect(), target_url);
  // Claimed, so the link is not also opened by the browser that reported it.
  return true;
}

embed::ReturnValue ClientHandler::OnBeforeResourceLoad(RefPtr<embed::Browser> browser, RefPtr<embed::Frame> frame,
                                                       RefPtr<embed::Request> request,
                                                       RefPtr<embed::RequestCallback> callback) {
  return road_.OnBeforeResourceLoad(browser, frame, request, callback);
}

RefPtr<embed::ResourceHandler> ClientHandler::GetResourceHandler(RefPtr<embed::Browser> browser,
                                                                 RefPtr<embed::Frame> frame,
                                                                 RefPtr<embed::Request> request) {
  return road_.GetResourceHandler(browser, frame, request);
}

void ClientHandler::OnProtocolExecution(RefPtr<embed::Browser>, const std::string&, bool& allow) {
  // Addresses of unknown schemes ("vbx:", "spotify:" among them) are never handed to the system.
  allow = false;
}

bool ClientHandler::OnCertificateError(RefPtr<embed::Browser> browser, embed::ErrorCode code,
                                       const std::string& request_url, const embed::SslInfo& ssl_info,
                                       RefPtr<embed::RequestCallback>) {
  // The table goes to the main frame, whichever request met the bad certificate. The callback is
  // left unused and the answer is false, so nothing here lets the request continue.
  ShowLoadErrorPage(browser->GetMainFrame(), request_url, int(code), CertificateInfoText(ssl_info), true);
  return false;
}

// Logged with its reason and address, and told to the student; the page is loaded again once,
// after the message had a moment to show. A second end soon after leaves the message.
void ClientHandler::OnRenderProcessTerminated(RefPtr<embed::Browser> browser, embed::TerminationStatus status) {
  // The road is told before LoadString below starts a new page in the same browser.
  road_.OnRenderProcessTerminated(browser);
  RefPtr<embed::Frame> frame = browser->GetMainFrame();
  const std::string url = frame ? frame->GetURL() : std::string();
  // The steady clock does not jump when the system time is changed, so the distance between two
  // ends stays true.
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch()).count();
  // No stored time means the first end, which never counts as a repeat.
  const bool again = last_process_end_ms_ && now - *last_process_end_ms_ < kProcessEndsApartMs;
  // Stored for repeats too, so the distance is measured from the latest end: a page that keeps
  // ending at short intervals stays a repeat and is not reloaded in a loop.
  last_process_end_ms_ = now;
  // An empty reload_url in the answer means that the message stays; the log line and the return
  // below both depend on it.
  const ProcessEndAnswer answer = AnswerProcessEnd(start_url_, url, again);
  const std::string said = std::string("页面的进程结束了（") + TerminationReason(status) + "），页面 " +
                           (url.empty() ? std::string("（没有页面）") : url) + "：" +
                           (answer.reload_url.empty() ? "提示留在窗口中" : "正在重新打开 " + answer.reload_url);
  VBX_NOTICE("%s", said.c_str());
  if (!frame) return;
  // The message takes the address of the page that ended, or a blank one if there was none.
  frame->LoadString(answer.page, url.empty() ? "about:blank" : url);
  if (answer.reload_url.empty()) return;
  // Starting with was_loading false gives the message its full 1500 ms before the first look.
  ReloadAfterTheMessage(browser, answer.reload_url, false, 0);
}

void ClientHandler::OnBeforeContextMenu(RefPtr<embed::Browser>, RefPtr<embed::Frame>,
                                        const embed::ContextMenuParams& params, RefPtr<embed::MenuModel> model) {
  // The menu is built anew at each opening, so a switch of the debug mode shows the next time.
  BuildContextMenu(*model, params.type_flags, DebugMode());
}

bool ClientHandler::OnContextMenuCommand(RefPtr<embed::Browser> browser, RefPtr<embed::Frame>,
                                         const embed::ContextMenuParams&, int command_id, unsigned) {
  // True marks a command as carried out here; ids not listed are left to the browser layer.
  switch (command_id) {
    case kMenuShowDevTools:
    case kMenuInspectElement:  // the inspector has no call to open at a point
      ShowDevTools(browser);
      return true;
    case kMenuCloseDevTools:
      CloseDevTools(browser);
      return true;
    case kMenuPluginInfo:
      // WebKitGTK has no plug-ins: the page lists none.
      browser->GetMainFrame()->LoadString(
          "<html><head><title>Plugin Info Test</title></head><body bgcolor=\"white\">\n<b>Installed plugins:</b>\n"
          "</body></html>",
          "http://webapps/plugin_info");
      return true;
    default:
      return false;
  }
}

void ClientHandler::OnBeforeDownload(RefPtr<embed::Browser>, RefPtr<embed::DownloadItem>,
                                     const std::string& suggested_name,
                                     RefPtr<embed::BeforeDownloadCallback> callback) {
  MainContext* context = MainContext::Get();
  callback->Continue(context ? context->GetDownloadPath(suggested_name) : std::string(), true);
}

void ClientHandler::OnDownloadUpdated(RefPtr<embed::Browser>, RefPtr<embed::DownloadItem> item) {
  // Called for each change of a download; progress and completion end here, and only a cancelled
  // one leads to the box.
  if (!item->IsCanceled()) return;
  // Both parts are converted to GBK, which ShowMessageBox expects and turns back into UTF-8 for
  // GTK.
  const std::string text = codepage::Utf8ToAnsi("文件没有保存：") + codepage::Utf8ToAnsi(item->GetSuggestedFileName());
  // Out of the download's own signal: the box runs a loop of its own.
  embed::PostTask(embed::ThreadId::kUI, [text] { ShowMessageBox("Voxbee", text); });
}
