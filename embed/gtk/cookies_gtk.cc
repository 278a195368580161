// The cookie store of the browser process's web context.
#include "embed/gtk/cookies_gtk.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "embed/api/threads.h"
#include "embed/gtk/gtk.h"
#include "embed/gtk/proxy.h"

namespace embed {
namespace gtk {
namespace {

// Cookie store calls answered through the web context's website data manager, which is looked up
// on each deletion, so the object holds no state of its own. Only deletion touches WebKit; the
// other two calls just post their callback to the UI thread.
class GtkCookies : public CookieManager {
 public:
  void SetSupportedSchemes(const std::vector<std::string>&, std::function<void()> done) override {
    if (done) PostTask(ThreadId::kUI, done);
  }
  // Both string arguments are ignored: every call clears all cookies, since a timespan of 0 means
  // any age. False means there was no context yet, and done is then dropped without being run.
  bool DeleteCookies(const std::string&, const std::string&, std::function<void(int)> done) override {
    WebKitWebContext* context = GetWebContext();
    if (!context) return false;
    WebKitWebsiteDataManager* dm = webkit_web_context_get_website_data_manager(context);
    // On the heap because the clear finishes after this returns; the completion lambda deletes it.
    auto* cb = new std::function<void(int)>(std::move(done));
    webkit_website_data_manager_clear(dm, WEBKIT_WEBSITE_DATA_COOKIES, 0, nullptr,
                                      +[](GObject* o, GAsyncResult* r, gpointer d) {
                                        auto* f = static_cast<std::function<void(int)>*>(d);
                                        auto* dm = WEBKIT_WEBSITE_DATA_MANAGER(o);
                                        webkit_website_data_manager_clear_finish(dm, r, nullptr);
                                        // The tunnel's own cookie went with them.
                                        if (!GetProxyAddress().empty())
                                          MarkTunnelCredentials(webkit_website_data_manager_get_cookie_manager(dm));
                                        // Runs after the tunnel's cookie is marked again; always
                                        // -1, never a count.
                                        if (*f) (*f)(-1);
                                        delete f;
                                      },
                                      cb);
    return true;
  }
  // Nothing is written here; done is posted, not called inline.
  bool FlushStore(std::function<void()> done) override {
    if (done) PostTask(ThreadId::kUI, done);
    return true;
  }
};

}  // namespace

RefPtr<CookieManager> NewCookieManager() { return MakeRef<GtkCookies>(); }

}  // namespace gtk
}  // namespace embed
