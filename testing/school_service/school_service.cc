#include "testing/school_service/school_service.h"

#include <httplib.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

#include "testing/school_service/downloads.h"
#include "vbxclient/voxbee/util/crypto_util.h"

namespace school_service {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void ParsePairs(const std::string& text, std::vector<std::pair<std::string, std::string>>& out) {
  size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    std::string pair = text.substr(start, end - start);
    size_t eq = pair.find('=');
    if (!pair.empty()) {
      out.emplace_back(PercentDecode(pair.substr(0, eq)),
                       eq == std::string::npos ? "" : PercentDecode(pair.substr(eq + 1)));
    }
    start = end + 1;
  }
}

struct Json {
  rapidjson::StringBuffer buffer;
  Writer w{buffer};
  Json& Key(const char* key) {
    w.Key(key);
    return *this;
  }
  Json& Str(const std::string& text) {
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    return *this;
  }
  std::string Text() const { return buffer.GetString(); }
};

std::string Envelope(int code, const std::string& msg) {
  Json j;
  j.w.StartObject();
  j.Key("code").w.Int(code);
  j.Key("msg").Str(msg);
  j.w.EndObject();
  return j.Text();
}

std::string Sign(const RecordedRequest& r) {
  return DesEncryptToHex(r.Param("vbxAccessToken") + "@3@" + r.Param("terminalVersion") + "@" + r.Param("timestamp") +
                         "@" + r.Param("uuid"));
}

// Which parameters a path must sign.
enum class Signing { kNone, kAlways, kWhenToken };

constexpr char kSendData[] = "index.do?action=sendData";

struct Reply {
  std::string body;
  int status = 200;
};

struct Context {
  SchoolService& service;
  const Fixture& fixture;
  const RecordedRequest& request;
  Failure failure;
};

using ReplyFunction = Reply (*)(const Context&);

// How a path's reply says success, so that a faulty reply can fail exactly that test.
enum class SuccessTest { kCode, kSuccess, kResult, kArray, kXml };

// One served path: its signing rule, its success code, whether its reply is gzip-encoded
// (when the client accepts it), the function that builds the normal reply, whether it is a
// plain GET (a Referer, neither "vbx_key" nor "vbx_os"), whether the path is a prefix, its
// success envelope, the parameter it DES-decrypts (and whether that must be a JSON object) and
// whether its timestamps must rise strictly over the run.
struct Route {
  const char* path;
  Signing signing;
  int success_code;
  bool gzip;
  ReplyFunction reply;
  bool plain = false;
  bool prefix = false;
  SuccessTest success = SuccessTest::kCode;
  const char* encrypted = nullptr;
  bool encryptedJson = false;
  bool rising = false;
};

const User* FindUser(const Fixture& f, const std::string& name) {
  for (const User& u : f.users)
    if (u.username == name) return &u;
  return nullptr;
}

std::string LoginData(const Context& c, const User& u) {
  const std::string uuid = c.request.Param("uuid") + (c.failure == Failure::kBadCheckCode ? "-other" : "");
  Json j;
  j.w.StartObject();
  j.Key("code").w.Int(0);
  j.Key("data").w.StartObject();
  j.Key("checkCode").Str(CheckCode(c.request.Param("machineId"), uuid));
  j.Key("sessionKey").w.Int64(u.sessionKey);
  if (!u.ossInfo.empty()) j.Key("oss_info").Str(DesEncryptToHex(u.ossInfo));
  if (u.withUserInfo) {
    j.Key("user_info").w.StartObject();
    j.Key("vbxAccessToken").Str(u.vbxAccessToken);
    j.Key("accessToken").Str(u.accessToken);
    j.Key("userId").w.Int64(u.userId);
    j.Key("username").Str(u.username);
    j.Key("userNames").Str(u.userNames);
    j.Key("picurl").Str(u.picurl);
    j.Key("gradeName").Str(u.gradeName);
    j.Key("area").Str(u.area);
    j.Key("className").Str(u.className);
    j.Key("cityId").Str(u.cityId);
    j.Key("gradeId").w.Int(u.gradeId);
    j.Key("orderType").Str(u.orderType);
    j.Key("pwd").Str(DesEncryptToHex(u.password));
    j.Key("userMsg").Str(DesEncryptToHex(u.userMsg));
    j.Key("moduleList").Str(u.moduleList);
    j.w.EndObject();
  }
  j.w.EndObject();
  j.w.EndObject();
  return j.Text();
}

Reply LoginReply(const Context& c) {
  const RecordedRequest& r = c.request;
  if (c.failure == Failure::kLoginRedirect) {
    Json j;
    j.w.StartObject();
    j.Key("code").w.Int(301);
    j.Key("msg").Str("\xE8\xAF\xB7\xE5\x89\x8D\xE5\xBE\x80\xE6\x96\xB0\xE9\xA1\xB5\xE9\x9D\xA2");  // 请前往新页面
    j.Key("data").w.StartObject();
    j.Key("redirectPageUrl").Str(c.fixture.redirectPageUrl);
    j.w.EndObject();
    j.w.EndObject();
    return {j.Text()};
  }
  const User* user = nullptr;
  if (r.HasParam("token")) {
    auto it = c.fixture.startTokens.find(r.Param("token"));
    if (it != c.fixture.startTokens.end()) user = FindUser(c.fixture, it->second);
  } else {
    user = FindUser(c.fixture, r.Param("userName"));
    if (user != nullptr && DesDecryptFromHex(r.Param("pwd")) != user->password) user = nullptr;
  }
  if (user == nullptr || c.failure == Failure::kRefuse)
    return {Envelope(1001, "\xE7\x94\xA8\xE6\x88\xB7\xE5\x90\x8D\xE6\x88\x96\xE5\xAF\x86\xE7\xA0\x81\xE9\x94\x99\xE8\xAF\xAF")};  // 用户名或密码错误
  return {LoginData(c, *user)};
}

Reply CarrierTokenReply(const Context& c) {
  auto it = c.fixture.carrierTokens.find(c.request.Param("token"));
  const User* user = it == c.fixture.carrierTokens.end() ? nullptr : FindUser(c.fixture, it->second);
  if (user == nullptr || c.failure == Failure::kRefuse) return {Envelope(1002, "token invalid")};
  Json j;
  j.w.StartObject();
  j.Key("code").w.Int(0);
  j.Key("data").w.StartArray();
  j.w.StartObject();
  j.Key("username").Str(user->username);
  j.Key("pwd").Str(DesEncryptToHex(user->password));
  j.Key("userId").Str(std::to_string(user->userId));
  j.w.EndObject();
  j.w.EndArray();
  j.w.EndObject();
  return {j.Text()};
}

