// The two question-bank views read with their record layouts: the columns by position as the
// views' select lists give them (sqlite3's own column list), and which papers each view holds.
#include <gtest/gtest.h>

#include "vbxclient/voxbee/pages/qbank/qbank_pages.h"
#include "vbxclient/voxbee/pages/qbank/tests/qbank_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"

namespace qbank_test {
namespace {

using QbankViews = QbankTest;

std::string Names(const sql::Field* fields) {
  std::string out;
  for (const sql::Field* f = fields; !f->getName().empty(); ++f) out += f->getName() + "\n";
  return out;
}

TEST_F(QbankViews, DefinitionsFollowTheSelectListsAndReadTheirOwnColumns) {
  // Column order as sqlite3 reports the views, against the definitions.
  EXPECT_EQ(Select("SELECT name FROM pragma_table_info('vbx_qytklist_view');"), Names(qbank::kListViewFields));
  EXPECT_EQ(Select("SELECT name FROM pragma_table_info('vbx_qytkhistory_view');"), Names(qbank::kHistoryViewFields));

  Sql("INSERT INTO vbx_evaluation(paperId,unitType,paperName,testId,isDel) VALUES(1,91,'with result',10,0),"
      "(2,91,'no result',10,0),(3,91,'no time frame',30,0);"
      "INSERT INTO vbx_testTimeInfo(testId,ftime,etime,isDel,showResult) VALUES(10,'20240101000000','20240102000000',0,4);"
      "INSERT INTO vbx_evaluationScore(paperId,paperScore,evalScore,testId,isDel,evalTime,resultContent)"
      " VALUES(1,90,87.5,10,0,'20240101120000','done');");
  sql::Database* db = runner::UserDatabase();
  sql::Table history(db->getHandle(), "vbx_qytkhistory_view", qbank::kHistoryViewFields);
  ASSERT_TRUE(history.open());
  ASSERT_EQ(history.recordCount(), 1);
  sql::Record* h = history.getTopRecord();
  EXPECT_EQ(h->getValue("paperName")->asString(), "with result");
  EXPECT_EQ(h->getValue("showResult")->asInteger(), 4);
  EXPECT_EQ(h->getValue("resultContent")->asString(), "done");
  EXPECT_DOUBLE_EQ(h->getValue("evalScore")->asDouble(), 87.5);
  // The history row read with the list layout: position 17 is the result's time.
  sql::Table shifted(db->getHandle(), "vbx_qytkhistory_view", qbank::kListViewFields);
  ASSERT_TRUE(shifted.open());
  EXPECT_EQ(shifted.getTopRecord()->getValue("showResult")->asString(), "20240101120000");

  sql::Table list(db->getHandle(), "vbx_qytklist_view", qbank::kListViewFields);
  ASSERT_TRUE(list.open("", "paperId"));
  ASSERT_EQ(list.recordCount(), 2);  // the paper without a time frame is in neither view
  EXPECT_EQ(list.getRecord(0)->getValue("paperName")->asString(), "with result");
  EXPECT_EQ(list.getRecord(1)->getValue("paperName")->asString(), "no result");
  EXPECT_EQ(list.getRecord(1)->getValue("showResult")->asInteger(), 4);
  EXPECT_EQ(list.getRecord(1)->getValue("ftime")->asString(), "20240101000000");
  EXPECT_EQ(Select("SELECT paperId FROM vbx_qytkhistory_view;"), "1\n");
  EXPECT_EQ(Select("SELECT paperId FROM vbx_qytklist_view ORDER BY paperId;"), "1\n2\n");
}

}  // namespace
}  // namespace qbank_test
