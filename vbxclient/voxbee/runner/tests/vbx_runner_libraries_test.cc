#include <string>
#include <vector>

#include "vbxclient/voxbee/runner/tests/page_ops_fixture.h"

namespace runner_test {
namespace {

// One library kind: its tables and its four operations.
struct Kind {
  const char* catalog;
  const char* items;
  std::string (VbxRunner::*libs)();
  std::string (VbxRunner::*need_items)();
  int (VbxRunner::*count)();
  bool (VbxRunner::*hit)(int);
};

const Kind kKinds[] = {
    {"vbx_listenLibCatalog", "vbx_listenLibItem", &VbxRunner::GetNeedDownloadLstLibsInfo,
     &VbxRunner::GetNeedDownloadLstItemsInfo, &VbxRunner::GetLstlibItemsCountForUser, &VbxRunner::HitCountLstLibItem},
    {"vbx_lexiconLibCatalog", "vbx_lexiconLibItem", &VbxRunner::GetNeedDownloadLexLibsInfo,
     &VbxRunner::GetNeedDownloadLexItemsInfo, &VbxRunner::GetLexlibItemsCountForUser, &VbxRunner::HitCountLexLibItem},
    {"vbx_grammarLibCatalog", "vbx_grammarLibItem", &VbxRunner::GetNeedDownloadGramLibsInfo,
     &VbxRunner::GetNeedDownloadGramItemsInfo, &VbxRunner::GetGramlibItemsCountForUser,
     &VbxRunner::HitCountGramLibItem},
};

class LibrariesTest : public PageOpsTest {
 protected:
  void SetUp() override {
    PageOpsTest::SetUp();
    Login(5);
    runner_.SetServerUrl("http://server/");
  }
  void AddLib(const Kind& k, int id, const std::string& range, const std::string& xml_old,
              const std::string& name = "lib") {
    Sys(std::string("INSERT INTO ") + k.catalog +
        " (libId, libName, gradRange, schemeId, libXml, libZip, libXml_old) " +
        "VALUES (" + std::to_string(id) + ", '" + name + "', '" + range + "', 1, 'x\\y/l" + std::to_string(id) +
        ".xml', 'zip/" + std::to_string(id) + ".zip', '" + xml_old + "')");
  }
  // Adds an item and answers its row id.
  std::string AddItem(const Kind& k, int lib, int book, const std::string& cnt, const char* cnt_old) {
    Sys(std::string("INSERT INTO ") + k.items + " (libId, bookId, itemId, itemCnt, itemCnt_old) VALUES (" +
        std::to_string(lib) + ", " + std::to_string(book) + ", 'i', '" + cnt + "', " +
        (cnt_old ? "'" + std::string(cnt_old) + "'" : std::string("NULL")) + ")");
    return SysValue(std::string("SELECT max(_ID) FROM ") + k.items);
  }
};

TEST_F(LibrariesTest, GradeNamesMapToTheirCodesAndRangePiecesMatchWhole) {
  const wchar_t* grades[] = {L"一年级", L"二年级", L"三年级", L"四年级", L"五年级", L"六年级",
                             L"七年级", L"八年级", L"九年级", L"高一",   L"高二",   L"高三"};
  for (const Kind& k : kKinds) {
    for (int g = 1; g <= 12; ++g) AddLib(k, g, "g" + std::to_string(g) + ",g99", "");
    AddLib(k, 100, "", "");
  }
  for (int g = 1; g <= 12; ++g) {
    runner_.SetCurUserGradeName(Gbk(grades[g - 1]));
    for (const Kind& k : kKinds) {
      std::string json = (runner_.*k.libs)();
      EXPECT_EQ(json, "[{\"libId\":" + std::to_string(g) + ",\"libName\":\"lib\",\"libXml\":\"l" + std::to_string(g) +
                          ".xml\",\"libZip\":\"http://server/zip/" + std::to_string(g) + ".zip\"}]")
          << k.catalog << " g" << g;
    }
  }
  for (const wchar_t* other : {L"", L"大学", L"三年级 ", L"g3"}) {
    runner_.SetCurUserGradeName(Gbk(other));
    for (const Kind& k : kKinds) {
      EXPECT_EQ((runner_.*k.libs)(), "[]");
      EXPECT_EQ((runner_.*k.count)(), 0);
    }
  }
}

TEST_F(LibrariesTest, LibraryListIsExactJsonOfTheGradesLibrariesNeverDownloaded) {
  runner_.SetOssInfo("id", "key", "bucket", "https://oss.example/");
  runner_.SetCurUserGradeName(Gbk(L"四年级"));
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.catalog);
    AddLib(k, 4, "g3,g4", "", "q\"b\\c\t" + Gbk(L"听力"));
    AddLib(k, 5, "g5", "");
    AddLib(k, 6, "g4", "l6.xml");      // downloaded
    AddLib(k, 7, "g3, g4 ,g6", "");    // blanks around the pieces
    AddLib(k, 8, "g14,,g40", "");
    EXPECT_EQ((runner_.*k.libs)(),
              "[{\"libId\":4,\"libName\":\"q\\\"b\\\\c\\t" + Gbk(L"听力") +
                  "\",\"libXml\":\"l4.xml\",\"libZip\":\"https://oss.example/zip/4.zip\"},"
                  "{\"libId\":7,\"libName\":\"lib\",\"libXml\":\"l7.xml\","
                  "\"libZip\":\"https://oss.example/zip/7.zip\"}]");
  }
}

