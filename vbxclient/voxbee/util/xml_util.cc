#include "vbxclient/voxbee/util/xml_util.h"

#include <cerrno>
#include <string>

#include "vbxclient/voxbee/util/file_util.h"

namespace {

template <typename Path>
bool LoadXmlFileAt(const Path& path, pugi::xml_document& doc) {
  std::string text;
  doc.reset();
  if (!ReadFileToString(path, text, kMaxXmlBytes)) return false;
  errno = 0;
  return static_cast<bool>(doc.load_buffer(text.data(), text.size()));
}

}  // namespace

bool LoadXmlFile(std::string_view path, pugi::xml_document& doc) { return LoadXmlFileAt(path, doc); }
bool LoadXmlFile(const path::FsPath& path, pugi::xml_document& doc) { return LoadXmlFileAt(path, doc); }
