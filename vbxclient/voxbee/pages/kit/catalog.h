// The conventions the catalog and menu pages share: the grade table and its projections, the
// cover rule, the package readiness tests and address, the empty-list markers, the service list
// read and the lesson menu rows of two lessons each.
#pragma once

#include <rapidjson/document.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vbxclient/voxbee/pages/tmpl/html_template.h"

class service_request;

namespace kit {

// ---- Grades: names compared as UTF-8, exactly; the first match wins ----
struct Grade {
  std::string_view name;  // UTF-8
  int number;             // 1 to 12
};
// The twelve grades in order.
std::span<const Grade> Grades();
// 1 to 12; 0 for any other name.
int GradeNumber(std::string_view utf8_name);
// 1001 to 1012; 0 for any other name.
int GradeId(std::string_view utf8_name);
// "g1" to "g12"; "" for any other name.
std::string GradeKey(std::string_view utf8_name);
// 1001 (grades 1-3), 1004 (4-6), 1007 (7-9), 1010 (10-12); 0 otherwise.
int GradeBandId(std::string_view utf8_name);
// The exam parts' unit type of a grade: 6 for grades 10-12, 5 for 7-9, 4 for any other name.
int ExamUnitType(std::string_view utf8_name);
// Grades one to six.
bool IsPrimaryGrade(std::string_view utf8_name);
// The grade of a picture-book grade index: index 0 is the third grade (-2 the first, 9 the
// twelfth); "" outside.
std::string_view PictureBookGradeName(int index);

// ---- Covers ----
// The folder kind of the book menus: bookType 0 "book", 1 "bookext", anything else "".
std::string_view BookCoverKind(int book_type);
struct Cover {
  bool has_pic = false;
  std::string local;  // page prefix + file name
  std::string web;    // the URL when the local file is missing
};
// A URL that holds neither "http://" nor "https://" with the ServerUrl in front; "" stays "".
std::string AbsoluteUrl(std::string url);
// The cover of a URL: made absolute first when asked; then the file name is looked for in
// <app>/activity_img_dl/<kind>. An existing file that starts like a picture (any existing file
// without `check_image`) is used locally.
// Empty URL: nothing (false). An empty kind looks for no file: the local form is the bare name.
struct CoverRule {
  bool make_absolute = false;
  std::string_view folder = "activity_img_dl";
  bool flat = false;  // the file lies in the folder itself: no kind folder ("" is no folder then)
  bool check_image = true;
};
bool ApplyCoverRule(std::string url, std::string_view kind, const CoverRule& rule, Cover& out);
// Sets BOOK_HAS_PIC, BOOK_IMG_LOCAL and BOOK_IMG_WEB (or the names given) from a cover.
void SetCover(tmpl::html_template& page, const Cover& c, std::string_view has = "BOOK_HAS_PIC",
              std::string_view local = "BOOK_IMG_LOCAL", std::string_view web = "BOOK_IMG_WEB");
void SetCover(tmpl::row& row, const Cover& c, std::string_view has = "BOOK_HAS_PIC",
              std::string_view local = "BOOK_IMG_LOCAL", std::string_view web = "BOOK_IMG_WEB");

// ---- Package readiness and address ----
inline constexpr char kReady[] = "already_zipfile";
inline constexpr char kNotReady[] = "none_zipfile";
inline constexpr char kNoResult[] = "noresult";
// The runner's unit-package map.
const char* RunnerReadiness(int unit_type, int unit_id);
// The marker "__vbx__" in <app>/unit_zip_dl/<zip folder>; the folder name comes back in `folder`.
const char* MarkerReadiness(std::string_view zip_file, std::string& folder);
// The unit folder <app>/unit_zip_dl/<type>/<id> exists.
const char* FolderReadiness(int unit_type, int unit_id);
// The unit folder's "data.json" holds a "version" (leading digits) at least `version`; a file
// whose version cannot be read counts as ready.
const char* DataJsonReadiness(int unit_type, int unit_id, int64_t version);
// The resource host and the zip file joined with one "/".
std::string PackageUrl(std::string_view zip_file);
// "" when the loop got rows, else "noresult".
inline const char* NoResultMarker(const tmpl::loop& loop) { return loop.empty() ? kNoResult : ""; }

// ---- Service lists read while rendering ----
// Posts the request with a unique local time as its timestamp (`set_params` gets it); calls
// `row` for each element of a "data" array of a successful reply. False when nothing was read.
bool ReadServiceList(service_request& request, const std::function<void(const std::string& stamp)>& set_params,
                     const std::function<void(const rapidjson::Value& element)>& row);
// The local time made unique, as service requests send it.
std::string UniqueStamp();
// The rows of one page's reply text.
void ReadListPage(const std::string& reply, const std::function<const rapidjson::Value*(const rapidjson::Value&)>& list,
                  const std::function<bool(const rapidjson::Value& element)>& row);

// The most pages a list is read in: far more than any real list has (a hundred times the rows of
// the longest), few enough that a reply claiming more costs a bounded walk.
inline constexpr int kMaxServicePages = 1000;

// The same page by page, a fresh request of the class on `base` for each page (a request parses
// its reply once, so one object would judge every page by the first reply): `set_params` gets the
// request, the stamp and the page number (from 1); pages are fetched while the page number is not
// above the first reply's "totalPage" (-1 or none: one page), and never beyond kMaxServicePages.
// `row` false skips the rest of its page. A failed page ends the walk; earlier pages stay read.
// The number of pages asked for comes back.
template <class Request>
int ReadServicePages(const std::string& base,
                     const std::function<void(Request& request, const std::string& stamp, int page)>& set_params,
                     const std::function<const rapidjson::Value*(const rapidjson::Value& reply)>& list,
                     const std::function<bool(const rapidjson::Value& element)>& row) {
  int total = 0;
  int page = 1;
  do {
    Request request(base);
    std::string stamp = UniqueStamp();
    set_params(request, stamp, page);
    if (!request.excutePost() || !request.isSuccess()) break;
    if (page == 1) total = std::min(request.getTotalPage(), kMaxServicePages);
    ReadListPage(request.getResponse(), list, row);
  } while (page++ < total);
  return page - 1;
}

// ---- The user's play lists ----
// PLAYLIST_INFO (PLAYLIST_ID, PLAYLIST_NAME), one row per vbx_playlist row in table order; not
// set without a database, table or row. A database error drops the list.
void SetPlaylistLoop(tmpl::html_template& page);

// ---- Lesson menus, two lessons to a row ----
struct Lesson {
  int id = 0;
  std::string number;
  std::string name;
};
// LESSON_INFO rows: even lessons fill the "_1" cells, odd ones the "_2" cells and
// HAS_SIBLING_ITEM; each row holds only its own cells, so an odd last row has no "_2" cells.
// `points` gives the lesson's INTEGRATION_VALUE.
tmpl::loop LessonRows(const std::vector<Lesson>& lessons, const std::function<double(int lesson_id)>& points);

}  // namespace kit