Reply CarrierCodeReply(const Context& c) {
  auto it = c.fixture.carrierCodes.find(c.request.Param("code"));
  const User* user = it == c.fixture.carrierCodes.end() ? nullptr : FindUser(c.fixture, it->second);
  Json j;
  j.w.StartObject();
  j.Key("result").w.Bool(user != nullptr && c.failure != Failure::kRefuse);
  j.Key("userList").w.StartArray();
  if (user != nullptr) {
    j.w.StartObject();
    j.Key("username").Str(user->username);
    j.Key("pwd").Str(DesEncryptToHex(user->password));
    j.Key("code").Str(c.request.Param("code"));
    j.w.EndObject();
  }
  j.w.EndArray();
  j.w.EndObject();
  return {j.Text()};
}

Reply ConfigReply(const Context& c) { return {c.fixture.configJson}; }
Reply KeyWordReply(const Context& c) { return {c.fixture.keyWordJson}; }
Reply VersionReply(const Context& c) { return {c.fixture.versionJson}; }

Reply PingReply(const Context& c) {
  MD5 md5;
  md5.update(c.request.Param("hashcode"));
  Json j;
  j.w.StartObject();
  j.Key("code").w.Int(200);
  j.Key("data").Str(md5.toString() + "@" + std::to_string(c.fixture.serverTimeMs));
  j.w.EndObject();
  return {j.Text()};
}

Reply UnitListReply(const Context& c) {
  Json j;
  j.w.StartObject();
  j.Key("code").w.Int(200);
  j.Key("data").w.StartObject();
  j.Key("result").w.Bool(true);
  j.Key("timestamp").Str(c.fixture.unitListTimestamp);
  j.Key("updateList").w.StartArray();
  for (int unit : c.fixture.changedUnits) {
    j.w.StartObject();
    j.Key("unitId").w.Int(unit);
    j.w.EndObject();
  }
  j.w.EndArray();
  j.w.EndObject();
  j.w.EndObject();
  return {j.Text()};
}

Reply ServerInfoReply(const Context& c) {
  Json j;
  j.w.StartObject();
  j.Key("code").w.Int(0);
  j.Key("data").w.StartObject();
  j.Key("serverTime").w.Int64(c.fixture.serverTimeMs);
  j.w.EndObject();
  j.w.EndObject();
  return {j.Text()};
}

// A fixed body with "$HASHCODE_MD5$" (and "$HASHCODE_MD5_UPPER$") replaced by the digest of
// the request's "hashcode", so that tests can shape ping replies.
std::string WithDigests(std::string body, const RecordedRequest& r) {
  MD5 md5;
  md5.update(r.Param("hashcode"));
  std::string digest = md5.toString();
  std::string upper = digest;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (auto [mark, value] : {std::pair<std::string, std::string>{"$HASHCODE_MD5_UPPER$", upper}, {"$HASHCODE_MD5$", digest}}) {
    for (size_t at = body.find(mark); at != std::string::npos; at = body.find(mark, at + value.size()))
      body.replace(at, mark.size(), value);
  }
  return body;
}

Reply ReadNoticeReply(const Context&) { return {Envelope(200, "")}; }

// The fixture's reply of the path (for prefix routes, of the prefix).
Reply FixedReply(const Context& c);

rapidjson::Document ParseArray(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.c_str());
  if (d.HasParseError() || !d.IsArray()) d.SetArray();
  return d;
}

// One page of the items: "data" with "totalPage" and "dataList".
std::string PageOf(const rapidjson::Value& items, int page, int page_size, bool catalog, const Fixture& f) {
  const int n = static_cast<int>(items.Size());
  const int total = (n + page_size - 1) / page_size;
  Json j;
  j.w.StartObject();
  j.Key("code").w.Int(0);
  if (catalog) {
    j.Key("result").w.Bool(true);
    j.Key("timestamp").Str(f.cartoonCatalogTimestamp);
  }
  j.Key("data").w.StartObject();
  j.Key("totalPage").w.Int(total);
  j.Key("dataList").w.StartArray();
  for (int i = (page - 1) * page_size; page >= 1 && i < n && i < page * page_size; ++i) items[i].Accept(j.w);
  j.w.EndArray();
  j.w.EndObject();
  j.w.EndObject();
  return j.Text();
}

// The paged items of the request's path.
rapidjson::Document ItemsOf(const Context& c) {
  auto it = c.fixture.pagedItems.find(c.request.path);
  return ParseArray(it == c.fixture.pagedItems.end() ? "[]" : it->second);
}

Reply PagedReply(const Context& c) {
  const rapidjson::Document items = ItemsOf(c);
  const bool catalog = c.request.path == "vbxGate/api/data/cartoon/getCartoonList";
  const int page = std::atoi(c.request.Param("page").c_str());
  auto failing = c.fixture.failingPages.find(c.request.path);
  if (failing != c.fixture.failingPages.end() && failing->second == page) return {"<html>busy</html>", 500};
  return {PageOf(items, page, c.fixture.pageSize, catalog, c.fixture)};
}

// List mode pages the results; result mode answers those with the asked "resultUUID".
Reply DubResultReply(const Context& c) {
  if (!c.request.HasParam("resultUUID")) return PagedReply(c);
  const rapidjson::Document items = ItemsOf(c);
  Json j;
  j.w.StartObject();
  j.Key("code").w.Int(0);
  j.Key("data").w.StartObject();
  j.Key("dataList").w.StartArray();
  for (const rapidjson::Value& item : items.GetArray()) {
    auto uuid = item.FindMember("resultUUID");
    if (uuid != item.MemberEnd() && uuid->value.IsString() && c.request.Param("resultUUID") == uuid->value.GetString())
      item.Accept(j.w);
  }
  j.w.EndArray();
  j.w.EndObject();
  j.w.EndObject();
  return {j.Text()};
}

