// The sample page in the real browser (WebKitGTK under an X server): served by the page
// server as "http://webapps/web/sample.html", it sends a query and a "JsExt." message and
// gets both answers.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <utility>

#include "embed/api/app.h"
#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "testing/fixtures/files.h"
#include "testing/sample_pages/sample_client.h"
#include "testing/school_service/school_service.h"
#include "testing/scorer_models/scorer_models.h"
#include "vbxclient/voxbee/eval/localengine/local_engine.h"
#include "vbxclient/voxbee/eval/localengine/scoring_lock.h"
#include "vbxclient/voxbee/eval/localengine/sentence_key.h"
#include "vbxclient/voxbee/pages/page_road.h"
#include "vbxclient/voxbee/pages/page_server.h"
#include "vbxclient/voxbee/runner/activities.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/instance.h"
#include "vbxclient/voxbee/runner/pages.h"
#include "vbxclient/voxbee/runner/stores.h"
#include "vbxclient/voxbee/runner/transfers.h"
#include "vbxclient/voxbee/runner/unit_maps.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace {

class SchemesApp : public embed::App {
 public:
  void OnRegisterCustomSchemes(embed::SchemeRegistrar& r) override {
    r.AddCustomScheme("vbxapp", embed::kSchemeStandard | embed::kSchemeLocal | embed::kSchemeSecure |
                                    embed::kSchemeCorsEnabled);
  }
};

