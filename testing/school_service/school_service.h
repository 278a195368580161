// A loopback double of the school service: serves the service's paths from fixture data,
// records every request (a multipart recording upload, "index.do?action=sendData", with its
// parts; its failure key is that whole text), and checks what the client must send (the "vbx_key" counter, never
// repeated and rising from request to request, the "vbx_os" header, signatures). Tests start it on 127.0.0.1 with port 0.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace school_service {

// One part of a multipart body.
struct RecordedPart {
  std::string name;
  std::string filename;
  std::string contentType;
  std::string content;
};

// One received request, as sent.
struct RecordedRequest {
  std::string method;
  std::string path;    // without the leading "/"
  std::string target;  // path and query as sent, with the leading "/"
  std::vector<std::pair<std::string, std::string>> params;  // query, then form body, decoded, in order
  std::multimap<std::string, std::string> headers;
  std::string body;
  bool gzipped = false;  // the reply went out gzip-encoded
  std::string decrypted;  // the route's encrypted parameter ("data"), DES-decrypted
  std::vector<RecordedPart> parts;  // a multipart body, in the order sent

  std::string Param(const std::string& name) const;
  bool HasParam(const std::string& name) const;
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

// How a path answers instead of its normal reply.
enum class Failure {
  kNone,
  kRefuse,         // code 1001 with a "msg"
  kWrongCode,      // the other success code (0 where 200 is expected and conversely)
  kBadCheckCode,   // login: a check code made for another uuid
  kLoginRedirect,  // login: code 301 with "data"."redirectPageUrl"
  kHttpRedirect,   // HTTP 301 to the same request under "moved/"
  kUnauthorized,   // HTTP 401 with code 401
  kSlow,           // the normal reply after SlowMs()
  kMalformedJson,  // a cut JSON text
  kCodeAsText,     // the success code written as a text ("0" or "200")
  kHttp500Html,    // HTTP 500 with an HTML page
  kBrokenXml,      // XML cut short (not well-formed)
  kXmlWithoutLibrary,  // a well-formed catalog with a tag scheme and no library
  kHttp500Empty,   // HTTP 500 with an empty body
  kOversized,          // a reply body of 1.1 MB
  kDeepNesting,        // the success code with 200,000 nested arrays as "data" (400 kB)
};

struct User {
  std::string username;
  std::string password;
  int64_t userId = 0;
  std::string userNames;
  std::string picurl;
  std::string gradeName;
  int gradeId = 0;
  std::string area;
  std::string className;
  std::string cityId;
  std::string orderType = "0";
  std::string userMsg;
  std::string moduleList;
  std::string vbxAccessToken;
  std::string accessToken;
  int64_t sessionKey = 0;
  std::string ossInfo;  // clear text "accessId@accessKey@bucketName[@host]"; "" sends no "oss_info"
  bool withUserInfo = true;
};

struct Fixture {
  std::vector<User> users;
  std::map<std::string, std::string> startTokens;    // start-up token -> user name
  std::map<std::string, std::string> carrierTokens;  // carrier token -> user name
  std::map<std::string, std::string> carrierCodes;   // carrier code -> user name
  std::string redirectPageUrl = "http://127.0.0.1/redirect.html";
  int64_t serverTimeMs = 1767225600000;
  std::string unitListTimestamp = "20260101080000";
  std::vector<int> changedUnits = {101, 102};
  std::string configJson;   // the whole getConfig reply
  std::string keyWordJson;  // the whole getKeyWord reply
  std::string versionJson;  // the whole getVersion reply
  // Fixed replies of the content paths: path -> the whole reply body.
  std::map<std::string, std::string> replies;
  // Paged paths: path -> a JSON array of the items, served pageSize to a page ("page" from 1)
  // as {"code":0,"data":{"totalPage":N,"dataList":[...]}}; the clip list adds "result" and
  // "timestamp". The dubbing results are served so in list mode, and by "resultUUID" in result mode.
  std::map<std::string, std::string> pagedItems;
  int pageSize = 2;
  // Paged paths: path -> the page answered with HTTP 500 and an HTML page instead.
  std::map<std::string, int> failingPages;
  std::string cartoonCatalogTimestamp = "20260102030405";
  // Files of the download routes by name: "dl/<name>" with a Content-Length, "dl-chunked/<name>"
  // without one, "dl-redirect/<n>/<name>" through n + 1 redirects to "dl/<name>",
  // "dl-stall/<name>" half the bytes and then nothing; "?pace=<ms>" waits that long between
  // blocks of 16 KB; a name it does not hold answers an HTML 404. "dl-to?url=<u>" redirects to u.
  std::map<std::string, std::string> downloads;
  // The event description: its code and id; its addresses point back at the double under "act/".
  std::string eventCode = "EV2026";
  int eventId = 77;