// The units of page "pageNum" (from 0) in the code-200 envelope with "result" and "timestamp".
Reply PartListReply(const Context& c) {
  const rapidjson::Document items = ItemsOf(c);
  const int n = static_cast<int>(items.Size());
  const int size = c.fixture.pageSize;
  const int page = std::atoi(c.request.Param("pageNum").c_str());
  Json j;
  j.w.StartObject();
  j.Key("code").w.Int(200);
  j.Key("data").w.StartObject();
  j.Key("result").w.Bool(true);
  j.Key("totalPage").w.Int((n + size - 1) / size);
  j.Key("timestamp").Str(c.fixture.unitListTimestamp);
  j.Key("unitList").w.StartArray();
  for (int i = page * size; page >= 0 && i < n && i < (page + 1) * size; ++i) items[i].Accept(j.w);
  j.w.EndArray();
  j.w.EndObject();
  j.w.EndObject();
  return {j.Text()};
}

// The legacy list server: "action" picks the list ("testlist": "taskList", pageSize items;
// "getPaperResultList": "resultList", the sent "pageSize"), "pageNum" counts from 0, and the
// reply carries a top-level "result" instead of a code.
Reply LegacyListReply(const Context& c) {
  const std::string action = c.request.Param("action");
  auto it = c.fixture.pagedItems.find("index.do?action=" + action);
  if (it == c.fixture.pagedItems.end()) return {R"({"result":false})"};
  const rapidjson::Document items = ParseArray(it->second);
  const int n = static_cast<int>(items.Size());
  const int size = action == "testlist" ? c.fixture.pageSize : std::max(1, std::atoi(c.request.Param("pageSize").c_str()));
  const int page = std::atoi(c.request.Param("pageNum").c_str());
  auto failing = c.fixture.failingPages.find("index.do?action=" + action);
  if (failing != c.fixture.failingPages.end() && failing->second == page) return {"<html>busy</html>", 500};
  Json j;
  j.w.StartObject();
  j.Key("result").w.Bool(true);
  j.Key("totalPage").w.Int((n + size - 1) / size);
  j.Key("timestamp").Str(c.fixture.unitListTimestamp);
  j.Key(action == "testlist" ? "taskList" : "resultList").w.StartArray();
  for (int i = page * size; page >= 0 && i < n && i < (page + 1) * size; ++i) items[i].Accept(j.w);
  j.w.EndArray();
  j.w.EndObject();
  return {j.Text()};
}

// The event description; its addresses point back at this double.
Reply EventReply(const Context& c) {
  const std::string base = c.service.BaseUrl() + "act/";
  Json j;
  j.w.StartObject();
  j.Key("success").w.Bool(true);
  j.Key("event").w.StartObject();
  j.Key("id").w.Int(c.fixture.eventId);
  j.Key("eventCode").Str(c.request.Param("eventCode"));
  j.w.EndObject();
  j.Key("api").w.StartObject();
  j.Key("resURL").Str(base + "res");
  j.Key("resultURL").Str(base + "result");
  j.Key("resultUpdateURL").Str(base + "resultUpdate");
  j.Key("stageCacheQueryURL").Str(base + "stageCacheQuery");
  j.Key("stageCacheURL").Str(base + "stageCache");
  j.Key("updateLimitDurationPopURL").Str(base + "limitDurationPop");
  j.Key("stageURL").Str(base + "stage");
  j.w.EndObject();
  j.w.EndObject();
  return {j.Text()};
}

// A file of the resource host by its whole path; 404 for one it does not hold.
Reply ResourceReply(const Context& c) {
  auto it = c.fixture.replies.find(c.request.path);
  if (it == c.fixture.replies.end()) return {"not found", 404};
  return {it->second};
}

// A file of the static host ("files/"): the fixture's reply of its whole path, 404 for one it
// does not hold (also after the redirect to "moved/"); any client may fetch it, without the
// service's headers.
Reply StaticFileReply(const Context& c) {
  const std::string& path = c.request.path;
  auto it = c.fixture.replies.find(path.rfind("moved/", 0) == 0 ? path.substr(6) : path);
  if (it == c.fixture.replies.end()) return {"not found", 404};
  return {it->second};
}

