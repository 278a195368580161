// The resource lookup, package folders, clause markup and recording times of the reading frames.
#include "vbxclient/voxbee/pages/contests/reading.h"

#include <algorithm>
#include <cmath>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/db/schema/user_activity_tables.h"
#include "vbxclient/voxbee/pages/contests/stage_rows.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/list_xml.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/pages/unit_content.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/pages.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/util/text_normalize.h"

namespace contests {

namespace {

constexpr wchar_t kFullWidthQuestion = 0xFF1F;
constexpr wchar_t kEllipsis = 0x2026;

void ReplaceChar(std::wstring& text, wchar_t from, std::wstring_view to) {
  // The search resumes after the inserted text, so a replacement that itself held `from` would not
  // be replaced again.
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
    text.replace(at, 1, to);
}

// 1.5 x seconds rounded half up (seconds are whole, so x.5 is the only fraction).
int HalfUpOneAndAHalf(int seconds) { return seconds <= 0 ? 0 : (3 * seconds + 1) / 2; }

}  // namespace

bool ShowAnimal() {
  const int grade = kit::GradeNumber(runner::CurUserGradeName());
  return grade >= 1 && grade <= 6;
}

StageResource LookUpResource(sql::Database* db, int stage_id, int group_id, int res_id) {
  StageResource out;
  // A closed database gives the defaults: empty names, an empty folder and no upload.
  if (!db->isOpen()) return out;
  kit::Guarded([&] {
    if (!kit::HasTable(db, "vbx_activitystageinfo", vbx_activitystageinfo_fields)) return;
    const StageInfo info = ReadStageInfo(db, stage_id);
    // `group` and `res` point into this document, so everything kept is copied into `out` before
    // the lambda ends.
    rapidjson::Document groups;
    if (!ParseGroups(info.res_group_list, groups)) return;
    const rapidjson::Value* group = FindGroup(groups, group_id);
    if (group == nullptr) return;
    // The group's values are set before the resource is looked for. A known group with an unknown
    // resource id therefore still gives its name and upload flag, with res_name and folder left
    // empty.
    out.group_name = kit::String(group, "name");
    out.upload = kit::Int(group, "uploadAudio") > 0;
    const rapidjson::Value* res = FindResource(group, res_id);
    if (res == nullptr) return;
    out.res_name = NameOrUnnamed(res, "resName");
    out.folder = ResourceFolder(kit::String(res, "resPath"));
  });
  return out;
}

std::string ResourceFolder(std::string_view res_path) {
  std::string name = GetFileNameFromPath(res_path);
  // "book.zip" has 8 characters and becomes "book", while ".zip" alone has only 4 and stays, so a
  // name is never cut down to nothing. A mixed-case ".Zip" is not matched.
  if (name.size() > 4 && (name.find(".zip") != std::string::npos || name.find(".ZIP") != std::string::npos))
    name.resize(name.size() - 4);
  return name;
}

bool ActivityResFolder(const std::string& folder, path::FsPath& out) {
  // This folder and the web path of ActivityResPrefix are built from the same two parts and must
  // stay in step, or the page would ask for audio in another place than the one measured here.
  const path::FsPath base = path::Join(runner::AppFolder(), {kit::kUnitRoot, "AcitivityRes"});
  if (folder.empty()) {
    out = base;
    return true;
  }
  // The name comes from a resPath or from a page's query, so it is checked before it becomes part
  // of a path. On a refusal `out` is left as it was.
  if (!kit::IsPlainName(folder)) return false;
  out = path::Join(base, folder);
  return true;
}

std::string ActivityResPrefix(const std::string& folder) {
  // The closing slash is part of the result because callers append an item's playUrl directly.
  return "../" + std::string(kit::kUnitRoot) + "/AcitivityRes/" + folder + "/";
}

path::FsPath PackageFile(const path::FsPath& package, const std::string& utf8_name) {
  // Callers need no check of their own for the empty path: WholeSeconds turns it into 0, and
  // ClauseHtml then keeps an empty reference.
  if (package.empty() || !kit::IsInsideName(utf8_name)) return {};
  return path::Join(package, codepage::Utf8ToAnsi(utf8_name));
}

ReadingItem ReadReadingItem(const pugi::xml_node& node) {
  ReadingItem item;
  item.id = kit::XmlInt(node, "itemId");
  item.content = kit::XmlText(node, "content");
  item.play_url = kit::XmlText(node, "playUrl");
  item.block = kit::XmlText(node, "isblock");
  item.eval_second = kit::XmlInt(node, "evalSecond");
  // The two template texts are taken only as a pair. With one missing both stay empty, and
  // ClauseHtml treats the item as having no template.
  if (node.child("tpl_cnt") && node.child("tpl_dat")) {
    item.tpl_cnt = kit::XmlText(node, "tpl_cnt");
    item.tpl_dat = kit::XmlText(node, "tpl_dat");
  }
  return item;
}

std::string ClauseHtml(const ReadingItem& item, const path::FsPath& package, const std::string& data, bool engine_ready,
                       NotReady not_ready, std::string& shown) {
  // The replacements work on wide text, where each character they look for is a single unit; in
  // UTF-8 the ellipsis would be several bytes.
  std::wstring content = codepage::Utf8ToWide(item.content);
  std::wstring cnt = codepage::Utf8ToWide(item.tpl_cnt);
  const std::wstring dat = codepage::Utf8ToWide(item.tpl_dat);
  std::wstring reference;
  if (engine_ready) {
    // The sentence file goes to the reader as GBK text, the form the engine takes.
    const path::FsPath file = PackageFile(package, data);
    if (!file.empty()) reference = AnsiToUnicode(runner::ReadReferenceSentence(path::FromFs(file), item.id));
    if (!cnt.empty()) {
      // With a template, "?" is swapped for its full-width form in both texts before the markup is
      // made, and swapped back in the finished HTML below. Content and template must change
      // together to stay comparable.
      ReplaceChar(content, L'?', std::wstring(1, kFullWidthQuestion));
      ReplaceChar(cnt, L'?', std::wstring(1, kFullWidthQuestion));
      ReplaceChar(cnt, kEllipsis, L"...");
    }
    ReplaceChar(content, kEllipsis, L"...");
  } else if (not_ready == NotReady::kContent) {
    reference = content;
  } else {
    reference = AnsiToUnicode(NormalizeRefText(codepage::Utf8ToAnsi(item.content)));
  }
  std::wstring html = FormatTextToSpansEx(content, cnt, reference, dat);
  // This also runs without a template, so full-width question marks that were in the text already
  // come out as "?" in the HTML as well.
  if (engine_ready) ReplaceChar(html, kFullWidthQuestion, L"?");
  // Taken after the replacements: with the engine ready, "Wait…" is shown as "Wait...", otherwise
  // the content is unchanged.
  shown = codepage::WideToUtf8(content);
  return codepage::WideToUtf8(html);
}

int WholeSeconds(const path::FsPath& file) {
  if (file.empty()) return 0;
  const double seconds = GetWavDuration(file);
  // Part seconds are dropped, so 4.9 gives 4. A zero or negative duration counts as no audio
  // length.
  return seconds > 0 ? int(std::floor(seconds)) : 0;
}

// 5 seconds give (15 + 1) / 2 = 8; 1 second gives 2, which is raised to 3, as is the 0 of a
// missing file.
int ItemRecordTime(int seconds) { return std::max(3, HalfUpOneAndAHalf(seconds)); }

int PassageRecordTime(int last_seconds, int total_seconds) {
  // 126 seconds give 189, and 127 give 191, cut to 190. A last item of 1 second gives 2, so the
  // total decides: a total of 10 gives 15.
  const int t = std::min(190, HalfUpOneAndAHalf(last_seconds));
  return t < 3 ? std::min(190, HalfUpOneAndAHalf(total_seconds)) : t;
}

}  // namespace contests
