#include "vbxclient/voxbee/web/httpclient_testList.h"

#include <vector>

#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/web/table_writer.h"

namespace {

using table_writer::Column;
using table_writer::Read;

constexpr Column kTestColumns[] = {
    {"testId", "testId", Read::kInt32, 0, false, true},
    {"ftime", "ftime", Read::kText},
    {"etime", "etime", Read::kText},
    {"remark", "remark", Read::kText},
    {"sendDat", "sendDat", Read::kText},
    {"testLong", "testLong", Read::kInt32},
    {"isDel", "", Read::kConstantBool},
    {"testType", "testType", Read::kInt32},
    {"showResult", "showResult", Read::kInt32},
};
const table_writer::Spec kTestSpec{"vbx_testTimeInfo", vbx_testTimeInfo_fields, kTestColumns};

// A paper's test and evaluation mode come from its test item; its unit type from its grade
// when it has none of its own.
constexpr Column kPaperColumns[] = {
    {"paperId", "paperId", Read::kInt32, 0, false, true},
    {"testId", "testId", Read::kField, 0, false, true},
    {"unitType", "unitType", Read::kInt32},
    {"paperName", "paperName", Read::kText},
    {"content", "content", Read::kText},
    {"gradeName", "gradeName", Read::kText},
    {"zipFile", "zipFile", Read::kText},
    {"isDel", "isDel", Read::kBool},
    {"zipKeys", "zipKeys", Read::kText},
    {"submitEvalModel", "submitEvalModel", Read::kField},
};
const table_writer::Spec kPaperSpec{"vbx_evaluation", vbx_evaluation_fields, kPaperColumns};

constexpr Column kResultColumns[] = {
    {"paperId", "paperId", Read::kInt32, 0, false, true},
    {"testId", "testId", Read::kInt32, 0, false, true},
    {"paperScore", "", Read::kConstant},
    {"evalScore", "paperScore", Read::kDouble},
    {"evalScoreDetail", "partScore", Read::kText},
    {"reportContent", "reportContent", Read::kText},
    {"evalTime", "createTime", Read::kText},
    {"isUploaded", "", Read::kConstantBool, 1},
    {"isDel", "", Read::kConstantBool},
    {"resultContent", "resultContent", Read::kText},
};
const table_writer::Spec kResultSpec{"vbx_evaluationScore", vbx_evaluationScore_fields, kResultColumns,
                                     false, false};

// 93 for the senior grades, 92 for the junior ones, 91 for any other.
int UnitTypeOfGrade(const std::string& grade) {
  for (const char* senior : {"\xE9\xAB\x98\xE4\xB8\x80", "\xE9\xAB\x98\xE4\xBA\x8C", "\xE9\xAB\x98\xE4\xB8\x89"})
    if (grade == senior) return 93;
  for (const char* junior : {"\xE4\xB8\x83\xE5\xB9\xB4\xE7\xBA\xA7", "\xE5\x85\xAB\xE5\xB9\xB4\xE7\xBA\xA7",
                             "\xE4\xB9\x9D\xE5\xB9\xB4\xE7\xBA\xA7"})
    if (grade == junior) return 92;
  return 91;
}

const rapidjson::Value* ListOf(const rapidjson::Value* root, const char* name) {
  const rapidjson::Value* list = reply::Member(root, name);
  return list != nullptr && list->IsArray() ? list : nullptr;
}

}  // namespace

bool httpclient_testlist::saveData(bool) {
  const rapidjson::Value* tests = getResult() ? ListOf(replyObject(), "taskList") : nullptr;
  if (tests == nullptr) return false;
  std::vector<table_writer::Step> steps{{&kTestSpec, tests}};
  for (const rapidjson::Value& item : tests->GetArray()) {
    if (!item.IsObject()) continue;
    const std::string testId = std::to_string(reply::Int(&item, "testId"));
    const std::string mode = std::to_string(reply::Int(&item, "submitEvalModel", 1));
    auto parent = [testId, mode](std::string_view name) { return name == "testId" ? testId : mode; };
    auto unitType = [](const rapidjson::Value& paper, std::vector<table_writer::Cell>& cells) {
      if (!reply::HasInt(&paper, "unitType")) cells[2].i = UnitTypeOfGrade(reply::String(&paper, "gradeName"));
    };
    steps.push_back({&kPaperSpec, ListOf(&item, "paperList"), parent, unitType});
  }
  return table_writer::Committed(table_writer::WriteSteps(table_writer::UserDatabase(), steps, false));
}

bool httpclient_getPaperResultList::saveData(bool) {
  const rapidjson::Value* results = getResult() ? ListOf(replyObject(), "resultList") : nullptr;
  return results != nullptr &&
         table_writer::Committed(table_writer::Write(table_writer::UserDatabase(), kResultSpec, results, false));
}
