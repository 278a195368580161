// What the WebKitGTK backend offers beyond the common interface.
#pragma once

#include <webkit2/webkit2.h>

#include "embed/api/browser.h"

namespace embed::gtk {

// The web view of a browser of this backend (for snapshots), null for others.
WebKitWebView* GetWebView(const RefPtr<Browser>& browser);

}  // namespace embed::gtk
