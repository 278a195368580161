// The school-service reply readers on hostile replies: JSON envelopes and XML documents read by
// the request classes' own readers (those that write no database).
#include <cstdint>
#include <string>
#include <vector>

#include "vbxclient/voxbee/web/httpclient_answerRecord.h"
#include "vbxclient/voxbee/web/httpclient_cartoon.h"
#include "vbxclient/voxbee/web/httpclient_checkUserLogin.h"
#include "vbxclient/voxbee/web/httpclient_getConfig.h"
#include "vbxclient/voxbee/web/httpclient_getServerInfo.h"
#include "vbxclient/voxbee/web/httpclient_libraries.h"
#include "vbxclient/voxbee/web/httpclient_modifyUnitList.h"
#include "vbxclient/voxbee/web/httpclient_pictureBook.h"
#include "vbxclient/voxbee/web/httpclient_pictureBookDetail.h"

namespace {

// Feeds one text to both families of readers, Json and then Xml, whatever its format, so each
// family also meets text that is not its own. Each request class is wrapped in Replied, which
// places the text where the class's readers look for the reply; the getters then run directly on
// it. Their results are dropped, so the run checks only that reading ends without a crash.
const std::string kBase = "http://127.0.0.1:1/";

// A request class whose reply is set by hand instead of a transfer (a fresh one per input).
template <typename R>
struct Replied : R {
  Replied() : R(kBase) {}
  // The base depends on R, so response is found only through this->.
  void Set(const std::string& text) { this->response = text; }
};

void Json(const std::string& text) {
  Replied<httpclient_checkUserLogin> login;
  login.Set(text);
  login.getUserId();
  login.getUserName();
  login.getPwd();
  login.getOssInfo();
  login.getGradeName();
  login.getGradeId();
  login.getClassName();
  login.getArea();
  login.getCityId();
  login.getOrderType();
  login.getUserMsg();
  login.getModuleListText();
  login.getModuleList();
  login.getMsg();

  Replied<httpclient_getConfig> config;
  config.Set(text);
  std::string app_id;
  bool b1, b2, b3, b4;
  int i[6];
  // The result is ignored on purpose of coverage: both config readers run even after a parse that
  // failed.
  config.parseResponse();
  config.readConfig(app_id, b1, b2, b3, b4);
  config.readConfigNew(app_id, b1, b2, b3, b4, i[0], i[1], i[2], i[3], i[4], i[5]);

  Replied<httpclient_modifyUnitList> units;
  units.Set(text);
  units.getResult();
  units.getTimestamp();
  units.getUpdateList();

  Replied<httpclient_getServerInfo> server;
  server.Set(text);
  server.getServerTime();

  Replied<httpclient_getResultList> results;
  results.Set(text);
  results.getAnswerText();

  Replied<httpclient_getPictureBookRecordDetail> record;
  record.Set(text);
  record.getReadingDetail();
  record.getCompositionDetail();

  Replied<httpclient_getBookDetailSimple> book;
  book.Set(text);
  book.getPageData();

  Replied<httpclient_getMyCartoonDubResultList> dubs;
  dubs.Set(text);
  dubs.getVideoUrl();
  dubs.getScore();
  dubs.getTotalPage();
}

void Xml(const std::string& text) {
  Replied<httpclient_wordExVersion> version;
  version.Set(text);
  // The version is read only after a successful parse, unlike the book below, whose isSuccess is
  // asked either way.
  if (version.parseResponse()) version.getVersion();
  Replied<httpclient_libBookXml> book;
  book.Set(text);
  book.parseResponse();
  book.isSuccess();
  pugi::xml_document doc;
  if (doc.load_buffer(text.data(), text.size())) {
    // Without an "xml" root, child gives a null node with no children, so the loop does not run.
    for (pugi::xml_node tag : doc.child("xml").children()) {
      // A new object for each tag, so members of different tags do not mix. The allocator passed
      // is the document's own, so what is added lives as long as out.
      rapidjson::Document out(rapidjson::kObjectType);
      library_catalog_request::TagNodeToJson(tag, out, out.GetAllocator());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Json(text);
  Xml(text);
  return 0;
}
