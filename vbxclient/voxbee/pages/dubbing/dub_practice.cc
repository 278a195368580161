// The dubbing practice frame: the cartoon source (the package's "data.json", its background music
// made from a WAV when the MP3 is missing) or the list source (the package's "list.xml").
#include <taglib/audioproperties.h>
#include <taglib/mpegfile.h>

#include <cstdlib>
#include <cstring>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "platform/registry/registry.h"
#include "vbxclient/voxbee/audio/mp3_encoder.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/audio/wav_header.h"
#include "vbxclient/voxbee/pages/dubbing/dub_details.h"
#include "vbxclient/voxbee/pages/dubbing/dub_rows.h"
#include "vbxclient/voxbee/pages/dubbing/dubbing_pages.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/list_xml.h"
#include "vbxclient/voxbee/pages/kit/pass_through.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

using kit::PassRow;
using kit::Source;

// Renders the practice frame for one unit. The query and the remote-resource flag choose between
// cartoon and list content; RenderDubbingPractice then passes on context values, reads the stored
// task and result, and lets CartoonContent or ListContent fill the media and text keys. Both hand
// back a Stage with the title and recording time, which are written last, since they depend on the
// package. A missing package mostly leaves defaults in place; only an abandoned stage gives an
// empty page.
constexpr PassRow kCartoonRows[] = {
    {"", Source::kGroup, {}, kit::kAlways, &dubbing::kClipContextGroup},
    {"ASCORE", Source::kText, "ascore"},
    {"", Source::kGroup, {}, kit::kAlways, &dubbing::kBookContextFreeUseGroup},
};
constexpr PassRow kListRows[] = {
    {"", Source::kGroup, {}, kit::kAlways, &dubbing::kUnitContextPlainGroup},
};
constexpr PassRow kClosingRows[] = {
    {"", Source::kGroup, {}, kit::kAlways, &kit::kAnswerContextGroup},
    {"", Source::kGroup, {}, kit::kAlways, &kit::kActivityStageGroup},
};

// Whether a unit package at this address lies outside the unit-resource server: an address
// without a web scheme is local, one under "<scheme><server>/res/zip" too.
bool IsRemoteZip(const std::string& zip) {
  if (!dubbing::HasWebScheme(zip)) return false;
  // The setting may be written with or without a scheme. It is stripped here and both schemes are
  // tried below, so a package under https matches a setting written with http.
  std::string host = ReadUnitResourceServerSetting();
  for (const char* scheme : {"http://", "https://"})
    if (host.compare(0, std::strlen(scheme), scheme) == 0) host.erase(0, std::strlen(scheme));
  // With an empty setting there is no server to compare with, and every address with a web scheme
  // counts as remote.
  if (!host.empty())
    for (const char* scheme : {"http://", "https://"})
      if (zip.find(scheme + host + "/res/zip") != std::string::npos) return false;
  return true;
}

// The last unit entry of the task decides the runner's remote-resource flag; a database error
// leaves the flag as it was.
void CheckRemoteUnits(int task_id) {
  const dubbing::TaskRow task = dubbing::ReadTask(task_id);
  rapidjson::Document units;
  // An empty, unreadable or non-array unit list returns here and leaves the flag unchanged, as an
  // array without entries does.
  if (task.unit_list.empty() || !kit::ParseJson(task.unit_list, units) || !units.IsArray()) return;
  for (const rapidjson::Value& e : units.GetArray())
    runner::SetRemoteUnitResource(IsRemoteZip(kit::String(&e, "zipFile")));
}

// The whole playing time of an MPEG file in seconds; -1 when TagLib gives no audio properties.
int PlayingSeconds(const path::FsPath& path) {
  if (!FileExists(path)) return -1;
  TagLib::MPEG::File file(path.c_str(), true, TagLib::AudioProperties::Average);
  if (!file.isValid() || file.audioProperties() == nullptr) return -1;
  // Whole seconds, rounded down: 3.9 seconds gives 3.
  return file.audioProperties()->lengthInSeconds();
}

// A RIFF WAVE file whose chunks, the sample data among them, lie whole in the file.
bool IsWholeWav(const path::FsPath& path) {
  const auto data = FindWavDataInFile(path);
  return data && data->whole;
}

