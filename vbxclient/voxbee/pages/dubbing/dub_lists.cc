// The album pages, the clip catalog and the list frame of the uploaded and shared dubbings.
#include <algorithm>
#include <array>
#include <ctime>
#include <map>
#include <memory>

#include "vbxclient/voxbee/db/schema/user_books_tables.h"
#include "vbxclient/voxbee/pages/dubbing/dub_rows.h"
#include "vbxclient/voxbee/pages/dubbing/dubbing_pages.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/shared_caches.h"
#include "vbxclient/voxbee/runner/unit_maps.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/string_util.h"

using runner_rows::Int64;
using runner_rows::Text;

namespace {

// Renders the album and clip lists, the filtered catalog and the lists of uploaded and shared
// dubbings from the user database. Each renderer fills its template inside kit::Guarded and
// returns an empty string when the guard reports failure. Shared tracks hold just a unit id, so
// RenderDubbingList first reads the catalog into a map and then joins each track to its clip in
// ShareRow. The pages also meet in one table: RenderDubList empties the uploads that
// RenderDubbingList shows.
sql::Table Catalog(sql::Database* db) {
  return sql::Table(db->getHandle(), "vbx_filmtrackNewcatalog", vbx_filmtrackNewcatalog_fields);
}

}  // namespace

std::string RenderDubAlbum(const path::FsPath& template_path, const std::string& query, int detail) {
  const kit::Query q(query);
  tmpl::html_template page(template_path);
  if (detail) {
    page["UNIT_ID"] << q.Text("unitId");
    page["UNIT_NAME"] << q.UrlDecoded("unitName");
    page["UNIT_CARTOONCOUNT"] << q.Text("unitCartoonCount");
    page["_CALLER_"] << q.Text("caller");
  }
  const bool ok = kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    tmpl::loop rows;
    // A nonzero detail lists the clips of one album, zero lists the albums themselves; both end up
    // in the same UNIT_INFO loop.
    if (detail) {
      sql::Table clips = Catalog(db);
      // Going through q.Int turns the query value into a number before it is joined to the
      // condition, so no query text reaches the SQL.
      clips.open("albumUnitId == " + sql::intToStr(q.Int("unitId")));
      for (int i = 0; i < clips.recordCount(); ++i) rows.push_back(dubbing::ClipRow(clips.getRecord(i), i == 0));
    } else {
      sql::Table albums(db->getHandle(), "vbx_cartoonAlbumList", vbx_cartoonAlbumList_fields);
      // In SQL a NULL compared with 1 is not true, so an album whose isDelete is NULL is left out
      // along with the deleted ones.
      albums.open("isDelete <> 1");
      for (int i = 0; i < albums.recordCount(); ++i) {
        const sql::Record* a = albums.getRecord(i);
        tmpl::row r;
        r["UNIT_ID"] = Int64(a, "unitId");
        r["UNIT_NAME"] = Text(a, "unitName");
        r["UNIT_IS_ENABLE"] = Int64(a, "enable");
        r["UNIT_CARTOONCOUNT"] = Int64(a, "cartoonCount");
        r["UNIT_ISDELETE"] = Int64(a, "isDelete");
        r["UNIT_PRIORITY"] = Int64(a, "priority");
        dubbing::SetDubCover(r, dubbing::DubCover(Text(a, "previewImg"), false));
        rows.push_back(std::move(r));
      }
    }
    page["UNIT_INFO"] = std::move(rows);
  });
  return ok ? page.process() : std::string();
}

