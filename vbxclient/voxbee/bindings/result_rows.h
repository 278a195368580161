// What the task hand-in and the synchronisation pass share: result rows they add and the texts
// of the service's task payloads.
#pragma once

#include <string>
#include <vector>

#include "vbxclient/voxbee/db/sql.h"

namespace bindings {

// A new row of the bound vbx_resultlist table for the task, stamped with the local time.
bool AddResultRow(sql::Table& results, const std::string& uuid, int taskId, int unitId, int type, int actionType,
                  double fraction, int state, bool localOnly, bool ready, int uploaded, const std::string& sendData);

// The summary of a task's parts: {"objType":T,"fraction":"F","objlist":[{"objType":T,"account":A,
// "fraction":"F","objId":O,"objlist":[items]}]}, the items inserted unchanged.
std::string SummaryText(int type, const std::string& fraction, int account, int objId, const std::string& items);

// One unit's item of a summary, every member a text.
std::string UnitItem(const std::string& fileNo, int objId, int type, const std::string& fraction,
                     const std::string& files);

// The entries of a task's unit list; a text that is no JSON array gives none, a missing or
// non-integer member reads as 0.
struct UnitEntry {
  int unitId = 0, unitType = 0, actionType = 0;
};
std::vector<UnitEntry> UnitEntries(const std::string& unit_list);

// "%g" of the value; the float form narrows it first.
std::string DoubleText(double value);
inline std::string FloatText(double value) { return DoubleText(static_cast<float>(value)); }

}  // namespace bindings