  // A demo account and replies for every path.
  static Fixture Demo();
};

// The fixture of a running double as a test changes it: each member by reference. The server
// threads read a copy taken when the edit ends (at the end of the statement that made it), so a
// change made between requests reaches the next request and is never read while it is made.
class FixtureEdit {
 public:
  FixtureEdit(Fixture& fixture, std::function<void()> done);
  ~FixtureEdit();
  FixtureEdit(const FixtureEdit&) = delete;
  FixtureEdit& operator=(const FixtureEdit&) = delete;

  std::vector<User>& users;
  std::map<std::string, std::string>& startTokens;
  std::map<std::string, std::string>& carrierTokens;
  std::map<std::string, std::string>& carrierCodes;
  std::string& redirectPageUrl;
  int64_t& serverTimeMs;
  std::string& unitListTimestamp;
  std::vector<int>& changedUnits;
  std::string& configJson;
  std::string& keyWordJson;
  std::string& versionJson;
  std::map<std::string, std::string>& replies;
  std::map<std::string, std::string>& pagedItems;
  int& pageSize;
  std::map<std::string, int>& failingPages;
  std::string& cartoonCatalogTimestamp;
  std::map<std::string, std::string>& downloads;
  std::string& eventCode;
  int& eventId;

 private:
  std::function<void()> done_;
};

// The replies of the content paths (activities, catalogues, tasks, exams, dubbing, points,
// notices, the menu, answer records) of the demo fixture.
void AddContentReplies(Fixture& f);

class SchoolService {
 public:
  explicit SchoolService(Fixture fixture = Fixture::Demo());
  ~SchoolService();
  SchoolService(const SchoolService&) = delete;
  SchoolService& operator=(const SchoolService&) = delete;

  // Listens on host:port (port 0: any free port) and serves on a thread of its own.
  bool Start(const std::string& host = "127.0.0.1", int port = 0);
  void Stop();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>/", a base address ending with "/".
  std::string BaseUrl() const;

  void SetFailure(const std::string& path, Failure failure);
  // A fixed reply body for the path instead of the fixture's.
  void SetReplyBody(const std::string& path, const std::string& body);
  void SetSlowMs(int ms);
  int SlowMs() const;
  // Changes of the fixture, also while the double serves (see FixtureEdit).
  FixtureEdit fixture();
  // The fixture as the server threads read it: the state the last edit left.
  std::shared_ptr<const Fixture> Served() const;

  // Requests being answered now.
  int InFlight() const;
  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> RequestsTo(const std::string& path) const;
  void ClearRequests();
  // The login uuid that signed requests must carry, for a session a test set up without a login
  // (a login the double serves sets it too).
  void ExpectLoginUuid(const std::string& uuid);
  // True once Stop began: a stalled reply ends then.
  bool Stopping() const;
  // Requests of the download routes, by path, as they arrived.
  std::vector<RecordedRequest> Downloads() const;
  // What the client sent wrong, one line per fault, since the start.
  std::vector<std::string> Problems() const;

  struct State;  // the server, its thread and the recorded requests

 private:
  Fixture fixture_;
  std::unique_ptr<State> state_;
  int port_ = 0;
};

// The check code the service answers a login with: DES hex of "<machine id>@<uuid>".
std::string CheckCode(const std::string& machineId, const std::string& uuid);

}  // namespace school_service
