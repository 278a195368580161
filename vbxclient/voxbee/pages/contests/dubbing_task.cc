// The dubbing task's frame: the clip of the contest resource's data.json (title, media, the
// background music's length) and its lines, as a script and as the list of lines to record.
#include <curl/curl.h>
#include <taglib/mpegfile.h>

#include "platform/path/path.h"
#include "vbxclient/voxbee/pages/contests/contest_task_pages.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/init_items.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

constexpr char kRecordsKey[] = "JSON_MP3RECS_198";

// A resource folder name from the query: one name, not "." or "..", no separator or NUL.
bool PlainFolderName(const std::string& name) {
  return name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// Every byte but letters, digits and "-._~" as %XX.
std::string CurlEscape(const std::string& text) {
  char* escaped = curl_easy_escape(nullptr, text.c_str(), int(text.size()));
  if (escaped == nullptr) return {};
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

// Whole seconds of an MPEG audio file named in UTF-8; -1 when it is missing or no MPEG audio.
int Mp3Seconds(const path::FsPath& folder, const std::string& utf8_name) {
  if (!kit::IsInsideName(utf8_name)) return -1;
  const path::FsPath file_path = path::JoinFs(folder, utf8_name);
  if (!FileExists(file_path) || DirectoryExists(file_path)) return -1;
  TagLib::MPEG::File file(file_path.c_str(), true, TagLib::AudioProperties::Average);
  if (!file.isValid() || file.audioProperties() == nullptr || file.audioProperties()->sampleRate() <= 0) return -1;
  return file.audioProperties()->lengthInSeconds();
}

}  // namespace

std::string PopKydsDubbingIfmPage::Render(const std::string& query) {
  const kit::Query q(query);
  const std::string& file_id = q.Text("fileId");
  const int stage_id = q.Int("stageId");
  const int activity_id = q.Int("activityId");
  tmpl::html_template page(template_path);
  page["_CALLER_"] << q.Text("caller");
  page["STAGE_ID"] << stage_id;
  page["ACTIVITY_ID"] << activity_id;
  page["RES_GROUP_ID"] << q.Int("resGroupId");
  page["RES_ID"] << q.Int("resId");
  page["FILE_ID"] << file_id;
  page["UPLOAD_AUDIO"] << q.Int("uploadAudio");
  page["SHOW_SCORE"] << q.Int("showScore");
  page["PARAM_DATA"] << q.Text("paramData");
  page["RESULT_SCORE"] << 0;
  page["RESULT_UUID"] << "";
  page["DISP_TITLE"] << "";
  page["RECORD_TIME"] << 3;
  page["STAGE_IS_JOINED"] << runner::IsUserJoined(activity_id, stage_id);

  const path::FsPath root = kit::UnitRootPath();
  if (!DirectoryExists(root)) return page.process();
  const path::FsPath folder = path::Join(root, {"AcitivityRes", file_id});
  rapidjson::Document doc;
  std::string text;
  // Strict JSON: a byte-order mark makes the file unreadable.
  const bool parsed = PlainFolderName(file_id) &&
                      ReadFileToString(path::Join(folder, "data.json"), text, kMaxJsonBytes) &&
                      text.rfind("\xEF\xBB\xBF", 0) != 0 && kit::ParseJson(text, doc) && doc.IsObject();
  const std::string address = "vbxapp://webapps/" + std::string(kit::kUnitRoot) + "/AcitivityRes/" + file_id + "/";

  if (const rapidjson::Value* cartoon = parsed ? reply::ObjectMember(&doc, "cartoon") : nullptr) {
    const std::string video = kit::String(cartoon, "video");
    const std::string music = kit::String(cartoon, "bgMusic");
    page["DATE_PLAYMP3"] << music;
    page["DATE_PLAYMP4"] << video;
    page["DATE_PLAYJPG"] << address + kit::String(cartoon, "previewImg");
    page["DATE_PLAYMP4URL"] << address + CurlEscape(video);
    page["DISP_TITLE"] << EscapeDoubleQuotes(kit::String(cartoon, "name"));
    page["EVAL_DAT"] << kit::String(cartoon, "datFile");
    const int seconds = Mp3Seconds(folder, music);
    if (seconds >= 0) page["RECORD_TIME"] << seconds;
  }

  kit::JsonWriter lines;
  lines.StartArray();
  if (const rapidjson::Value* list = parsed ? kit::ArrayMember(&doc, "detailList") : nullptr) {
    std::string script;
    for (const rapidjson::Value& line : list->GetArray()) {
      script += "<p>" + HtmlEscape(kit::String(&line, "role")) + ":" + HtmlEscape(kit::String(&line, "content")) + "</p>";
      lines.StartObject();
      lines.Key("senId").Int(kit::Int(&line, "senId"));
      lines.Key("stime").Double(ParseMinSecToSeconds(kit::String(&line, "startTime")));
      lines.Key("etime").Double(ParseMinSecToSeconds(kit::String(&line, "endTime")));
      lines.Key("duration").Double(ParseMinSecToSeconds(kit::String(&line, "duration")));
      lines.Key("priority").Int(kit::Int(&line, "priority"));
      lines.Key("mp3").Text("");
      lines.EndObject();
    }
    page["DATE_DUBBINGTXT"] << script;
    page["EVAL_SID"] << 0;
  }
  lines.EndArray();
  kit::StorePageData(page, "JSON_MP3RECS", kRecordsKey, lines.str(), "[]");
  return page.process();
}
