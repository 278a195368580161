// The JSON parameter text of a page query, read member by member with the type tests the
// query branches use.
#pragma once

#include <string>
#include <string_view>

#include <rapidjson/document.h>

namespace query {

class Params {
 public:
  // False when the text does not parse or its root is not an object.
  bool Parse(std::string_view utf8);

  // Each is false when the member is missing or not of the type: "int" a JSON integer in the
  // signed 32-bit range, "number" any JSON number with a fraction or an exponent or such an
  // integer, "string" a JSON string (handed out in the ANSI code page), "array" a JSON array.
  bool GetInt(const char* name, int& out) const;
  bool GetNumber(const char* name, double& out) const;
  bool GetString(const char* name, std::string& ansi) const;
  bool HasArray(const char* name) const;
  // "bool" a JSON true or false (1 is none); "object" a JSON object.
  bool GetBool(const char* name, bool& out) const;
  bool HasObject(const char* name) const;
  // The member written back as compact JSON (no blanks), in the ANSI code page; "" when missing.
  std::string CompactAnsi(const char* name) const;

  // The member's value; null when missing.
  const rapidjson::Value* Find(const char* name) const { return Member(name); }

  const rapidjson::Document& document() const { return doc_; }

 private:
  const rapidjson::Value* Member(const char* name) const;
  rapidjson::Document doc_;
};

// A member of an object; null when missing or the value is no object.
const rapidjson::Value* MemberOf(const rapidjson::Value& object, const char* name);

// A member of an element object read without a check: its text in the ANSI code page or as UTF-8
// ("" when missing or no text), its number (0 when missing or no number).
std::string ElementText(const rapidjson::Value& element, const char* name);
std::string ElementUtf8(const rapidjson::Value& element, const char* name);
double ElementNumber(const rapidjson::Value& element, const char* name);

}  // namespace query