// The background music made from the WAV of the MP3's name (its first "mp3" made "wav"): written
// whole, so no cut or failed encoding is taken for a made MP3 later.
void MakeBackgroundMp3(const path::FsPath& folder, const std::string& mp3_name) {
  std::string wav_name = mp3_name;
  // The name must contain "mp3", or replace throws on the npos that find returns. CartoonContent
  // keeps to this by calling only for the extension "mp3".
  wav_name.replace(wav_name.find("mp3"), 3, "wav");
  const path::FsPath wav = path::JoinFs(folder, wav_name);
  const path::FsPath mp3 = path::JoinFs(folder, mp3_name);
  // With the WAV missing or cut short no MP3 is made; the caller then finds no playing time and
  // keeps the default.
  if (!FileExists(wav) || !IsWholeWav(wav)) return;
  EncodeUploadMp3(wav, mp3);
}

// What the content functions give back to the renderer. record_time stays at 3 seconds when no
// audio length can be read, and abandoned makes the renderer drop the whole page.
struct Stage {
  std::string title;
  int record_time = 3;
  bool abandoned = false;
};

// The cartoon content: media, background music, dialogue text and the sentence list.
Stage CartoonContent(tmpl::html_template& page, int unit_type, int unit_id, int variant) {
  Stage out;
  if (!DirectoryExists(kit::UnitRootPath())) return out;
  const path::FsPath folder = kit::UnitPath(unit_type, unit_id);
  rapidjson::Document doc;
  ParseJsonFile(path::Join(folder, "data.json"), doc);
  const rapidjson::Value* cartoon = kit::Member(&doc, "cartoon");
  // "cartoon" and "detailList" are looked up separately, so a package lacking one still gets the
  // content of the other.
  if (cartoon != nullptr && cartoon->IsObject()) {
    out.title = dubbing::SetCartoonMedia(page, *cartoon, kit::UnitAppPrefix(unit_type, unit_id));
    const std::string bg = kit::String(cartoon, "bgMusic");
    // A name that fails this test is never joined to the package folder, and record_time keeps its
    // default.
    if (IsPlainName(bg)) {
      const path::FsPath mp3 = path::JoinFs(folder, bg);
      if (!FileExists(mp3)) {
        const size_t dot = bg.rfind('.');
        const std::string ext = dot == std::string::npos ? std::string() : bg.substr(dot + 1);
        // Tested only when the file is missing, and with case: a missing "bg.ogg", "bg.MP3" or
        // name without a dot abandons the page, while a "bg.ogg" that exists goes on to the length
        // check.
        if (ext != "mp3" && ext != "wav") {
          out.abandoned = true;
          return out;
        }
        if (ext == "mp3") MakeBackgroundMp3(folder, bg);
      }
      // Measured after the encoding step, so a background MP3 made just now already counts. Zero
      // is a valid length and replaces the default; -1 does not.
      const int seconds = PlayingSeconds(mp3);
      if (seconds >= 0) out.record_time = seconds;
    }
  }
  // The array is opened and closed outside the test for the list, so a package without sentences
  // still stores a valid empty array.
  kit::JsonWriter w;
  w.StartArray();
  if (const rapidjson::Value* list = kit::ArrayMember(&doc, "detailList")) {
    std::string dialogue;
    for (const rapidjson::Value& e : list->GetArray()) {
      // Role and content are escaped one by one because they are set into markup built here; the
      // paragraph tags themselves must stay unescaped.
      dialogue += "<p>" + HtmlEscape(kit::String(&e, "role")) + ":" +
                  HtmlEscape(kit::String(&e, "content")) + "</p>";
      w.StartObject();
      w.Key("senId").Int(kit::Int64(&e, "senId"));
      w.Key("stime").Double(dubbing::ClipSeconds(kit::String(&e, "startTime")));
      w.Key("etime").Double(dubbing::ClipSeconds(kit::String(&e, "endTime")));
      w.Key("duration").Double(dubbing::ClipSeconds(kit::String(&e, "duration")));
      w.Key("priority").Int(kit::Int64(&e, "priority"));
      w.Key("customizedPron").Text(kit::String(&e, "customizedPron"));
      // Only variant 659 carries the sentence's audio address; variant 466, used for answer type
      // 1, keeps the key with an empty text.
      w.Key("mp3").Text(variant == 659 ? kit::String(&e, "audioUrl") : std::string());
      w.EndObject();
    }
    page["DATE_DUBBINGTXT"] << dialogue;
    page["EVAL_SID"] << 0;
  }
  w.EndArray();
  kit::StorePageData(page, "JSON_MP3RECS", "JSON_MP3RECS_" + std::to_string(variant), w.str(), "[]");
  return out;
}