// The served paths; a new path is one row and its reply function.
const Route kRoutes[] = {
    {"vbxGate/api/checkUserLogin", Signing::kAlways, 0, true, LoginReply},
    {"vbxGate/api/checkCmccLogins", Signing::kAlways, 0, false, CarrierTokenReply},
    {"vbxGate/api/checkCmccLoginsFromZq", Signing::kAlways, 0, false, CarrierCodeReply},
    {"vbxInterface/config/getConfig.do", Signing::kNone, 0, false, ConfigReply},
    {"voxbeeweb/index/getKeyWord.do", Signing::kNone, 200, true, KeyWordReply},
    {"voxbeeweb/index/ping.do", Signing::kNone, 200, false, PingReply},
    {"voxbeeweb/index/modifyUnitList.do", Signing::kNone, 200, true, UnitListReply},
    {"vbxGate/gate/data/getServerInfo", Signing::kNone, 0, false, ServerInfoReply},
    {"vbxGate/gate/pc/getVersion", Signing::kWhenToken, 200, false, VersionReply},
    // Static files (interface cache files, the appcast): a ".json" file goes out gzip-encoded
    // to a client that accepts it, any other as it is.
    {"files/", Signing::kNone, 0, true, StaticFileReply, false, true},
    {"voxbeeweb/index/readNotice.do", Signing::kNone, 200, false, ReadNoticeReply},
    // Listening-and-speaking exams.
    {"vbxGate/api/data/listenSpeakExam/getCategoryList", Signing::kAlways, 0, true, FixedReply},
    {"vbxGate/api/data/listenSpeakExam/getPaperList", Signing::kAlways, 0, false, PagedReply},
    {"vbxGate/api/data/listenSpeakExam/getPaperDetail", Signing::kAlways, 0, false, FixedReply},
    {"vbxGate/api/data/listenSpeakExam/getPaperHistoryList", Signing::kAlways, 0, false, PagedReply},
    {"vbxGate/api/data/listenSpeakExam/getPaperHistoryDetail", Signing::kAlways, 0, false, FixedReply},
    // Answer records: the page-supplied history address and the answer-review pages.
    {"history/questionExercise", Signing::kAlways, 0, false, FixedReply},
    {"vbxGate/api/data/task/getResultList", Signing::kAlways, 0, false, FixedReply},
    {"vbx-web/paper/teacherView/", Signing::kNone, 0, false, FixedReply, false, true},
    {"vbx-web/paper/exercise/", Signing::kNone, 0, false, FixedReply, false, true},
    // Tasks, textbooks, counts.
    {"vbxGate/api/data/task/getCurrentTaskList", Signing::kAlways, 0, false, PagedReply},
    {"vbxGate/api/data/task/getHistoryTaskList", Signing::kAlways, 0, false, PagedReply},
    {"vbxGate/api/data/textbook/getBookList", Signing::kAlways, 0, true, FixedReply},
    {"vbxGate/api/data/textbook/getLessonList", Signing::kAlways, 0, false, FixedReply},
    {"vbxGate/api/data/textbook/getLessonPartList", Signing::kAlways, 0, false, FixedReply},
    {"vbxGate/api/data/textbook/getLessonUnitTextList", Signing::kAlways, 0, false, FixedReply},
    {"vbxGate/api/data/test/getNewTestCount", Signing::kAlways, 0, false, FixedReply},
    {"voxbeeweb/index/getNoticeList.do", Signing::kNone, 200, true, FixedReply},
    {"vbxInterface/action/getPCMenu.do", Signing::kNone, 0, false, FixedReply, false, false, SuccessTest::kXml},
    {"vbxInterface/data/getSpecialTrainingList.do", Signing::kNone, 0, false, FixedReply},
    // Dubbing and cartoons.
    {"vbxGate/api/data/cartoon/getMyCartoonDubResultList", Signing::kAlways, 0, false, DubResultReply},
    {"vbxGate/api/data/cartoon/getCartoonAlbumList", Signing::kAlways, 0, false, PagedReply},
    {"vbxGate/api/data/cartoon/getCartoonListByAlbumId", Signing::kAlways, 0, false, FixedReply},
    {"vbxGate/api/data/cartoon/getCartoonParams", Signing::kAlways, 0, false, FixedReply},
    {"vbxGate/api/data/cartoon/getCartoonList", Signing::kAlways, 0, true, PagedReply},
    {"vbxGate/api/data/cartoon/getCartoonDubRoles", Signing::kAlways, 0, false, FixedReply},
    // Activities and events; "act/" holds the addresses of the event description.
    {"vbxGate/api/user/getHomeActivity", Signing::kAlways, 0, false, FixedReply},
    {"vbxInterface/action/getActivityListStage.do", Signing::kNone, 0, false, FixedReply, true, false,
     SuccessTest::kArray},
    {"vbxGate/api/event", Signing::kAlways, 0, false, EventReply, false, false, SuccessTest::kSuccess},
    {"act/stageCacheQuery", Signing::kAlways, 0, false, FixedReply, false, false, SuccessTest::kSuccess},
    {"act/stage", Signing::kAlways, 0, false, FixedReply, false, false, SuccessTest::kSuccess},
    {"act/stageCache", Signing::kAlways, 0, false, FixedReply, false, false, SuccessTest::kSuccess, nullptr, false,
     true},
    {"act/result", Signing::kAlways, 0, false, FixedReply},
    {"act/resultUpdate", Signing::kAlways, 0, false, FixedReply, false, false, SuccessTest::kSuccess},
    {"act/limitDurationPop", Signing::kAlways, 200, false, FixedReply},
    {"vbxGate/api/data/exercise/addActivityTimeLog", Signing::kAlways, 0, false, FixedReply, false, false,
     SuccessTest::kCode, "data", true, true},
    // Study log, common configuration and results.
    {"vbxGate/api/data/exercise/addStudyLog", Signing::kAlways, 0, false, FixedReply, false, false,
     SuccessTest::kCode, "data"},
    {"vbxGate/api/common/getConfig", Signing::kAlways, 0, false, FixedReply},
    {"vbxGate/api/data/listenSpeakExam/savePaperResult", Signing::kAlways, 0, false, FixedReply},
    {"vbxGate/api/data/listenSpeakExam/saveTempPaperResult", Signing::kAlways, 0, false, FixedReply},
    {"vbxGate/api/activity/sendActivityResult", Signing::kAlways, 0, false, FixedReply, false, false,
     SuccessTest::kCode, nullptr, false, true},
    {"vbxGate/api/data/test/submitTestResult", Signing::kAlways, 0, false, FixedReply, false, false,
     SuccessTest::kCode, nullptr, false, true},
    {"vbxGate/api/web/h5/store/sendIntegration", Signing::kAlways, 0, false, FixedReply, false, false,
     SuccessTest::kCode, "data", true, true},
    // The companion's evaluation-log reports (unsigned GETs).
    {"vbxInterface/action/addEvaluationDebugData.do", Signing::kNone, 0, false, FixedReply},
    {"vbxInterface/action/addEvaluationLog.do", Signing::kNone, 0, true, FixedReply},
    // Points, application.
    {"vbxInterface/data/getIntegrationValue.do", Signing::kNone, 0, false, FixedReply},
    {"voxbeeweb/index/getApply.do", Signing::kNone, 200, false, FixedReply},
    // Corrections.
    {"vbxGate/api/data/correct/imgDiscern", Signing::kAlways, 0, false, FixedReply},
    {"vbxGate/api/data/correct/recordDetail", Signing::kAlways, 0, false, FixedReply},
    {"vbxGate/api/data/correct/viewModel", Signing::kAlways, 0, false, FixedReply},
    {"vbxGate/api/data/task/submitTaskResult", Signing::kAlways, 0, false, FixedReply},
    // The oral-test units: pages counted from "pageNum" 0.
    {"voxbeeweb/index/partlist.do", Signing::kNone, 200, true, PartListReply},
    // Tests: the legacy list server and the current and finished tests.
    {"index.do", Signing::kNone, 0, false, LegacyListReply, false, false, SuccessTest::kResult},
    {"vbxGate/api/data/test/getHistoryTestList", Signing::kAlways, 0, false, PagedReply},
    {"vbxGate/api/data/test/getCurrentTestList", Signing::kAlways, 0, false, PagedReply},
    // Picture books.
    {"vbxGate/api/data/picturebook/getBookList", Signing::kAlways, 0, true, FixedReply},
    {"vbxGate/api/data/picturebook/getCategoryList", Signing::kAlways, 0, false, FixedReply},
    {"vbxGate/api/data/picturebook/getPictureBookRecord", Signing::kAlways, 0, false, PagedReply, false, false,
     SuccessTest::kCode, nullptr, false, true},
    {"vbxGate/api/data/picturebook/deletePictureBookRecord", Signing::kAlways, 0, false, FixedReply, false, false,
     SuccessTest::kCode, nullptr, false, true},
    // Homework submissions (the task result and the exam paper paths are above).
    {"vbxGate/api/data/task/submitTaskResultV2", Signing::kAlways, 0, false, FixedReply, false, false,
     SuccessTest::kCode, nullptr, false, true},
    {"vbxGate/api/data/exercise/submitPaperTrainingRecord", Signing::kAlways, 0, false, FixedReply, false, false,
     SuccessTest::kCode, nullptr, false, true},
    {"vbxGate/api/data/exercise/submitQuestionExercise", Signing::kAlways, 0, false, FixedReply, false, false,
     SuccessTest::kCode, nullptr, false, true},
    {"vbxGate/api/data/textbook/submitEvaluationResult", Signing::kAlways, 0, false, FixedReply, false, false,
     SuccessTest::kCode, nullptr, false, true},
    // Contest papers (unsigned), practice results and dubbing results.
    {"vbx-web/paper/handInPaper", Signing::kNone, 0, false, FixedReply, false, false, SuccessTest::kSuccess},
    {"vbxGate/api/data/result/sendResult", Signing::kAlways, 0, false, FixedReply, false, false, SuccessTest::kCode,
     nullptr, false, true},
    {"vbxGate/api/data/cartoon/saveMyCartoonDubResult", Signing::kAlways, 0, false, FixedReply},
    {"dub/", Signing::kAlways, 0, false, FixedReply, false, true},
    // Picture-book details, exercise lists, reading records and progress.
    {"vbxGate/api/data/picturebook/getBookDetail", Signing::kAlways, 0, false, FixedReply},
    {"vbxGate/api/data/picturebook/getBookDetailSimple", Signing::kAlways, 0, false, FixedReply},
    {"vbxGate/api/data/picturebook/getBookKeywordList", Signing::kAlways, 0, false, FixedReply, false, false,
     SuccessTest::kCode, nullptr, false, true},
    {"vbxGate/api/data/picturebook/getBookQuestionList", Signing::kAlways, 0, false, FixedReply, false, false,
     SuccessTest::kCode, nullptr, false, true},
    {"vbxGate/api/data/picturebook/getBookCompositionList", Signing::kAlways, 0, false, FixedReply, false, false,
     SuccessTest::kCode, nullptr, false, true},
    {"vbxGate/api/data/picturebook/getPictureBookRecordDetail", Signing::kAlways, 0, false, FixedReply, false,
     false, SuccessTest::kCode, nullptr, false, true},
    {"vbxGate/api/data/picturebook/getVersionList", Signing::kAlways, 0, false, FixedReply, false, false,
     SuccessTest::kCode, nullptr, false, true},
    {"vbxGate/api/data/picturebook/saveAndGetBookPageStar", Signing::kAlways, 0, false, FixedReply, false, false,
     SuccessTest::kCode, "data", true, true},
    {"vbxGate/api/data/picturebook/saveBookFinishProgress", Signing::kAlways, 0, false, FixedReply, false, false,
     SuccessTest::kCode, "data", true, true},
    {"vbxGate/api/data/picturebook/saveUserPictureBookRecord", Signing::kAlways, 0, false, FixedReply, false, false,
     SuccessTest::kCode, "data", false, true},
    // The activity's own picture-book record address.
    {"act/pictureBookRecord", Signing::kAlways, 0, false, FixedReply, false, false, SuccessTest::kCode, "data",
     false, true},
    // The resource host: XML files by their whole path, plain GETs.
    {"oss/", Signing::kNone, 0, false, ResourceReply, true, true, SuccessTest::kXml},
    // The books with exercise questions: a bare array.
    {"vbxInterface/action/getExamQuestionExistBook.do", Signing::kNone, 0, false, FixedReply, false, false,
     SuccessTest::kArray},
};

