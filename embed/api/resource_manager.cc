#include "embed/api/resource_manager.h"

#include "embed/api/threads.h"

namespace embed {
namespace {

void OnIO(Task task) { RunOrPostTask(ThreadId::kIO, std::move(task)); }

// Always a task of its own when there is an IO thread, so a provider may answer from
// inside OnRequest without re-entering the search.
template <typename F>
void PostIO(F&& f) {
  if (GetTaskRunner(ThreadId::kIO))
    PostTask(ThreadId::kIO, std::forward<F>(f));
  else
    f();
}

}  // namespace

ResourceManager::ResourceManager() : mime_resolver_(&ResourceManager::DefaultMimeType) {}
ResourceManager::~ResourceManager() = default;

std::string ResourceManager::DefaultMimeType(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "text/html";
  std::string mime = GetMimeType(path.substr(dot + 1));
  return mime.empty() ? "text/html" : mime;
}

void ResourceManager::AddProvider(Provider* provider, int order, const std::string& identifier) {
  OnIO([self = RefPtr(this), provider, order, identifier] {
    auto it = self->providers_.begin();
    while (it != self->providers_.end() && it->order <= order) ++it;
    self->providers_.insert(it, Entry{std::unique_ptr<Provider>(provider), order, identifier});
  });
}

void ResourceManager::RemoveProviders(const std::string& identifier) {
  OnIO([self = RefPtr(this), identifier] {
    for (auto it = self->providers_.begin(); it != self->providers_.end();) {
      if (it->identifier != identifier) {
        ++it;
        continue;
      }
      for (auto& [id, p] : self->pending_) p.remaining.remove(&*it);
      it = self->providers_.erase(it);
    }
  });
}

void ResourceManager::RemoveAllProviders() {
  OnIO([self = RefPtr(this)] {
    for (auto& [id, p] : self->pending_) p.remaining.clear();
    self->providers_.clear();
  });
}

void ResourceManager::SetUrlFilter(UrlFilter filter) {
  OnIO([self = RefPtr(this), filter = std::move(filter)] { self->url_filter_ = filter; });
}

void ResourceManager::SetMimeTypeResolver(MimeTypeResolver resolver) {
  OnIO([self = RefPtr(this), resolver = std::move(resolver)] {
    self->mime_resolver_ = resolver ? resolver : MimeTypeResolver(&ResourceManager::DefaultMimeType);
  });
}

ReturnValue ResourceManager::OnBeforeResourceLoad(RefPtr<Browser> browser, RefPtr<Frame> frame,
                                                  RefPtr<Request> request, RefPtr<RequestCallback> callback) {
  uint64_t id = next_id_++;
  RefPtr<ProviderRequest> pr(new ProviderRequest);
  pr->manager_ = this;
  pr->id_ = id;
  std::string url = request->GetURL();
  pr->url_ = url_filter_ ? url_filter_(url) : url;
  pr->browser_ = std::move(browser);
  pr->frame_ = std::move(frame);
  pr->request_ = request;
  pr->mime_resolver_ = mime_resolver_;
  Pending& p = pending_[id];
  p.request = pr;
  p.original = request;
  p.callback = std::move(callback);
  for (auto& e : providers_) p.remaining.push_back(&e);
  by_request_[request.get()] = id;
  Advance(id);
  return ReturnValue::kContinueAsync;
}

void ResourceManager::Advance(uint64_t id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  Pending& p = it->second;
  while (!p.remaining.empty()) {
    Entry* e = p.remaining.front();
    p.remaining.pop_front();
    if (e->provider->OnRequest(p.request)) return;  // answered now or later
  }
  Answer(id, nullptr, true);
}

void ResourceManager::Answer(uint64_t id, RefPtr<ResourceHandler> handler, bool stop) {
  auto it = pending_.find(id);
  if (it == pending_.end() || it->second.done) return;
  Pending& p = it->second;
  if (!handler && !stop && !p.remaining.empty()) {
    p.request->answered_ = false;
    Advance(id);
    return;
  }
  p.done = true;
  p.handler = std::move(handler);
  RefPtr<RequestCallback> cb = std::move(p.callback);
  if (cb) cb->Continue(true);
}

RefPtr<ResourceHandler> ResourceManager::GetResourceHandler(RefPtr<Browser>, RefPtr<Frame>, RefPtr<Request> request) {
  auto r = by_request_.find(request.get());
  if (r == by_request_.end()) return nullptr;
  uint64_t id = r->second;
  by_request_.erase(r);
  auto it = pending_.find(id);
  if (it == pending_.end()) return nullptr;
  RefPtr<ResourceHandler> handler = it->second.done ? it->second.handler : nullptr;
  pending_.erase(it);
  return handler;
}

void ResourceManager::OnResourceRequestCanceled(RefPtr<Request> request) {
  auto r = by_request_.find(request.get());
  if (r == by_request_.end()) return;
  auto it = pending_.find(r->second);
  by_request_.erase(r);
  if (it == pending_.end()) return;
  RefPtr<ProviderRequest> pr = it->second.request;
  pending_.erase(it);
  for (auto& e : providers_) e.provider->OnRequestCanceled(pr);
}

void ResourceManager::ProviderRequest::Continue(RefPtr<ResourceHandler> handler) {
  if (answered_.exchange(true)) return;
  PostIO([m = manager_, id = id_, h = std::move(handler)] { m->Answer(id, h, false); });
}

void ResourceManager::ProviderRequest::Stop() {
  if (answered_.exchange(true)) return;
  PostIO([m = manager_, id = id_] { m->Answer(id, nullptr, true); });
}

}  // namespace embed
