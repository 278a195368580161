#include "vbxclient/voxbee/pages/homework/homework_rows.h"

#include "platform/registry/registry.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace homework {

std::string DecideRemoteZip(std::string zip) {
  const std::string server = ReadUnitResourceServerSetting();
  if (zip.find("http://") == std::string::npos) {
    runner::SetRemoteUnitResource(false);
  } else if (!server.empty() && zip.find(server + "/res/zip") != std::string::npos) {
    zip = ReplaceString(zip, server + "/res", "", true);
    runner::SetRemoteUnitResource(false);
  } else {
    runner::SetRemoteUnitResource(true);
  }
  return zip;
}

StoredResult ReadStoredResult(int task_id, int unit_id, int unit_type) {
  StoredResult out;
  kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    sql::Table results = UserTable(db, "vbx_resultlist", vbx_resultlist_fields);
    if (!results.exists() ||
        !results.open("objId ==" + sql::intToStr(task_id) + " AND unitId ==" + sql::intToStr(unit_id) +
                      " AND type ==" + sql::intToStr(unit_type) + " AND actionType ==0") ||
        results.recordCount() == 0)
      return;
    const sql::Record* r = results.getRecord(0);
    out.uuid = Text(r, "resultUuid");
    out.score = Double(r, "fraction");
    if (!IsNull(r, "sendData")) out.send_data = Text(r, "sendData");
  });
  return out;
}

}  // namespace homework
