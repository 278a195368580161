// What the contest reading frames share: the resource of a stage's group, the resource folder
// under unit_zip_dl/AcitivityRes, the items of its list.xml, the clause markup against the
// unit's reference sentences and the recording times.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "platform/path/path.h"
#include "vbxclient/voxbee/db/sql.h"

namespace contests {

// Grades one to six see the animal pictures.
bool ShowAnimal();

// The group and resource of a stage's resGroupList: the first group of the id, in it the first
// resource of the id.
struct StageResource {
  std::string group_name;
  std::string res_name;  // "[未命名]" for a found resource without a name
  std::string folder;    // the resource's package folder name (see ResourceFolder)
  bool upload = false;   // the group's uploadAudio is above 0
};
// Read when the table exists; a sql::Exception is dropped (what was read stays).
StageResource LookUpResource(sql::Database* db, int stage_id, int group_id, int res_id);

// The package folder of a resPath: its file name, less ".zip" (or ".ZIP") when the name is longer
// than 4 characters and holds it.
std::string ResourceFolder(std::string_view res_path);
// <app>/unit_zip_dl/AcitivityRes/<folder> ("" stays the AcitivityRes folder itself); false for a
// folder that is not one plain name.
bool ActivityResFolder(const std::string& folder, path::FsPath& out);
// "../unit_zip_dl/AcitivityRes/<folder>/".
std::string ActivityResPrefix(const std::string& folder);
// The place in the package folder of a file named in UTF-8 by list.xml; empty when the name leaves it.
path::FsPath PackageFile(const path::FsPath& package, const std::string& utf8_name);

// One item of a reading list.xml.
struct ReadingItem {
  int id = 0;
  std::string content, play_url, block, tpl_cnt, tpl_dat;  // UTF-8
  int eval_second = 0;
};
ReadingItem ReadReadingItem(const pugi::xml_node& item);

// The clause HTML (UTF-8) of an item, "" when it cannot be marked up; `shown` is the content as
// the page shows it then. Engine ready: against the sentence `data` of the package (its "?" and
// "…" handled); otherwise against the content itself, or its normalised form.
enum class NotReady { kContent, kNormalized };
std::string ClauseHtml(const ReadingItem& item, const path::FsPath& package, const std::string& data, bool engine_ready,
                       NotReady not_ready, std::string& shown);

// Whole seconds of a WAV; 0 when it is missing or unreadable (or `file` is "").
int WholeSeconds(const path::FsPath& file);
// An item's recording time: 1.5 x seconds rounded half up, at least 3.
int ItemRecordTime(int seconds);
// The passage's recording time from its last item's seconds: 1.5 x rounded half up, capped at
// 190; below 3 it is 1.5 x the total seconds instead (also capped).
int PassageRecordTime(int last_seconds, int total_seconds);

}  // namespace contests
