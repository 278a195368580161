// The companion's records: the byte record of a message (a record rebuilt from what was read
// reads back the same) and the JSON texts the roles read from it, member by member.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "VbxExamProtect/exam_protect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  std::string why;
  auto message = ParseExamRecord(payload, &why);
  const std::string_view text = message ? message->Text() : payload;
  if (message) {
    // A record built from what was read reads back the same.
    auto again = ParseExamRecord(BuildExamRecord(message->sender, message->id, text));
    if (!again || again->sender != message->sender || again->id != message->id || again->Text() != text) {
      std::abort();
    }
  }
  rapidjson::Document doc;
  if (!ParseJsonObject(text, doc)) return 0;
  for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
    const char* key = it->name.GetString();
    JsonInt(doc, key, -1);
    JsonNumber(doc, key);
    IsPlainName(JsonString(doc, key));
  }
  return 0;
}
