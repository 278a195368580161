// The page server: the program's pages from the application folder under "vbxapp://webapps/"
// (a scheme handler, with byte ranges for audio and video) and "http://webapps/" (a provider
// of the resource manager). ".tpl" files are rendered through their page handlers; every
// other file is streamed from disk. Everything here runs on IO.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "embed/api/resource.h"
#include "embed/api/resource_manager.h"
#include "platform/path/path.h"

// The MIME type for a URL or path: the extension after the last "." (before any "?" or
// "#") through the browser's table; "text/html" when there is none or it is unknown.
std::string GetMimeTypeForPath(const std::string& url);

// Where a URL's path leads below a folder.
struct PageFile {
  enum class Kind { kNone, kOutside, kFile };
  Kind kind = Kind::kNone;  // kNone: empty path or nothing there; kOutside: refused
  path::FsPath fs_path;     // the file found there
  std::string query;        // undecoded
  bool is_template = false;  // the undecoded path ends in ".tpl" (case-sensitive)
  bool is_directory = false;
};
// The path is percent-decoded ("+" stays) and joined onto the folder; a path that then lies
// outside the folder (climbing with "..", through a link, or holding a zero byte) is refused.
// Decoded bytes name the file in UTF-8 (as the engine escapes addresses) or, failing that, in GBK
// (as stored pages may escape them).
PageFile MapUrlToFile(const std::string& url, const path::FsPath& folder);

// Renders a .tpl file for its query through the runner's page road; a template error is
// logged and gives an empty page. The load-error templates are rendered without the query.
embed::RefPtr<embed::StreamReader> RenderTemplateStream(const path::FsPath& template_path, const std::string& query);

class VbxSchemeHandler : public embed::ResourceHandler {
 public:
  // The application folder is taken from the runner.
  VbxSchemeHandler();
  explicit VbxSchemeHandler(path::FsPath app_folder) : app_folder_(std::move(app_folder)) {}

  // True when the request is taken (Continue has been called); false cancels it.
  bool ProcessRequest(embed::RefPtr<embed::Request> request, embed::RefPtr<embed::ResourceCallback> callback) override;
  void GetResponseHeaders(embed::RefPtr<embed::Response> response, int64_t& response_length,
                          std::string& redirect_url) override;
  bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read,
                    embed::RefPtr<embed::ResourceCallback> callback) override;
  bool CanGetCookie() override { return true; }
  bool CanSetCookie() override { return true; }
  void Cancel() override {}

  embed::RefPtr<embed::StreamReader> RenderTemplate(const path::FsPath& template_path, const std::string& query) {
    return RenderTemplateStream(template_path, query);
  }

 private:
  void ParseRange(const std::string& value);

  std::string mime_type_;
  int64_t offset_ = 0;
  int64_t total_length_ = 0;
  int64_t range_start_ = 0;
  int64_t range_end_ = 0;
  bool range_valid_ = false;
  bool is_media_ = false;
  bool refused_ = false;  // a path outside the folder: 404 without a body
  path::FsPath app_folder_;
  embed::RefPtr<embed::StreamReader> stream_reader_;
  std::mutex lock_;
};

class VbxSchemeHandlerFactory : public embed::SchemeHandlerFactory {
 public:
  embed::RefPtr<embed::ResourceHandler> Create(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::Frame> frame,
                                               const std::string& scheme_name,
                                               embed::RefPtr<embed::Request> request) override;
};

// Registers the factory for "vbxapp" and the domain "webapps".
void RegisterVbxSchemeHandlerFactory();

class WebAppsResourceProvider : public embed::ResourceManager::Provider {
 public:
  // Neither may be empty.
  WebAppsResourceProvider(std::string url_path, path::FsPath resource_folder);
  // False for a URL outside url_path; otherwise continues the request, with a handler or none.
  bool OnRequest(embed::RefPtr<embed::ResourceManager::ProviderRequest> request) override;

  embed::RefPtr<embed::StreamReader> RenderTemplate(const path::FsPath& template_path, const std::string& query) {
    return RenderTemplateStream(template_path, query);
  }

 private:
  std::string url_path_;
  path::FsPath resource_folder_;
};

// The single-sign-on server's two token pages become the local "web/sso_success.html"; their
// token ("code" or "Token" in the query) goes to the runner. Other URLs pass unchanged.
std::string SsoUrlFilter(const std::string& url);
// The same against a given server base ("http://" + host).
std::string FilterSsoUrl(const std::string& url, const std::string& sso_base);

// Installs SsoUrlFilter and the "http://webapps/" provider on the manager (moves itself to IO).
void ConfigureResourceManager(embed::RefPtr<embed::ResourceManager> manager);