std::string RenderDubList(const path::FsPath& template_path, const std::string&, int) {
  tmpl::html_template page(template_path);
  const bool ok = kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    dubbing::SetCatalogOptions(page);
    // Rendering has a side effect: the upload table is emptied on each call, before the catalog is
    // read, so earlier upload rows are gone for RenderDubbingList.
    sql::Table(db->getHandle(), "vbx_filmMyDubUpload", vbx_filmMyDubUpload_fields).truncate();
    // The choices leave the callback as plain ints, so the query below holds no reference into the
    // shared caches.
    const auto [difficulty, voice, film] = runner::WithSharedCaches([](runner::SharedCaches& c) {
      return std::array<int, 3>{kit::LeadingInt(c.dubDifficulty), kit::LeadingInt(c.dubVoiceType),
                                kit::LeadingInt(c.dubFilmType)};
    });
    std::string select = "SELECT * FROM vbx_filmtrackNewcatalog WHERE unitType == 131 AND isDel <> 1";
    // The three filters treat zero differently: difficulty 0 is a real filter value and only a
    // negative one drops the condition, film type 0 means no film filter, and the voice type is
    // always compared. Difficulty 2, film 0 and voice 1 add " AND difficulty == 2 AND voiceType ==
    // 1".
    if (difficulty >= 0) select += " AND difficulty == " + sql::intToStr(difficulty);
    if (film > 0) select += " AND filmType == " + sql::intToStr(film);
    select += " AND voiceType == " + sql::intToStr(voice);
    sql::Table clips = Catalog(db);
    tmpl::loop rows;
    // A failed query leaves rows empty, and the page is still rendered with an empty list.
    if (clips.query(select))
      for (int i = 0; i < clips.recordCount(); ++i) rows.push_back(dubbing::ClipRow(clips.getRecord(i), i == 0));
    page["UNIT_INFO"] = std::move(rows);
  });
  return ok ? page.process() : std::string();
}

namespace {

// What a share row takes from its clip. RenderDubbingList fills it with a braced list, so the
// order of the fields matters; ready tells whether the clip's zip package is in place.
struct ClipEntry {
  std::string name;
  std::string preview;
  std::string zip;
  bool ready = false;
};

// "%Y-%m-%d %H:%M:%S" in local time; "" before 1970 or after the year 3000.
std::string LocalTimeText(int64_t seconds) {
  // The limit is the last second of the year 3000 in UTC, although the text is written in local
  // time.
  constexpr int64_t kEndOf3000 = 32535215999;
  if (seconds < 0 || seconds > kEndOf3000) return {};
  const std::time_t t = std::time_t(seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return {};
  char text[32];
  // strftime returns the length without the terminator, here 19 characters, which fit in the 32
  // bytes; the string is cut to just that length.
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm));
}

// An uploaded result; the contest list writes the label's score as the row's score.
tmpl::row UploadRow(const sql::Record* u, bool contest) {
  const std::string title = Text(u, "cartoonTitle");
  const std::string video = Text(u, "videoUrl");
  const sql::Value* cell = u->getValue("score");
  const float score = cell == nullptr ? 0.0f : float(cell->asDouble());
  // createTime is in milliseconds and the division drops the fraction: 1700000000999 becomes
  // 1700000000 seconds.
  const std::string created = LocalTimeText(Int64(u, "createTime") / 1000);
  const std::string score_text = tmpl::to_text(score);
  tmpl::row r;
  r["UNIT_TYPE"] = dubbing::kClipType;
  r["UNIT_ID"] = Int64(u, "cartoonId");
  r["UNIT_NAME"] = title;
  r["UNIT_SCORE"] = score_text;
  r["UNIT_CREATETIME"] = created;
  // The label joins title, score and time with "@" before encoding. A score of 87.26 reads 87.3 in
  // the plain list, while the contest list repeats the text of UNIT_SCORE.
  r["B64_UNIT_NAME_PSEUDO"] = Base64EncodeText(title + "   @   " +
                                               (contest ? score_text : FormatString("%.1f", double(score))) +
                                               "分   @   " + created);
  r["UNIT_ID_PSEUDO"] = Int64(u, "_ID");
  dubbing::SetDubCover(r, dubbing::DubCover(Text(u, "previewImg"), true));
  r["UNIT_ZIPFILE"] = Text(u, "zipUrl");
  r["DUBBING_MP3FILE"] = video;
  // The status follows the user's own result in videoUrl, not the package in UNIT_ZIPFILE.
  r["UNIT_ZIP_STATUS"] = runner::IsDubbingFileReady(video) ? kit::kReady : kit::kNotReady;
  const std::string file = GetFileNameFromPath(video);
  // Only the file name goes into the app path; without one the path stays empty instead of
  // pointing at the bare folder.
  r["UNIT_MP4DOWNLOADPATH"] = file.empty() ? std::string() : "vbxapp://webapps/film_wav_dl/" + file;
  return r;
}

