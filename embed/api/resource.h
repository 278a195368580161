// Requests, responses and the handlers that answer them with a streamed body.
// Every operation of a resource handler and of a scheme handler factory runs on IO.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "embed/api/ref_counted.h"

namespace embed {

class Browser;
class Frame;

// Header names compare without regard to case, as HTTP says.
struct HeaderLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};
using HeaderMap = std::multimap<std::string, std::string, HeaderLess>;

enum class ResourceType { kMainFrame, kSubFrame, kOther };

class Request : public RefCounted {
 public:
  static RefPtr<Request> Create() { return MakeRef<Request>(); }
  std::string GetURL() const;
  void SetURL(std::string url);
  std::string GetMethod() const;
  void SetMethod(std::string method);
  HeaderMap GetHeaderMap() const;
  void SetHeaderMap(HeaderMap headers);
  // The first value of a header, "" when absent.
  std::string GetHeaderByName(std::string_view name) const;
  void SetHeaderByName(std::string_view name, std::string_view value, bool overwrite);
  ResourceType GetResourceType() const;
  void SetResourceType(ResourceType type);

 private:
  mutable std::mutex mu_;
  std::string url_, method_ = "GET";
  HeaderMap headers_;
  ResourceType type_ = ResourceType::kOther;
};

class Response : public RefCounted {
 public:
  static RefPtr<Response> Create() { return MakeRef<Response>(); }
  int GetStatus() const { return status_; }
  void SetStatus(int status) { status_ = status; }
  const std::string& GetStatusText() const { return status_text_; }
  void SetStatusText(std::string text) { status_text_ = std::move(text); }
  const std::string& GetMimeType() const { return mime_type_; }
  void SetMimeType(std::string mime) { mime_type_ = std::move(mime); }
  const HeaderMap& GetHeaderMap() const { return headers_; }
  void SetHeaderMap(HeaderMap headers) { headers_ = std::move(headers); }
  std::string GetHeaderByName(std::string_view name) const;
  void SetHeaderByName(std::string_view name, std::string_view value, bool overwrite);

 private:
  int status_ = 0;
  std::string status_text_, mime_type_;
  HeaderMap headers_;
};

// Resumes a request that a handler answered asynchronously. Callable from any thread.
class ResourceCallback : public RefCounted {
 public:
  virtual void Continue() = 0;
  virtual void Cancel() = 0;
};

// Answers a request's admission (OnBeforeResourceLoad, certificate errors). Any thread.
class RequestCallback : public RefCounted {
 public:
  virtual void Continue(bool allow) = 0;
  virtual void Cancel() = 0;
};

enum class ReturnValue { kCancel, kContinue, kContinueAsync };

class ResourceHandler : public RefCounted {
 public:
  // True takes the request: the handler calls callback->Continue() once the response head
  // is ready (at once or later). False cancels the request.
  virtual bool ProcessRequest(RefPtr<Request> request, RefPtr<ResourceCallback> callback) = 0;
  // Status, MIME type and headers; response_length -1 when unknown. A non-empty
  // redirect_url redirects.
  virtual void GetResponseHeaders(RefPtr<Response> response, int64_t& response_length,
                                  std::string& redirect_url) = 0;
  // Copies up to bytes_to_read bytes. True with bytes_read > 0: data; true with 0: more data
  // later, announced by callback->Continue(); false: the body is complete.
  virtual bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read,
                            RefPtr<ResourceCallback> callback) = 0;
  virtual bool CanGetCookie() { return true; }
  virtual bool CanSetCookie() { return true; }
  virtual void Cancel() = 0;
};

class SchemeHandlerFactory : public RefCounted {
 public:
  virtual RefPtr<ResourceHandler> Create(RefPtr<Browser> browser, RefPtr<Frame> frame,
                                         const std::string& scheme_name, RefPtr<Request> request) = 0;
};

// Registers the factory for a scheme and, for standard schemes, a domain ("" for all
// domains). A later registration for the same pair replaces the earlier one; a null
// factory removes it.
bool RegisterSchemeHandlerFactory(const std::string& scheme_name, const std::string& domain_name,
                                  RefPtr<SchemeHandlerFactory> factory);
bool ClearSchemeHandlerFactories();
RefPtr<SchemeHandlerFactory> FindSchemeHandlerFactory(std::string_view scheme_name, std::string_view domain_name);

// A readable, seekable byte stream (file or memory).
class StreamReader : public RefCounted {
 public:
  // Null when the file cannot be opened.
  static RefPtr<StreamReader> CreateForFile(const std::string& path);
  // The stream keeps its own copy of the bytes.
  static RefPtr<StreamReader> CreateForData(const void* data, size_t size);
  virtual size_t Read(void* ptr, size_t size, size_t n) = 0;
  // whence: SEEK_SET, SEEK_CUR or SEEK_END; 0 on success.
  virtual int Seek(int64_t offset, int whence) = 0;
  virtual int64_t Tell() = 0;
  virtual int Eof() = 0;
};

// Answers with status 200, a MIME type and the whole stream.
class StreamResourceHandler : public ResourceHandler {
 public:
  StreamResourceHandler(std::string mime_type, RefPtr<StreamReader> stream);
  StreamResourceHandler(int status, std::string status_text, std::string mime_type, HeaderMap headers,
                        RefPtr<StreamReader> stream);
  bool ProcessRequest(RefPtr<Request> request, RefPtr<ResourceCallback> callback) override;
  void GetResponseHeaders(RefPtr<Response> response, int64_t& response_length, std::string& redirect_url) override;
  bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read, RefPtr<ResourceCallback> callback) override;
  void Cancel() override {}

 private:
  int status_;
  std::string status_text_, mime_type_;
  HeaderMap headers_;
  RefPtr<StreamReader> stream_;
};

// The parts of a URL; false when the text is no absolute URL.
struct UrlParts {
  std::string scheme, host, port, path, query, fragment;
};
bool ParseUrl(std::string_view url, UrlParts& parts);

// The MIME type for a file extension (without the dot), "" when unknown.
std::string GetMimeType(std::string_view extension);

}  // namespace embed