// Drives the default GLib main context from the test's own thread, since the browser's events are
// dispatched there while the test waits. The condition is tested before the deadline, so one that
// already holds gives true even when the time is used up.
bool RunUntil(const std::function<bool()>& done, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE makes the iteration return at once when nothing is pending; the 2 ms sleep then keeps
    // the loop from spinning while the condition is still looked at often.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

// The program folder's "web" and "temp" folders, with fixture templates of a group copied in under the
// names the pages load them by.
void AddPages(const std::string& dir, const std::string& group,
              std::initializer_list<std::pair<const char*, const char*>> pages) {
  std::filesystem::create_directories(dir + "/web");
  std::filesystem::create_directories(dir + "/temp");
  const std::string templates = VBX_SOURCE_DIR "/testing/page_templates/" + group + "/";
  // copy_file throws when the template is missing or the target already exists, so a wrong name
  // ends the test here and does not show up later as a page without reports.
  for (const auto& [from, to] : pages) std::filesystem::copy_file(templates + from, dir + "/web/" + to);
}

// Opens the page in a browser of its own until the page reported `last` (or a minute passed) and
// gives back what the pages reported.
std::map<std::string, std::string> BrowseUntil(const std::string& dir, const std::string& url, const char* last) {
  // The callers set up the runner, its databases, the service double and the page renderers before
  // this call, because the pages are rendered while it runs. Each call starts the browser
  // framework and shuts it down again.
  embed::Settings settings;
  settings.renderer_extension_dir = SAMPLE_RENDERER_DIR;
  settings.intercepted_prefixes = {"http://webapps/"};
  settings.cache_path = dir + "/cache";
  // A failed start comes back as an "error" entry, so the caller's checks on the expected reports
  // fail.
  if (!embed::Initialize(settings, embed::MakeRef<SchemesApp>())) return {{"error", "no browser"}};
  RegisterVbxSchemeHandlerFactory();
  auto client = embed::MakeRef<sample::Client>();
  embed::WindowInfo info;
  info.bounds = {0, 0, 640, 480};
  auto browser = embed::CreateBrowserSync(info, client, url, embed::BrowserSettings());
  std::map<std::string, std::string> reports;
  if (browser) {
    // `last` has to name the report that arrives after all the others, because the reports are
    // copied as soon as it is there. A timeout is not signalled: the caller gets whatever had
    // arrived by then.
    RunUntil([&] { return client->reports().count(last) == 1; }, 60);
    reports = client->reports();
    browser->GetHost()->CloseBrowser(true);
    // The condition is never true, so this runs the main loop for a full second and gives the
    // closing browser time to handle its events.
    RunUntil([] { return false; }, 1);
  }
  // The references go before Shutdown, so that this function keeps no browser or client object
  // alive past the framework.
  browser = nullptr;
  client = nullptr;
  embed::Shutdown();
  return reports;
}

TEST(SamplePage, QueryAndMessageAnswersInTheRealBrowser) {
  // The browser needs an X display; without one the test is skipped and not failed. The tests
  // below begin the same way.
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  runner::Instance runner;
  runner.SetAppFolder(path::FsPath::FromSystem(VBX_SOURCE_DIR "/testing/sample_pages"));
  InstallPageRenderers(nullptr);
  // Stored under the name the page asks for; the text has to equal the "query" entry of
  // ExpectedReports.
  runner::SetHtmlTemplateData("sample", "sample data");
  embed::Settings settings;
  settings.renderer_extension_dir = SAMPLE_RENDERER_DIR;
  settings.intercepted_prefixes = {"http://webapps/"};
  vbx_fixtures::TempDir temp("vbx-sample");
  const std::string scratch = temp.path();
  settings.cache_path = scratch + "/cache";
  ASSERT_TRUE(embed::Initialize(settings, embed::MakeRef<SchemesApp>()));
  RegisterVbxSchemeHandlerFactory();
  auto client = embed::MakeRef<sample::Client>();
  embed::WindowInfo info;
  info.bounds = {0, 0, 640, 480};
  auto browser = embed::CreateBrowserSync(info, client, "http://webapps/web/sample.html", embed::BrowserSettings());
  ASSERT_TRUE(browser);
  // Three is the number of entries in ExpectedReports. The maps are then compared whole, so a
  // wrong text and an unexpected name both fail. These are EXPECTs, so the browser is still closed
  // and the framework shut down after a failure.
  EXPECT_TRUE(RunUntil([&] { return client->reports().size() == 3; }, 40));
  EXPECT_EQ(client->reports(), sample::ExpectedReports());
  browser->GetHost()->CloseBrowser(true);
  RunUntil([] { return false; }, 1);
  browser = nullptr;
  client = nullptr;
  embed::Shutdown();
}

// The homework pages in the real browser: the open-homework grid's script takes the page-data key
// from the page, fetches the grid with vbxQuery and opens the first task's detail page, which
// reports its unit rows and opens a task test, whose tree comes from the package. The Chinese
// texts of the database and of the package arrive intact.
TEST(SamplePage, HomeworkGridAndDetailInTheRealBrowser) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  vbx_fixtures::TempDir app("vbx-homework-e2e");
  const std::string dir = app.path();
  AddPages(dir, "homework",
           {{"e2e_grid.tpl", "todohomework_list.tpl"},
            {"e2e_detail.tpl", "homework_detail.tpl"},
            {"e2e_task_test.tpl", "pop_tasktest_level2.tpl"}});
  // A package whose description is UTF-8 with Chinese names.
  std::filesystem::create_directories(dir + "/unit_zip_dl/61/15");
  // The section's times "0:0:1" and "0:0:2" come back in the tree report as the seconds 1 and 2.
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before a page asks for it.
  std::ofstream(dir + "/unit_zip_dl/61/15/list.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml><videoUrl>v.mp4</videoUrl><unitName>任务测试</unitName>"
         "<sections><section><secId>1</secId><secName>第一节</secName><stime>0:0:1</stime><etime>0:0:2</etime>"
         "</section></sections></xml>";
  runner::Instance runner;
  // The folder is set before the user: the database of user 7 is then opened in it as "7.db", the
  // file the seed goes into.
  runner.SetAppFolder(path::FsPath::FromSystem(dir));
  runner::SetCurrentUserId(7);
  runner::SetCurUserOrderType(1);
  // The seed consists of INSERT statements alone, so the database has to be open, with its tables
  // made, before sqlite3 runs on it.
  ASSERT_TRUE(runner::UserDatabase()->isOpen());
  InstallPageRenderers(nullptr);
  {
    // The block closes the stream, which puts the SQL on disk before sqlite3 reads it.
    std::ofstream seed(dir + "/seed.sql");
    // Task 31 has two units. Unit 5 has a result row and is reported as done, while unit 6 has an
    // empty name and no content, which brings out the "[未命名]" placeholder in both columns.
    seed << "INSERT INTO vbx_tasklist(taskId,ftime,etime,isSubmit,taskType,unitList) VALUES(31,'20240301080000',"
            "'29991231235959',0,1,'[{\"unitId\":5,\"unitType\":10,\"actionType\":0,\"unitName\":\"第一课 听说\","
            "\"content\":\"课文\"},{\"unitId\":6,\"unitType\":1,\"unitName\":\"\"}]');"
            "INSERT INTO vbx_resultlist(resultUuid,objId,unitId,type,actionType,fraction,taskTime,isLocalOnly,isReady,"
            "state,fileNo,isUploaded) VALUES('r',31,5,10,0,90,'t',0,1,0,0,0);";
  }
  ASSERT_EQ(std::system(("sqlite3 " + dir + "/7.db < " + dir + "/seed.sql").c_str()), 0);
  // "tree" is the last link of the chain: the grid page opens the detail page, and that opens the
  // task test which reports the tree.
  auto reports = BrowseUntil(dir, "vbxapp://webapps/web/todohomework_list.tpl", "tree");
  // Stops with the reports that did arrive, which shows how far the chain of pages got.
  ASSERT_EQ(reports.count("tree"), 1u) << testing::PrintToString(reports);
  // On this map the index operator makes an empty text for a missing report, so a report that
  // never came fails its comparison.
  EXPECT_EQ(reports["key"], "GRID_DATAS_205");
  // The task's row comes first and its units follow with indent 1. Their parent is 0, the index of
  // the task's row, while the ids count from 1. The stored time 20240301080000 appears as
  // "2024-03-01 08:00", without its seconds.
  EXPECT_EQ(reports["grid"],
            R"([{"id":"1","taskId":31,"indent":0,"parent":null,"rowNo":"1","ftime":"2024-03-01 08:00",)"
            R"("etime":"2999-12-31 23:59","content":"","unitName":"","detail":"详情"},)"
            R"({"id":"2","taskId":31,"indent":1,"parent":0,"rowNo":"","ftime":"","etime":"","content":"课文",)"
            R"("unitName":"第一课 听说","detail":""},)"
            R"({"id":"3","taskId":31,"indent":1,"parent":0,"rowNo":"","ftime":"","etime":"","content":"[未命名]",)"
            R"("unitName":"[未命名]","detail":""}])");
  EXPECT_EQ(reports["detail"], "31:5|第一课 听说|完成|none_zipfile;6|[未命名]||already_zipfile");
  // The package's unit name becomes the root with id 1, and the section hangs below it as id 2
  // with pId 1. Only the section has times, and only it can be played.
  EXPECT_EQ(reports["tree"],
            "vbxapp://webapps/unit_zip_dl/61/15/v.mp4 "
            R"([{"id":1,"pId":0,"name":"任务测试","open":true,"canPlay":false},)"
            R"({"id":2,"pId":1,"name":"第一节","open":true,"canPlay":true,"stime":1,"etime":2}])");
  // The current user is state of the whole process, so it is reset for the tests that follow.
  runner::SetCurrentUserId(-1);
}

// Today's homework in the real browser: the page lists the three pages of the school-service
// double's current tasks while it renders; the Chinese texts of the reply arrive intact.
TEST(SamplePage, TodaysHomeworkFromTheServiceInTheRealBrowser) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  vbx_fixtures::TempDir app("vbx-today-e2e");
  const std::string dir = app.path();
  AddPages(dir, "homework", {{"e2e_today.tpl", "todayhomework_list.tpl"}});
  school_service::SchoolService service;
  // Five tasks, enough to need several pages. Task 4 has no unit list, which covers a row without
  // text.
  service.fixture().pagedItems["vbxGate/api/data/task/getCurrentTaskList"] =
      R"([{"taskId":1,"unitList":[{"content":"第一课"}]},{"taskId":2,"unitList":[{"content":"第二课"}]},)"
      R"({"taskId":3,"unitList":[{"content":"三"}]},{"taskId":4},{"taskId":5,"unitList":[{"content":"五"}]}])";
  ASSERT_TRUE(service.Start());
  // Has to be the same value as the one given to SetLoginUuid below, since the double is told to
  // expect it from the runner.
  service.ExpectLoginUuid("0f3c2a4e-1111-4222-8333-944455556666");
  runner::Instance runner;
  runner.SetAppFolder(path::FsPath::FromSystem(dir));
  // The page fetches its data from the double while it renders, so the transfer pool and the
  // service addresses have to be in place before the browser opens it.
  runner::StartMainCurlPool();
  runner::SetServerUrl(service.BaseUrl());
  runner::SetApiUrl(service.BaseUrl());
  runner::SetLoginUuid("0f3c2a4e-1111-4222-8333-944455556666");
  runner::SetSessionKey(5);
  runner::SetCurrentUserId(7);
  ASSERT_TRUE(runner::UserDatabase()->isOpen());
  InstallPageRenderers(nullptr);
  auto reports = BrowseUntil(dir, "vbxapp://webapps/web/todayhomework_list.tpl", "today");
  ASSERT_EQ(reports.count("today"), 1u) << testing::PrintToString(reports);
  // The order of the reply is kept across the pages, and task 4 keeps its row with an empty text
  // at the end.
  EXPECT_EQ(reports["today"], "1|1|第一课;2|2|第二课;3|3|三;4|4|;5|5|五");
  // Counting the requests shows that the page went through the whole list: the five tasks take
  // three requests, and one more or one fewer fails.
  EXPECT_EQ(service.RequestsTo("vbxGate/api/data/task/getCurrentTaskList").size(), 3u);
  service.Stop();
  runner::SetCurrentUserId(-1);
}

