// The open and the finished question-bank tests: one paged read of the service (or the history
// cache), one reader of a test element, and per page a table of columns and its database record.
#include <cstdlib>
#include <functional>
#include <span>
#include <type_traits>
#include <variant>

#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/qbank/qbank_pages.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/shared_caches.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/httpclient_testList.h"

namespace qbank {

namespace {

// One test of a list page with its paper (the first unit), read without asserting: a missing or
// mistyped member reads as 0 or "".
struct TestEntry {
  int test_id = 0;
  int duration = 0;
  int type = 0;
  int show_result = 0;
  int submit_eval_model = 0;
  std::string ftime, etime, remark, send_data;
  std::string result_time, result_content, report_content, part_score;
  double test_score = 0;
  int paper_id = 0;
  std::string paper_name, grade_name, zip_file, keys, version;
  double paper_score = 0;
  // As shown.
  std::string ftime_shown, etime_shown, zip_url;
  const char* zip_status = kit::kNotReady;
};

double Decimal(const rapidjson::Value* object, const char* name) {
  return ParseDouble(kit::String(object, name));
}

TestEntry ReadTest(const rapidjson::Value& e) {
  TestEntry t;
  t.test_id = kit::Int(&e, "testId");
  t.duration = kit::Int(&e, "testDuration");
  t.type = kit::Int(&e, "testType");
  t.show_result = kit::Int(&e, "showResult");
  t.submit_eval_model = kit::Int(&e, "submitEvalModel");
  t.ftime = kit::String(&e, "ftime");
  t.etime = kit::String(&e, "etime");
  t.remark = kit::String(&e, "remark");
  t.send_data = kit::String(&e, "sendData");
  t.result_time = kit::String(&e, "resultTime");
  t.result_content = kit::String(&e, "resultContent");
  t.report_content = kit::String(&e, "reportContent");
  t.part_score = kit::String(&e, "partScore");
  t.test_score = Decimal(&e, "testScore");
  const rapidjson::Value* units = kit::ArrayMember(&e, "unitList");
  if (units != nullptr && !units->Empty()) {
    const rapidjson::Value& paper = (*units)[0];
    t.paper_id = kit::Int(&paper, "paperId");
    t.paper_name = kit::String(&paper, "paperName");
    t.grade_name = kit::String(&paper, "gradeName");
    t.zip_file = kit::String(&paper, "zipFile");
    t.keys = DesDecryptFromHex(kit::String(&paper, "zipKeys"));
    t.version = kit::String(&paper, "version");
    t.paper_score = Decimal(&paper, "paperScore");
  }
  t.ftime_shown = FormatTimestamp14Short(t.ftime);
  t.etime_shown = FormatTimestamp14Short(t.etime);
  return t;
}

// Only the JSON literal true counts.
bool Done(const rapidjson::Value& e) {
  const rapidjson::Value* v = kit::Member(&e, "testDone");
  return v != nullptr && v->IsTrue();
}

const rapidjson::Value* DataList(const rapidjson::Value& reply) {
  return kit::ArrayMember(kit::Member(&reply, "data"), "dataList");
}

// The service's pages: page 1, then up to its "totalPage"; the first failed or refused page ends
// the read. The session key is taken once and kept by the requests, not sent.
template <class Request>
void ReadServicePages(const std::function<void(const rapidjson::Value&)>& element) {
  const std::string session = std::to_string(runner::SessionKey());
  kit::ReadServicePages<Request>(
      runner::ServerUrl(),
      [&](Request& request, const std::string& stamp, int page) { request.setParams(session, stamp, page); }, DataList,
      [&](const rapidjson::Value& e) {
        element(e);
        return true;
      });
}

// A row cell: a member of the entry or a constant.
using CellSource = std::variant<int TestEntry::*, double TestEntry::*, std::string TestEntry::*,
                                const char* TestEntry::*, int, const char*>;
struct Column {
  std::string_view name;
  CellSource source;
};

void FillRow(tmpl::row& row, const TestEntry& t, std::span<const Column> columns) {
  for (const Column& c : columns) {
    std::visit(
        [&](auto source) {
          if constexpr (std::is_member_object_pointer_v<decltype(source)>)
            row[c.name] = t.*source;
          else
            row[c.name] = source;
        },
        c.source);
  }
}

constexpr char kPaperPic[] = "images/exam_pic.png";

// The columns both lists show, then each list's own.
constexpr Column kSharedColumns[] = {
    {"UNIT_TYPE", kUnitType},
    {"TEST_ID", &TestEntry::test_id},
    {"PAPER_ID", &TestEntry::paper_id},
    {"PAPER_NAME", &TestEntry::paper_name},
    {"TEST_LONG", &TestEntry::duration},
    {"TEST_FTIME", &TestEntry::ftime_shown},
    {"TEST_ETIME", &TestEntry::etime_shown},
    {"TEST_REMARK", &TestEntry::remark},
    {"TEST_TYPE", &TestEntry::type},
    {"PAPER_PIC", kPaperPic},
    {"PAPER_ZIPFILE", &TestEntry::zip_url},
    {"PAPER_ZIP_STATUS", &TestEntry::zip_status},
};
constexpr Column kOpenColumns[] = {
    {"TEST_ZIPKEYS", &TestEntry::keys},
    {"TEST_SUBMIEVALMODEL", &TestEntry::submit_eval_model},
    {"TEST_SENTDATA", &TestEntry::send_data},
    {"TEST_SHOWRESULT", &TestEntry::show_result},
};
constexpr Column kFinishedColumns[] = {
    {"SHOW_RESULT", &TestEntry::show_result},
    {"RESULT_CONTENT", &TestEntry::result_content},
    {"REPORT_CONTENT", &TestEntry::report_content},
    {"TEST_EVAL_SCORE", &TestEntry::test_score},
};

std::string PaperCondition(const TestEntry& t) {
  return " testId == " + std::to_string(t.test_id) + " AND paperId == " + std::to_string(t.paper_id);
}

// The listed paper in vbx_evaluation: its row (by test and paper) updated, or a new one added.
void RecordPaper(const TestEntry& t) {
  kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    sql::Table table(db->getHandle(), "vbx_evaluation", vbx_evaluation_fields);
    table.open(PaperCondition(t));
    auto fill = [&](sql::Record& r) {
      r.setInteger("unitType", kUnitType);
      r.setString("paperName", t.paper_name);
      r.setString("content", "");
      r.setString("gradeName", t.grade_name);
      r.setString("zipFile", t.zip_file);
      r.setBool("isDel", false);
      r.setInteger("testId", t.test_id);
      r.setString("zipKeys", t.keys);
      r.setInteger("submitEvalModel", t.submit_eval_model);
    };
    if (table.recordCount() > 0) {
      sql::Record* r = table.getRecord(0);
      fill(*r);
      table.updateRecord(r);
    } else {
      sql::Record r(table.fields());
      r.setInteger("paperId", t.paper_id);
      fill(r);
      table.addRecord(&r);
    }
  });
}