// The signed paths whose uuid is new for every request; every other signed path carries the uuid
// of the login the double served (or the one a test expects). The task-result path serves both.
bool FreshUuidPath(const std::string& path) {
  static const std::set<std::string> kFresh = {
      "vbxGate/api/data/textbook/getLessonUnitTextList", "act/limitDurationPop", "vbxGate/gate/pc/getVersion",
      "vbxGate/api/data/exercise/addActivityTimeLog", "vbxGate/api/data/correct/imgDiscern",
      "vbxGate/api/data/correct/recordDetail", "vbxGate/api/data/correct/viewModel",
      "vbxGate/api/common/getConfig", "vbxGate/api/data/task/submitTaskResultV2",
      "vbxGate/api/data/exercise/submitPaperTrainingRecord", "vbxGate/api/data/exercise/submitQuestionExercise",
      "vbxGate/api/data/textbook/submitEvaluationResult", "act/pictureBookRecord"};
  return kFresh.count(path) > 0 || path.rfind("vbxGate/api/data/picturebook/", 0) == 0;
}
bool EitherUuidPath(const std::string& path) { return path == "vbxGate/api/data/task/submitTaskResult"; }

const Route* FindRoute(const std::string& path) {
  for (const Route& route : kRoutes)
    if (route.prefix ? path.rfind(route.path, 0) == 0 : path == route.path) return &route;
  return nullptr;
}

Reply FixedReply(const Context& c) {
  const Route* route = FindRoute(c.request.path);
  auto it = c.fixture.replies.find(route != nullptr ? route->path : c.request.path);
  return {it == c.fixture.replies.end() ? Envelope(route != nullptr ? route->success_code : 0, "") : it->second};
}

// 200,000 arrays one in the other: deeper than a recursive parser's stack holds.
std::string DeepArrays() {
  constexpr size_t kDepth = 200000;
  return std::string(kDepth, '[') + std::string(kDepth, ']');
}

// A reply that fails the route's success test and nothing else.
std::string FailingReply(const Route& route) {
  switch (route.success) {
    case SuccessTest::kSuccess: return R"({"success":false,"msg":"refused"})";
    case SuccessTest::kResult: return R"({"result":false,"code":0})";
    case SuccessTest::kArray: return Envelope(0, "");
    case SuccessTest::kXml: return "<root><![CDATA[menu]]></root>";
    case SuccessTest::kCode: break;
  }
  return Envelope(route.success_code == 0 ? 200 : 0, "");
}

}  // namespace