// The training menu in the real browser: the textbook's lessons from the double with their points,
// then the first lesson's units; the lesson number arrives as the same UTF-8 text and the runner
// keeps the part list the double sent.
TEST(SamplePage, TrainingMenuAndLessonUnitsInTheRealBrowser) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  vbx_fixtures::TempDir app("vbx-training-e2e");
  const std::string dir = app.path();
  AddPages(dir, "catalogs",
           {{"e2e_training.tpl", "main_training.tpl"},
            {"e2e_training_ifm.tpl", "main_training_ifm.tpl"}});
  school_service::SchoolService service;
  // Lesson 14 has no name, so its entry in the "lessons" report has an empty field between the
  // number and the points.
  service.SetReplyBody("vbxGate/api/data/textbook/getLessonList",
                       R"({"code":0,"data":[{"lessonId":12,"lessonNo":"第1","lessonName":"问候"},)"
                       R"({"lessonId":13,"lessonNo":"第2","lessonName":"数字"},{"lessonId":14,"lessonNo":"第3"}]})");
  // Kept in a variable because the same text is compared later with what the runner stored, byte
  // for byte.
  const std::string parts =
      R"({"code":0,"data":[{"unitId":1,"unitType":0,"unitName":"单词"},{"unitId":2,"unitType":10,"unitName":"听力"},)"
      R"({"unitId":3,"unitType":0,"unitName":"课文","picurl":"p/3.png"}]})";
  service.SetReplyBody("vbxGate/api/data/textbook/getLessonPartList", parts);
  ASSERT_TRUE(service.Start());
  service.ExpectLoginUuid("0f3c2a4e-1111-4222-8333-944455556666");
  runner::Instance runner;
  runner.SetAppFolder(path::FsPath::FromSystem(dir));
  runner::StartMainCurlPool();
  runner::SetServerUrl(service.BaseUrl());
  runner::SetLoginUuid("0f3c2a4e-1111-4222-8333-944455556666");
  runner::SetCurrentUserId(7);
  runner::SetCurUserOrderType(0);
  ASSERT_TRUE(runner::UserDatabase()->isOpen());
  // The system database is opened for the same reason as the user's: the seeds below go into both
  // files, and they insert rows without creating tables.
  ASSERT_TRUE(runner::SysDatabase()->isOpen());
  {
    // User 7 gets textbook 5 as the current book. Both streams here are temporaries that close at
    // the end of their statement, so the SQL is complete before sqlite3 reads it.
    std::ofstream(dir + "/sys_seed.sql") << "INSERT INTO vbx_user (userId, username, curBookId, curBookName) VALUES"
                                            " (7, 'pupil', 5, '五年级上册');";
    // Lesson 12 has a row of action type 2 with value 8 and one of type 1 with value 3; lesson 13
    // has none; lesson 14 has 1.5.
    std::ofstream(dir + "/seed.sql") << "INSERT INTO vbx_integrationvalue (actionType, actionValue, relationId, isDel)"
                                        " VALUES (2, 8, 12, 0), (1, 3, 12, 0), (2, 1.5, 14, 0);";
  }
  ASSERT_EQ(std::system(("sqlite3 " + dir + "/sys.db < " + dir + "/sys_seed.sql").c_str()), 0);
  ASSERT_EQ(std::system(("sqlite3 " + dir + "/7.db < " + dir + "/seed.sql").c_str()), 0);
  InstallPageRenderers(nullptr);
  auto reports = BrowseUntil(dir, "vbxapp://webapps/web/main_training.tpl?bookType=0&mode=4", "units");
  ASSERT_EQ(reports.count("units"), 1u) << testing::PrintToString(reports);
  // Lesson 12 shows 8, so its type 1 value of 3 is not added in. Lesson 13, without a row, shows
  // 0, and lesson 14 keeps its fraction as 1.5.
  EXPECT_EQ(reports["lessons"], "12|第1|问候|8;13|第2|数字|0 / 14|第3||1.5");
  // Units 1 and 3 have type 0 and come under A; unit 2 has type 10 and comes under B. Unit 3 shows
  // the picture from its own picurl, while unit 1, which has none, shows muban_shu.png.
  EXPECT_EQ(reports["units"], "第1 A:1|单词|images/muban_shu.png;3|课文|p/3.png B:2|听力|action_0");
  EXPECT_EQ(runner::LessonPartListJson(), parts);
  const auto sent = service.RequestsTo("vbxGate/api/data/textbook/getLessonPartList");
  // ASSERT, because the next line reads sent[0]. One request is expected, for the first lesson,
  // whose id is 12.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("lessonId"), "12");
  service.Stop();
  runner::SetCurrentUserId(-1);
}

