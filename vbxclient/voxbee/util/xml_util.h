// XML files of units and packages (list.xml and its kin), read within a bound before pugixml
// parses them.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <string_view>

#include "platform/path/path.h"
#include "vbxclient/voxbee/util/json_util.h"

// A unit's XML is bounded as its JSON is.
inline constexpr size_t kMaxXmlBytes = kMaxJsonBytes;

// The file parsed as pugixml's load_file would (default options, the encoding found), read only
// when it holds at most kMaxXmlBytes (ReadFileToString). False when it cannot be read (errno
// tells why; EFBIG: larger) or parses not.
bool LoadXmlFile(std::string_view path, pugi::xml_document& doc);
bool LoadXmlFile(const path::FsPath& path, pugi::xml_document& doc);