// The list content: the package's "list.xml" and its first item.
Stage ListContent(tmpl::html_template& page, int unit_type, int unit_id) {
  Stage out;
  if (!DirectoryExists(kit::UnitRootPath())) return out;
  const path::FsPath folder = kit::UnitPath(unit_type, unit_id);
  pugi::xml_document doc;
  if (!kit::LoadXml(path::Join(folder, "list.xml"), doc)) return out;
  const pugi::xml_node xml = doc.child("xml");
  const std::string base = kit::UnitAppPrefix(unit_type, unit_id);
  const std::string video = kit::XmlText(xml, "playUrl");
  const std::string audio = kit::XmlText(xml, "wavUrl");
  out.title = EscapeDoubleQuotes(kit::XmlText(xml, "partName"));
  page["DATE_PLAYMP3"] << audio;
  page["DATE_PLAYMP4"] << video;
  page["DATE_PLAYJPG"] << base + kit::XmlText(xml, "tnimage");
  // Only this key carries the escaped file name behind the unit prefix; DATE_PLAYMP4 keeps the
  // name as it stands in the XML.
  page["DATE_PLAYMP4URL"] << base + dubbing::CurlEscape(video);
  const pugi::xml_node item = xml.child("items").child("item");
  // Without an item the title and media keys are already set; only the text, the evaluation data
  // and the measured recording time are missing.
  if (!item) return out;
  page["DATE_DUBBINGTXT"] << kit::XmlText(item, "content");
  page["EVAL_SID"] << 0;
  page["EVAL_DAT"] << kit::XmlText(item, "itemdata");
  const int seconds = PlayingSeconds(path::JoinFs(folder, audio));
  if (seconds >= 0) out.record_time = seconds;
  return out;
}

}  // namespace

std::string RenderDubbingPractice(const path::FsPath& template_path, const std::string& query, int) {
  const kit::Query q(query);
  const std::string& type_text = q.Text("unitType");
  const bool task_unit = type_text == "41" || type_text == "42";
  const int task_id = q.Int("objId");
  // Must run before cartoon is worked out below: it sets the remote-resource flag that decides
  // whether a task unit of type 41 or 42 is shown as a cartoon.
  if (task_unit) CheckRemoteUnits(task_id);
  tmpl::html_template page(template_path);
  const bool cartoon = type_text == "131" || (task_unit && runner::IsRemoteUnitResource());
  const bool free_use = kit::IsFreeUse(q);
  const int unit_type = q.Int("unitType");
  const int unit_id = cartoon && free_use ? q.Int("cartoonId") : q.Int("unitId");
  const int answer_type = q.Int("akatonganswerType");
  // Selects which stored result is read: 42 only for a cartoon whose ataskType is 42, otherwise
  // 41. Answer type 1 overrides both with 0.
  int action_type = cartoon && q.Is("ataskType", "42") ? 42 : 41;
  if (answer_type == 1) action_type = 0;

  if (cartoon) {
    kit::ApplyPassRows(page, q, kCartoonRows);
    dubbing::SetUnitOrClip(page, q);
  } else {
    kit::ApplyPassRows(page, q, kListRows);
  }
  const dubbing::TaskRow task = dubbing::ReadTask(task_id);
  const dubbing::StoredResult result = dubbing::ReadResult(task_id, unit_id, unit_type, action_type);
  double score = result.fraction;
  // The query's score stands in only when the result table was looked at and gave no row. If it
  // could not be looked at, the query's score is not used.
  if (cartoon && result.looked && !result.found) score = ParseDouble(q.Text("ascore"));
  page["RESULT_SCORE"] << score;
  page["RESULT_UUID"] << result.uuid;
  page["OBJ_UNIT_SENDWAV"] << dubbing::SendWav(task_id, task.send_dat);

  const Stage stage = cartoon ? CartoonContent(page, unit_type, unit_id, answer_type == 1 ? 466 : 659)
                              : ListContent(page, unit_type, unit_id);
  // Checked before the title and time are written; the keys already filled are thrown away with
  // the page.
  if (stage.abandoned) return {};
  page["DISP_TITLE"] << stage.title;
  page["RECORD_TIME"] << stage.record_time;
  kit::ApplyPassRows(page, q, kClosingRows);
  return page.process();
}