// The two skips differ in the total: kSkipCounted makes the caller take one off its running count,
// kSkipUncounted leaves the count alone. Neither adds a row.
enum class Shown { kRow, kSkipCounted, kSkipUncounted };

// A shared track as a row of the share lists: the catalog list carries UNIT_ID_PSEUDO and
// IS_ME_SHARE, the user's own list REC_ID. A track without its clip or without its audio is not
// counted; one of the kinds 97 to 99 is counted but not shown.
Shown ShareRow(const sql::Record* t, const std::map<int64_t, ClipEntry>& clips, bool mine, tmpl::row& r) {
  const int64_t unit = Int64(t, "unitId");
  const int64_t type = Int64(t, "publicType");
  std::string name = Text(t, "publicName");
  if (name.empty()) name = "匿名";
  const std::string mp3 = Text(t, "mp3File");
  const auto clip = clips.find(unit);
  // The clip is looked up before the kind is tested, so a track of kind 98 whose clip is missing
  // returns kSkipCounted, not kSkipUncounted.
  if (clip == clips.end()) return Shown::kSkipCounted;
  if (type >= 97 && type <= 99) return Shown::kSkipUncounted;
  const bool audio = runner::IsDubbingFileReady(mp3);
  // A track with a web address is kept even when its audio is not there yet; it then shows as not
  // ready below. Each skip returns before the first write to r.
  if (!dubbing::HasWebScheme(mp3) && !audio) return Shown::kSkipCounted;
  const std::string pseudo = clip->second.name + "@" + name;
  if (mine) r["REC_ID"] = Int64(t, "_ID");
  r["UNIT_TYPE"] = dubbing::kClipType;
  r["UNIT_ID"] = unit;
  r["UNIT_NAME"] = clip->second.name;
  r["UNIT_NAME_PSEUDO"] = pseudo;
  if (!mine) {
    r["UNIT_ID_PSEUDO"] = Int64(t, "_ID");
    r["IS_ME_SHARE"] = Int64(t, "userId") == runner::CurrentUserId();
  }
  r["B64_UNIT_NAME_PSEUDO"] = Base64EncodeText(pseudo);
  r["PUBLIC_TYPE"] = type;
  r["PUBLIC_NAME"] = name;
  r["CSS_SHARE_BTN"] = type == 0 ? "delete_share_btn" : "add_share_btn";
  dubbing::SetDubCover(r, dubbing::DubCover(clip->second.preview, true));
  r["UNIT_ZIPFILE"] = clip->second.zip;
  r["DUBBING_MP3FILE"] = mp3;
  r["UNIT_ZIP_STATUS"] = clip->second.ready && audio ? kit::kReady : kit::kNotReady;
  return Shown::kRow;
}

}  // namespace

