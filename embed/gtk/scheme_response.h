// The answers of the custom schemes' requests (WebKit URI-scheme requests) and the layer's load
// errors as WebKit reports them.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "embed/api/browser.h"
#include "embed/api/client.h"
#include "embed/api/resource_loader.h"

namespace embed::gtk {

// The domain of the load errors the layer gives WebKit, whose codes are ErrorCode's.
GQuark NetErrorQuark();
// WebKit's load errors as the layer's codes.
ErrorCode MapError(const GError* e);

// Starts the job of the client's request on IO; its response is the scheme request's answer, with
// the cross-origin grant for granted_origin (null for none).
void ServeScheme(WebKitURISchemeRequest* request, const char* granted_origin, RefPtr<Browser> browser,
                 RefPtr<Frame> frame, RefPtr<Client> client, RefPtr<Request> req);

// A tunnel address of a page scheme: its https target's answer (SendTunnelled).
void ServeTunnelled(WebKitURISchemeRequest* request, const std::string& target, const char* granted_origin,
                    const std::string& tunnel_origin);

}  // namespace embed::gtk
