#include "vbxclient/voxbee/runner/integral_manager.h"

#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <ctime>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/machine_id.h"

namespace {

std::atomic<IntegralManager*> g_manager{nullptr};

struct Action {
  const wchar_t* name;
  int points;  // -1: by score band; -2: series
  int record_type;
};

// Types 1 to 18; index 0 is unused.
constexpr Action kActions[] = {
    {L"", 0, 0},
    {L"登陆", 1, 1},
    {L"签到", 2, 2},
    {L"完成任务", 5, 3},
    {L"完成考试", 10, 4},
    {L"同步训练_课文练习", -1, 5},
    {L"同步训练_单词练习", -1, 5},
    {L"练习题库_单元同步", -1, 61},
    {L"练习题库_专项练习", -1, 62},
    {L"练习题库_听说练习", -1, 6},
    {L"练习题库_中考听力", -1, 6},
    {L"情景话题", -1, 7},
    {L"口语活动", -1, 8},
    {L"卡通配音", -1, 9},
    {L"卡通配音分享", 1, 9},
    {L"", 0, 0},
    {L"", 0, 0},
    {L"连续3次得分≥90", -2, 0},
    {L"10次有得分的练习", -2, 0},
};
constexpr int kLastType = static_cast<int>(sizeof(kActions) / sizeof(kActions[0])) - 1;

const Action& ActionOf(int type) { return type >= 1 && type <= kLastType ? kActions[type] : kActions[0]; }

bool Near(double s, double v) { return std::fabs(s - v) < FLT_EPSILON; }

double BandPoints(double s) {
  if (Near(s, 100)) return 4;
  if (s > 80 || Near(s, 80)) return 3;
  if (s > 60 || Near(s, 60)) return 2;
  if (s > 20 || Near(s, 20)) return 1;
  return 0;
}

int64_t SecondsOf(const sql::Record& row, const char* column) {
  const sql::Value* v = row.getValue(column);
  if (v == nullptr || v->isNull()) return 0;
  const std::string text = v->asString();
  int64_t seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  return ec == std::errc() && end == text.data() + text.size() ? seconds : 0;
}

// The same local calendar day as `now`.
bool IsToday(int64_t seconds, const struct tm& now) {
  if (seconds == 0) return false;
  const time_t t = static_cast<time_t>(seconds);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return false;
  return local.tm_year == now.tm_year && local.tm_mon == now.tm_mon && local.tm_mday == now.tm_mday;
}

}  // namespace

IntegralManager::IntegralManager(VbxRunner& runner) : runner_(runner) { g_manager.store(this); }

IntegralManager::~IntegralManager() {
  IntegralManager* self = this;
  g_manager.compare_exchange_strong(self, nullptr);
}

IntegralManager* IntegralManager::Get() { return g_manager.load(); }

// Stored in the ANSI code page as every narrow text.
std::string IntegralManager::GetActionName(int type) { return codepage::WideToAnsi(ActionOf(type).name); }

int IntegralManager::GetRecordType(int type) { return ActionOf(type).record_type; }

double IntegralManager::ComputeIntegral(int type, double score) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ComputeLocked(type, score);
}

double IntegralManager::ComputeLocked(int type, double score) {
  if (type == 17) {
    if (score >= 90 && !high_score_gained_today_) {
      if (++series_high_score_count_ > 2) {
        series_high_score_count_ = 0;
        return 6;
      }
      return 0;
    }
    series_high_score_count_ = 0;
    return 0;
  }
  if (type == 18) {
    if (score > 0) {
      if (++series_non_zero_count_ > 9) {
        series_non_zero_count_ = 0;
        return 6;
      }
      return 0;
    }
    series_non_zero_count_ = 0;
    return 0;
  }
  const Action& action = ActionOf(type);
  return action.points == -1 ? BandPoints(score) : action.points < 0 ? 0 : action.points;
}

