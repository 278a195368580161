// The page shown in a frame whose load failed: the failed address, the error code and the
// error text from the query, the address and the text Base64-encoded.
#pragma once

#include "vbxclient/voxbee/pages/page_handler.h"

class LoadErrorPage : public PageHandler {
 public:
  using PageHandler::PageHandler;
  // Sets FAILED_URL, ERROR_CODE and ERROR_TEXT; missing parameters give empty texts.
  std::string Render(const std::string& query) override;
};
