#include "vbxclient/browser/main_context.h"

#include <gdk/gdk.h>
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <clocale>

#include "platform/path/path.h"
#include "vbxclient/browser/root_window_manager.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/presence.h"

namespace {
std::atomic<MainContext*> g_main_context{nullptr};

// A CSS colour as ARGB; false when the text is none.
bool ParseCssColour(const std::string& text, uint32_t& argb) {
  GdkRGBA rgba;
  if (!gdk_rgba_parse(&rgba, text.c_str())) return false;
  auto byte = [](double v) { return uint32_t(v * 255.0 + 0.5) & 0xFF; };
  argb = byte(rgba.alpha) << 24 | byte(rgba.red) << 16 | byte(rgba.green) << 8 | byte(rgba.blue);
  return true;
}

// The browser draws with the GPU (GL in the web views and in GDK) only with the switch.
bool HardwareAcceleration(const CommandLine* cl) {
  return cl && cl->HasSwitch("enable-gpu") && !cl->HasSwitch("disable-gpu");
}

}  // namespace

MainContext::MainContext() { g_main_context.store(this); }
MainContext::~MainContext() {
  MainContext* self = this;
  g_main_context.compare_exchange_strong(self, nullptr);
}
MainContext* MainContext::Get() { return g_main_context.load(); }

MainContextImpl::MainContextImpl(CommandLine* command_line, bool terminate_when_all_windows_closed)
    : command_line_(command_line), terminate_when_all_windows_closed_(terminate_when_all_windows_closed) {
  // An invalid colour keeps the white default.
  if (command_line_ && command_line_->HasSwitch("background-color"))
    ParseCssColour(command_line_->GetSwitchValue("background-color"), background_colour_);
}

MainContextImpl::~MainContextImpl() = default;

path::FsPath MainContextImpl::GetConsoleLogPath() { return path::Join(GetProgramFolder(), "console.log"); }

std::string MainContextImpl::GetDownloadPath(const std::string& file_name) {
  const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  std::string folder = docs ? docs : std::string(g_get_home_dir()) + "/Documents";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return {};
  return path::Join(folder, file_name);
}

std::string MainContextImpl::GetCurrentFolder() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return {};
  return path::FromFs(buf) + "/";
}

path::FsPath MainContextImpl::GetProgramFolder() {
  if (program_folder_.empty()) program_folder_ = path::AppFolder();
  return program_folder_;
}

void MainContextImpl::PopulateBrowserSettings(embed::BrowserSettings& settings) {
  if (command_line_ && command_line_->HasSwitch("off-screen-frame-rate"))
    settings.windowless_frame_rate = std::atoi(command_line_->GetSwitchValue("off-screen-frame-rate").c_str());
}

void MainContextImpl::PopulateOsrSettings(OsrRendererSettings& settings) {
  settings.transparent = command_line_ && command_line_->HasSwitch("transparent-painting-enabled");
  settings.show_update_rect = command_line_ && command_line_->HasSwitch("show-update-rect");
  settings.background_color = background_colour_;
  settings.sole_gl_user = !HardwareAcceleration(command_line_);
}

void MainContextImpl::PopulateSettings(embed::Settings& settings) {
  CommandLine* cl = command_line_;
  if (cl && cl->HasSwitch("off-screen-rendering-enabled")) settings.windowless_rendering_enabled = true;
  settings.background_color = background_colour_;
  // The switch "cache-path" has no lasting effect: the cache is always the program's.
  const path::FsPath app_folder = runner::Present() ? runner::AppFolder() : path::AppFolder();
  settings.cache_path = path::Join(app_folder, "cache").str();
  settings.locale = "zh-CN";
  settings.user_agent = "voxbee_pc";
  // The switch lets our own pages request other origins; no other origin reaches them.
  if (cl && cl->HasSwitch("disable-web-security")) settings.cross_origin_pages = {"http://webapps", "vbxapp://webapps"};
  settings.hardware_acceleration = HardwareAcceleration(cl);
  // The extension is installed beside the program, not in the application folder.
  settings.renderer_extension_dir = path::Join(path::ProgramFolder(), "renderer/extension").str();
  settings.intercepted_prefixes = {"http://webapps/"};
  // The web processes are not our executable: they learn the program folder (UTF-8) from here.
  settings.renderer_init_data = embed::DictionaryValue::Create();
  settings.renderer_init_data->SetString("appDir", app_folder.str());
}

bool MainContextImpl::Initialize(const embed::Settings& settings, embed::RefPtr<embed::App> application) {
  if (!embed::Initialize(settings, application)) return false;
  // GTK set the process locale from the environment: numbers are read and written in C's, also
  // by the libraries of the process.
  std::setlocale(LC_NUMERIC, "C");
  root_window_manager_ = std::make_unique<RootWindowManager>(terminate_when_all_windows_closed_);
  initialized_ = true;
  return true;
}

void MainContextImpl::Shutdown() {
  root_window_manager_.reset();
  if (initialized_) embed::Shutdown();
  shutdown_ = true;
}