// The question-bank list in the real browser: the page lists the three pages of the double's open
// tests while it renders and opens the first paper's detail, whose script fetches the section and
// item lists by the keys on the page; the Chinese names of the reply and the package arrive intact.
TEST(SamplePage, QuestionBankListAndDetailInTheRealBrowser) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  vbx_fixtures::TempDir app("vbx-qbank-e2e");
  const std::string dir = app.path();
  AddPages(dir, "exams",
           {{"e2e_qytk_list.tpl", "right_qytklist.tpl"},
            {"e2e_qytk_detail.tpl", "right_qytklistdetail.tpl"}});
  std::filesystem::create_directories(dir + "/unit_zip_dl/91/31");
  // The item scores add up per section and for the paper: A has 2 + 3.5 = 5.5, B has 4, and the
  // whole paper 9.5, as the "sections" and "items" reports show.
  std::ofstream(dir + "/unit_zip_dl/91/31/list.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml><sections>"
         "<section><secId>A</secId><secName>听力理解</secName><items><item><itemId>1</itemId><itemScore>2</itemScore>"
         "</item><item><itemId>2</itemId><itemScore>3.5</itemScore></item></items></section>"
         "<section><secId>B</secId><secName>口语</secName><items><item><itemId>1</itemId><itemScore>4</itemScore>"
         "</item></items></section></sections></xml>";
  school_service::SchoolService service;
  // Test 32 is marked done and must be missing from the list, while 35 with testDone false and
  // those without the key stay. Test 34 has no unit list.
  service.fixture().pagedItems["vbxGate/api/data/test/getCurrentTestList"] =
      R"([{"testId":31,"unitList":[{"paperId":301,"paperName":"第一套"}]},{"testId":32,"testDone":true},)"
      R"({"testId":33,"unitList":[{"paperId":303,"paperName":"三"}]},{"testId":34},)"
      R"({"testId":35,"testDone":false,"unitList":[{"paperId":305,"paperName":"五"}]}])";
  ASSERT_TRUE(service.Start());
  service.ExpectLoginUuid("0f3c2a4e-1111-4222-8333-944455556666");
  runner::Instance runner;
  runner.SetAppFolder(path::FsPath::FromSystem(dir));
  runner::StartMainCurlPool();
  runner::SetServerUrl(service.BaseUrl());
  runner::SetApiUrl(service.BaseUrl());
  runner::SetLoginUuid("0f3c2a4e-1111-4222-8333-944455556666");
  runner::SetSessionKey(5);
  runner::SetCurrentUserId(7);
  ASSERT_TRUE(runner::UserDatabase()->isOpen());
  // Marks the package of test 33 as present. Test 31 is still reported as none_zipfile although
  // its folder was written above, so that state does not follow from the folder.
  runner::AddUnitZipFile(91, 33);
  InstallPageRenderers(nullptr);
  auto reports = BrowseUntil(dir, "vbxapp://webapps/web/right_qytklist.tpl", "items");
  // Four of the five tests remain. Test 34, which has no paper, is listed with paper id 0 and an
  // empty name.
  EXPECT_EQ(reports["papers"], "31|301|第一套|none_zipfile;33|303|三|already_zipfile;34|0||none_zipfile;35|305|五|none_zipfile");
  EXPECT_EQ(reports["sections"], "A:听力理解:5.5;B:口语:4");
  EXPECT_EQ(reports["items"], "第一套 9.5 A.1=2;A.2=3.5;B.1=4");
  // The three requests cover five tests, the finished one included, since it is dropped after it
  // was fetched.
  EXPECT_EQ(service.RequestsTo("vbxGate/api/data/test/getCurrentTestList").size(), 3u);
  service.Stop();
  runner::SetCurrentUserId(-1);
}

// The exercise pages in the real browser: the read-aloud unit page gets its clauses from the
// school-service double and its script fetches them and the unit's name by their keys; the
// clause page shows the second clause and its neighbours from the runner's store; the picture
// book's read-aloud exercise hands its sentences merged with the local recording.
TEST(SamplePage, ReadingUnitClauseAndPictureBookInTheRealBrowser) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  vbx_fixtures::TempDir app("vbx-exercise-e2e");
  const std::string dir = app.path();
  AddPages(dir, "exercises",
           {{"e2e_reading.tpl", "reading_ifm.tpl"},
            {"e2e_reading_clause.tpl", "reading_level2_ifm.tpl"},
            {"e2e_pb_detail.tpl", "pb_detail.tpl"}});
  school_service::SchoolService service;
  // The first clause carries the unit name and an audio address and the second has neither, so the
  // reports below show both the filled and the empty form.
  service.SetReplyBody(
      "vbxGate/api/data/textbook/getLessonUnitTextList",
      R"({"code":0,"data":{"textList":[)"
      R"({"id":39,"lessonId":12,"unitId":300,"unitName":"Unit 1 你好","unitType":1,"content":"How are you?",)"
      R"("datIndex":5,"duration":2.5,"audio":"http://a/1.mp3"},)"
      R"({"id":40,"lessonId":12,"unitId":300,"unitType":1,"content":"Fine.","datIndex":6,"duration":3.4}]}})");
  ASSERT_TRUE(service.Start());
  runner::Instance runner;
  runner.SetAppFolder(path::FsPath::FromSystem(dir));
  runner::StartMainCurlPool();
  runner::SetServerUrl(service.BaseUrl());
  runner::SetCurrentUserId(7);
  runner::SetCurUserOrderType(1);
  ASSERT_TRUE(runner::UserDatabase()->isOpen());
  InstallPageRenderers(nullptr);
  {
    std::ofstream seed(dir + "/seed.sql");
    // The second sentence of book 5 has a local recording: pageId 2, bookId 5 and userId 7 tie the
    // row to that sentence and to the current user. The first sentence has none.
    seed << "INSERT INTO vbx_pictureBookCatalog(objId,gradeTermId,level,versionId,name,pageList) VALUES(5,10031,1,1,"
            "'绘本','[[{\"id\":1,\"text\":\"A cat.\",\"startTime\":\"\"},{\"id\":2,\"text\":\"两\"}]]');"
            "INSERT INTO vbx_pictureBookLocalRecord(pageId,bookId,userId,level,score,recordFile,recordUploadFile,"
            "pronunciation,fluency,integrity,rhythm,isSummit) VALUES(2,5,7,3,85.5,'r.wav','u.wav',1,2,3,4,0);";
  }
  ASSERT_EQ(std::system(("sqlite3 " + dir + "/7.db < " + dir + "/seed.sql").c_str()), 0);
  // The unit id in the address is that of the clauses in the double's reply. "book" is the last
  // report of the three pages.
  auto reports = BrowseUntil(dir, "vbxapp://webapps/web/reading_ifm.tpl?unitId=300&unitType=1", "book");
  EXPECT_EQ(reports["keys"], "LIST_XMLDATA471 UNIT_NAME_JSON337");
  // The item numbers count from 0 and the ids come from the reply. After the two clauses stands an
  // empty third item whose id is one past the last, 41. The durations 2.5 and 3.4 become
  // itemRecTime.
  EXPECT_EQ(reports["list"],
            R"({"xml":{"unitId":300,"data":"","items":[)"
            R"({"itemId":0,"id":39,"content":"How are you?","playUrl":"http://a/1.mp3","itemWavUrl":"","itemScore":0.0,)"
            R"("customizedPron":"","itemRecTime":2.5},)"
            R"({"itemId":1,"id":40,"content":"Fine.","playUrl":"","itemWavUrl":"","itemScore":0.0,)"
            R"("customizedPron":"","itemRecTime":3.4},)"
            R"({"itemId":2,"id":41,"content":"","playUrl":"","itemWavUrl":"","itemScore":0.0,"customizedPron":"",)"
            R"("itemRecTime":0.0}]}})");
  EXPECT_EQ(reports["name"], R"({"unitName":"Unit 1 你好"})");
  EXPECT_EQ(reports["clause"], "1||0|go_hidden|-1|3|12");
  // Without a recording the first sentence is not done and has the score -1.0; its empty startTime
  // is shown as "00:00.000". The second takes its score 85.5 and the four part scores from the
  // recording row: pronunciation 1, fluency 2, integrity 3, rhythm 4.
  EXPECT_EQ(reports["book"],
            R"(绘本 [{"id":1,"text":"A cat.","startTime":"00:00.000","customizedPron":"","recordFile":"","done":false,)"
            R"("isAuto":true,"score":-1.0,"currentStar":0,"pronunciation":0,"fluency":0,"rhythm":0,"integrity":0},)"
            R"({"id":2,"text":"两","customizedPron":"","recordFile":"r.wav\\r.wav@7@100@u.wav@0@user@example.com3",)"
            R"("done":true,"isAuto":false,"score":85.5,"currentStar":0,"pronunciation":1,"fluency":2,"rhythm":4,)"
            R"("integrity":3}])");
  service.Stop();
  runner::SetCurrentUserId(-1);
}

