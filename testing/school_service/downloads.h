// The download routes of the school-service double (unit packages and content files).
#pragma once

#include <httplib.h>

#include <functional>

#include "testing/school_service/school_service.h"

namespace school_service {

// Registers the routes of Fixture::downloads on the server; `record` gets every request.
void ServeDownloads(httplib::Server& server, SchoolService& service,
                    std::function<void(RecordedRequest)> record);

}  // namespace school_service