bool IntegralManager::LoadIntegralInfo() {
  std::lock_guard<std::mutex> lock(mutex_);
  high_score_gained_today_ = false;
  series_high_score_count_ = 0;
  series_non_zero_count_ = 0;
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  const std::string nowSeconds = std::to_string(static_cast<int64_t>(now));
  const std::string nowStamp = VbxRunner::GetLocalTimeString();

  sql::Database* db = runner_.GetUserDatabase();
  // The write lock first: the page's process may log the same day in.
  if (!db->isOpen() || !db->beginTransaction(true)) return false;
  try {
    sql::Table info(db->getHandle(), "vbx_integralInfo", vbx_integralInfo_fields);
    bool loginDue = false;
    if (info.open()) {
      if (sql::Record* row = info.getTopRecord()) {
        if (!IsToday(SecondsOf(*row, "loginGainTime"), local)) {
          loginDue = true;
          row->setString("loginGainTime", nowSeconds);
          row->setInteger("todayIntegralGained", 0);
        }
        if (IsToday(SecondsOf(*row, "highScoreGainTime"), local)) high_score_gained_today_ = true;
        if (IsToday(SecondsOf(*row, "seriesHighScoreTime"), local)) {
          series_high_score_count_ = static_cast<int>(row->getValue("seriesHighScoreCount")->asInteger());
        } else {
          row->setInteger("seriesHighScoreCount", 0);
          row->setString("seriesHighScoreTime", nowSeconds);
        }
        if (IsToday(SecondsOf(*row, "seriesNonZeroTime"), local)) {
          series_non_zero_count_ = static_cast<int>(row->getValue("seriesNonZeroCount")->asInteger());
        } else {
          row->setInteger("seriesNonZeroCount", 0);
          row->setString("seriesNonZeroTime", nowSeconds);
        }
        info.updateRecordBound(row);
      } else {
        loginDue = true;
        sql::Record fresh(info.fields());
        fresh.setString("loginGainTime", nowSeconds);
        fresh.setString("signInGainTime", "");
        fresh.setString("highScoreGainTime", "");
        fresh.setInteger("seriesHighScoreCount", 0);
        fresh.setString("seriesHighScoreTime", nowSeconds);
        fresh.setInteger("seriesNonZeroCount", 0);
        fresh.setString("seriesNonZeroTime", nowSeconds);
        fresh.setInteger("todayIntegralGained", 0);
        fresh.setBool("isDel", false);
        info.addRecordBound(&fresh);
      }
      sql::Table records(db->getHandle(), "vbx_integalRecord", vbx_integalRecord_fields);
      if (loginDue && records.exists()) {
        sql::Record award(records.fields());
        award.setInteger("type", GetRecordType(1));
        award.setInteger("objId", 0);
        award.setDouble("fraction", 0);
        award.setDouble("integral", ComputeLocked(1, 0));
        award.setString("createTime", nowStamp);
        award.setString("remark", GetActionName(1));
        award.setInteger("isUploaded", 0);
        award.setBool("isDel", false);
        award.setString("uuid", runner_.GetLoginUuid());
        award.setString("vbxAccessToken", runner_.GetVbxAccessToken());
        award.setString("machineId", GetMachineId());
        records.addRecordBound(&award);
      }
    }
    return db->commitTransaction();
  } catch (const sql::Exception&) {
    db->rollbackTransaction();
    return false;
  }
}

bool IntegralManager::AddIntegration(int type, int objId, double fraction, double& points) {
  std::lock_guard<std::mutex> lock(mutex_);
  return AddLocked(type, objId, fraction, points);
}

bool IntegralManager::AddIntegralByType(int type, double& points) {
  std::lock_guard<std::mutex> lock(mutex_);
  return AddLocked(type, 0, 0, points);
}

bool IntegralManager::AddLocked(int type, int objId, double fraction, double& points) {
  points = 0;
  if (type < 1 || type > 16) return false;
  const float p = static_cast<float>(ComputeLocked(type, fraction));
  points = p;
  if (p < 1) return true;
  const std::string createTime = VbxRunner::GetLocalTimeString();
  try {
    sql::Database* db = runner_.GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table records(db->getHandle(), "vbx_integalRecord", vbx_integalRecord_fields);
    if (!records.exists()) return false;
    sql::Record award(records.fields());
    award.setInteger("type", GetRecordType(type));
    award.setInteger("objId", objId);
    award.setDouble("fraction", fraction);
    award.setDouble("integral", p);
    award.setString("createTime", createTime);
    award.setString("remark", GetActionName(type));
    award.setInteger("isUploaded", 0);
    award.setBool("isDel", false);
    award.setString("uuid", runner_.GetLoginUuid());
    award.setString("vbxAccessToken", runner_.GetVbxAccessToken());
    award.setString("machineId", GetMachineId());
    return records.addRecordBound(&award);
  } catch (const sql::Exception&) {
    return false;
  }
}
