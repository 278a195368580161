#include "vbxclient/voxbee/pages/kit/catalog.h"

#include <cerrno>

#include "platform/path/path.h"
#include "vbxclient/voxbee/db/schema/user_books_tables.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/unit_maps.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/service_request.h"

namespace kit {

namespace {

constexpr Grade kGrades[] = {
    {"一年级", 1}, {"二年级", 2}, {"三年级", 3}, {"四年级", 4},  {"五年级", 5},  {"六年级", 6},
    {"七年级", 7}, {"八年级", 8}, {"九年级", 9}, {"高一", 10}, {"高二", 11}, {"高三", 12},
};

}  // namespace

std::span<const Grade> Grades() { return kGrades; }

int GradeNumber(std::string_view name) {
  for (const Grade& g : kGrades)
    if (g.name == name) return g.number;
  return 0;
}

int GradeId(std::string_view name) {
  const int n = GradeNumber(name);
  return n == 0 ? 0 : 1000 + n;
}

std::string GradeKey(std::string_view name) {
  const int n = GradeNumber(name);
  return n == 0 ? std::string() : "g" + std::to_string(n);
}

int GradeBandId(std::string_view name) {
  const int n = GradeNumber(name);
  return n == 0 ? 0 : 1001 + (n - 1) / 3 * 3;
}

int ExamUnitType(std::string_view name) {
  const int n = GradeNumber(name);
  return n >= 10 ? 6 : n >= 7 ? 5 : 4;
}

bool IsPrimaryGrade(std::string_view name) {
  const int n = GradeNumber(name);
  return n >= 1 && n <= 6;
}

std::string_view PictureBookGradeName(int index) {
  const int at = index + 2;
  return at >= 0 && at < int(std::size(kGrades)) ? kGrades[at].name : std::string_view();
}

std::string_view BookCoverKind(int book_type) {
  return book_type == 0 ? "book" : book_type == 1 ? "bookext" : "";
}

std::string AbsoluteUrl(std::string url) {
  // "https://" is an address of its own: only a relative cover gets the ServerUrl.
  if (!url.empty() && url.find("http://") == std::string::npos && url.find("https://") == std::string::npos)
    url = runner::ServerUrl() + url;
  return url;
}

bool ApplyCoverRule(std::string url, std::string_view kind, const CoverRule& rule, Cover& out) {
  if (url.empty()) return false;
  if (rule.make_absolute) url = AbsoluteUrl(std::move(url));
  const std::string file = GetFileNameFromPath(url);
  path::FsPath folder;
  std::string prefix;
  if (rule.flat) {
    folder = path::Join(runner::AppFolder(), {rule.folder});
    prefix = "../" + std::string(rule.folder) + "/";
  } else if (!kind.empty()) {
    folder = path::Join(runner::AppFolder(), {rule.folder, kind});
    prefix = "../" + std::string(rule.folder) + "/" + std::string(kind) + "/";
  }
  out.local = prefix + file;
  // Without a kind there is no folder to look in (its "\" + name would be the root here).
  const path::FsPath local = folder.empty() ? path::FsPath() : path::Join(folder, file);
  if (!local.empty() && FileExists(local) && (!rule.check_image || GetImageType(local))) {
    out.has_pic = true;
    out.web.clear();
  } else {
    out.has_pic = false;
    out.web = url;
  }
  return true;
}

void SetCover(tmpl::html_template& page, const Cover& c, std::string_view has, std::string_view local,
              std::string_view web) {
  page[has] << c.has_pic;
  page[local] << c.local;
  page[web] << c.web;
}

void SetCover(tmpl::row& row, const Cover& c, std::string_view has, std::string_view local, std::string_view web) {
  row[has] = c.has_pic;
  row[local] = c.local;
  row[web] = c.web;
}

const char* RunnerReadiness(int unit_type, int unit_id) {
  return runner::IsUnitZipFileReady(unit_type, unit_id) ? kReady : kNotReady;
}

const char* MarkerReadiness(std::string_view zip_file, std::string& folder) {
  folder = ZipFolderName(zip_file);
  return FileExists(path::Join(UnitRootPath(), {folder, "__vbx__"})) ? kReady : kNotReady;
}

const char* FolderReadiness(int unit_type, int unit_id) {
  return DirectoryExists(UnitPath(unit_type, unit_id)) ? kReady : kNotReady;
}

const char* DataJsonReadiness(int unit_type, int unit_id, int64_t version) {
  const path::FsPath folder = UnitPath(unit_type, unit_id);
  if (!DirectoryExists(folder)) return kNotReady;
  rapidjson::Document doc;
  // A data.json that is there but unusable (too large among them) counts as current.
  if (!ParseJsonFile(path::Join(folder, "data.json"), doc)) return errno == 0 || errno == EFBIG ? kReady : kNotReady;
  if (!HasString(&doc, "version")) return kReady;
  return LeadingInt64(String(&doc, "version")) < version ? kNotReady : kReady;
}

std::string PackageUrl(std::string_view zip_file) { return JoinUrl(runner::ResourceHost(), std::string(zip_file)); }

bool ReadServiceList(service_request& request, const std::function<void(const std::string& stamp)>& set_params,
                     const std::function<void(const rapidjson::Value& element)>& row) {
  set_params(UniqueStamp());
  if (!request.excutePost() || !request.isSuccess()) return false;
  rapidjson::Document doc;
  if (!ParseJson(request.getResponse(), doc)) return false;
  const rapidjson::Value* data = ArrayMember(&doc, "data");
  if (data == nullptr) return false;
  for (const rapidjson::Value& element : data->GetArray()) row(element);
  return true;
}

std::string UniqueStamp() {
  std::string stamp = runner::LocalTimeString();
  runner::MakeUniqueTimeId(stamp);
  return stamp;
}

void ReadListPage(const std::string& reply, const std::function<const rapidjson::Value*(const rapidjson::Value&)>& list,
                  const std::function<bool(const rapidjson::Value& element)>& row) {
  rapidjson::Document doc;
  if (!ParseJson(reply, doc)) return;
  if (const rapidjson::Value* items = list(doc)) {
    for (const rapidjson::Value& element : items->GetArray())
      if (!row(element)) break;
  }
}

tmpl::loop LessonRows(const std::vector<Lesson>& lessons, const std::function<double(int lesson_id)>& points) {
  tmpl::loop loop;
  tmpl::row row;
  for (size_t i = 0; i < lessons.size(); ++i) {
    const Lesson& l = lessons[i];
    const char* side = i % 2 == 0 ? "_1" : "_2";
    const std::string s = side;
    row[std::string("CHOOSE_ACTIVED") + side] = i == 0 ? "active" : "blnormal";
    row["LESSON_ID" + s] = l.id;
    row["LESSON_NO" + s] = l.number;
    row["LESSON_NAME" + s] = l.name;
    row[std::string("INTEGRATION_VALUE") + (i % 2 == 0 ? "1" : "2")] = points ? points(l.id) : 0.0;
    row["HAS_SIBLING_ITEM"] = i % 2 == 1;
    if (i % 2 == 1 || i + 1 == lessons.size()) {
      loop.push_back(std::move(row));
      row = tmpl::row();
    }
  }
  return loop;
}

void SetPlaylistLoop(tmpl::html_template& page) {
  kit::Guarded([&] {
    sql::Database* db = OpenUserDatabase();
    if (db == nullptr) return;
    sql::Table lists(db->getHandle(), "vbx_playlist", vbx_playlist_fields);
    if (!lists.exists() || !lists.open() || lists.recordCount() == 0) return;
    tmpl::loop rows;
    for (int i = 0; i < lists.recordCount(); ++i) {
      const sql::Record* r = lists.getRecord(i);
      tmpl::row row;
      row["PLAYLIST_ID"] = runner_rows::Text(r, "playListId");
      row["PLAYLIST_NAME"] = runner_rows::Text(r, "playListName");
      rows.push_back(std::move(row));
    }
    page["PLAYLIST_INFO"] = std::move(rows);
  });
}

}  // namespace kit