// The holiday contest in the real browser: the frame page from a stored stage reply reports its
// stage row and fetched stages, then opens the current stage, whose items come from the
// school-service double at the addresses the frame stored in the runner.
TEST(SamplePage, HolidayContestFrameAndStageInTheRealBrowser) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  vbx_fixtures::TempDir app("vbx-holiday-e2e");
  const std::string dir = app.path();
  AddPages(dir, "contests",
           {{"e2e_holiday_ifm.tpl", "main_trainingKydsHoliday_ifm.tpl"},
            {"e2e_holiday_level2.tpl", "main_trainingKydsHoliday_level2.tpl"}});
  std::filesystem::create_directories(dir + "/unit_zip_dl/12/501");
  // Resource 501 gets a package folder holding this empty file and resource 502 gets no folder;
  // the "items" report shows them as already_zipfile and none_zipfile.
  std::ofstream(dir + "/unit_zip_dl/12/501/__vbx__") << "";
  school_service::SchoolService service;
  ASSERT_TRUE(service.Start());
  service.ExpectLoginUuid("0f3c2a4e-1111-4222-8333-944455556666");
  // The fields that both entries of the stage reply share. The text has no comma at either end, so
  // the place that inserts it must supply them.
  const std::string item = R"("stageId":3,"stageNum":1,"eventId":7,"score":10,"unitType":12,"resFile":"r.zip")";
  service.SetReplyBody("act/stage", R"({"success":true,"stageDetailList":[{"id":1,"stageDetailId":11,"num":1,"type":1,)"
                                    R"("name":"听写一","resourceId":501,)" + item + R"(},{"id":2,"stageDetailId":12,"num":2,)"
                                    R"("type":7,"name":"跟读二","resourceId":502,)" + item + "}]}");
  // The cached reply names detail 12 alone, the second entry of the stage, and that is the item
  // reported with true.
  service.SetReplyBody("act/stageCacheQuery", R"({"success":true,"stageDetailList":[{"id":2,"stageDetailId":12,"num":2,)"
                                              R"("type":7,"stageId":3,"stageNum":1,"eventId":7,"userScore":9}]})");
  runner::Instance runner;
  runner.SetAppFolder(path::FsPath::FromSystem(dir));
  runner::StartMainCurlPool();
  runner::SetServerUrl(service.BaseUrl());
  runner::SetLoginUuid("0f3c2a4e-1111-4222-8333-944455556666");
  runner::SetSessionKey(5);
  runner::SetCurrentUserId(7);
  ASSERT_TRUE(runner::UserDatabase()->isOpen());
  // The addresses are built from the double's own base, so what the frame stores in the runner
  // leads the next page's requests back to the double.
  const std::string act = service.BaseUrl() + "act/";
  // Stage 2 was played twice and has 95 points; stages 3 and 4 were not played. The "stages"
  // report gives this as 2 and 95.0 for the first, then zeros.
  runner::SetActivityStageJson(
      R"({"api":{"resURL":")" + act + R"(stage","resultUpdateURL":")" + act +
      R"(resultUpdate","stageCacheQueryURL":")" + act + R"(stageCacheQuery","resultURL":")" + act +
      R"(result","stageCacheURL":")" + act +
      R"(stageCache"},"event":{"id":7,)"
      R"("eventCode":"EV7"},"stageList":[{"id":2,"eventId":7,"num":1,"times":2,"userScore":95,)"
      R"("score":100,"unLockStage":0},{"id":3,"eventId":7,"num":2,"times":0,"userScore":0,)"
      R"("score":100,"unLockStage":0},{"id":4,"eventId":7,"num":3,"times":0,"userScore":0,)"
      R"("score":100,"unLockStage":0}]})");
  InstallPageRenderers(nullptr);
  auto reports = BrowseUntil(dir, "vbxapp://webapps/web/main_trainingKydsHoliday_ifm.tpl?activityId=12&stageId=3&groupId=0",
                             "items");
  EXPECT_EQ(reports["rows"], "2:11:95.0;3:10:0;4:00:0");
  EXPECT_EQ(reports["stages"], "1:2/0:95.0;2:0/0:0;3:0/0:0");
  EXPECT_EQ(reports["items"], "听写一:already_zipfile:false;跟读二:none_zipfile:true|暂存");
  // These show that the frame page took the addresses and the event code out of the stored reply
  // and left them in the runner, where the stage page finds them.
  EXPECT_EQ(runner::ActivityResUrl(), act + "stage");
  EXPECT_EQ(runner::ActivityStageCacheQueryUrl(), act + "stageCacheQuery");
  EXPECT_EQ(runner::ActivityEventCode(), "EV7");
  // One request to each address: neither the stage nor its cache is fetched twice on the way
  // through both pages.
  EXPECT_EQ(service.RequestsTo("act/stage").size(), 1u);
  EXPECT_EQ(service.RequestsTo("act/stageCacheQuery").size(), 1u);
  service.Stop();
  runner::SetCurrentUserId(-1);
}

