// The one entry for JSON from outside the client: service replies, engine answers, page
// parameters and the companion's messages. The text is bounded in size and the document in
// depth, so that no text can exhaust the stack of the parse or of a later walk over the values.
#pragma once

#include <rapidjson/document.h>

#include <cstddef>
#include <string_view>

#include "platform/path/path.h"

// As large as a service reply may be.
inline constexpr size_t kMaxJsonBytes = size_t{16} << 20;
// Far deeper than any reply, answer or parameter the client reads.
inline constexpr unsigned kMaxJsonDepth = 256;

// Parses text into doc (which it replaces). False, with doc null, when the text is not one JSON
// value, is longer than kMaxJsonBytes or nests arrays and objects deeper than kMaxJsonDepth.
bool ParseJson(std::string_view text, rapidjson::Document& doc);
// ParseJson of the file's text, read only when it holds at most kMaxJsonBytes (ReadFileToString).
// False, with doc null, when the file cannot be read (errno tells why; EFBIG: larger) or parses
// not.
bool ParseJsonFile(std::string_view path, rapidjson::Document& doc);
bool ParseJsonFile(const path::FsPath& path, rapidjson::Document& doc);