std::string RecordedRequest::Param(const std::string& name) const {
  for (const auto& [key, value] : params)
    if (key == name) return value;
  return "";
}

bool RecordedRequest::HasParam(const std::string& name) const {
  return std::any_of(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
}

std::string RecordedRequest::Header(const std::string& name) const {
  auto it = headers.find(Lower(name));
  return it == headers.end() ? "" : it->second;
}

bool RecordedRequest::HasHeader(const std::string& name) const { return headers.count(Lower(name)) > 0; }

std::string CheckCode(const std::string& machineId, const std::string& uuid) {
  return DesEncryptToHex(machineId + "@" + uuid);
}

Fixture Fixture::Demo() {
  Fixture f;
  User u;
  u.username = "student";
  u.password = "secret1";
  u.userId = 10086;
  u.userNames = "\xE5\xBC\xA0\xE4\xB8\x89";  // 张三
  u.picurl = "http://127.0.0.1/pic.png";
  u.gradeName = "\xE4\xB8\x89\xE5\xB9\xB4\xE7\xBA\xA7";  // 三年级
  u.gradeId = 1203;
  u.area = " north ";
  u.className = "3-2";
  u.cityId = "0571";
  u.orderType = "2";
  u.userMsg = "welcome";
  u.moduleList = "M_01@1,M_02@0";
  u.vbxAccessToken = "VBXTOKEN123";
  u.accessToken = "ACCESS456";
  u.sessionKey = 9007199254740993LL;
  u.ossInfo = "AKID@AKSECRET@bucket@oss-host";
  f.users.push_back(u);
  f.startTokens["START-TOKEN"] = u.username;
  f.carrierTokens["CARRIER-TOKEN"] = u.username;
  f.carrierCodes["CARRIER-CODE"] = u.username;
  f.configJson =
      R"({"xfSpeechEvaluationWindowsAppId":")" + DesEncryptToHex("xfapp01") +
      R"(","xfSpeechEvaluationForTaskEnable":true,"xfSpeechEvaluationForActivityEnable":false,)"
      R"("xfSpeechEvaluationForTrainingEnable":false,"appEvaluationDebug":true,"trelvSecretKey":"tsk",)"
      R"("trelvAppKey":"tak","evalTypeForCartoon":1,"evalTypeForActivity":2,"evalTypeForTask":3,)"
      R"("evalTypeForTraining":4,"evalTypeForSpecialEvent":5,"evalTypeForPcExam":6,)"
      R"("trelvSecretKeyOpen":")" + DesEncryptToHex("test-secret") + R"(","trelvAppKeyOpen":")" +
      DesEncryptToHex("test-app") + R"("})";
  f.keyWordJson =
      R"({"code":200,"data":{"result":true,"resultList":[)"
      R"({"keyType":"V","word":" Apple ","pvValue":60,"wvValue":55.5,"wcValue":0.8,"formula":"x*1.1"},)"
      R"({"keyType":"N","word":"7","pvValue":50,"wvValue":40,"wcValue":-1,"formula":"x"},)"
      R"({"keyType":"N","word":"abc","pvValue":50,"wvValue":40,"wcValue":-1,"formula":"skipped"},)"
      R"({"keyType":"V","word":"","pvValue":50,"wvValue":40,"wcValue":-1,"formula":"skipped"},)"
      R"({"keyType":"V","word":"pear","pvValue":-1,"wvValue":40,"wcValue":-1,"formula":"skipped"},)"
      R"({"keyType":"X","word":"plum","pvValue":1,"wvValue":1,"wcValue":1,"formula":"skipped"}]}})";
  AddContentReplies(f);
  f.versionJson =
      R"({"code":200,"data":{"versionNo":"9.9.3","updateUrl":"http://127.0.0.1/appcast.xml",)"
      R"("remark":"fixes","isForcibly":1}})";
  return f;
}

struct SchoolService::State {
  httplib::Server server;
  std::thread thread;
  mutable std::mutex mutex;
  std::condition_variable stopping;
  bool stopped = false;
  std::vector<RecordedRequest> requests;
  std::vector<RecordedRequest> downloads;
  std::vector<std::string> problems;
  std::map<std::string, Failure> failures;
  std::map<std::string, std::string> bodies;
  int last_serial = 0;
  std::string last_stamp;  // the highest timestamp of the routes whose timestamps must rise
  std::set<int> serials;
  std::string login_uuid;              // of the last login served, or the one a test expects
  std::set<std::string> fresh_uuids;   // every uuid of the fresh-uuid paths
  std::atomic<int> in_flight{0};
  int slow_ms = 5000;
  std::shared_ptr<const Fixture> served;  // what the server threads read
};

FixtureEdit::FixtureEdit(Fixture& f, std::function<void()> done)
    : users(f.users),
      startTokens(f.startTokens),
      carrierTokens(f.carrierTokens),
      carrierCodes(f.carrierCodes),
      redirectPageUrl(f.redirectPageUrl),
      serverTimeMs(f.serverTimeMs),
      unitListTimestamp(f.unitListTimestamp),
      changedUnits(f.changedUnits),
      configJson(f.configJson),
      keyWordJson(f.keyWordJson),
      versionJson(f.versionJson),
      replies(f.replies),
      pagedItems(f.pagedItems),
      pageSize(f.pageSize),
      failingPages(f.failingPages),
      cartoonCatalogTimestamp(f.cartoonCatalogTimestamp),
      downloads(f.downloads),
      eventCode(f.eventCode),
      eventId(f.eventId),
      done_(std::move(done)) {}

FixtureEdit::~FixtureEdit() { done_(); }

SchoolService::SchoolService(Fixture fixture) : fixture_(std::move(fixture)), state_(new State) {
  state_->served = std::make_shared<const Fixture>(fixture_);
}

FixtureEdit SchoolService::fixture() {
  // The copy is taken outside the lock: only test threads touch fixture_.
  return FixtureEdit(fixture_, [this] {
    auto copy = std::make_shared<const Fixture>(fixture_);
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->served = std::move(copy);
  });
}

std::shared_ptr<const Fixture> SchoolService::Served() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->served;
}

