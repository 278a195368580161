// The parsed reply of a request, filled on first use and kept; readers never throw. A reply that
// does not parse leaves the document empty, and the next reader parses again.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <string>

class ReplyDocument {
 public:
  // The root of `text` parsed once (later calls reuse it); null when it is not valid JSON.
  const rapidjson::Value* Root(const std::string& text);
  // The root when it is an object, else null.
  const rapidjson::Value* Object(const std::string& text);
  // Drops the parse, so that the next reader parses the text again.
  void Reset() { parsed_ = false; }

 private:
  rapidjson::Document doc_;
  bool parsed_ = false;
};

// Typed member readers on a JSON object (null-safe): a missing member or one of another type
// gives the fallback.
namespace reply {

const rapidjson::Value* Member(const rapidjson::Value* object, const char* name);
// The member when it is an object, else null.
const rapidjson::Value* ObjectMember(const rapidjson::Value* object, const char* name);
bool HasInt(const rapidjson::Value* object, const char* name);
int Int(const rapidjson::Value* object, const char* name, int fallback = 0);
bool IsInt64(const rapidjson::Value* object, const char* name);
int64_t Int64(const rapidjson::Value* object, const char* name, int64_t fallback = 0);
bool HasBool(const rapidjson::Value* object, const char* name);
bool Bool(const rapidjson::Value* object, const char* name, bool fallback = false);
bool HasString(const rapidjson::Value* object, const char* name);
std::string String(const rapidjson::Value* object, const char* name);
// A number (integer or not) as double; 0 when absent.
double Number(const rapidjson::Value* object, const char* name);
// A number, or a text's leading number read in the C locale (ParseDouble); 0 otherwise.
double NumberOrText(const rapidjson::Value* object, const char* name);
// True when the object's "code" is an integer equal to `code`.
bool CodeIs(const rapidjson::Value* object, int code);

}  // namespace reply
