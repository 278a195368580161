// Named per-user items of vbx_initializeInfo: the cached menu, special-training counts, one-time hints,
// tests taken once, the prize icon and joined activity stages.
#include <cstdint>
#include <string>

#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

constexpr const char kTable[] = "vbx_initializeInfo";

std::string Dec(int value) { return sql::intToStr(value); }

// Runs op on the user's item table, created when missing, under the file's write lock (most ops
// find an item and then write it); `closed` when the database is not open, busy, a statement
// throws or the commit fails.
template <typename R, typename Op>
R WithItems(VbxRunner& runner, R closed, Op op) {
  try {
    sql::Database* db = runner.GetUserDatabase();
    if (!db->isOpen()) return closed;
    sql::WriteTransaction write(db->getHandle());
    if (!write.active()) return closed;
    sql::Table table(db->getHandle(), kTable, vbx_initializeInfo_fields);
    if (!table.exists()) table.create();
    R result = op(table);
    if (!write.commit()) return closed;
    return result;
  } catch (const sql::Exception&) {
    return closed;
  }
}

bool AddItem(sql::Table& table, const std::string& item, const std::string& value) {
  sql::Record record(table.fields());
  record.setString("initItem", item);
  record.setString("initValue", value);
  return table.addRecord(&record);
}

// Adds one more flag row for the item, without looking for an existing one.
bool AddFlag(VbxRunner& runner, const std::string& item) {
  return WithItems(runner, false, [&](sql::Table& table) { return AddItem(table, item, "true"); });
}

// Whether at least one row answers the condition; false when the table cannot be read.
bool HasItem(VbxRunner& runner, const std::string& where) {
  return WithItems(runner, false, [&](sql::Table& table) { return table.open(where) && table.recordCount() > 0; });
}

// A hint is still to be shown while no row names it; false when the table cannot be read.
bool NoItem(VbxRunner& runner, const std::string& where) {
  return WithItems(runner, false, [&](sql::Table& table) { return table.open(where) && table.recordCount() == 0; });
}

// Adds the flag row unless one exists; true when it exists or was added.
bool AddFlagOnce(VbxRunner& runner, const std::string& where, const std::string& item) {
  return WithItems(runner, false, [&](sql::Table& table) {
    if (!table.open(where)) return false;
    if (table.recordCount() > 0) return true;
    return AddItem(table, item, "true");
  });
}

std::string ItemWhere(const std::string& item) { return "initItem == '" + sql::escapeQuotes(item) + "'"; }

std::string TestingJumpItem(int test_id) { return "testingJump" + Dec(test_id); }
std::string JoinActivityItem(int activity_id, int stage_id) {
  return "joinActivity" + Dec(activity_id) + "," + Dec(stage_id);
}

}  // namespace

bool VbxRunner::GetMenuString(std::string& menu) {
  return WithItems(*this, false, [&](sql::Table& table) {
    if (!table.open("initItem == 'menuString'") || table.recordCount() == 0) return false;
    menu = runner_rows::Text(table.getTopRecord(), "initValue");
    return true;
  });
}

void VbxRunner::SetMenuString(const std::string& menu) {
  WithItems(*this, false, [&](sql::Table& table) {
    if (!table.open(" initItem == 'menuString'")) return false;
    if (sql::Record* row = table.getTopRecord()) {
      row->setString("initValue", menu);
      return table.updateRecord(row);
    }
    return AddItem(table, "menuString", menu);
  });
}

// Adds the number done to the unit's stored count (read as atoi reads it) and answers the new count.
int VbxRunner::AddTrainSpecial(int unit_id, int done_num) {
  std::string item = "trainSpecial" + Dec(unit_id);
  return WithItems(*this, done_num, [&](sql::Table& table) {
    if (!table.open(" initItem = '" + item + "' ")) return done_num;
    sql::Record* row = table.getTopRecord();
    if (row == nullptr) {
      AddItem(table, item, Dec(done_num));
      return done_num;
    }
    int64_t stored = static_cast<int32_t>(static_cast<uint32_t>(ParseInt64(runner_rows::Text(row, "initValue"))));
    int count = static_cast<int32_t>(static_cast<uint32_t>(stored + done_num));
    row->setString("initValue", Dec(count));
    table.updateRecord(row);
    return count;
  });
}

bool VbxRunner::AlreadyShowAnswerTips() { return AddFlag(*this, "showAnswerTips"); }
bool VbxRunner::IsShowListentestTips() { return NoItem(*this, "initItem == 'showListentestTips'"); }
bool VbxRunner::AlreadyShowListentestTips() { return AddFlag(*this, "showListentestTips"); }
bool VbxRunner::IsShowTestHistoryTips() { return NoItem(*this, "initItem == 'showTestHistoryTips'"); }
bool VbxRunner::AlreadyShowTestHistoryTips() { return AddFlag(*this, "showTestHistoryTips"); }
bool VbxRunner::IsShowTestVoiceTips() { return NoItem(*this, "initItem == 'showTestVoiceTips'"); }
bool VbxRunner::AlreadyShowTestVoiceTips() { return AddFlag(*this, "showTestVoiceTips"); }
bool VbxRunner::AlreadyShowQytkOperationTip() { return AddFlag(*this, "showTestOperationTip"); }

bool VbxRunner::AlreadyOnceExitTest(int test_id, int paper_id) {
  return AddFlag(*this, "testOnceExit" + Dec(test_id) + "paperId" + Dec(paper_id));
}

bool VbxRunner::IsShowTestingJump(int test_id) { return HasItem(*this, ItemWhere(TestingJumpItem(test_id))); }

bool VbxRunner::AlreadyTestingOnce(int test_id) {
  std::string item = TestingJumpItem(test_id);
  return AddFlagOnce(*this, ItemWhere(item), item);
}

bool VbxRunner::IsShowPrizeNewIcon() { return NoItem(*this, "initItem == 'ShowPrizeNewIcon'"); }

bool VbxRunner::AlreadyShowPrizeNewIcon() {
  return AddFlagOnce(*this, "initItem == 'ShowPrizeNewIcon'", "ShowPrizeNewIcon");
}

bool VbxRunner::IsUserJoined(int activity_id, int stage_id) {
  return HasItem(*this, ItemWhere(JoinActivityItem(activity_id, stage_id)));
}

bool VbxRunner::SetUserJoined(int activity_id, int stage_id) {
  std::string item = JoinActivityItem(activity_id, stage_id);
  return AddFlagOnce(*this, ItemWhere(item), item);
}
