#include "vbxclient/browser/browser_process.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/codepage/codepage.h"
#include "platform/dialogs/dialogs.h"
#include "platform/msc/msc.h"
#include "platform/path/path.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/single_instance/single_instance.h"
#include "vbxclient/browser/app_folder.h"
#include "platform/window_messages/window_messages.h"
#include "vbxclient/browser/arg_params.h"
#include "vbxclient/browser/client_app.h"
#include "vbxclient/browser/main_context.h"
#include "vbxclient/browser/main_message_loop.h"
#include "vbxclient/browser/maintenance.h"
#include "vbxclient/browser/root_window_manager.h"
#include "vbxclient/browser/shell_rules.h"
#include "vbxclient/browser/start_failure.h"
#include "vbxclient/browser/startup.h"
#include "vbxclient/browser/window_geometry.h"
#include "vbxclient/browser/window_util.h"
#include "vbxclient/voxbee/dispatch/window_queries.h"
#include "vbxclient/voxbee/eval/cot_eval.h"
#include "vbxclient/voxbee/eval/local_eval.h"
#include "vbxclient/voxbee/eval/localengine/local_engine.h"
#include "vbxclient/voxbee/eval/localengine/scoring_lock.h"
#include "vbxclient/voxbee/pages/page_road.h"
#include "vbxclient/voxbee/pages/page_server.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/log_helper.h"
#include "vbxclient/voxbee/web/httpclient_modifyUnitList.h"
#include "vbxclient/voxbee/web/net_login.h"
#include "vbxclient/voxbee/web/qytk_count.h"
#include "vbxclient/voxbee/web/result_submitter.h"

namespace {

// The latest the companion starts, and the downloaded units are refreshed, after the main window
// was made, whether its page loaded or not.
constexpr guint kCompanionDelayMs = 10000;
// How long after the first page the refresh of the downloaded units waits: past its first paint.
constexpr guint kUnitRefreshDelayMs = 1000;

// What the runner's start-up and shut-down need of the layers above it.
VbxRunner::StartupServices RunnerServices() {
  VbxRunner::StartupServices services;
  services.modified_units = &FetchModifiedUnits;
  services.release_local_engine = [] {
    localengine::ScoringLock lock;
    ZeFESpeechEval_release();
  };
  services.ensure_local_engine = &eval::EnsureLocalEngine;
  services.logout_iflytek = [] { msc::MSPLogout(); };
  services.prepare_cot_eval_dir = &eval::PrepareCotEvalDir;
  services.server_version_info = &OnServerVersionInfo;
  return services;
}

class BrowserSteps : public ProcessSteps {
 public:
  BrowserSteps(int argc, char** argv) : argc_(argc), argv_(argv) {}

