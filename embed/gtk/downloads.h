// Downloads of the browsers' views.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "embed/api/browser.h"
#include "embed/api/client.h"

namespace embed::gtk {

// Takes a download WebKit started in browser's view: client's download handler chooses where it
// goes, in a save dialog of the window window_of gives (null for none) where it asks one.
void TakeDownload(WebKitDownload* d, RefPtr<Browser> browser, RefPtr<Client> client,
                  std::function<GtkWidget*()> window_of);

}  // namespace embed::gtk