std::string RenderDubbingList(const path::FsPath& template_path, const std::string& query, int kind) {
  const kit::Query q(query);
  // pageNo counts from zero and a negative one becomes 0. The 64-bit type keeps index * size below
  // from overflowing an int.
  const int64_t index = std::max(0, q.Int("pageNo"));
  const int64_t size = q.Int("pageNum") <= 0 ? 100 : q.Int("pageNum");
  const int ref = std::max(0, q.Int("refUnitId"));
  const bool shares = kind == dubbing::kShares || kind == dubbing::kMyShares;
  tmpl::html_template page(template_path);
  if (kind == dubbing::kContestUploads) page["PARAMDATA"] << q.Text("paramData");
  if (shares) page["REF_UNITID"] << ref;

  std::map<int64_t, ClipEntry> clips;
  const bool options = kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    sql::Table catalog = Catalog(db);
    catalog.open("unitType == 131 AND isDel <> 1");
    tmpl::loop rows;
    for (int i = 0; i < catalog.recordCount(); ++i) {
      const sql::Record* c = catalog.getRecord(i);
      tmpl::row r;
      r["OP_UNIT_ID"] = Int64(c, "unitId");
      r["OP_UNIT_NAME"] = Text(c, "name");
      rows.push_back(std::move(r));
      // The first catalog row of a unit id wins; the test also spares a repeated id another look
      // at its package. Upload lists need no clips, so the map stays empty for them.
      if (shares && !clips.count(Int64(c, "unitId")))
        clips[Int64(c, "unitId")] = {Text(c, "name"), Text(c, "previewImg"), Text(c, "zipUrl"),
                                     runner::IsUnitZipFileReady(dubbing::kClipType, runner_rows::Int32(c, "unitId"))};
    }
    page["OPTION_INFO"] = std::move(rows);
  });
  if (!options) return {};

  const int user = runner::CurrentUserId();
  const bool listed = kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    std::unique_ptr<sql::Table> table;
    if (shares) {
      table = std::make_unique<sql::Table>(db->getHandle(), "vbx_filmsharedtrack", vbx_filmsharedtrack_fields);
      std::string where;
      if (kind == dubbing::kMyShares) {
        where = "userId == " + sql::intToStr(user) + " AND isDel <> 1";
        if (ref > 0) where += " AND unitId == " + sql::intToStr(ref) + " ";
      } else {
        where = ref > 0 ? "unitId == " + sql::intToStr(ref) + " AND isDel <> 1" : "isDel <> 1";
      }
      table->open(where, " _ID DESC");
    } else {
      table = std::make_unique<sql::Table>(db->getHandle(), "vbx_filmMyDubUpload", vbx_filmMyDubUpload_fields);
      const std::string param = q.Text("paramData");
      const sql::Param key[] = {std::string_view(param)};
      // paramData is free text from the query and is therefore bound, not joined to the condition.
      // The key only views param, which has to live until this call is done.
      table->openBound("paramData == ?", key);
    }
    const int64_t total = table->recordCount();
    int64_t first = 0;
    int64_t end = total;
    if (kind != dubbing::kMyShares) {
      page["PAGE_NO"] << index + 1;
      page["PAGE_NUM"] << size;
      // Rounds up: 205 records at 100 a page give 3 pages, and index 2 covers records 200 to 204.
      // An index past the end makes first and end both equal the total, so the loop does not run.
      // The user's own shares skip this and are listed whole.
      page["PAGE_NUMS"] << (total + size - 1) / size;
      first = std::min(total, index * size);
      end = std::min(total, (index + 1) * size);
    }
    int64_t shown = total;
    tmpl::loop rows;
    for (int64_t i = first; i < end; ++i) {
      const sql::Record* rec = table->getRecord(int(i));
      if (!shares) {
        rows.push_back(UploadRow(rec, kind == dubbing::kContestUploads));
        continue;
      }
      tmpl::row r;
      const Shown s = ShareRow(rec, clips, kind == dubbing::kMyShares, r);
      if (s == Shown::kRow) rows.push_back(std::move(r));
      if (s == Shown::kSkipCounted) --shown;
    }
    // Only the general share list reports the lowered count; uploads and the user's own shares
    // report the table's full record count.
    page["RECORD_COUNT"] << (kind == dubbing::kShares ? shown : total);
    page["UNIT_INFO"] = std::move(rows);
  });
  return listed ? page.process() : std::string();
}