  void InstallCrashReporting() override { InstallCrashHandler(path::AppFolder()); }
  void RemoveCrashReporting() override { RemoveCrashHandler(); }
  void CreateCommandLine() override {
    command_line_ = std::make_unique<CommandLine>(argc_, argv_);
    CommandLine::SetGlobal(command_line_.get());
  }
  int CreateApplication() override {
    role_ = GetProcessType(*command_line_);
    if (role_ == 0) {
      AppendBrowserSwitches(*command_line_);
      app_ = embed::MakeRef<ClientAppBrowser>();
    } else {
      app_ = embed::MakeRef<ClientAppOther>();
    }
    return role_;
  }
  // The web processes are the browser library's own programs: a start with "type" has no
  // work here and ends at once.
  int ExecuteSubProcess() override { return role_ == 0 ? -1 : 0; }
  void CreateTokenHolder() override { arg_params_ = std::make_unique<ArgParams>(command_line_->arguments()); }
  bool CreateSingleInstanceLock() override {
    lock_ = std::make_unique<single_instance::SingleInstanceLock>(kSingleInstanceName);
    return lock_->AlreadyExists();
  }
  // A second start of the application folder hands its token over and ends, saying so.
  void ForwardTokenToFirstInstance() override {
    const bool handed = arg_params_->ForwardTokenToFirstInstance();
    SayStartFailure("客户端已经在运行（应用程序文件夹 " + path::ShownUtf8(path::AppFolder()) +
                        "），这次打开没有再启动一个。" +
                        (handed ? "登录信息已交给正在运行的客户端。" : "请切换到已经打开的客户端窗口。"),
                    !handed);
  }
  void CreateRunner() override { runner_ = std::make_unique<VbxRunner>(); }
  void CreateMainContext() override { context_ = std::make_unique<MainContextImpl>(command_line_.get(), true); }
  path::FsPath ConfigureRunner() override {
    const std::string version = GetClientVersion();
    const std::string token = codepage::WideToAnsi(ArgParams::GetToken());
    const std::string server_url = ReadServerUrlSetting();
    if (ReadVbxTestRegValue("ServerUrl").empty())
      VBX_NOTICE("%s", ("没有设置学校的服务：" + registry::SettingsFilePath() + " 中没有 ServerUrl，使用内置的地址 " +
                        server_url)
                           .c_str());
    const std::string api_url = ReadApiUrlSetting();
    const path::FsPath app_folder = context_->GetProgramFolder();
    runner_->SetArgToken(token);
    runner_->SetAppFolder(path::AppFolder());
    runner_->SetServerUrl(server_url);
    runner_->SetApiUrl(api_url);
    runner_->SetActUrl(ReadActUrlSetting());
    runner_->SetStudyLogUrl(ReadStudyLogUrlSetting());
    runner_->SetLegacyListServerUrl(ReadLegacyListServerUrlSetting());
    runner_->SetActivityEventHosts(ReadEventHostSetting(), ReadLegacyEventHostSetting());
    runner_->SetVersion(version);
    runner_->SetStartupServices(RunnerServices());
    InstallSessionKeyRenewer();
    InstallNewTestCounter(*runner_);
    InstallResultSubmitter();
    InstallPageRenderers(&localengine::ReadReferenceSentence);
    runner_->Init(token);
    return app_folder;
  }
  void InitAutoUpdate() override { ::InitAutoUpdate(); }
  void PopulateSettings() override { context_->PopulateSettings(settings_); }
  // The switch "multi-threaded-message-loop" has no counterpart: GTK runs on the main thread.
  void CreateMessageLoop() override { loop_ = std::make_unique<MainMessageLoopStd>(); }
  void InitializeBrowser() override {
    context_->Initialize(settings_, app_);
    dialogs::SetPicker(dialogs::MakeGtkPicker());
    SetWorkAreaSource(&WorkAreaAt);
  }
  void RegisterSchemeHandlers() override { RegisterVbxSchemeHandlerFactory(); }
  // The refresh of the downloaded units (libcurl and the service's answer) runs a moment after the
  // first page is shown; a page's road to the units waits for it, or runs it when it comes first.
  void CreateMainWindow() override {
    if (RootWindowManager* manager = context_->GetRootWindowManager())
      main_window_ = manager->CreateRootWindow(false, settings_.windowless_rendering_enabled, false,
                                               {0, 0, kMainWindowWidth, kMainWindowHeight}, "");
    // The line a script starting the client waits for, whatever pages the school has.
    if (main_window_) main_window_->WhenFirstLoadEnds([] { std::fputs("vbxclient: 第一个页面加载结束\n", stderr); });
    AfterFirstPage(kUnitRefreshDelayMs, [runner = runner_.get()] { runner->StartUnitRefresh(); });
  }
  // The companion starts once the first page is shown too, so that its start does not compete
  // with the window's.
  void StartCompanion() override { AfterFirstPage(0, &LaunchCompanion); }
  // delay_ms after the main window's first page has loaded (and paints), at the latest after
  // kCompanionDelayMs; at once without a window.
  void AfterFirstPage(guint delay_ms, std::function<void()> work) {
    if (!main_window_) return work();
    auto once = std::make_shared<std::function<void()>>(std::move(work));
    auto run = [once] {
      if (auto work = std::exchange(*once, nullptr)) work();
    };
    main_window_->WhenFirstLoadEnds([run, delay_ms] {
      if (delay_ms == 0) return run();
      After(delay_ms, run);
    });
    After(kCompanionDelayMs, run);
  }
  static void After(guint ms, std::function<void()> work) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, ms, +[](gpointer f) -> gboolean {
      (*static_cast<std::function<void()>*>(f))();
      return FALSE;
    }, new std::function<void()>(std::move(work)), +[](gpointer f) { delete static_cast<std::function<void()>*>(f); });
  }
  // Started when present; reaped when it ends, never waited for.
  static void LaunchCompanion() {
    std::string companion = path::Join(path::ProgramFolder(), "VbxExamProtect").str();
    if (access(companion.c_str(), X_OK) != 0) return;
    if (auto pid = process::Start(companion, {})) std::thread([pid = *pid] { process::Wait(pid); }).detach();
  }
  int RunMessageLoop() override {
    if (!context_->GetRootWindowManager()) {
      SayStartFailure("浏览器组件无法启动，客户端没有启动。请重新打开客户端；问题仍然存在时请联系老师或学校的管理员。");
      return 1;
    }
    return loop_->Run();
  }
  // An open dialog ends first: its FILE task must return before FILE stops.
  void ShutdownMainContext() override {
    main_window_ = nullptr;
    dialogs::Shutdown();
    context_->Shutdown();
  }
  void ShutdownRunner() override { runner_->Shutdown(); }
  void DeleteMessageLoop() override { loop_.reset(); }
  void DeleteMainContext() override { context_.reset(); }
  void CleanupAutoUpdate() override { ::CleanupAutoUpdate(); }
  void CleanCache(const path::FsPath& app_folder) override { CleanCacheFolder(path::Join(app_folder, "cache")); }
  void DeleteRunner() override { runner_.reset(); }
  void CloseSingleInstanceLock() override {
    if (lock_) lock_->Close();
  }
  void DestroyTokenHolder() override { arg_params_.reset(); }
  void ReleaseApplication() override {
    app_ = nullptr;
    CommandLine::SetGlobal(nullptr);
    command_line_.reset();
  }

 private:
  int argc_;
  char** argv_;
  int role_ = 0;
  std::unique_ptr<CommandLine> command_line_;
  embed::RefPtr<embed::App> app_;
  std::unique_ptr<ArgParams> arg_params_;
  std::unique_ptr<single_instance::SingleInstanceLock> lock_;
  std::unique_ptr<VbxRunner> runner_;
  std::unique_ptr<MainContextImpl> context_;
  embed::RefPtr<RootWindow> main_window_;
  embed::Settings settings_;
  std::unique_ptr<MainMessageLoop> loop_;
};