TEST_F(LibrariesTest, ItemsNeedADownloadUntilTheirContentIsCurrent) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.items);
    std::string a = AddItem(k, 4, 30, "c/a.json", nullptr);
    std::string b = AddItem(k, 4, 31, "c/b.json", "");
    AddItem(k, 4, 32, "c/c.json", "c/c.json");
    std::string d = AddItem(k, 9, 33, "c/d2.json", "c/d1.json");
    EXPECT_EQ((runner_.*k.need_items)(),
              "[{\"recId\":" + a + ",\"libId\":4,\"bookId\":30,\"itemCnt\":\"http://server/c/a.json\"},"
              "{\"recId\":" + b + ",\"libId\":4,\"bookId\":31,\"itemCnt\":\"http://server/c/b.json\"},"
              "{\"recId\":" + d + ",\"libId\":9,\"bookId\":33,\"itemCnt\":\"http://server/c/d2.json\"}]");
    Sys(std::string("UPDATE ") + k.items + " SET itemCnt_old = itemCnt");
    EXPECT_EQ((runner_.*k.need_items)(), "[]");
  }
}

TEST_F(LibrariesTest, CountTakesCurrentItemsOfDownloadedLibrariesOfTheGrade) {
  runner_.SetCurUserGradeName(Gbk(L"三年级"));
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.catalog);
    AddLib(k, 4, "g3", "l4.xml");
    AddLib(k, 9, "g2, g3", "l9.xml");
    AddLib(k, 12, "g3", "l12.xml");
    AddLib(k, 13, "g3", "");        // not downloaded
    AddLib(k, 14, "g4", "l14.xml");  // another grade
    AddItem(k, 4, 1, "a", "a");
    AddItem(k, 9, 1, "b", "b");
    AddItem(k, 12, 1, "c", "c");
    AddItem(k, 12, 1, "changed", "c");
    AddItem(k, 12, 1, "new", nullptr);
    AddItem(k, 13, 1, "d", "d");
    AddItem(k, 14, 1, "e", "e");
    EXPECT_EQ((runner_.*k.count)(), 3);
  }
}

TEST_F(LibrariesTest, HitCountsRaiseTheItemsCount) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.items);
    int id = std::stoi(AddItem(k, 4, 1, "a", "a"));
    EXPECT_FALSE((runner_.*k.hit)(id + 100));
    EXPECT_TRUE((runner_.*k.hit)(id));
    EXPECT_TRUE((runner_.*k.hit)(id));
    EXPECT_EQ(SysValue(std::string("SELECT hitCount FROM ") + k.items + " WHERE _ID = " + std::to_string(id)), "2");
    EXPECT_EQ(SysValue(std::string("SELECT count(*) FROM ") + k.items + " WHERE hitCount IS NOT NULL"), "1");
  }
}

TEST_F(LibrariesTest, ClosedDatabaseOrMissingTablesGiveEmptyResults) {
  runner_.SetCurUserGradeName(Gbk(L"三年级"));
  for (const Kind& k : kKinds) Sys(std::string("DROP TABLE ") + k.catalog + "; DROP TABLE " + k.items);
  for (const Kind& k : kKinds) {
    EXPECT_EQ((runner_.*k.libs)(), "[]");
    EXPECT_EQ((runner_.*k.need_items)(), "[]");
    EXPECT_EQ((runner_.*k.count)(), 0);
    EXPECT_FALSE((runner_.*k.hit)(1));
  }
  VbxRunner renderer;
  renderer.InitRenderer();
  renderer.SetAppFolder(path::FsPath::FromSystem(dir_.string()));
  renderer.SetCurUserGradeName(Gbk(L"三年级"));
  for (const Kind& k : kKinds) {
    EXPECT_EQ((renderer.*k.libs)(), "[]");
    EXPECT_EQ((renderer.*k.need_items)(), "[]");
    EXPECT_EQ((renderer.*k.count)(), 0);
    EXPECT_FALSE((renderer.*k.hit)(1));
  }
}

TEST_F(LibrariesTest, PackageFolderIsCompleteWithItsMarker) {
  fs::create_directories(dir_ / "unit_zip_dl" / "WordExLib" / "7");
  EXPECT_FALSE(runner_.IsWordExUnitZipFileReady("WordExLib\\7"));
  WriteFile("unit_zip_dl/WordExLib/7/__vbx__", "");
  EXPECT_TRUE(runner_.IsWordExUnitZipFileReady("WordExLib\\7"));
  EXPECT_TRUE(runner_.IsWordExUnitZipFileReady("WordExLib/7"));
  EXPECT_FALSE(runner_.IsWordExUnitZipFileReady("WordExLib\\8"));

  // The marker test stays inside "unit_zip_dl".
  WriteFile("outside/__vbx__", "");
  EXPECT_FALSE(runner_.IsWordExUnitZipFileReady("..\\outside"));
  EXPECT_FALSE(runner_.IsWordExUnitZipFileReady("WordExLib/../../outside"));
}

}  // namespace
}  // namespace runner_test