// A listen-speak exam resumed in the real browser: the paper page is opened with a Chinese saved
// answer encoded twice, its script fetches the five texts by their keys and opens the result
// page, which reports its score classes and the result tree of the school-service double.
TEST(SamplePage, ExamPaperResumedAndItsResultInTheRealBrowser) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  vbx_fixtures::TempDir app("vbx-exam-e2e");
  const std::string dir = app.path();
  AddPages(dir, "exams",
           {{"e2e_exam_test.tpl", "pop_listenspeakexamtest_level2.tpl"},
            {"e2e_exam_answer.tpl", "pop_listenspeakexamtest_answer.tpl"}});
  // The folders are the unit type and then the unit id, and they have to agree with unitType=5 and
  // unitId=41 in the address opened below.
  std::filesystem::create_directories(dir + "/unit_zip_dl/5/41");
  std::ofstream(dir + "/unit_zip_dl/5/41/data.json")
      << R"({"name":"期中考试","partList":[{"id":1,"name":"听力","actionList":[{"actionType":6,"id":1,"playHint":"第一题"},)"
         R"({"actionType":1,"id":2,"partId":1,"playTime":2,"questionList":[{"id":7,"answer":"答案","score":5}]}]}]})";
  // The answer holds Chinese text and quotation marks, so a decoding step left out or done once
  // too often would change it or break the JSON.
  const std::string saved_json = R"([{"questionList":[{"questionId":7,"webRecordAudio":"","score":0,"userAnswer":"答案 \"甲\""}]}])";
  std::ofstream(dir + "/saved.json") << saved_json;
  const std::string saved_file = dir + "/saved.txt";
  // The safe characters are those that JavaScript's encodeURIComponent leaves alone; \x27 stands
  // for the single quote, which cannot appear inside the shell's single-quoted script. Quoting
  // twice turns a double quote into %22 and then into %2522.
  ASSERT_EQ(std::system(("python3 -c 'import sys,urllib.parse as u; q=lambda s:u.quote(s,safe=\"-_.!~*()\\x27\");"
                         "sys.stdout.write(q(q(open(sys.argv[1],encoding=\"utf-8\").read())))' " +
                         dir + "/saved.json > " + saved_file).c_str()),
            0);
  std::string saved;
  // The encoded text has no line break in it, so one getline reads the whole file.
  std::getline(std::ifstream(saved_file), saved);
  school_service::SchoolService service;
  // questionContent is itself a JSON text inside the reply's JSON, which is why its quotes are
  // escaped: the page's data has to be parsed a second time to reach the labels.
  service.SetReplyBody("vbxGate/api/data/listenSpeakExam/getPaperHistoryDetail",
                       R"({"code":0,"data":{"score":85,"allScore":100,"detailList":[{"htmlContent":"h.html",)"
                       R"("previewResultUrl":"p.html","questionContent":"{\"partName\":\"听力\",\"score\":8.5,)"
                       R"(\"allScore\":10,\"labelList\":[{\"labelName\":\"第一题\",\"score\":\"3.5\",\"allScore\":5,)"
                       R"(\"questionId\":7}]}"}]}})");
  ASSERT_TRUE(service.Start());
  runner::Instance runner;
  service.ExpectLoginUuid("0f3c2a4e-1111-4222-8333-944455556666");
  runner.SetAppFolder(path::FsPath::FromSystem(dir));
  runner::StartMainCurlPool();
  runner::SetServerUrl(service.BaseUrl());
  runner::SetLoginUuid("0f3c2a4e-1111-4222-8333-944455556666");
  runner::SetSessionKey(5);
  runner::SetCurrentUserId(7);
  ASSERT_TRUE(runner::UserDatabase()->isOpen());
  InstallPageRenderers(nullptr);
  auto reports = BrowseUntil(
      dir, "vbxapp://webapps/web/pop_listenspeakexamtest_level2.tpl?unitId=41&unitType=5&tempQuestionContent=" + saved,
      "result");
  ASSERT_EQ(reports.count("result"), 1u) << (reports.empty() ? "no reports" : reports.begin()->first);
  EXPECT_EQ(reports["name"], "期中考试");
  // The runner keeps these texts in the ANSI code page and the page reports UTF-8, so they are
  // converted before they are compared. The key is printed on a failure, since the loop checks
  // five of them.
  for (const char* key : {"JSON_NEWSTR1733", "JSON_HTMLSTR1742", "JSON_EVALSTR1751", "JSON_MP3RECS1760", "JSON_ZNODES1899"})
    EXPECT_EQ(reports[key], codepage::AnsiToUtf8(runner::HtmlTemplateData(key))) << key;
  // The saved answer appears in the evaluation text with its inner quotes escaped once, so both
  // layers of encoding were undone exactly.
  EXPECT_NE(reports["JSON_EVALSTR1751"].find(R"("userAnswer":"答案 \"甲\"")"), std::string::npos)
      << reports["JSON_EVALSTR1751"];
  EXPECT_EQ(reports["JSON_ZNODES1899"], R"([{"itemId":"1","itemScore":5.0,"name":"听力"}])");
  EXPECT_EQ(reports["classes"], "fmt_green listenspeak_StarImg4 85.0/100");
  // The ids count up through the tree: 1 is the root, 2 the part below it and 3 the question below
  // the part. The scores come from the inner JSON, where 8.5 of 10 belongs to the part and 3.5 of
  // 5 to the question.
  EXPECT_EQ(reports["result"],
            R"([{"id":1,"pId":0,"name":"","open":true,"canPlay":false},{"id":2,"pId":1,"name":"<span style='margin-right:168px;'>听力</span>)"
            R"(<span style='color:#50C341;font-size:20px'>8.5</span><span>/</span><span style='margin-right:0px;font-size:16px;color:#646E78'>10.0</span>",)"
            R"("open":true,"canPlay":false},{"id":3,"pId":2,"name":"<span style='margin-right:152px;'>第一题</span>)"
            R"(<span style='color:#F6B10B;font-size:16px'>3.5</span><span>/</span><span style='margin-right:0px;font-size:16px;color:#646E78'>5.0</span>",)"
            R"("answerItem":false,"answered":false,"questionId":7,"open":true,"canPlay":true,"htmlContent":"h.html"}])");
  service.Stop();
  runner::SetCurrentUserId(-1);
}

