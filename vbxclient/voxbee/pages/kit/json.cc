#include "vbxclient/voxbee/pages/kit/json.h"

#include <cmath>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/pages.h"

namespace kit {

const rapidjson::Value* ArrayMember(const rapidjson::Value* object, const char* name) {
  const rapidjson::Value* v = reply::Member(object, name);
  return v != nullptr && v->IsArray() ? v : nullptr;
}

bool IsFloat(const rapidjson::Value* object, const char* name) {
  const rapidjson::Value* v = reply::Member(object, name);
  return v != nullptr && v->IsDouble();
}

std::string Compact(const rapidjson::Value* value) {
  if (value == nullptr || value->IsNull()) return {};
  JsonWriter w;
  w.Value(*value);
  return w.str();
}

JsonWriter& JsonWriter::Double(double v) {
  writer_.Double(std::isfinite(v) ? v : 0.0);
  return *this;
}

void StorePageData(tmpl::html_template& page, std::string_view variable, const std::string& key,
                   const std::string& utf8_json, std::string_view fallback) {
  const std::string text = utf8_json.empty() ? std::string(fallback) : utf8_json;
  runner::SetHtmlTemplateData(key, codepage::Utf8ToAnsi(text));
  page[variable] << key;
}

}  // namespace kit
