// The query branches of the catalogue, grouped by topic (query_<topic>.cc).
#pragma once

#include "vbxclient/voxbee/dispatch/vbx_query_handler.h"

namespace query {

// Window queries (query_window.cc).
void WindowMinimize(const Request& request);
void WindowNormal(const Request& request);
void WindowMaximized(const Request& request);
void WindowDestroy(const Request& request);

// Template and page-data queries (query_template.cc).
void TplGetInnerTplFmtHtml(const Request& request);
void TplGetInnerTplFmtHtmlL2(const Request& request);
void TplGetActivityInnerTplFmtHtml(const Request& request);
void TplGetActivityInnerTplFmtHtmlL2(const Request& request);
void JsonGetHtmlTemplate(const Request& request);

}  // namespace query
