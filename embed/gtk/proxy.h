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

struct BrowserRef {
  RefPtr<Browser> browser;
  RefPtr<Frame> frame;
  RefPtr<Client> client;
};
using BrowserLookup = std::function<BrowserRef(int page_id)>;

// Starts listening on 127.0.0.1 (port chosen by the system); the proxy address, "" on failure.
// key: the value every request must carry in kKeyHeader. Requests of pages of the
// cross_origin_pages origins get the CORS grant (GrantCrossOrigin) on their answers, and their
// preflights are answered here.
std::string StartProxy(std::vector<std::string> intercepted_prefixes, std::vector<std::string> cross_origin_pages,
                       std::string key, BrowserLookup lookup);
void StopProxy();

// The request's "Origin" when it is one of origins, else null. WebKit sets that header
// itself; a page cannot.
const char* GrantedOrigin(SoupMessageHeaders* request, const std::vector<std::string>& origins);
// Lets pages of origin read the response whole, cookies and headers included.
void GrantCrossOrigin(SoupMessageHeaders* response, const char* origin);
// A CORS preflight, and the headers of the answer (status 204) granting it to origin.
bool IsPreflight(const char* method, SoupMessageHeaders* request);
void GrantPreflight(SoupMessageHeaders* request, const char* origin, SoupMessageHeaders* response);

}  // namespace embed::gtk
