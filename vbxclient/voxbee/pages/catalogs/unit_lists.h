// The unit lists of the lesson frames: one body over a table of how a frame reads its units
// (id and zip members, default pictures, readiness test, extra cells) and which loop
// and marker each unit type goes to.
#pragma once

#include <rapidjson/document.h>

#include <climits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vbxclient/voxbee/pages/tmpl/html_template.h"

namespace catalogs {

inline constexpr int kAnyType = INT_MIN;

// Units of `type` (kAnyType: every type no earlier entry took) go to `loop`; `marker` is its
// "noresult" marker.
struct UnitLoop {
  int type;
  const char* loop;
  const char* marker;
};
// The picture of a unit without one of its own (kAnyType: every other type).
struct UnitPicture {
  int type;
  const char* picture;
};
enum class Readiness { kRunner, kMarker };
enum class Remark { kNone, kWhenText, kWhenPresent };

struct UnitList {
  std::span<const UnitLoop> loops = {};
  std::span<const UnitPicture> pictures = {};
  const char* id_member = "unitId";
  int fixed_type = kAnyType;              // else the "unitType" member
  const char* picture_member = "picurl";  // null: always the default picture
  std::string_view cover_kind = {};       // set: the picture by the cover rule into UNIT_HAS_PIC/_IMG_LOCAL/_IMG_WEB
  const char* zip_member = "zipFiles";
  Readiness readiness = Readiness::kRunner;
  Remark remark = Remark::kNone;
  bool textbook_cells = false;  // CONTENT and UNIT_ACTIONTYPE_STATUS
};

class UnitLists {
 public:
  explicit UnitLists(const UnitList& spec);
  void Add(const rapidjson::Value& unit);
  // Every loop (possibly empty) and its marker.
  void Set(tmpl::html_template& page) const;

 private:
  const UnitList& spec_;
  std::vector<tmpl::loop> loops_;
};

}  // namespace catalogs