// The finished test's result in vbx_evaluationScore, once per test and paper, as uploaded.
void RecordResult(const TestEntry& t) {
  kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    sql::Table table(db->getHandle(), "vbx_evaluationscore", vbx_evaluationScore_fields);
    table.open(PaperCondition(t));
    if (table.recordCount() > 0) return;
    sql::Record r(table.fields());
    r.setInteger("paperId", t.paper_id);
    r.setDouble("paperScore", t.paper_score);
    r.setDouble("evalScore", t.test_score);
    r.setString("evalScoreDetail", t.part_score);
    r.setString("reportContent", t.report_content);
    r.setString("evalTime", t.result_time);
    r.setBool("isUploaded", true);
    r.setBool("isDel", false);
    r.setInteger("testId", t.test_id);
    r.setNull("answer");
    r.setString("resultContent", t.result_content);
    table.addRecord(&r);
  });
}

// What differs between the two lists.
struct ListKind {
  bool done;  // the tests listed: "testDone" true, or not
  std::span<const Column> columns;  // beside the shared ones
  void (*record)(const TestEntry& t);
  void (*package)(TestEntry& t);
};

// With keys: the address as received and the package folder's "data.json" version; without:
// the resource base address and the runner's package map.
void OpenTestPackage(TestEntry& t) {
  if (t.keys.empty()) {
    t.zip_url = kit::PackageUrl(t.zip_file);
    t.zip_status = kit::RunnerReadiness(kUnitType, t.test_id);
  } else {
    t.zip_url = t.zip_file;
    t.zip_status = kit::DataJsonReadiness(kUnitType, t.paper_id, kit::LeadingInt64(t.version));
  }
}

void FinishedTestPackage(TestEntry& t) {
  t.zip_url = kit::PackageUrl(t.zip_file);
  t.zip_status = kit::RunnerReadiness(kUnitType, t.test_id);
}

constexpr ListKind kOpenTests{false, kOpenColumns, RecordPaper, OpenTestPackage};
constexpr ListKind kFinishedTests{true, kFinishedColumns, RecordResult, FinishedTestPackage};

std::function<void(const rapidjson::Value&)> RowMaker(const ListKind& kind, tmpl::loop& rows) {
  return [&kind, &rows](const rapidjson::Value& e) {
    if (Done(e) != kind.done) return;
    TestEntry t = ReadTest(e);
    kind.record(t);
    kind.package(t);
    tmpl::row row;
    FillRow(row, t, kSharedColumns);
    FillRow(row, t, kind.columns);
    rows.push_back(std::move(row));
  };
}

}  // namespace

std::string RenderTestList(const path::FsPath& template_path, const std::string&) {
  runner::WithSharedCaches([](runner::SharedCaches& c) { c.historyTestPages.clear(); });
  tmpl::html_template page(template_path);
  tmpl::loop rows;
  ReadServicePages<httpclient_getCurrentTestList>(RowMaker(kOpenTests, rows));
  page["PAPER_INFO"] = std::move(rows);
  return page.process();
}

std::string RenderTestHistory(const path::FsPath& template_path, const std::string& query) {
  tmpl::html_template page(template_path);
  kit::Query q(query);
  tmpl::loop rows;
  const auto row = RowMaker(kFinishedTests, rows);
  if (q.Is("mode", "1")) {
    ReadServicePages<httpclient_getHistoryTestList>(row);
  } else {
    // A copy taken under the runner's lock: the file thread may refill the cache meanwhile.
    const std::map<int, std::string> pages =
        runner::WithSharedCaches([](runner::SharedCaches& c) { return c.historyTestPages; });
    for (const auto& [number, text] : pages)
      kit::ReadListPage(text, DataList, [&](const rapidjson::Value& e) {
        row(e);
        return true;
      });
  }
  page["PAPER_INFO"] = std::move(rows);
  return page.process();
}

}  // namespace qbank
