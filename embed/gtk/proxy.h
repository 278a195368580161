// The loopback proxy for plain-http addresses. WebKit sends every "http:" request through
// it; requests for an intercepted prefix ("http://webapps/") are served by the layer's
// resource road for the browser the page's extension names, everything else is forwarded
// to the network unchanged. Addresses stay what the page asked for, so documents, relative
// URLs, origins and media elements (whose player loads only http, https and blob) behave
// as on the original platform. Runs on UI.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <libsoup/soup.h>

#include "embed/api/client.h"

typedef struct _WebKitCookieManager WebKitCookieManager;
typedef struct _WebKitWebView WebKitWebView;

namespace embed::gtk {

// Request header with which the extension names the page of an intercepted request; it is
// removed from every other request.
inline constexpr char kPageHeader[] = "X-Embed-Page";
// Request header carrying the proxy's key: the proxy listens on loopback, where any local
// process can reach it, and serves only requests that carry the key the browser gave its
// own web processes. The extension sets it on every request.
inline constexpr char kKeyHeader[] = "X-Embed-Key";
// Response header of a request the layer could not serve: the load error code.
inline constexpr char kErrorHeader[] = "X-Embed-Error";
// The address a refused main-frame load is sent to instead: the proxy answers it without
// content, and the view keeps the document it shows (a cancelled request would end it).
inline constexpr char kRefusedLoad[] = "http://embed-refused.invalid/";

struct BrowserRef {
  RefPtr<Browser> browser;
  RefPtr<Frame> frame;
  RefPtr<Client> client;
};
using BrowserLookup = std::function<BrowserRef(int page_id)>;

// An https address a document of one of the cross_origin_pages origins reads across origins,
// as the page's extension rewrites it. Under an http origin of ours it is a plain-http address of
// a name of its own, "http://<host>.embed-https.invalid[:port]/<path>" (kTunnelHostSuffix), so
// that the engine keeps its connection limits and relative addresses by the real host; under an
// origin of another scheme (or a host no name can carry) "<that origin>/.embed-https/<host[:port]>
// /<path>". Its answer is the https address's, read by the browser process with the cookies of
// the view's store, granted to the reading document of ours. Such answers never become documents.
inline constexpr char kTunnelPath[] = "/.embed-https/";
inline constexpr char kTunnelHostSuffix[] = ".embed-https.invalid";

namespace tunnel_detail {
// The host and port of an address's authority (after its scheme's "//"), false for one with
// user information or a host beyond letters, digits, dots and dashes (an IPv6 literal).
inline bool SplitAuthority(const std::string& rest, std::string* host, std::string* port, size_t* end) {
  *end = rest.find_first_of("/?#");
  if (*end == std::string::npos) *end = rest.size();
  const std::string authority = rest.substr(0, *end);
  const size_t colon = authority.find(':');
  *host = authority.substr(0, colon);
  *port = colon == std::string::npos ? std::string() : authority.substr(colon + 1);
  if (host->empty() || host->back() == '.' || host->front() == '.') return false;
  for (char c : *host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
      return false;
  if (colon != std::string::npos && port->empty()) return false;
  for (char c : *port)
    if (c < '0' || c > '9') return false;
  return true;
}

inline bool EndsWithNoCase(const std::string& s, const char* suffix) {
  const size_t n = std::char_traits<char>::length(suffix);
  if (s.size() <= n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = s[s.size() - n + i], b = suffix[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

inline const std::string* HttpOrigin(const std::vector<std::string>& origins) {
  for (const auto& o : origins)
    if (o.compare(0, 7, "http://") == 0) return &o;
  return nullptr;
}
}  // namespace tunnel_detail

// The tunnel address of tunnel_origin (one of ours) for an https address.
inline std::string TunnelAddress(const std::string& tunnel_origin, const std::string& https_url) {
  const std::string rest = https_url.substr(8);
  std::string host, port;
  size_t end = 0;
  // Port 80 is the plain address's own: such a target keeps the path form.
  if (tunnel_origin.compare(0, 7, "http://") == 0 && tunnel_detail::SplitAuthority(rest, &host, &port, &end) &&
      port != "80") {
    if (port == "443") port.clear();
    return "http://" + host + kTunnelHostSuffix + (port.empty() ? "" : ":" + port) + rest.substr(end);
  }
  return tunnel_origin + kTunnelPath + rest;
}

// The https address behind a tunnel address of origins, "" for any other address; origin (may
// be null) is set to the tunnel address's origin of ours.
inline std::string TunnelTarget(const std::string& url, const std::vector<std::string>& origins,
                                std::string* origin = nullptr) {
  for (const auto& o : origins) {
    std::string prefix = o + kTunnelPath;
    if (url.size() > prefix.size() && url.compare(0, prefix.size(), prefix) == 0) {
      if (origin) *origin = o;
      return "https://" + url.substr(prefix.size());
    }
  }
  const std::string* http = tunnel_detail::HttpOrigin(origins);
  std::string host, port;
  size_t end = 0;
  if (!http || url.compare(0, 7, "http://") != 0 || !tunnel_detail::SplitAuthority(url.substr(7), &host, &port, &end) ||
      !tunnel_detail::EndsWithNoCase(host, kTunnelHostSuffix))
    return {};
  if (origin) *origin = *http;
  host.resize(host.size() - std::char_traits<char>::length(kTunnelHostSuffix));
  return "https://" + host + (port.empty() ? "" : ":" + port) + url.substr(7 + end);
}

// Starts listening on 127.0.0.1 (port chosen by the system); the proxy address, "" on failure.
// key: the value every request must carry in kKeyHeader. Requests of pages of the
// cross_origin_pages origins get the CORS grant (GrantCrossOrigin) on their answers, and their
// preflights are answered here. cookies: the store the tunnel reads and writes.
std::string StartProxy(std::vector<std::string> intercepted_prefixes, std::vector<std::string> cross_origin_pages,
                       std::string key, BrowserLookup lookup, WebKitCookieManager* cookies);
void StopProxy();

// Puts into a store of views that use the proxy the cookie by which the tunnel tells whether a
// load's credentials mode lets it carry the target's cookies (before the views' first loads,
// and again once the store was emptied).
void MarkTunnelCredentials(WebKitCookieManager* cookies);
// Whether cookies MarkTunnelCredentials puts are still on their way (their store must stay).
bool MarkingTunnelCredentials();

// The tunnel's https requests accept this certificate for host, as WebKit's do after
// webkit_web_context_allow_tls_certificate_for_host.
void AllowTunnelCertificate(GTlsCertificate* certificate, const std::string& host);

// Sends out, the request of a tunnel address of tunnel_origin rewritten to its https target
// (request headers and body already set), and calls done on UI with the answer's headers to
// pass on and its body (both null on failure, with error) once they are in: with credentials,
// the cookies of view's store (null: the one StartProxy was given) went with it and those it
// sets of the site of view's document went to that store (never into
// answer; without, neither), a redirect names its https target by its tunnel address, the
// answer cannot be a document, and granted_origin (may be null) may read it. The body comes as
// the site sent it (encoded or not). answer lives for the call; out's own headers are the
// answer's as they came.
using TunnelDone =
    std::function<void(SoupMessage* out, SoupMessageHeaders* answer, GInputStream* body, GError* error)>;
void SendTunnelled(SoupMessage* out, GCancellable* cancel, const char* granted_origin, const std::string& tunnel_origin,
                   bool credentials, WebKitWebView* view, TunnelDone done);

// The request's "Origin" when it is one of origins, else null. WebKit sets that header
// itself; a page cannot.
const char* GrantedOrigin(SoupMessageHeaders* request, const std::vector<std::string>& origins);
// Lets pages of origin read the response whole, cookies and headers included.
void GrantCrossOrigin(SoupMessageHeaders* response, const char* origin);
// A CORS preflight, and the headers of the answer (status 204) granting it to origin.
bool IsPreflight(const char* method, SoupMessageHeaders* request);
void GrantPreflight(SoupMessageHeaders* request, const char* origin, SoupMessageHeaders* response);

}  // namespace embed::gtk
