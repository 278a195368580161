// The resource libraries (grammar, lexicon, listening) and the word-exercise books: XML files on
// the resource host, brought into sys.db. A broken file changes nothing; every write of a save is
// one transaction, rolled back on a failure.
#pragma once

#include <pugixml.hpp>

#include <string>

#include "vbxclient/voxbee/db/sql.h"
#include "vbxclient/voxbee/web/service_request.h"

// The frame's XML replies: the document parsed by parseResponse.
class xml_service_request : public service_request {
 public:
  // Reparses the reply; true when it is well-formed XML with an `xml` element.
  virtual bool parseResponse();
  // The reply parsed (once) is a document with an `xml` element.
  bool isSuccess() override;

 protected:
  using service_request::service_request;
  pugi::xml_node root() const { return document.child("xml"); }

  pugi::xml_document document;
  bool parsed = false;  // a well-formed document was read
};

// One library kind: its catalog and item tables and its folder.
struct LibraryKind {
  const char* folder;  // under the resource base and unit_zip_dl
  const char* catalogTable;
  const sql::Field* catalogFields;
  const char* itemTable;
  const sql::Field* itemFields;
};
extern const LibraryKind kGrammarLibrary;
extern const LibraryKind kLexiconLibrary;
extern const LibraryKind kListenLibrary;

// A kind's catalog: libraries inserted, updated (their libXml_old kept) and those no longer
// listed removed with their items and downloaded folder.
class library_catalog_request : public xml_service_request {
 public:
  // False when nothing was parsed, the catalog lists no library or a database step failed.
  bool saveData(bool clearFirst);
  // One tag of a scheme as {"name":..,"alias":[{"alia":..}]}.
  static void TagNodeToJson(pugi::xml_node tag, rapidjson::Value& object, rapidjson::Document::AllocatorType& a);

 protected:
  library_catalog_request(const std::string& baseUrl, std::string_view rowName, const LibraryKind& kind)
      : xml_service_request(baseUrl, rowName), kind(kind) {}

 private:
  const LibraryKind& kind;
};

class httpclient_grammarLibCatalog : public library_catalog_request {
 public:
  explicit httpclient_grammarLibCatalog(const std::string& baseUrl)
      : library_catalog_request(baseUrl, "httpclient_grammarLibCatalog", kGrammarLibrary) {}
};

class httpclient_lexiconLibCatalog : public library_catalog_request {
 public:
  explicit httpclient_lexiconLibCatalog(const std::string& baseUrl)
      : library_catalog_request(baseUrl, "httpclient_lexiconLibCatalog", kLexiconLibrary) {}
};

class httpclient_listenLibCatalog : public library_catalog_request {
 public:
  explicit httpclient_listenLibCatalog(const std::string& baseUrl)
      : library_catalog_request(baseUrl, "httpclient_listenLibCatalog", kListenLibrary) {}
};

// One library's item file: its rows of the kind's item table updated (download state and hit
// counts kept), new items inserted, items no longer listed deleted.
class httpclient_libBookXml : public xml_service_request {
 public:
  explicit httpclient_libBookXml(const std::string& baseUrl) : xml_service_request(baseUrl, "httpclient_libBookXml") {}
  void setParams(int libId, const std::string& libXml);
  std::string getUrl() override;
  bool saveGrammarItems(bool clearFirst) { return saveItems(kGrammarLibrary, clearFirst); }
  bool saveLexiconItems(bool clearFirst) { return saveItems(kLexiconLibrary, clearFirst); }
  bool saveListenItems(bool clearFirst) { return saveItems(kListenLibrary, clearFirst); }

 private:
  bool saveItems(const LibraryKind& kind, bool clearFirst);
  int libId = 0;
  std::string libXml;
};

class httpclient_wordExVersion : public xml_service_request {
 public:
  explicit httpclient_wordExVersion(const std::string& baseUrl)
      : xml_service_request(baseUrl, "httpclient_wordExVersion") {}
  // Also requires the `version` element.
  bool parseResponse() override;
  std::string getVersion() const { return root().child("version").child_value(); }
};

class httpclient_wordExBookCatalog : public xml_service_request {
 public:
  explicit httpclient_wordExBookCatalog(const std::string& baseUrl)
      : xml_service_request(baseUrl, "httpclient_wordExBookCatalog") {}
  void setVersion(const std::string& version) { this->version = version; }
  std::string getUrl() override;
  // The books (their lessons and units as JSON) and then the version into sys.db.
  bool saveData(bool clearFirst);

 private:
  std::string version;
};