constexpr char kUsage[] =
    "用法：vbxclient [令牌] [--选项[=值]...]\n"
    "打开 Voxbee 客户端和学校的起始页；令牌（一个参数）是启动时的登录令牌，客户端已经打开时交给它。\n"
    "  --help                          显示这段说明后退出\n"
    "  --version                       显示版本后退出\n"
    "  --off-screen-rendering-enabled  在屏幕外绘制窗口（X11，需要 GLX）\n"
    "  --off-screen-frame-rate=N       屏幕外窗口每秒的帧数\n"
    "  --background-color=颜色         页面显示之前窗口的颜色（CSS 颜色）\n"
    "  --enable-gpu                    让浏览器使用 GPU 绘制\n"
    "  --disable-gpu                   不让浏览器使用 GPU\n"
    "设置：$XDG_CONFIG_HOME/VbxTest/settings.conf。应用程序文件夹（数据库、下载、日志）：VBX_APP_DIR，\n"
    "启动器把它设为 $XDG_DATA_HOME/voxbee（默认 ~/.local/share/voxbee）。\n";

// The switches the browser process takes; a start in a web process's role ("--type") takes the
// library's own as well.
bool KnownSwitch(std::string_view name) {
  static constexpr std::string_view kKnown[] = {
      "help", "version", "off-screen-rendering-enabled", "off-screen-frame-rate", "background-color", "enable-gpu",
      "disable-gpu", "type", "request-context-per-browser", "request-context-shared-cache", "cache-path",
      "mouse-cursor-change-disabled", "disable-extensions", "disable-pdf-extension", "transparent-painting-enabled",
      "show-update-rect", "disable-web-security"};
  return std::find(std::begin(kKnown), std::end(kKnown), name) != std::end(kKnown);
}

// What the command line asks instead of a start: "--help" or "--version" anywhere, the text to
// print (code 0); a switch the client does not know, the refusal with the usage (code 2).
struct Information {
  std::string text;
  int code = 0;
};
std::optional<Information> InformationAsked(int argc, char** argv) {
  bool role = false;
  std::optional<std::string> unknown;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--version") return Information{"vbxclient " + GetClientVersion() + "\n"};
    if (arg == "--help" || arg == "-h") return Information{kUsage};
    if (arg.size() <= 2 || arg.substr(0, 2) != "--") continue;
    const std::string_view name = arg.substr(2, arg.find('=') == std::string_view::npos ? arg.npos : arg.find('=') - 2);
    if (name == "type") role = true;
    if (!unknown && !KnownSwitch(name)) unknown = std::string(arg);
  }
  if (!unknown || role) return std::nullopt;
  return Information{"vbxclient: 未知的选项 “" + *unknown + "”\n" + kUsage, 2};
}

