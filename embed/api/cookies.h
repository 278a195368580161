// The browser's cookie store.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "embed/api/ref_counted.h"

namespace embed {

class CookieManager : public RefCounted {
 public:
  // The backend's process-wide store (browser process only).
  static RefPtr<CookieManager> GetGlobalManager();
  // Schemes besides http and https whose pages may use cookies.
  virtual void SetSupportedSchemes(const std::vector<std::string>& schemes, std::function<void()> done) = 0;
  // Deletes the cookies of url (all URLs when empty) named name (all names when empty);
  // done hears the number deleted (-1 when unknown). done runs on UI.
  virtual bool DeleteCookies(const std::string& url, const std::string& name, std::function<void(int)> done) = 0;
  virtual bool FlushStore(std::function<void()> done) = 0;
};

}  // namespace embed
