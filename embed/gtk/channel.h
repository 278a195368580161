// What both WebKitGTK processes agree on: the user-message name that carries process
// messages, its payload (the serialised message as a byte string), and the initialisation
// data handed to the web-process extension.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>
#include <vector>

#include "embed/api/wire.h"

namespace embed::gtk {

inline constexpr char kUserMessageName[] = "embed";
// Sent once to start the first web process early; the pages' side takes no notice of it.
inline constexpr char kStartMessageName[] = "embed.start";
// Sent before the browser moves a page's main frame itself (a load, a history move): the
// page's next main-frame load is the browser's. With an address (a string), the browser let
// the page's next main-frame load of that address through.
inline constexpr char kBrowserLoadName[] = "embed.browser_load";
// An address without its fragment.
inline std::string_view WithoutFragment(std::string_view url) { return url.substr(0, url.find('#')); }

inline GVariant* ToVariant(const ProcessMessage& m) {
  std::string bytes = wire::EncodeMessage(m);
  GBytes* b = g_bytes_new(bytes.data(), bytes.size());
  GVariant* v = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, b, TRUE);
  g_bytes_unref(b);
  return v;
}

inline RefPtr<ProcessMessage> FromVariant(GVariant* v) {
  if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE_BYTESTRING)) return nullptr;
  gsize n = 0;
  const char* p = static_cast<const char*>(g_variant_get_fixed_array(v, &n, 1));
  return wire::DecodeMessage(std::string_view(p ? p : "", n));
}

// Initialisation data: a message "embed.init" with the program's dictionary, the intercepted
// address prefixes, the proxy's key, the standard custom schemes, the proxy's address and the
// origins of the pages that read across origins.
inline constexpr char kInitName[] = "embed.init";

// The one of origins ("http://webapps") that the address (or a Referer, "origin/", or an
// Origin) is of; null for none.
inline const std::string* OriginOf(std::string_view url, const std::vector<std::string>& origins) {
  for (const auto& o : origins)
    if (url.substr(0, o.size()) == o && (url.size() == o.size() || url[o.size()] == '/')) return &o;
  return nullptr;
}
inline bool IsOfOrigins(std::string_view url, const std::vector<std::string>& origins) {
  return OriginOf(url, origins) != nullptr;
}

// Whether the address begins with one of prefixes (the intercepted "http://webapps/").
inline bool HasPrefixIn(std::string_view url, const std::vector<std::string>& prefixes) {
  for (const auto& p : prefixes)
    if (url.substr(0, p.size()) == p) return true;
  return false;
}

// Whether the address's host is that of one of origins or below it ("a.webapps"): WebKit lets
// a frame of such a host send the top window to those origins' pages without the student's
// gesture in it.
inline bool IsOfSiteOf(const std::string& url, const std::vector<std::string>& origins) {
  GUri* u = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  std::string host;
  if (u && g_uri_get_host(u)) {
    gchar* lower = g_ascii_strdown(g_uri_get_host(u), -1);
    host = lower;
    g_free(lower);
  }
  if (u) g_uri_unref(u);
  if (host.empty()) return false;
  for (const auto& o : origins) {
    const size_t at = o.find("://");
    if (at == std::string::npos) continue;
    const std::string ours = o.substr(at + 3, o.find(':', at + 3) - (at + 3));
    if (ours.empty()) continue;
    if (host == ours) return true;
    if (host.size() > ours.size() && host.compare(host.size() - ours.size(), ours.size(), ours) == 0 &&
        host[host.size() - ours.size() - 1] == '.')
      return true;
  }
  return false;
}

}  // namespace embed::gtk