// The contest reading frame in the real browser with the local engine ready: the clauses are
// marked up against the package's sentence file, the script fetches the items by the page-data
// key and opens the contest list, which shows the stages of the user's city first.
TEST(SamplePage, ContestReadingFrameAndListInTheRealBrowser) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  vbx_fixtures::TempDir app("vbx-contest-e2e");
  const std::string dir = app.path();
  AddPages(dir, "contests",
           {{"e2e_reading_ifm.tpl", "pop_kydsreading_ifm.tpl"},
            {"e2e_contestlist.tpl", "content_contestlist.tpl"}});
  const std::string package = dir + "/unit_zip_dl/AcitivityRes/8812";
  std::filesystem::create_directories(package);
  // The first item has a speaker's name and a template beside its text, the second ends in
  // characters that are no English words, and the third is plain, so the mark-up meets three
  // different forms.
  std::ofstream(package + "/list.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml><data>sents.dat</data><items>"
         "<item><itemId>0</itemId><content>Tom: Good morning?</content><playUrl>a4.wav</playUrl>"
         "<tpl_cnt>(Good morning)?</tpl_cnt><tpl_dat>(good morning)</tpl_dat></item>"
         "<item><itemId>1</itemId><content>The cat is big… 好</content><playUrl>a6.wav</playUrl></item>"
         "<item><itemId>2</itemId><content>Happy day</content><playUrl>a20.wav</playUrl></item></items></xml>";
  // The number in a file's name is its length, at 16000 samples for each second. The "items"
  // report gives 6, 9 and 30 for 4, 6 and 20, one and a half times the length.
  for (int s : {4, 6, 20})
    ASSERT_TRUE(scorer_models::WriteWav(package + "/a" + std::to_string(s) + ".wav",
                                        scorer_models::Silence(16000 * s)));
  // The model comes first because the dictionary of the sentence file is derived from it. The
  // dictionary lists the words of all three sentences.
  const scorer_models::ModelFile model = scorer_models::BuildModelFile();
  ASSERT_TRUE(scorer_models::WriteFile(dir + "/zefhmms.dll", model.bytes));
  ASSERT_TRUE(scorer_models::WriteFile(
      package + "/sents.dat",
      scorer_models::ZefsformFile({{"good", "morning"}, {"the", "cat", "is", "big"}, {"happy", "day"}},
                                  scorer_models::ZefsDictionary(model, {"good", "morning", "the", "cat", "is", "big",
                                                                        "happy", "day"}),
                                  localengine::SentenceFileKeySetting())));
  {
    // The engine is started under the scoring lock. The block ends the hold here, before the
    // browser runs and pages are rendered.
    localengine::ScoringLock lock;
    ASSERT_EQ(ZeFESpeechEval_init((dir + "/zefhmms.dll").c_str(), ""), kZeFEReady);
  }
  runner::Instance runner;
  runner.SetAppFolder(path::FsPath::FromSystem(dir));
  runner::SetCurrentUserId(7);
  runner::SetCurUserCityId("310100");
  runner::SetCurUserGradeName("七年级");
  // Set after the engine has reported that it is ready; the assertion above ends the test
  // otherwise.
  runner::SetLocalEngineReady(true);
  ASSERT_TRUE(runner::UserDatabase()->isOpen());
  // This test hands the renderers a function that reads the reference sentences, where the others
  // pass nullptr.
  InstallPageRenderers(&localengine::ReadReferenceSentence);
  {
    std::ofstream seed(dir + "/seed.sql");
    const char* stage = "INSERT INTO vbx_activitylist(activityId,stageId,cityId,name,startTime,endTime,activityType,"
                        "status,isHome,isHot,belongType) VALUES";
    // Stages 3 and 5 belong to the user's city 310100 and stage 4 to another. Stage 3 also gets
    // its resource group, with the ids 2 and 40 that the address below asks for and the package
    // name 8812.zip that matches the folder written above.
    seed << stage << "(12,3,'310100','朗读比赛','1','2',0,1,0,0,1);" << stage << "(12,4,'999','Other city','1','2',0,1,0,0,1);"
         << stage << "(12,5,'310100','Newest','1','2',0,1,0,0,1);"
         << "INSERT INTO vbx_activitystageinfo(stageId,name,resGroupList) VALUES(3,'s','[{\"id\":2,\"uploadAudio\":1,"
            "\"name\":\"朗读组\",\"gradeIds\":\"g7\",\"resList\":[{\"id\":40,\"resName\":\"春天\",\"resPath\":\"8812.zip\"}]}]');";
  }
  ASSERT_EQ(std::system(("sqlite3 " + dir + "/7.db < " + dir + "/seed.sql").c_str()), 0);
  auto reports = BrowseUntil(
      dir, "vbxapp://webapps/web/pop_kydsreading_ifm.tpl?stageId=3&activityId=12&resGroupId=2&resId=40&uploadAudio=1",
      "stages");
  // The reported clauses keep the words of the sentence file: the speaker's name, the question
  // mark and the trailing Chinese character are gone.
  EXPECT_EQ(reports["clauses"], "0:Good morning|1:The cat is big");
  EXPECT_EQ(reports["time"], "30");
  EXPECT_EQ(reports["title"], "朗读组 [春天]");
  EXPECT_EQ(reports["items"],
            "0:6:../unit_zip_dl/AcitivityRes/8812/a4.wav,1:9:../unit_zip_dl/AcitivityRes/8812/a6.wav,"
            "2:30:../unit_zip_dl/AcitivityRes/8812/a20.wav");
  // The stages of the user's own city come first, 5 before 3, and the other city's stage 4 follows
  // although its id lies between them.
  EXPECT_EQ(reports["stages"], "5:Newest:1:0|3:朗读比赛:1:1|4:Other city:0:0");
  runner::SetCurrentUserId(-1);
  // The engine is released under the lock again, and after BrowseUntil has shut the browser down,
  // so no page is being rendered at that time.
  localengine::ScoringLock lock;
  ZeFESpeechEval_release();
}

