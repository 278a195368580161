// The application object of a process and the entry points of the browser process.
// The backend linked into the program (gtk or headless) implements the free functions.
#pragma once

#include <cstdint>
#include <string>

#include "embed/api/client.h"
#include "embed/api/request_context.h"
#include "embed/api/script.h"
#include "embed/api/values.h"

namespace embed {

enum SchemeOptions : unsigned {
  kSchemeStandard = 1u << 0,
  kSchemeLocal = 1u << 1,
  kSchemeDisplayIsolated = 1u << 2,
  kSchemeSecure = 1u << 3,
  kSchemeCorsEnabled = 1u << 4,
};

class SchemeRegistrar {
 public:
  virtual ~SchemeRegistrar() = default;
  virtual bool AddCustomScheme(const std::string& scheme_name, unsigned options) = 0;
};

class BrowserProcessHandler : public RefCounted {
 public:
  // On UI once the browser is initialised.
  virtual void OnContextInitialized() {}
};

// The renderer side: one per renderer, every call on RENDERER.
class RenderProcessHandler : public RefCounted {
 public:
  virtual void OnWebKitInitialized() {}
  virtual void OnBrowserCreated(RefPtr<Browser>) {}
  virtual void OnBrowserDestroyed(RefPtr<Browser>) {}
  virtual void OnContextCreated(RefPtr<Browser>, RefPtr<Frame>, RefPtr<ScriptContext>) {}
  virtual void OnContextReleased(RefPtr<Browser>, RefPtr<Frame>, RefPtr<ScriptContext>) {}
  // The focused element changed; has_node false when nothing has the focus.
  virtual void OnFocusedNodeChanged(RefPtr<Browser>, RefPtr<Frame>, bool /*has_node*/, bool /*editable*/) {}
  virtual bool OnProcessMessageReceived(RefPtr<Browser>, ProcessId /*source*/, RefPtr<ProcessMessage>) { return false; }
};

class App : public RefCounted {
 public:
  // Called in every process before any page loads.
  virtual void OnRegisterCustomSchemes(SchemeRegistrar&) {}
  virtual RefPtr<BrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
  virtual RefPtr<RenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

struct Settings {
  std::string cache_path;  // cache and site data live below it
  std::string user_agent;  // the whole user-agent text
  std::string locale;      // preferred language, e.g. "zh-CN"
  uint32_t background_color = 0xFFFFFFFF;
  bool windowless_rendering_enabled = false;
  // Origins whose pages may request any address across origins ("http://webapps"): what
  // the browser's switch "disable-web-security" gives the program's own pages. Every other
  // document keeps the web's rules and loads nothing of these origins' custom schemes. Windows
  // and frames of different origins never reach each other's objects, whatever this holds.
  std::vector<std::string> cross_origin_pages;
  bool hardware_acceleration = false;  // off under a virtual X server
  // Folder holding the renderer library; its initialisation data reach
  // CreateRendererApp in every renderer.
  std::string renderer_extension_dir;
  RefPtr<DictionaryValue> renderer_init_data;
  // Plain-http address prefixes that the browser's handlers serve ("http://webapps/"):
  // their requests reach the client and the scheme handler factories under the address the
  // page asked for, never the network.
  std::vector<std::string> intercepted_prefixes;
};

// Browser process. Initialize calls app's OnRegisterCustomSchemes, installs UI, IO and FILE
// and calls OnContextInitialized. Everything on the main thread.
bool Initialize(const Settings& settings, RefPtr<App> app);
void RunMessageLoop();
void QuitMessageLoop();
void Shutdown();
// The browser is created on UI; the client hears OnAfterCreated. Its requests use the storage
// of request_context (null: the global context).
bool CreateBrowser(const WindowInfo& window_info, RefPtr<Client> client, const std::string& url,
                   const BrowserSettings& settings, RefPtr<RequestContext> request_context = nullptr);
RefPtr<Browser> CreateBrowserSync(const WindowInfo& window_info, RefPtr<Client> client, const std::string& url,
                                  const BrowserSettings& settings, RefPtr<RequestContext> request_context = nullptr);

// Renderer process: defined by the renderer library, called once when a renderer starts,
// with the initialisation data of the browser's settings.
RefPtr<App> CreateRendererApp(RefPtr<DictionaryValue> init_data);

}  // namespace embed
