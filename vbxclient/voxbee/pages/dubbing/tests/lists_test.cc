/*
 * Renders the dubbing list pages, from albums and their clips to uploaded and shared dubbings,
 * against rows in the test database and files in the download folders. Expected texts come mainly
 * from Cells, which joins named variables of the page's rows and so checks selection, order and
 * formatting at once. The fixtures build on each other: the first adds clips, and the two derived
 * from it add uploads or shared tracks. The catalog's filter and vocabularies come from the
 * runner's shared caches instead of the query, and rendering that page deletes the stored uploads.
 */
#include <gtest/gtest.h>

#include <string>

#include "vbxclient/voxbee/pages/dubbing/tests/dubbing_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/shared_caches.h"

namespace {

using dubbing_test::DubbingTest;
using page_templates::Rows;
using page_templates::RunCommand;
using page_templates::Var;

class DubLists : public DubbingTest {
 protected:
  void Clips(const std::string& values) {
    Sql("INSERT INTO vbx_filmtrackNewcatalog (unitId, unitType, name, gradeId, previewImg, enable, isDel, isNew,"
        " zipUrl, difficulty, filmType, voiceType, albumUnitId) VALUES " + values + ";");
  }
  // base64 -d of a text.
  static std::string Unbase64(const std::string& text) {
    return RunCommand("printf %s '" + text + "' | base64 -d");
  }
};

TEST_F(DubLists, AlbumsAndTheirCoversByTheDubbingRule) {
  const std::string server = service_.BaseUrl();
  // Album 4 is deleted and album 6 has a NULL flag, so both are left out, while the disabled album
  // 5 is still listed.
  Sql("INSERT INTO vbx_cartoonAlbumList (unitId, unitName, previewImg, enable, isDelete, priority, cartoonCount) VALUES"
      " (3, 'Zoo', 'img/zoo.png', 1, 0, 4, 12), (4, 'Gone', 'g.png', 1, 1, 0, 1),"
      " (5, 'Sea', 'https://cdn.example/s/sea.jpg', 0, 0, 2, 3), (6, 'Null', 'n.png', 1, NULL, 0, 0),"
      " (7, 'Web', 'http://cdn.example/w.jpg', 1, 0, 0, 0);");
  Write("activity_img_dl/dubbing/w.jpg", "not a picture: the album pages take any file");
  const rapidjson::Document page = Page("album.tpl", "dub_album.tpl");
  // The local path keeps just the file name of the preview, so img/zoo.png is looked for as
  // zoo.png. A relative preview gets the server in front, a full address stays. Album 7 has its
  // local file, so UNIT_HAS_PIC is 1 and the web address is empty.
  EXPECT_EQ(Cells(page, "UNIT_INFO", {"UNIT_ID", "UNIT_NAME", "UNIT_IS_ENABLE", "UNIT_CARTOONCOUNT", "UNIT_ISDELETE",
                                      "UNIT_PRIORITY", "UNIT_HAS_PIC", "UNIT_IMG_LOCAL", "UNIT_IMG_WEB"}),
            "3|Zoo|1|12|0|4|0|../activity_img_dl/dubbing/zoo.png|" + server + "img/zoo.png,"
            "5|Sea|0|3|0|2|0|../activity_img_dl/dubbing/sea.jpg|https://cdn.example/s/sea.jpg,"
            "7|Web|1|0|0|0|1|../activity_img_dl/dubbing/w.jpg|,");
  Sql("UPDATE vbx_cartoonAlbumList SET isDelete = 1;");
  const rapidjson::Document none = Page("album.tpl", "dub_album.tpl");
  EXPECT_EQ(Rows(none, "UNIT_INFO").Size(), 0u);
}

TEST_F(DubLists, AlbumClipsFirstOpenWithTheirPackages) {
  Clips("(21, 131, 'One', 1, '', 1, 0, 1, 'z/21.zip', 0, 1, 0, 9), (22, 131, 'Two', 1, 'c/22.png', 0, 0, 0,"
        " 'z/22.zip', 0, 1, 0, 9), (23, 131, 'Loose', 1, '', 1, 0, 0, '', 0, 1, 0, 0)");
  // Of the two clips in album 9 just 22 gets a package, so both zip states appear; a zipUrl alone,
  // as clip 21 has, is not enough.
  ReadyClip(22);
  const rapidjson::Document page =
      Page("album_detail.tpl", "dub_album_detial.tpl", "unitId=9&unitName=%E5%8A%A8+%E7%94%BB&unitCartoonCount=02&caller=x%20y");
  EXPECT_EQ(Var(page, "UNIT_ID"), "9");
  EXPECT_EQ(Var(page, "UNIT_NAME"), "动 画");
  EXPECT_EQ(Var(page, "UNIT_CARTOONCOUNT"), "02");
  EXPECT_EQ(Var(page, "_CALLER_"), "x%20y");
  EXPECT_EQ(Cells(page, "UNIT_INFO", {"UNIT_TYPE", "UNIT_ID", "UNIT_NAME", "UNIT_IS_OPEN", "UNIT_IS_ENABLE",
                                      "UNIT_IS_NEW", "UNIT_HAS_PIC", "UNIT_IMG_WEB", "UNIT_ZIPFILE", "UNIT_ZIP_STATUS"}),
            "131|21|One|1|1|1|0||z/21.zip|none_zipfile,"
            "131|22|Two|0|0|0|0|" + service_.BaseUrl() + "c/22.png|z/22.zip|already_zipfile,");
  // No unitId: the clips of album 0.
  EXPECT_EQ(Cells(Page("album_detail.tpl", "dub_album_detial.tpl"), "UNIT_INFO", {"UNIT_ID", "UNIT_IS_OPEN"}), "23|1,");
}

TEST_F(DubLists, CatalogByTheRunnersFilterAndEmptiesTheUploadList) {
  // The first names spell difficulty, film type and voice type: d2f1v0 is difficulty 2, film type
  // 1, voice 0. Clip 5 is deleted, 6 has a NULL flag and 7 is of another unit type, so no filter
  // may show them. Voice 0 is a real condition: it keeps clip 4, with voice 1, out of the first
  // case.
  Clips("(1, 131, 'd0f1v0', 1, '', 1, 0, 0, '', 0, 1, 0, 0), (2, 131, 'd2f1v0', 1, '', 1, 0, 0, '', 2, 1, 0, 0),"
        " (3, 131, 'd0f2v0', 1, '', 1, 0, 0, '', 0, 2, 0, 0), (4, 131, 'd0f1v1', 1, '', 1, 0, 0, '', 0, 1, 1, 0),"
        " (5, 131, 'deleted', 1, '', 1, 1, 0, '', 0, 1, 0, 0), (6, 131, 'nullDel', 1, '', 1, NULL, 0, '', 0, 1, 0, 0),"
        " (7, 41, 'other', 1, '', 1, 0, 0, '', 0, 1, 0, 0)");
  Sql("INSERT INTO vbx_filmMyDubUpload (resultId, userId, cartoonId, score) VALUES (1, 7, 1, 80), (2, 7, 2, 90);");
  struct Case {
    const char* difficulty;
    const char* voice;
    const char* film;
    const char* ids;
  } cases[] = {
      {"-1", "0", "1", "1,2,"},    // the initial filter: every difficulty, film type 1, voice 0
      {"0", "0", "1", "1,"},       // difficulty 0 is a condition
      {"-1", "0", "0", "1,2,3,"},  // film type 0: every film type
      {" 2x", "0", "-4", "2,"},
      {"-1", "1", "1", "4,"},
  };
  for (const Case& c : cases) {
    // The filter is kept as text and read leniently: " 2x" counts as 2, and a film type below 0,
    // such as -4, sets no condition.
    runner::WithSharedCaches([&](runner::SharedCaches& s) {
      s.dubDifficulty = c.difficulty;
      s.dubVoiceType = c.voice;
      s.dubFilmType = c.film;
    });
    const rapidjson::Document page = Page("dub_list.tpl", "dub_list.tpl");
    EXPECT_EQ(Cells(page, "UNIT_INFO", {"UNIT_ID"}), c.ids) << c.difficulty << c.voice << c.film;
    EXPECT_EQ(Var(Rows(page, "UNIT_INFO")[0], "UNIT_IS_OPEN"), "1");
  }
  // The two uploads inserted above are gone because rendering the catalog deletes them.
  EXPECT_EQ(Select("SELECT count(*) FROM vbx_filmMyDubUpload;"), "0\n");
  EXPECT_EQ(Options(Page("dub_list.tpl", "dub_list.tpl"), "UNIT_VOICETYPE_PARAM", "UNIT_VOICETYPE"), "<absent>");
}

// The spacing rule on the GBK vocabularies: exactly four bytes are spaced; the page gets UTF-8.
TEST_F(DubLists, VocabulariesInMapOrderWithTheSpacingRule) {
  runner::WithSharedCaches([&](runner::SharedCaches& s) {
    // Keys are texts and sort as such, so 10 comes before 2. In GBK 英音 takes four bytes and is
    // spaced, while 男女混合 takes eight and stays. Bytes count, not characters: abcd also has four,
    // so it comes out as a, the spaces and b, without its last two letters.
    s.cartoonVoiceTypes = Gbk({{"1", "英音"}, {"10", "美音"}, {"2", "男女混合"}, {"3", "abcd"}, {"4", "abcde"}});
    s.cartoonFilmTypes = Gbk({{"0", "动画片"}, {"1", "电"}});
  });
  const rapidjson::Document page = Page("dub_list.tpl", "dub_list.tpl");
  EXPECT_EQ(Options(page, "UNIT_VOICETYPE_PARAM", "UNIT_VOICETYPE"),
            "1=英&nbsp;&nbsp;&nbsp;音,10=美&nbsp;&nbsp;&nbsp;音,2=男女混合,3=a&nbsp;&nbsp;&nbsp;b,4=abcde,");
  EXPECT_EQ(Options(page, "UNIT_FILMTYPE_PARAM", "UNIT_FILMTYPE"), "0=动画片,1=电,");
  EXPECT_EQ(Options(page, "UNIT_DIFFICULTY_PARAM", "UNIT_DIFFICULTY"), "<absent>");
  // Logged out: nothing is read, nothing emptied.
  runner::SetCurrentUserId(-1);
  const rapidjson::Document closed = Page("dub_list.tpl", "dub_list.tpl");
  EXPECT_EQ(Options(closed, "UNIT_VOICETYPE_PARAM", "UNIT_VOICETYPE"), "<absent>");
  EXPECT_EQ(Var(closed, "UNIT_INFO_SET"), "<absent>");
}

class UploadLists : public DubLists {
 protected:
  void Uploads(int count, const std::string& param, int first_id = 1) {
    std::string values;
    for (int i = 0; i < count; ++i) {
      // The cartoon id is 100 above the upload id, so UNIT_ID tells which upload a row came from.
      const int id = first_id + i;
      values += std::string(i ? "," : "") + "(" + std::to_string(id) + ", 7, " + std::to_string(100 + id) +
                ", 'v/" + std::to_string(id) + ".mp4', 85, 0, '" + param + "', 'T" + std::to_string(id) + "')";
    }
    Sql("INSERT INTO vbx_filmMyDubUpload (resultId, userId, cartoonId, videoUrl, score, createTime, paramData,"
        " cartoonTitle) VALUES " + values + ";");
  }
  std::string Paging(const rapidjson::Document& page) {
    // Reads as page shown, page size, number of pages, records and rows on this page:
    // 3/100/3/250/50 is the last page of 250 uploads.
    return Var(page, "PAGE_NO") + "/" + Var(page, "PAGE_NUM") + "/" + Var(page, "PAGE_NUMS") + "/" +
           Var(page, "RECORD_COUNT") + "/" + std::to_string(Rows(page, "UNIT_INFO").Size());
  }
};

TEST_F(UploadLists, PagesOfTheContextsUploads) {
  Uploads(250, "ctx{1}");
  Uploads(3, "other", 300);
  struct Case {
    const char* query;
    const char* paging;
  } cases[] = {
      {"paramData=ctx{1}", "1/100/3/250/100"},
      {"paramData=ctx{1}&pageNo=2", "3/100/3/250/50"},
      {"paramData=ctx{1}&pageNo=5&pageNum=100", "6/100/3/250/0"},
      {"paramData=ctx{1}&pageNo=-3&pageNum=0", "1/100/3/250/100"},
      {"paramData=ctx{1}&pageNo=1&pageNum=200", "2/200/2/250/50"},
      {"paramData=other", "1/100/1/3/3"},
      {"paramData=none", "1/100/0/0/0"},
      {"paramData=x'%20OR%20'1'='1", "1/100/0/0/0"},
  };
  // pageNo counts from 0 in the query and from 1 in PAGE_NO, so pageNo=2 shows page 3 with the
  // last 50 uploads. A negative pageNo gives the first page, a pageNum of 0 gives 100, and a page
  // behind the end keeps its number but has no rows.
  for (const Case& c : cases) EXPECT_EQ(Paging(Page("upload_list.tpl", "dubmyupload_list.tpl", c.query)), c.paging) << c.query;
  // Two pages of 120 are skipped, so uploads 241 to 250 remain, shown as cartoons 341 to 350.
  EXPECT_EQ(Cells(Page("upload_list.tpl", "dubmyupload_list.tpl", "paramData=ctx{1}&pageNo=2&pageNum=120"),
                  "UNIT_INFO", {"UNIT_ID"}),
            "341,342,343,344,345,346,347,348,349,350,");
}

TEST_F(UploadLists, TheUploadRow) {
  // createTime is in milliseconds: 1709598600123 is shown by its whole seconds, and 0 as 08:00 on
  // the first day of 1970, the time in China. The negative value and 32535216000000, the start of
  // the year 3001 in UTC, give an empty time.
  Sql("INSERT INTO vbx_filmMyDubUpload (resultId, userId, cartoonId, videoUrl, score, createTime, paramData,"
      " cartoonTitle, previewImg, zipUrl) VALUES"
      " (1, 7, 55, 'http://v.example/a/clip.mp4', 85, 1709598600123, 'p', '小猪', 'pics/a.png', 'z/55.zip'),"
      " (2, 7, 56, 'http://v.example/dir/', 85.5, 0, 'p', 'Pig', 'b.jpg', ''),"
      " (3, 7, 57, 'local.mp4', 90.25, -5000, 'p', 'Neg', '', ''),"
      " (4, 7, 58, 'far.mp4', 1, 32535216000000, 'p', 'Far', '', '');");
  Write("film_wav_dl/clip.mp4", "video");
  MakeImage("activity_img_dl/dubbing/a.png", "png");
  // Unlike the album page, the upload list tests whether the local cover is a picture: this text
  // leaves UNIT_HAS_PIC at 0 and the web address in place.
  Write("activity_img_dl/dubbing/b.jpg", "text, no picture");
  const rapidjson::Document page = Page("upload_list.tpl", "dubmyupload_list.tpl", "paramData=p");
  ASSERT_EQ(Rows(page, "UNIT_INFO").Size(), 4u);
  const std::string expected_time = RunCommand("TZ=Asia/Shanghai date -d @1709598600 '+%Y-%m-%d %H:%M:%S' | tr -d '\\n'");
  // The download path is built from the last part of the video address. It is set even when the
  // file is missing, as for local.mp4, but stays empty for an address ending in a slash. The
  // status is already_zipfile for clip.mp4, the one video on disk.
  EXPECT_EQ(Cells(page, "UNIT_INFO", {"UNIT_TYPE", "UNIT_ID", "UNIT_NAME", "UNIT_SCORE", "UNIT_CREATETIME",
                                      "UNIT_ID_PSEUDO", "UNIT_HAS_PIC", "UNIT_IMG_LOCAL", "UNIT_IMG_WEB", "UNIT_ZIPFILE",
                                      "DUBBING_MP3FILE", "UNIT_ZIP_STATUS", "UNIT_MP4DOWNLOADPATH"}),
            "131|55|小猪|85|" + expected_time + "|1|1|../activity_img_dl/dubbing/a.png||z/55.zip|"
            "http://v.example/a/clip.mp4|already_zipfile|vbxapp://webapps/film_wav_dl/clip.mp4,"
            "131|56|Pig|85.5|1970-01-01 08:00:00|2|0|../activity_img_dl/dubbing/b.jpg|" + service_.BaseUrl() +
            "b.jpg||http://v.example/dir/|none_zipfile|,"
            "131|57|Neg|90.25||3|0||||local.mp4|none_zipfile|vbxapp://webapps/film_wav_dl/local.mp4,"
            "131|58|Far|1||4|0||||far.mp4|none_zipfile|vbxapp://webapps/film_wav_dl/far.mp4,");
  // The label prints the score with one decimal, so 85 reads 85.0 and 90.25 reads 90.2, while
  // UNIT_SCORE keeps the value.
  EXPECT_EQ(Unbase64(Var(Rows(page, "UNIT_INFO")[0], "B64_UNIT_NAME_PSEUDO")), "小猪   @   85.0分   @   " + expected_time);
  EXPECT_EQ(Unbase64(Var(Rows(page, "UNIT_INFO")[2], "B64_UNIT_NAME_PSEUDO")), "Neg   @   90.2分   @   ");
}

// The contest form selects by its context like the upload list (pages count the listed rows)
// and writes the label's score as the row does; both names get the same page.
TEST_F(UploadLists, TheContestFormCountsItsOwnRows) {
  // A block puts 30 uploads of the tested context before 10 of another, at ids 1 to 30 and 31 to
  // 40 in the first one. Of the 160 rows 120 match, so a count of the whole table would give
  // itself away.
  for (int block = 0; block < 4; ++block) {
    Uploads(30, "{\"a\": 1}", 1 + block * 40);
    Uploads(10, "x", 31 + block * 40);
  }
  ASSERT_EQ(Select("SELECT count(*) FROM vbx_filmMyDubUpload;"), "160\n");
  for (const char* name : {"main_kydsdubmyupload_list.tpl", "pop_nkydsdubmyupload_list.tpl"}) {
    const rapidjson::Document page = Page("upload_list.tpl", name, "paramData={\"a\": 1}&pageNum=100");
    EXPECT_EQ(Var(page, "PARAMDATA"), "{\"a\": 1}");
    EXPECT_EQ(Paging(page), "1/100/2/120/100") << name;
    const rapidjson::Document second = Page("upload_list.tpl", name, "paramData={\"a\": 1}&pageNo=1");
    EXPECT_EQ(Paging(second), "2/100/2/120/20") << name;
  }
  Sql("UPDATE vbx_filmMyDubUpload SET score = 90 WHERE resultId = 1;");
  const rapidjson::Document page = Page("upload_list.tpl", "main_kydsdubmyupload_list.tpl", "paramData={\"a\": 1}");
  // This form writes a whole score without a decimal, 90 and not 90.0. The 17 bytes end just
  // before the second @, as 分 takes three bytes in UTF-8.
  EXPECT_EQ(Unbase64(Var(Rows(page, "UNIT_INFO")[0], "B64_UNIT_NAME_PSEUDO")).substr(0, 17), "T1   @   90分   ");
  runner::SetCurrentUserId(-1);
  const rapidjson::Document closed = Page("upload_list.tpl", "main_kydsdubmyupload_list.tpl", "paramData=q%20r");
  EXPECT_EQ(Var(closed, "PARAMDATA"), "q%20r");
  EXPECT_EQ(Var(closed, "PAGE_NO"), "");
}

class ShareLists : public DubLists {
 protected:
  void SetUp() override {
    DubLists::SetUp();
    // Clip 10 stands in the catalog twice, so the tests can tell which row names a share: it is
    // the first, Ten. Clip 12 is deleted. Clip 10 gets a package and a.mp3 exists locally, and a
    // share needs both to be already_zipfile.
    Clips("(10, 131, 'Ten', 1, 'c/ten.png', 1, 0, 0, 'z/10.zip', 0, 1, 0, 0),"
          " (11, 131, 'Eleven', 1, '', 1, 0, 0, 'z/11.zip', 0, 1, 0, 0),"
          " (10, 131, 'TenAgain', 1, '', 1, 0, 0, 'z/10b.zip', 0, 1, 0, 0),"
          " (12, 131, 'Gone', 1, '', 1, 1, 0, '', 0, 1, 0, 0)");
    ReadyClip(10);
    Write("film_wav_dl/a.mp3", "a");
  }
  void Tracks(const std::string& values) {
    Sql("INSERT INTO vbx_filmsharedtrack (unitId, userId, publicName, publicType, mp3File, fraction, taskTime,"
        " isPublished, isReady, isDel) VALUES " + values + ";");
  }
};

TEST_F(ShareLists, ThePageWindowAndItsShownCount) {
  // Track 9 is deleted, so nine of the ten are selected; 4, 6 and 8 are taken off the count, which
  // leaves 6. Tracks 2 and 5, of public type 98 and 97, are counted but not shown, so four rows
  // remain.
  Tracks("(10, 7, 'me', 0, 'a.mp3', 0, '', 0, 0, 0),"       // 1
         "(10, 8, 'b', 98, 'a.mp3', 0, '', 0, 0, 0),"        // 2 never shown, counted
         "(11, 8, '', 1, 'http://h/x.mp3', 0, '', 0, 0, 0),"  // 3
         "(12, 7, 'c', 0, 'a.mp3', 0, '', 0, 0, 0),"         // 4 clip deleted: not counted
         "(10, 8, 'd', 97, 'a.mp3', 0, '', 0, 0, 0),"        // 5 never shown, counted
         "(11, 7, 'e', 2, '', 0, '', 0, 0, 0),"              // 6 no audio: not counted
         "(10, 8, 'f', 0, 'https://h/y.mp3', 0, '', 0, 0, 0),"  // 7
         "(10, 8, 'g', 0, 'missing.mp3', 0, '', 0, 0, 0),"   // 8 no audio: not counted
         "(10, 8, 'h', 0, 'a.mp3', 0, '', 0, 0, 1),"         // 9 deleted
         "(11, 7, 'i', 5, 'sub/a.mp3', 0, '', 0, 0, 0);");   // 10
  const rapidjson::Document page = Page("upload_list.tpl", "dubshare_list.tpl");
  EXPECT_EQ(Var(page, "REF_UNITID"), "0");
  EXPECT_EQ(Var(page, "PAGE_NUMS"), "1");
  EXPECT_EQ(Var(page, "RECORD_COUNT"), "6");  // 9 selected, 3 not counted
  // Newest tracks come first. A web address counts as audio without a local file but leaves
  // none_zipfile, as track 7 shows; sub/a.mp3 is found by its file name alone. Public type 0 gets
  // the delete button, the other types shown here the add button.
  EXPECT_EQ(Cells(page, "UNIT_INFO", {"UNIT_ID_PSEUDO", "UNIT_ID", "UNIT_NAME", "UNIT_NAME_PSEUDO", "IS_ME_SHARE",
                                      "PUBLIC_TYPE", "PUBLIC_NAME", "CSS_SHARE_BTN", "UNIT_ZIPFILE", "UNIT_ZIP_STATUS",
                                      "REC_ID"}),
            "10|11|Eleven|Eleven@i|1|5|i|add_share_btn|z/11.zip|none_zipfile|,"
            "7|10|Ten|Ten@f|0|0|f|delete_share_btn|z/10.zip|none_zipfile|,"
            "3|11|Eleven|Eleven@匿名|0|1|匿名|add_share_btn|z/11.zip|none_zipfile|,"
            "1|10|Ten|Ten@me|1|0|me|delete_share_btn|z/10.zip|already_zipfile|,");
  EXPECT_EQ(Unbase64(Var(Rows(page, "UNIT_INFO")[2], "B64_UNIT_NAME_PSEUDO")), "Eleven@匿名");
  // A window of 4 over the 9 rows: rows 10, 8, 7, 6 of which 8 and 6 are not counted.
  const rapidjson::Document window = Page("upload_list.tpl", "dubshare_list.tpl", "pageNum=4");
  EXPECT_EQ(Var(window, "PAGE_NUMS"), "3");
  // Only rows inside the window are taken off, so 9 less 2 gives 7 here but 6 above: the count
  // depends on the page size.
  EXPECT_EQ(Var(window, "RECORD_COUNT"), "7");
  EXPECT_EQ(Cells(window, "UNIT_INFO", {"UNIT_ID_PSEUDO"}), "10,7,");
  const rapidjson::Document one = Page("upload_list.tpl", "dubshare_list.tpl", "refUnitId=11");
  EXPECT_EQ(Var(one, "REF_UNITID"), "11");
  EXPECT_EQ(Cells(one, "UNIT_INFO", {"UNIT_ID_PSEUDO"}), "10,3,");
  // The clip options are not narrowed by refUnitId, and they hold both rows of clip 10.
  EXPECT_EQ(Cells(one, "OPTION_INFO", {"OP_UNIT_ID", "OP_UNIT_NAME"}), "10|Ten,11|Eleven,10|TenAgain,");
}

TEST_F(ShareLists, TheUsersOwnDubbingsCountedBeforeTheyAreLeftOut) {
  // User 7 owns the first five tracks and the page counts all five, though 3, 4 and 5 are not
  // listed; refUnitId=11 therefore counts 2 and shows none. A negative refUnitId acts as 0, no
  // clip chosen.
  Tracks("(10, 7, 'mine', 0, 'a.mp3', 0, '', 0, 0, 0),"   // 1
         "(10, 7, '', 96, 'http://h/b.mp3', 0, '', 0, 0, 0),"  // 2
         "(11, 7, 'x', 98, 'a.mp3', 0, '', 0, 0, 0),"    // 3 never listed
         "(12, 7, 'y', 0, 'a.mp3', 0, '', 0, 0, 0),"     // 4 clip deleted
         "(11, 7, 'z', 0, 'lost.mp3', 0, '', 0, 0, 0),"  // 5 no audio
         "(10, 8, 'other', 0, 'a.mp3', 0, '', 0, 0, 0);");  // 6 someone else
  struct Case {
    const char* query;
    const char* ref;
    const char* count;
    const char* rows;
  } cases[] = {
      {"", "0", "5", "2|10|Ten@匿名|96|add_share_btn|none_zipfile,1|10|Ten@mine|0|delete_share_btn|already_zipfile,"},
      {"refUnitId=-4", "0", "5", "2|10|Ten@匿名|96|add_share_btn|none_zipfile,1|10|Ten@mine|0|delete_share_btn|already_zipfile,"},
      {"refUnitId=11", "11", "2", ""},
      {"refUnitId=10", "10", "2", "2|10|Ten@匿名|96|add_share_btn|none_zipfile,1|10|Ten@mine|0|delete_share_btn|already_zipfile,"},
  };
  for (const Case& c : cases) {
    const rapidjson::Document page = Page("upload_list.tpl", "my_dubshare_list.tpl", c.query);
    EXPECT_EQ(Var(page, "REF_UNITID"), c.ref) << c.query;
    EXPECT_EQ(Var(page, "RECORD_COUNT"), c.count) << c.query;
    EXPECT_EQ(Var(page, "PAGE_NO"), "") << c.query;
    EXPECT_EQ(Cells(page, "UNIT_INFO", {"REC_ID", "UNIT_ID", "UNIT_NAME_PSEUDO", "PUBLIC_TYPE", "CSS_SHARE_BTN",
                                        "UNIT_ZIP_STATUS"}),
              c.rows)
        << c.query;
  }
  runner::SetCurrentUserId(-1);
  const rapidjson::Document closed = Page("upload_list.tpl", "my_dubshare_list.tpl", "refUnitId=345");
  // Logged out, the page still hands on the given refUnitId but sets neither the count nor the
  // clip options.
  EXPECT_EQ(Var(closed, "REF_UNITID"), "345");
  EXPECT_EQ(Var(closed, "RECORD_COUNT"), "");
  EXPECT_EQ(Var(closed, "OPTION_INFO_SET"), "<absent>");
}

}  // namespace
