// The owner of a dialog a binding shows: the browser's window, read on the main thread when the
// dialog opens (null once the browser has closed), and the browser's identifier, by which its
// closing cancels the dialog. A message without a browser has no owner: no dialog is shown and
// the binding answers as for a cancelled one.
#pragma once

#include <optional>

#include "embed/api/browser.h"
#include "platform/dialogs/dialogs.h"

namespace bindings {

inline std::optional<dialogs::Owner> DialogOwner(const embed::RefPtr<embed::Browser>& browser) {
  if (!browser) return std::nullopt;
  return dialogs::Owner{[browser]() -> void* {
                          embed::RefPtr<embed::BrowserHost> host = browser->GetHost();
                          return host ? host->GetWindowHandle() : nullptr;
                        },
                        browser->GetIdentifier()};
}

}  // namespace bindings
