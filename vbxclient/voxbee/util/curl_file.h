// A reply body that libcurl writes into a file, bounded by a cap: a reply that declares more is
// refused before its body, and one that never ends fails at the cap instead of filling the disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/net/curl_request.h"

struct CurlFile {
  FILE* file = nullptr;
  std::string path;  // GBK, for the failure text
  uint64_t cap = 0;
  uint64_t written = 0;
};

// Makes the request write its body into out (open), at most out.cap bytes. A write that fails is
// noted with NoteWriteFailure (a full disk is named).
void WriteBodyInto(net::Request& request, CurlFile& out);
