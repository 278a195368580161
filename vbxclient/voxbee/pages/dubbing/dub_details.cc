#include "vbxclient/voxbee/pages/dubbing/dub_details.h"

#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "platform/system/system.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace dubbing {

namespace {

constexpr char kAllRoles[] = "全部角色";

void AddOption(tmpl::loop& options, std::string_view role) {
  tmpl::row r;
  r["OP_UNIT_NAME"] = role;
  options.push_back(std::move(r));
}

double SavedScore(const rapidjson::Value& e) { return kit::NumberOrText(&e, "score"); }

void WriteSaved(kit::JsonWriter& w, const rapidjson::Value& e, bool late_pron) {
  w.StartObject();
  w.Key("senId").Int(kit::Int64(&e, "senId"));
  w.Key("deatilId").Int(kit::Int64(&e, "deatilId"));
  w.Key("stime").Double(kit::Number(&e, "stime"));
  w.Key("etime").Double(kit::Number(&e, "etime"));
  w.Key("duration").Double(kit::Number(&e, "duration"));
  w.Key("priority").Int(kit::Int64(&e, "priority"));
  if (!late_pron) w.Key("customizedPron").Text(kit::String(&e, "customizedPron"));
  w.Key("mp3").Text(kit::String(&e, "mp3"));
  w.Key("role").Text(kit::String(&e, "role"));
  w.Key("content").Text(kit::String(&e, "content"));
  w.Key("translation").Text(kit::String(&e, "translation"));
  if (late_pron) w.Key("customizedPron").Text(kit::String(&e, "customizedPron"));
  w.Key("evalWav").Text(kit::String(&e, "evalWav"));
  w.Key("score").Double(SavedScore(e));
  w.EndObject();
}

void Trace(const rapidjson::Value& e, double stime, double etime, double duration) {
  if (!sysinfo::DebugOutputEnabled()) return;
  sysinfo::DebugOutput(kit::String(&e, "content") + "starttime" + kit::String(&e, "startTime") + "@@@" +
                       StreamNumber(stime) + ";etime" + kit::String(&e, "endTime") + "@@@" + StreamNumber(etime) +
                       ";duration" + kit::String(&e, "duration") + "@@@" + StreamNumber(duration) + "\n");
}

}  // namespace

double ClipSeconds(const std::string& text) { return RoundToPrecision(ParseMinSecToSeconds(text), 3); }

std::string BuildDetailList(const DetailSources& in, tmpl::html_template& page) {
  rapidjson::Document saved;
  const rapidjson::Value* source = nullptr;
  if (!in.saved_list.empty()) {
    if (!kit::ParseJson(in.saved_list, saved) || !saved.IsArray()) return "[]";
    source = &saved;
  } else {
    source = kit::ArrayMember(in.clip, "detailList");
    if (source == nullptr) return "[]";
  }
  const bool from_saved = source == &saved;

  enum class Mode { kActivity, kAssigned, kAll };
  const Mode mode = in.activity == "1" || in.activity == "2" ? Mode::kActivity
                    : in.unit_type == 42                     ? Mode::kAssigned
                                                             : Mode::kAll;
  tmpl::loop options;
  if (mode == Mode::kAll) {
    page["UNIT_NAME"] << (from_saved ? in.saved_role : std::string(kAllRoles));
    AddOption(options, kAllRoles);
  } else {
    const std::string& text = mode == Mode::kActivity ? in.roles : in.assigned;
    const std::vector<std::string> pieces = SplitString(text, ";", true);
    const std::string first = pieces.empty() ? std::string() : pieces.front();
    if (mode == Mode::kActivity) {
      page["UNIT_NAME"] << (from_saved ? in.saved_role : first);
    } else {
      page["UNIT_NAME"] << text;
      page["UNIT_NAME1"] << first;
    }
    for (const std::string& p : pieces)
      if (!p.empty()) AddOption(options, p);
  }

  // The pieces of ";"-joined roles listed so far (the empty first piece included).
  std::unordered_set<std::string> listed = {""};
  const bool late_pron = from_saved && mode != Mode::kActivity;
  kit::JsonWriter w;
  w.StartArray();
  double prev_etime = 0;
  for (const rapidjson::Value& e : source->GetArray()) {
    if (from_saved) {
      WriteSaved(w, e, late_pron);
    } else {
      const double stime = ClipSeconds(kit::String(&e, "startTime"));
      const double etime = ClipSeconds(kit::String(&e, "endTime"));
      double duration = ClipSeconds(kit::String(&e, "duration"));
      Trace(e, stime, etime, duration);
      const double d = etime - stime;
      if (d < duration) duration = d > 0 ? d : etime - prev_etime;
      if (duration < 0.5) duration = etime - prev_etime;
      prev_etime = etime;
      w.StartObject();
      w.Key("senId").Int(kit::Int64(&e, "senId"));
      w.Key("deatilId").Int(kit::Int64(&e, "id"));
      w.Key("stime").Double(stime);
      w.Key("etime").Double(etime);
      w.Key("duration").Double(duration);
      w.Key("priority").Int(kit::Int64(&e, "priority"));
      w.Key("customizedPron").Text(kit::String(&e, "customizedPron"));
      w.Key("mp3").Text(kit::String(&e, "audioUrl"));
      w.Key("role").Text(kit::String(&e, "role"));
      w.Key("content").Text(kit::String(&e, "content"));
      w.Key("translation").Text(kit::String(&e, "translation"));
      w.Key("evalWav").Text("");
      w.Key("score").Double(0);
      w.EndObject();
    }
    if (mode == Mode::kAll) {
      const std::string role = kit::String(&e, "role");
      if (!listed.count(role)) {
        AddOption(options, role);
        for (std::string& p : SplitString(role, ";", true)) listed.insert(std::move(p));
      }
    }
  }
  w.EndArray();
  page["EVAL_SID"] << 0;
  page["OPTION_INFO"] = std::move(options);
  return w.str();
}

}  // namespace dubbing
