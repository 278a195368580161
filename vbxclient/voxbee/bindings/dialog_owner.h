// The owner of a dialog a binding shows: the browser's window, read on the main thread when the
// dialog opens (null once the browser has closed), and the browser's identifier, by which its
// closing cancels the dialog.
#pragma once

#include "embed/api/browser.h"
#include "platform/dialogs/dialogs.h"

namespace bindings {

inline dialogs::Owner DialogOwner(const embed::RefPtr<embed::Browser>& browser) {
  return {[browser]() -> void* {
            embed::RefPtr<embed::BrowserHost> host = browser->GetHost();
            return host ? host->GetWindowHandle() : nullptr;
          },
          browser->GetIdentifier()};
}

}  // namespace bindings
