/*
 * Turns task results into the two forms that leave this code: rows of a result table and JSON
 * text. The JSON is built in stages: UnitItem writes one object, the caller joins such objects
 * with commas, and SummaryText puts the joined text inside its inner list. UnitEntries goes the
 * other way and reads a unit list into plain structs. The functions share no state, so only that
 * nesting sets an order of calls.
 */
#include "vbxclient/voxbee/bindings/result_rows.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string_view>

#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/reply_document.h"

namespace bindings {

// The record takes its columns from the table's own fields, so the names set here must exist
// there. The caller gets the result of the insert.
bool AddResultRow(sql::Table& results, const std::string& uuid, int taskId, int unitId, int type, int actionType,
                  double fraction, int state, bool localOnly, bool ready, int uploaded, const std::string& sendData) {
  sql::Record row(results.fields());
  row.setString("resultUuid", uuid);
  row.setInteger("objId", taskId);
  row.setInteger("unitId", unitId);
  row.setInteger("type", type);
  row.setInteger("actionType", actionType);
  row.setString("taskTime", runner::LocalTimeString());
  row.setDouble("fraction", fraction);
  row.setBool("isLocalOnly", localOnly);
  row.setBool("isReady", ready);
  row.setInteger("state", state);
  row.setInteger("fileNo", 0);
  row.setInteger("isUploaded", uploaded);
  row.setInteger("isUploadedWav", 0);
  row.setString("sendData", sendData);
  return results.addRecordBound(&row);
}

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The length is passed explicitly, so the text needs no terminating NUL; the key does.
void Member(Writer& w, const char* key, std::string_view text) {
  w.Key(key);
  w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

}  // namespace

std::string SummaryText(int type, const std::string& fraction, int account, int objId, const std::string& items) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key("objType");
  w.Int(type);
  Member(w, "fraction", fraction);
  w.Key("objlist");
  w.StartArray();
  w.StartObject();
  w.Key("objType");
  w.Int(type);
  w.Key("account");
  w.Int(account);
  Member(w, "fraction", fraction);
  w.Key("objId");
  w.Int(objId);
  // RawValue neither checks nor escapes its text, so broken items would break the whole summary.
  // Empty items give "[]", two joined items give "[{...},{...}]".
  w.Key("objlist");
  // The items are entries this file's writers made, joined by the caller.
  const std::string list = "[" + items + "]";
  w.RawValue(list.data(), list.size(), rapidjson::kArrayType);
  w.EndObject();
  w.EndArray();
  w.EndObject();
  return buffer.GetString();
}

std::string UnitItem(const std::string& fileNo, int objId, int type, const std::string& fraction,
                     const std::string& files) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Member(w, "fileNo", fileNo);
  Member(w, "correctSelectName", "");
  Member(w, "selectName", "");
  Member(w, "multiQuestion", "0");
  // Numbers go out quoted here, unlike in SummaryText: objId 12 becomes "12".
  Member(w, "objId", std::to_string(objId));
  Member(w, "type", std::to_string(type));
  Member(w, "fraction", fraction);
  Member(w, "files", files);
  w.Key("objlist");
  w.StartArray();
  w.EndArray();
  w.EndObject();
  return buffer.GetString();
}

std::vector<UnitEntry> UnitEntries(const std::string& unit_list) {
  std::vector<UnitEntry> entries;
  rapidjson::Document doc;
  // Entries keep the order of the array, repeats included.
  if (!ParseJson(unit_list, doc) || !doc.IsArray()) return entries;
  for (const auto& e : doc.GetArray())
    entries.push_back({reply::Int(&e, "unitId"), reply::Int(&e, "unitType"), reply::Int(&e, "actionType")});
  return entries;
}

std::string DoubleText(double value) { return StreamNumber(value); }

}  // namespace bindings
