// The cookie store of the browser process's web context.
#pragma once

#include "embed/api/cookies.h"

namespace embed::gtk {

RefPtr<CookieManager> NewCookieManager();

}  // namespace embed::gtk