// The folder of the client's windows (the companion's answers, the pages' asks) must be the
// user's alone: the one that cannot be made or recorded, nullopt when it serves.
std::optional<std::string> RefusedRuntimeFolder() {
  if (!window_messages::EndpointFolder()) return window_messages::EndpointFolderName();
  return std::nullopt;
}

// What a student can do when the client's own files cannot be made.
constexpr char kCheckDiskAndRestart[] = "请检查磁盘是否已满，然后重新打开客户端；问题仍然存在时请联系老师或学校的管理员。";

}  // namespace

int RunBrowserProcess(int argc, char** argv) {
  // A write past a file-size limit (ulimit -f) fails with EFBIG like one on a full disk, instead
  // of ending the process without a crash record.
  std::signal(SIGXFSZ, SIG_IGN);
  if (const auto information = InformationAsked(argc, argv)) {
    std::fputs(information->text.c_str(), information->code == 0 ? stdout : stderr);
    return information->code;
  }
  // The application id (Wayland) and class of every window, a failed start's dialog too, is the
  // desktop file's name, voxbee.desktop.
  g_set_prgname("voxbee");
  // Nothing is made (folders, databases, the companion) without a window to show.
  if (!DisplayAvailable()) {
    const char* x = std::getenv("DISPLAY");
    std::fprintf(stderr, "vbxclient: 无法打开显示%s%s：客户端需要在图形桌面中打开，没有启动。\n", x && *x ? " " : "",
                 x && *x ? x : "");
    return 1;
  }
  // A folder the system gives that cannot be formed for the program's paths, which still hold
  // the folders as GBK text (said by the path layer): nothing is made.
  if (path::FromSystemFolder(path::AppFolder().str()).empty() ||
      path::FromSystemFolder(path::ProgramFolder().str()).empty()) {
    const char* named = std::getenv("VBX_APP_DIR");
    SayStartFailure(std::string("找不到客户端的应用程序文件夹或程序文件夹（") +
                    (named && *named ? named : "未设置 VBX_APP_DIR") +
                    "），客户端没有启动。请联系老师或学校的管理员。");
    return 1;
  }
  // The launcher's folder, made and linked once a window can show.
  if (const char* link = std::getenv("VBX_LINK_PROGRAM_FOLDER"); link != nullptr && std::strcmp(link, "1") == 0) {
    unsetenv("VBX_LINK_PROGRAM_FOLDER");
    const std::string failure = app_folder::Prepare(path::AppFolder(), path::ProgramFolder());
    if (!failure.empty()) {
      SayStartFailure(failure + "，客户端没有启动。" + kCheckDiskAndRestart);
      return 1;
    }
  }
  path::KeepAppFolderPrivate();
  // One client per application folder: its lock lives in the folder, which must be there (a
  // start without the lock could destroy a running client's work).
  if (!single_instance::LockFolder()) {
    SayStartFailure("应用程序文件夹 " + single_instance::LockFolderName() +
                    " 不存在，客户端没有启动。请联系老师或学校的管理员。");
    return 1;
  }
  // Without its windows the client would lose what the companion and the pages hand over. The
  // fallback folder is recorded in the application folder, made above.
  if (const auto refused = RefusedRuntimeFolder()) {
    SayStartFailure("无法建立客户端窗口之间传递消息的文件夹 " + *refused + "（在它所在的文件夹或应用程序文件夹 " +
                    path::ShownUtf8(path::AppFolder()) + " 中无法写入），客户端没有启动。" + kCheckDiskAndRestart);
    return 1;
  }
  // The layer gives WebKit its own proxy for plain http and none for the rest, so GIO's default
  // proxy resolver is never the one asked: without this, the network process (which inherits the
  // environment) loads libproxy, GNOME's proxy module and the dconf settings it reads, for nothing.
  setenv("GIO_USE_PROXY_RESOLVER", "dummy", 1);
  // The web processes and the companion keep their logs and files in the same application
  // folder: they are told it (set before any other thread reads the environment).
  setenv("VBX_APP_DIR", path::AppFolder().c_str(), 1);
  BrowserSteps steps(argc, argv);
  return RunMain(steps);
}
