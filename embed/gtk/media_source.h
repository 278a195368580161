// WebKit's media player loads only http, https and blob addresses. This GStreamer source
// element, registered in the web process for the browser's standard custom schemes,
// carries a media element's "vbxapp://host/path" request as a plain-http request to the
// browser's loopback proxy, which serves it through the same scheme handler (byte ranges
// and 206 answers included).
#pragma once

#include <string>
#include <vector>

namespace embed::gtk {

// The address form the proxy maps back: http://<kMediaAliasHost>/<scheme>/<host><path>.
inline constexpr char kMediaAliasHost[] = "embed-scheme.invalid";

// Registers the element for schemes; proxy is the loopback address, key its key.
// False when GStreamer is not available.
bool RegisterMediaSource(const std::vector<std::string>& schemes, const std::string& proxy, const std::string& key);

}  // namespace embed::gtk
