// A resource manager: a URL filter and providers asked in order until one answers.
// A client hands it its requests from OnBeforeResourceLoad and GetResourceHandler.
// Everything runs on IO; the manager posts itself there when called elsewhere.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "embed/api/browser.h"
#include "embed/api/resource.h"

namespace embed {

class ResourceManager : public RefCounted {
 public:
  using UrlFilter = std::function<std::string(const std::string& url)>;
  using MimeTypeResolver = std::function<std::string(const std::string& url)>;

  // One request as a provider sees it. The provider answers once, now or later, from any
  // thread: Continue(handler) ends the search with that handler, Continue(nullptr) asks
  // the next provider (none left: no handler), Stop() ends with no handler.
  class ProviderRequest : public RefCounted {
   public:
    const std::string& url() const { return url_; }
    RefPtr<Browser> browser() const { return browser_; }
    RefPtr<Frame> frame() const { return frame_; }
    RefPtr<Request> request() const { return request_; }
    const MimeTypeResolver& mime_type_resolver() const { return mime_resolver_; }
    void Continue(RefPtr<ResourceHandler> handler);
    void Stop();

   private:
    friend class ResourceManager;
    ProviderRequest() = default;
    RefPtr<ResourceManager> manager_;
    uint64_t id_ = 0;
    std::string url_;
    RefPtr<Browser> browser_;
    RefPtr<Frame> frame_;
    RefPtr<Request> request_;
    MimeTypeResolver mime_resolver_;
    std::atomic<bool> answered_{false};
  };

  class Provider {
   public:
    virtual ~Provider() = default;
    // True when the provider has answered or will answer the request; false passes it on.
    virtual bool OnRequest(RefPtr<ProviderRequest> request) = 0;
    virtual void OnRequestCanceled(RefPtr<ProviderRequest>) {}
  };

  static RefPtr<ResourceManager> Create() { return RefPtr(new ResourceManager); }

  // Providers run in ascending order, equal orders in the order they were added.
  // The manager owns the provider.
  void AddProvider(Provider* provider, int order, const std::string& identifier);
  void RemoveProviders(const std::string& identifier);
  void RemoveAllProviders();
  void SetUrlFilter(UrlFilter filter);
  void SetMimeTypeResolver(MimeTypeResolver resolver);

  // Starts the provider search; kContinueAsync, and the callback hears Continue(true) once
  // GetResourceHandler can answer.
  ReturnValue OnBeforeResourceLoad(RefPtr<Browser> browser, RefPtr<Frame> frame, RefPtr<Request> request,
                                   RefPtr<RequestCallback> callback);
  // The handler the search found for this request (once), or null.
  RefPtr<ResourceHandler> GetResourceHandler(RefPtr<Browser> browser, RefPtr<Frame> frame, RefPtr<Request> request);
  // Forgets a request that ends before GetResourceHandler.
  void OnResourceRequestCanceled(RefPtr<Request> request);

  // The default resolver: the extension of the URL's path through GetMimeType, "text/html"
  // when there is none.
  static std::string DefaultMimeType(const std::string& url);

 private:
  ResourceManager();
  ~ResourceManager() override;
  struct Entry {
    std::unique_ptr<Provider> provider;
    int order;
    std::string identifier;
  };
  struct Pending {
    RefPtr<ProviderRequest> request;
    RefPtr<Request> original;
    RefPtr<RequestCallback> callback;
    std::list<Entry*> remaining;
    RefPtr<ResourceHandler> handler;
    bool done = false;
  };
  void Advance(uint64_t id);
  void Answer(uint64_t id, RefPtr<ResourceHandler> handler, bool stop);

  std::list<Entry> providers_;
  UrlFilter url_filter_;
  MimeTypeResolver mime_resolver_;
  uint64_t next_id_ = 1;
  std::map<uint64_t, Pending> pending_;
  std::map<Request*, uint64_t> by_request_;
};

}  // namespace embed
