/*
 * Maps one page of unit entries onto table columns and stores them in the user's database,
 * succeeding only when the write is committed.
 */
#include "vbxclient/voxbee/web/httpclient_partlist.h"

#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/web/table_writer.h"

namespace {

using table_writer::Column;
using table_writer::Read;

// Each row pairs a table column with the reply member that fills it. The names differ once:
// isFilter is filled from isOpen.
constexpr Column kUnitColumns[] = {
    {"unitId", "unitId", Read::kInt32, 0, false, true, true},
    {"unitType", "unitType", Read::kInt32, 0, false, false, true},
    {"unitName", "unitName", Read::kText, 0, false, false, true},
    {"picurl", "picurl", Read::kText},
    {"gradeName", "gradeName", Read::kText},
    {"content", "content", Read::kText},
    {"zipFile", "zipFile", Read::kText},
    {"isDel", "isDel", Read::kBool},
    {"isFilter", "isOpen", Read::kInt32},
};
constexpr const char* kUnitTable[] = {"vbx_partabccatalog"};
const table_writer::Spec kUnitSpec{"vbx_partabccatalog", vbx_partabccatalog_fields, kUnitColumns, false, true, false,
                                   kUnitTable};

}  // namespace

bool httpclient_partlist::saveData(bool clearFirst) {
  const rapidjson::Value* list = reply::Member(successData(row().success), "unitList");
  // A missing or non-array unitList stops here before Write is called, so clearFirst then leaves
  // the stored units alone.
  return list != nullptr && list->IsArray() &&
         table_writer::Committed(table_writer::Write(table_writer::UserDatabase(), kUnitSpec, list, clearFirst));
}
