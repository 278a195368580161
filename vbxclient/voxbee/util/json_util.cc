#include "vbxclient/voxbee/util/json_util.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cerrno>
#include <string>

#include "vbxclient/voxbee/util/file_util.h"

namespace {

// Hands the reader's events to the document while counting the open arrays and objects.
class DepthBound {
 public:
  explicit DepthBound(rapidjson::Document& doc) : doc_(doc) {}
  bool Null() { return doc_.Null(); }
  bool Bool(bool b) { return doc_.Bool(b); }
  bool Int(int i) { return doc_.Int(i); }
  bool Uint(unsigned u) { return doc_.Uint(u); }
  bool Int64(int64_t i) { return doc_.Int64(i); }
  bool Uint64(uint64_t u) { return doc_.Uint64(u); }
  bool Double(double d) { return doc_.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return doc_.RawNumber(s, n, copy); }
  bool String(const char* s, rapidjson::SizeType n, bool copy) { return doc_.String(s, n, copy); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return doc_.Key(s, n, copy); }
  bool StartObject() { return Open() && doc_.StartObject(); }
  bool EndObject(rapidjson::SizeType members) { return Close() && doc_.EndObject(members); }
  bool StartArray() { return Open() && doc_.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) { return Close() && doc_.EndArray(elements); }

 private:
  bool Open() { return ++depth_ <= kMaxJsonDepth; }
  bool Close() { return depth_-- > 0; }
  rapidjson::Document& doc_;
  unsigned depth_ = 0;
};

}  // namespace

bool ParseJson(std::string_view text, rapidjson::Document& doc) {
  bool parsed = false;
  if (text.size() <= kMaxJsonBytes) {
    // The iterative parse keeps its state on the heap: the depth alone bounds the document.
    auto generate = [&](rapidjson::Document& target) {
      rapidjson::MemoryStream stream(text.data(), text.size());
      rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(stream);
      DepthBound handler(target);
      rapidjson::Reader reader;
      parsed = !reader.Parse<rapidjson::kParseIterativeFlag>(input, handler).IsError();
      return parsed;
    };
    doc.Populate(generate);
  }
  if (!parsed) doc.SetNull();
  return parsed;
}

bool ParseJsonFile(std::string_view path, rapidjson::Document& doc) { return ParseJsonFile(path::ToFs(path), doc); }

bool ParseJsonFile(const path::FsPath& path, rapidjson::Document& doc) {
  std::string text;
  doc.SetNull();
  if (!ReadFileToString(path, text, kMaxJsonBytes)) return false;
  errno = 0;
  return ParseJson(text, doc);
}
