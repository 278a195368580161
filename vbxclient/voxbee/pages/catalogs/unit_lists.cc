/*
 * Sorts the units of a lesson frame into template loops, as the frame's UnitList table directs.
 * The constructor makes one empty loop per table entry, Add turns one JSON unit into a row of the
 * matching loop, and Set writes the loops and markers to the page by the same index. Call Set
 * after the last Add. The table is held by reference and must outlive the object.
 */
#include "vbxclient/voxbee/pages/catalogs/unit_lists.h"

#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/json.h"

namespace catalogs {

namespace {

const char* ActionStatus(int type) { return type == 0 ? "action_12" : type == 10 ? "action_0" : "action_34"; }

}  // namespace

UnitLists::UnitLists(const UnitList& spec) : spec_(spec), loops_(spec.loops.size()) {}

void UnitLists::Add(const rapidjson::Value& e) {
  const int id = kit::Int(&e, spec_.id_member);
  const int type = spec_.fixed_type != kAnyType ? spec_.fixed_type : kit::Int(&e, "unitType");
  // The first match wins, so a kAnyType entry has to come last: with entries 0 and kAnyType, type
  // 10 lands at index 1. Without a match, at ends at the size and the row is dropped below.
  size_t at = 0;
  while (at < spec_.loops.size() && spec_.loops[at].type != type && spec_.loops[at].type != kAnyType) ++at;
  tmpl::row row;
  row["UNIT_ID"] = id;
  row["UNIT_TYPE"] = type;
  row["UNIT_NAME"] = kit::String(&e, "unitName");
  if (spec_.textbook_cells) {
    row["CONTENT"] = kit::String(&e, "content");
    row["UNIT_ACTIONTYPE_STATUS"] = ActionStatus(type);
  }
  if (spec_.remark != Remark::kNone) {
    const bool has = spec_.remark == Remark::kWhenText ? kit::HasString(&e, "remark") : kit::Member(&e, "remark") != nullptr;
    row["REMARK"] = has ? kit::String(&e, "remark") : std::string();
    row["HAS_REMARK"] = has;
  }
  const std::string picture = spec_.picture_member ? kit::String(&e, spec_.picture_member) : std::string();
  if (!spec_.cover_kind.empty()) {
    kit::Cover cover;
    kit::ApplyCoverRule(picture, spec_.cover_kind, {.make_absolute = true}, cover);
    kit::SetCover(row, cover, "UNIT_HAS_PIC", "UNIT_IMG_LOCAL", "UNIT_IMG_WEB");
  } else if (!picture.empty()) {
    row["UNIT_PIC"] = picture;
  } else {
    // As with the loops, the first match wins; if none matches, UNIT_PIC is not set.
    for (const UnitPicture& p : spec_.pictures) {
      if (p.type == type || p.type == kAnyType) {
        row["UNIT_PIC"] = p.picture;
        break;
      }
    }
  }
  const std::string zip = kit::String(&e, spec_.zip_member);
  row["UNIT_ZIPFILE"] = kit::PackageUrl(zip);
  if (spec_.readiness == Readiness::kMarker) {
    std::string folder;
    row["UNIT_ZIP_STATUS"] = kit::MarkerReadiness(zip, folder);
    row["DOWNLOAD_ZIPPATH"] = folder;
  } else {
    row["UNIT_ZIP_STATUS"] = kit::RunnerReadiness(type, id);
  }
  if (at < loops_.size()) loops_[at].push_back(std::move(row));
}

void UnitLists::Set(tmpl::html_template& page) const {
  for (size_t i = 0; i < loops_.size(); ++i) {
    page[spec_.loops[i].loop] = loops_[i];
    page[spec_.loops[i].marker] << kit::NoResultMarker(loops_[i]);
  }
}

}  // namespace catalogs