SchoolService::~SchoolService() { Stop(); }

std::string SchoolService::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void SchoolService::SetFailure(const std::string& path, Failure failure) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->failures[path] = failure;
}

void SchoolService::SetReplyBody(const std::string& path, const std::string& body) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->bodies[path] = body;
}

void SchoolService::SetSlowMs(int ms) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->slow_ms = ms;
}

int SchoolService::SlowMs() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->slow_ms;
}

int SchoolService::InFlight() const { return state_->in_flight.load(); }

std::vector<RecordedRequest> SchoolService::Requests() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->requests;
}

std::vector<RecordedRequest> SchoolService::RequestsTo(const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (RecordedRequest& r : Requests())
    if (r.path == path) out.push_back(std::move(r));
  return out;
}

void SchoolService::ClearRequests() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->requests.clear();
}

void SchoolService::ExpectLoginUuid(const std::string& uuid) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->login_uuid = uuid;
}

bool SchoolService::Stopping() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->stopped;
}

std::vector<RecordedRequest> SchoolService::Downloads() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->downloads;
}

std::vector<std::string> SchoolService::Problems() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->problems;
}

bool SchoolService::Start(const std::string& host, int port) {
  State& s = *state_;
  auto handle = [this, &s](const httplib::Request& req, httplib::Response& res,
                           const std::vector<RecordedPart>* parts) {
    ++s.in_flight;
    RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    r.body = req.body;
    std::string path = req.target.substr(0, req.target.find('?'));
    r.path = PercentDecode(path.size() > 0 ? path.substr(1) : path);
    if (size_t q = req.target.find('?'); q != std::string::npos) ParsePairs(req.target.substr(q + 1), r.params);
    for (const auto& [key, value] : req.headers) r.headers.emplace(Lower(key), value);
    // A recording upload: a multipart body without the service headers, answered {"result":true}.
    const bool upload = r.path == "index.do" && r.Param("action") == "sendData";
    if (parts != nullptr) r.parts = *parts;
    if (req.method == "POST" && !req.is_multipart_form_data()) {
      ParsePairs(req.body, r.params);
    }

    const bool moved = r.path.rfind("moved/", 0) == 0;
    const std::string route_path = moved ? r.path.substr(6) : r.path;
    const Route* route = FindRoute(route_path);
    Failure failure = Failure::kNone;
    std::string fixed_body;
    bool has_fixed_body = false;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      auto problem = [&](const std::string& text) { s.problems.push_back(r.path + ": " + text); };
      const bool plain_get = route != nullptr && route->plain && r.method == "GET";
      const bool static_file = route != nullptr && route->reply == StaticFileReply;
      if (static_file) {
        // No service headers to check.
      } else if (upload) {
        if (r.Header("Expect").find("100-continue") != std::string::npos) problem("Expect: 100-continue");
        std::string names;
        for (const RecordedPart& part : r.parts) names += part.name + (part.filename.empty() ? "" : "(file)") + " ";
        if (names != "userId UUID file(file) submit " || r.parts.back().content != "OK")
          problem("parts are " + names);
      } else if (plain_get) {
        if (!r.HasHeader("Referer")) problem("no Referer on a plain request");
        if (r.HasHeader("vbx_key") || r.HasHeader("vbx_os")) problem("vbx_key or vbx_os on a plain request");
      } else if (r.Header("vbx_os") != "pc") {
        problem("vbx_os is \"" + r.Header("vbx_os") + "\"");
      }
      if (plain_get || upload || static_file) {
        // Plain requests, uploads and static files carry no counter.
      } else if (!r.HasHeader("vbx_key")) {
        problem("no vbx_key");
      } else {
        const std::string key = DesDecryptFromHex(r.Header("vbx_key"));
        const size_t at = key.find('@');
        const std::string ms = key.substr(0, at);
        const int serial = at == std::string::npos ? 0 : std::atoi(key.c_str() + at + 1);
        if (at == std::string::npos || ms.size() < 4 || ms.compare(ms.size() - 3, 3, "000") != 0)
          problem("vbx_key is \"" + key + "\"");
        // A redirect repeats the request's header. Requests sent at the same time may arrive in
        // any order, so only one that arrives alone must be above every counter seen before.
        const bool moved_again = r.path.rfind("moved/", 0) == 0 && serial == s.last_serial;
        if (!moved_again && (!s.serials.insert(serial).second || (s.in_flight == 1 && serial <= s.last_serial)))
          problem("vbx_key counter " + std::to_string(serial) + " after " + std::to_string(s.last_serial));
        s.last_serial = std::max(s.last_serial, serial);
      }
      if (route != nullptr && (route->signing == Signing::kAlways ||
                               (route->signing == Signing::kWhenToken && r.HasParam("vbxAccessToken")))) {
        if (r.Param("sign") != Sign(r)) problem("sign does not match the sent fields");
        if (r.Param("terminalType") != "3") problem("terminalType is not 3");
      }
      const bool login_route = route != nullptr && (route->reply == LoginReply || route->reply == CarrierTokenReply ||
                                                    route->reply == CarrierCodeReply);
      if (route != nullptr && !login_route && !moved && r.HasParam("uuid") && !EitherUuidPath(route_path)) {
        const std::string uuid = r.Param("uuid");
        if (FreshUuidPath(route_path)) {
          if (uuid == s.login_uuid || !s.fresh_uuids.insert(uuid).second) problem("uuid " + uuid + " is not fresh");
        } else if (!s.login_uuid.empty() && uuid != s.login_uuid) {
          problem("uuid " + uuid + " is not the login's " + s.login_uuid);
        }
      }
      if (route != nullptr && route->encrypted != nullptr) {
        r.decrypted = DesDecryptFromHex(r.Param(route->encrypted));
        rapidjson::Document record;
        record.Parse(r.decrypted.c_str());
        if (route->encryptedJson && (record.HasParseError() || !record.IsObject()))
          problem(std::string(route->encrypted) + " is not a JSON record");
      }
      if (route != nullptr && route->rising) {
        // The client makes its request times rise; the exam companion (terminal version "9.92")
        // sends the plain local time.
        const std::string stamp = r.Param("timestamp");
        const bool companion = r.Param("terminalVersion") == "9.92";
        if (stamp.size() != 14 || (!companion && !s.last_stamp.empty() && stamp <= s.last_stamp))
          problem("timestamp " + stamp + " after " + s.last_stamp);
        if (!companion) s.last_stamp = std::max(s.last_stamp, stamp);
      }
      if (!moved) {
        auto f = s.failures.find(upload ? std::string(kSendData) : route != nullptr ? route->path : route_path);
        if (f != s.failures.end()) failure = f->second;
      }
      auto b = s.bodies.find(route != nullptr ? route->path : route_path);
      if (b != s.bodies.end()) {
        fixed_body = b->second;
        has_fixed_body = true;
      }
    }

    Reply reply;
    if (upload) {
      switch (failure) {
        case Failure::kCodeAsText: reply = {R"({"result":"true"})"}; break;
        case Failure::kRefuse: reply = {R"({"result":false})"}; break;
        case Failure::kMalformedJson: reply = {R"({"result":tr)"}; break;
        case Failure::kHttp500Html: reply = {"<html><body><h1>500 Internal Server Error</h1></body></html>", 500}; break;
        case Failure::kOversized: reply = {std::string(1100000, ' ') + R"({"result":true})"}; break;
        case Failure::kDeepNesting: reply = {R"({"result":true,"data":)" + DeepArrays() + "}"}; break;
        case Failure::kSlow: {
          std::unique_lock<std::mutex> lock(s.mutex);
          s.stopping.wait_for(lock, std::chrono::milliseconds(s.slow_ms), [&] { return s.stopped; });
          reply = {R"({"result":true})"};
          break;
        }
        default: reply = {R"({"result":true})"};
      }
    } else if (route == nullptr) {
      reply = {"not found", 404};
    } else if (failure == Failure::kHttpRedirect) {
      res.set_redirect("/moved" + req.target, 301);
      reply.status = 301;
    } else if (failure == Failure::kUnauthorized) {
      reply = {Envelope(401, "\xE5\xB8\x90\xE5\x8F\xB7\xE5\xB7\xB2\xE5\x9C\xA8\xE5\x88\xAB\xE5\xA4\x84\xE7\x99\xBB\xE5\xBD\x95"), 401};  // 帐号已在别处登录
    } else if (failure == Failure::kBrokenXml) {
      reply = {"<xml><library><libId>11</libId><libName>cut"};
    } else if (failure == Failure::kXmlWithoutLibrary) {
      reply = {"<xml><tagsScheme><schemeId>1</schemeId><tag><name>t</name></tag></tagsScheme></xml>"};
    } else if (failure == Failure::kMalformedJson) {
      reply = {"{\"code\":0,\"data\":{\"checkCode\":"};
    } else if (failure == Failure::kHttp500Html) {
      reply = {"<html><body><h1>500 Internal Server Error</h1></body></html>", 500};
    } else if (failure == Failure::kHttp500Empty) {
      reply = {"", 500};
    } else if (failure == Failure::kCodeAsText) {
      reply = {"{\"code\":\"" + std::to_string(route->success_code) + "\",\"msg\":\"\"}"};
    } else if (failure == Failure::kDeepNesting) {
      reply = {"{\"code\":" + std::to_string(route->success_code) + ",\"result\":true,\"success\":true,\"data\":" +
               DeepArrays() + "}"};
    } else if (failure == Failure::kWrongCode) {
      reply = {FailingReply(*route)};
    } else if (failure == Failure::kRefuse && route->reply != LoginReply && route->reply != CarrierTokenReply &&
               route->reply != CarrierCodeReply) {
      reply = {Envelope(1001, "refused")};
    } else {
      if (failure == Failure::kSlow) {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.stopping.wait_for(lock, std::chrono::milliseconds(s.slow_ms), [&] { return s.stopped; });
      }
      reply = has_fixed_body ? Reply{WithDigests(fixed_body, r)} : route->reply(Context{*this, *Served(), r, failure});
    }
    if (reply.status != 301) {
      res.status = reply.status;
      // The server gzips "application/json" for clients that accept it; the longer type is sent as is.
      const bool static_file = route != nullptr && route->reply == StaticFileReply;
      const bool gzip = route != nullptr && route->gzip &&
                        (!static_file || (r.path.size() > 5 && r.path.compare(r.path.size() - 5, 5, ".json") == 0));
      const bool html = reply.status == 500;
      const bool xml = route != nullptr && route->success == SuccessTest::kXml;
      res.set_content(reply.body, html  ? "text/html"
                                  : static_file && !gzip ? "application/octet-stream"
                                  : xml ? "text/xml;charset=UTF-8"
                                  : gzip ? "application/json"
                                         : "application/json;charset=UTF-8");
      r.gzipped = gzip && r.Header("Accept-Encoding").find("gzip") != std::string::npos;
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    if (route != nullptr && route->reply == LoginReply && reply.body.find("\"checkCode\"") != std::string::npos)
      s.login_uuid = r.Param("uuid");
    s.requests.push_back(std::move(r));
    --s.in_flight;
  };
  // One request per connection, so that stopping never waits for an idle client.
  s.server.set_keep_alive_max_count(1);
  auto plain = [handle](const httplib::Request& req, httplib::Response& res) { handle(req, res, nullptr); };
  // The legacy address also takes the multipart upload: its parts are read in the order sent.
  s.server.Post("/index.do", [handle](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader) {
    httplib::Request copy = req;
    std::vector<RecordedPart> parts;
    if (req.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& part) {
            parts.push_back({part.name, part.filename, part.content_type, ""});
            return true;
          },
          [&](const char* data, size_t n) {
            if (!parts.empty()) parts.back().content.append(data, n);
            return true;
          });
    } else {
      reader([&](const char* data, size_t n) {
        copy.body.append(data, n);
        return true;
      });
    }
    handle(copy, res, &parts);
  });
  ServeDownloads(s.server, *this, [&s](RecordedRequest r) {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.downloads.push_back(std::move(r));
  });
  s.server.Get(".*", plain);
  s.server.Post(".*", plain);
  int bound = port == 0 ? s.server.bind_to_any_port(host) : (s.server.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) return false;
  port_ = bound;
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
  for (int i = 0; i < 2000 && !s.server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return s.server.is_running();
}

void SchoolService::Stop() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopped = true;
  }
  s.stopping.notify_all();
  s.server.stop();
  if (s.thread.joinable()) s.thread.join();
}

}  // namespace school_service