// The extended dubbing frame in the real browser, against the school-service double: the frame
// reports the saved role and the activity's roles, fetches its sentence list (the saved Chinese
// texts intact) and opens the practice frame, which makes the background MP3 from its WAV and
// reports its playing time and video address.
TEST(SamplePage, DubbingFrameAndPracticeInTheRealBrowser) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  vbx_fixtures::TempDir app("vbx-dubbing-e2e");
  const std::string dir = app.path();
  AddPages(dir, "dubbing", {{"e2e_frame.tpl", "pop_dubbingExt_ifm.tpl"}, {"e2e_practice.tpl", "pop_dubbing_ifm.tpl"}});
  std::filesystem::create_directories(dir + "/unit_zip_dl/131/9");
  // The package names bg.mp3 as its music, but no such file is written: the practice frame has to
  // make it from the WAV below. The blank in "a b.mp4" comes back as %20 in the video address.
  std::ofstream(dir + "/unit_zip_dl/131/9/data.json")
      << R"({"cartoon":{"video":"a b.mp4","bgMusic":"bg.mp3","previewImg":"p.jpg","name":"小猪","datFile":"e.dat"},)"
         R"("detailList":[{"role":"Tom","content":"Hi","senId":1,"id":2,"startTime":"0:01","endTime":"0:02",)"
         R"("duration":"0:01","priority":1,"audioUrl":"1.mp3","translation":"嗨"}]})";
  // sox makes the WAV without an input file: 2.2 seconds of a 300 Hz tone, mono, 16 bits at 16
  // kHz.
  ASSERT_EQ(std::system(("sox -n -r 16000 -c 1 -b 16 -t wav " + dir + "/unit_zip_dl/131/9/bg.wav synth 2.2 sine 300")
                            .c_str()),
            0);
  school_service::SchoolService service;
  ASSERT_TRUE(service.Start());
  // The empty name between the two roles is there on purpose of the "roles" check, which expects
  // it to be dropped.
  service.SetReplyBody("vbxGate/api/data/cartoon/getCartoonDubRoles", R"({"code":0,"data":"小明;;小红"})");
  service.ExpectLoginUuid("0f3c2a4e-1111-4222-8333-944455556666");
  runner::Instance runner;
  runner.SetAppFolder(path::FsPath::FromSystem(dir));
  runner::StartMainCurlPool();
  runner::SetServerUrl(service.BaseUrl());
  runner::SetLoginUuid("0f3c2a4e-1111-4222-8333-944455556666");
  runner::SetCurrentUserId(7);
  ASSERT_TRUE(runner::UserDatabase()->isOpen());
  InstallPageRenderers(nullptr);
  // The saved progress, its texts encoded twice as the page's save leaves them.
  {
    // The quoted texts contain no apostrophe, so they fit into SQL's single quotes. Their percent
    // signs do no harm to the format, because they come in as its arguments. objId 7, unitId 9 and
    // type 131 are the values in the address opened below.
    std::ofstream(dir + "/seed.py")
        << "import urllib.parse as u\n"
           "q = lambda t: u.quote(u.quote(t))\n"
           "rows = '[{\"senId\":1,\"deatilId\":2,\"stime\":1,\"etime\":2,\"duration\":1,\"priority\":1,\"mp3\":\"1.mp3\","
           "\"role\":\"小红\",\"content\":\"你好，世界\",\"translation\":\"\",\"evalWav\":\"r.wav\",\"score\":\"88\"}]'\n"
           "print(\"INSERT INTO vbx_cartoonTempData (resultUuid, objId, unitId, type, actionType, detailList, role)"
           " VALUES ('u', 7, 9, '131', 0, '%s', '%s');\" % (q(rows), q('小红')))\n";
  }
  // With && the insert runs only if the script succeeded, so the one exit code covers both steps.
  ASSERT_EQ(std::system(("python3 " + dir + "/seed.py > " + dir + "/seed.sql && sqlite3 " + dir + "/7.db < " + dir +
                         "/seed.sql").c_str()),
            0);
  auto reports = BrowseUntil(
      dir, "vbxapp://webapps/web/pop_dubbingExt_ifm.tpl?unitId=9&unitType=131&objId=7&activity=1&resId=5", "practice");
  ASSERT_EQ(reports.count("practice"), 1u) << testing::PrintToString(reports);
  // The saved role comes first, then the roles of the activity with the empty one left out.
  EXPECT_EQ(reports["roles"], "小红|小明;小红;");
  // The package has the role Tom and the text "Hi" for this sentence; the report shows the saved
  // role and text, so the saved progress takes the place of the package's own.
  EXPECT_EQ(reports["sentences"], "小红:你好，世界:r.wav:88:1");
  EXPECT_EQ(reports["practice"], "2 vbxapp://webapps/unit_zip_dl/131/9/a%20b.mp4");
  // No bg.mp3 was there before, so its presence shows that the conversion ran.
  EXPECT_TRUE(std::filesystem::exists(dir + "/unit_zip_dl/131/9/bg.mp3"));
  const auto requests = service.RequestsTo("vbxGate/api/data/cartoon/getCartoonDubRoles");
  ASSERT_EQ(requests.size(), 1u);
  // The resId=5 of the page's address is what goes out as the id parameter of the request.
  EXPECT_EQ(requests[0].Param("id"), "5");
  service.Stop();
  runner::SetCurrentUserId(-1);
}

}  // namespace
