// JSON that pages read and the page data they leave for their scripts. Readers never assert: a
// missing member or one of another kind reads as 0, "" or false. The page-data writer is
// RapidJSON's compact writer over UTF-8 texts; what it stores is the ANSI code page, like every
// narrow text of the page-data store, and "json.getHtmlTemplate" gives it back as UTF-8.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/web/reply_document.h"

namespace tmpl {
class html_template;
}

namespace kit {

// The bounded parse of a whole text; false (and an empty document) when it is not JSON.
using ::ParseJson;

// Member readers on any value (an object or not): reply::Int, reply::String and the others,
// plus the two the pages add.
using reply::Bool;
using reply::HasString;
using reply::Int;
using reply::Int64;
using reply::Member;
using reply::Number;
using reply::NumberOrText;
using reply::String;
// The member when it is an array, else null.
const rapidjson::Value* ArrayMember(const rapidjson::Value* object, const char* name);
// True when the member is a number written with a fraction or an exponent.
bool IsFloat(const rapidjson::Value* object, const char* name);
// The value's compact text ("" for null).
std::string Compact(const rapidjson::Value* value);

// A compact JSON text under construction. Texts are UTF-8; doubles are written shortest, a whole
// one with ".0"; a value that is not finite is written as 0.0.
class JsonWriter {
 public:
  JsonWriter() : writer_(buffer_) {}
  JsonWriter& Key(std::string_view k) {
    writer_.Key(k.data(), rapidjson::SizeType(k.size()));
    return *this;
  }
  JsonWriter& Text(std::string_view v) {
    writer_.String(v.data(), rapidjson::SizeType(v.size()));
    return *this;
  }
  JsonWriter& Int(int64_t v) {
    writer_.Int64(v);
    return *this;
  }
  JsonWriter& Double(double v);
  JsonWriter& Bool(bool v) {
    writer_.Bool(v);
    return *this;
  }
  JsonWriter& Null() {
    writer_.Null();
    return *this;
  }
  JsonWriter& StartObject() {
    writer_.StartObject();
    return *this;
  }
  JsonWriter& EndObject() {
    writer_.EndObject();
    return *this;
  }
  JsonWriter& StartArray() {
    writer_.StartArray();
    return *this;
  }
  JsonWriter& EndArray() {
    writer_.EndArray();
    return *this;
  }
  // A whole value copied from a parsed document.
  JsonWriter& Value(const rapidjson::Value& v) {
    v.Accept(writer_);
    return *this;
  }
  // The text so far.
  std::string str() const { return std::string(buffer_.GetString(), buffer_.GetSize()); }

 private:
  rapidjson::StringBuffer buffer_;
  rapidjson::Writer<rapidjson::StringBuffer> writer_;
};

// Leaves UTF-8 JSON for the page: stored in the runner's page-data store under `key` (in the ANSI
// code page), and the template variable set to the key. An empty text stores `fallback`, so the
// store never holds an empty text for a page key.
void StorePageData(tmpl::html_template& page, std::string_view variable, const std::string& key,
                   const std::string& utf8_json, std::string_view fallback = "{}");

}  // namespace kit
