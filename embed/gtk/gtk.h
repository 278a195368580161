// What the WebKitGTK backend offers beyond the common interface.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "embed/api/browser.h"

namespace embed::gtk {

// The web view of a browser of this backend (for snapshots), null for others.
WebKitWebView* GetWebView(const RefPtr<Browser>& browser);
// The web context of the browser process, null before Initialize.
WebKitWebContext* GetWebContext();
// A GDK keyval as the program's key code (a Windows virtual key; 0 for keys it has none for).
int VirtualKeyCode(unsigned keyval);
// The loopback proxy's address ("http://127.0.0.1:port"), "" when none runs.
std::string GetProxyAddress();
// Loads of host accept this certificate, those of our pages' cross-origin reads too.
void AllowCertificateForHost(GTlsCertificate* certificate, const std::string& host);

}  // namespace embed::gtk
