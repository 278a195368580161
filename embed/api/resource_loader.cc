#include "embed/api/resource_loader.h"

#include <functional>
#include <vector>

#include "embed/api/threads.h"

namespace embed {
namespace {

void OnIO(Task task) { RunOrPostTask(ThreadId::kIO, std::move(task)); }

// Chunks read in one IO task before the job yields to other requests.
constexpr int kChunksPerTask = 8;

}  // namespace

// Resumes the stage it was made for; stale or repeated calls are ignored. The job always
// continues in a task of its own, so a handler may call back while it holds its own lock.
class ResourceJob::StageCallback {
 public:
  static void Resume(const RefPtr<ResourceJob>& job, int token, bool allow) {
    auto run = [job, token, allow] { job->OnContinue(token, allow); };
    if (GetTaskRunner(ThreadId::kIO))
      PostTask(ThreadId::kIO, run);
    else
      run();
  }
};

namespace {

// A callback interface answered once: the first answer resumes the job, later ones are ignored.
template <class Interface>
class OnceCallback : public Interface {
 public:
  explicit OnceCallback(std::function<void(bool)> resume) : resume_(std::move(resume)) {}

 protected:
  void Fire(bool allow) {
    if (!used_.exchange(true)) resume_(allow);
  }

 private:
  std::function<void(bool)> resume_;
  std::atomic<bool> used_{false};
};

class ResourceCallbackImpl : public OnceCallback<ResourceCallback> {
 public:
  using OnceCallback::OnceCallback;
  void Continue() override { Fire(true); }
  void Cancel() override { Fire(false); }
};

class RequestCallbackImpl : public OnceCallback<RequestCallback> {
 public:
  using OnceCallback::OnceCallback;
  void Continue(bool allow) override { Fire(allow); }
  void Cancel() override { Fire(false); }
};

}  // namespace

RefPtr<ResourceJob> ResourceJob::Start(RefPtr<Browser> browser, RefPtr<Frame> frame, RefPtr<Client> client,
                                       RefPtr<Request> request, RefPtr<ResponseSink> sink) {
  RefPtr<ResourceJob> job(new ResourceJob);
  job->browser_ = std::move(browser);
  job->frame_ = std::move(frame);
  job->client_ = std::move(client);
  job->request_ = std::move(request);
  job->sink_ = std::move(sink);
  OnIO([job] { job->Begin(); });
  return job;
}

RefPtr<ResourceCallback> ResourceJob::NewResourceCallback() {
  return MakeRef<ResourceCallbackImpl>(
      [job = RefPtr(this), token = ++token_](bool allow) { StageCallback::Resume(job, token, allow); });
}

RefPtr<RequestCallback> ResourceJob::NewRequestCallback() {
  return MakeRef<RequestCallbackImpl>(
      [job = RefPtr(this), token = ++token_](bool allow) { StageCallback::Resume(job, token, allow); });
}

void ResourceJob::Begin() {
  if (cancelled_) return;
  RequestHandler* rh = client_ ? client_->GetRequestHandler() : nullptr;
  if (!rh) return Select();
  stage_ = Stage::kAdmit;
  switch (rh->OnBeforeResourceLoad(browser_, frame_, request_, NewRequestCallback())) {
    case ReturnValue::kCancel:
      return Fail(ErrorCode::kAborted);
    case ReturnValue::kContinue:
      ++token_;  // the callback handed out is no longer awaited
      return Select();
    case ReturnValue::kContinueAsync:
      return;
  }
}

void ResourceJob::Select() {
  if (cancelled_) return;
  RequestHandler* rh = client_ ? client_->GetRequestHandler() : nullptr;
  if (rh) handler_ = rh->GetResourceHandler(browser_, frame_, request_);
  UrlParts url;
  bool parsed = ParseUrl(request_->GetURL(), url);
  if (!handler_ && parsed) {
    if (auto factory = FindSchemeHandlerFactory(url.scheme, url.host))
      handler_ = factory->Create(browser_, frame_, url.scheme, request_);
  }
  if (!handler_) {
    bool web = parsed && (url.scheme == "http" || url.scheme == "https");
    return Fail(web ? ErrorCode::kNameNotResolved : ErrorCode::kUnknownUrlScheme);
  }
  stage_ = Stage::kProcess;
  if (!handler_->ProcessRequest(request_, NewResourceCallback())) {
    ++token_;
    Fail(ErrorCode::kAborted);
  }
}

void ResourceJob::OnContinue(int token, bool allow) {
  if (cancelled_ || token != token_) return;
  switch (stage_) {
    case Stage::kAdmit:
      return allow ? Select() : Fail(ErrorCode::kAborted);
    case Stage::kProcess:
      return allow ? Headers() : Fail(ErrorCode::kAborted);
    case Stage::kRead:
      return allow ? Read() : Fail(ErrorCode::kFailed);
    default:
      return;
  }
}

void ResourceJob::Headers() {
  auto response = Response::Create();
  int64_t length = -1;
  std::string redirect;
  handler_->GetResponseHeaders(response, length, redirect);
  if (!redirect.empty()) {
    response->SetStatus(302);
    response->SetStatusText("Found");
    response->SetHeaderByName("Location", redirect, true);
    length = 0;
  }
  if (response->GetStatus() == 0) response->SetStatus(200);
  length_ = length;
  stage_ = Stage::kRead;
  sink_->OnResponse(response, length);
  Read();
}

void ResourceJob::Read() {
  if (cancelled_ || stage_ == Stage::kDone) return;
  stage_ = Stage::kRead;
  std::vector<char> buf(kChunkSize);
  for (int chunk = 0; chunk < kChunksPerTask; ++chunk) {
    if (length_ >= 0 && delivered_ >= length_) return Finish();
    int want = kChunkSize;
    if (length_ >= 0 && length_ - delivered_ < want) want = static_cast<int>(length_ - delivered_);
    int n = 0;
    if (!handler_->ReadResponse(buf.data(), want, n, NewResourceCallback())) {
      // Short of the length the head told: cut, never whole.
      return length_ >= 0 && delivered_ < length_ ? Fail(ErrorCode::kFailed) : Finish();
    }
    if (n <= 0) return;  // the handler calls back when it has more
    ++token_;
    delivered_ += n;
    if (!sink_->OnData(buf.data(), static_cast<size_t>(n))) {
      stage_ = Stage::kPaused;
      return;
    }
  }
  OnIO([self = RefPtr(this)] { self->Read(); });
}

void ResourceJob::Resume() {
  OnIO([self = RefPtr(this)] {
    if (self->stage_ == Stage::kPaused) self->Read();
  });
}

void ResourceJob::Cancel() {
  if (cancelled_.exchange(true)) return;
  OnIO([self = RefPtr(this)] {
    if (self->handler_ && self->stage_ != Stage::kDone) self->handler_->Cancel();
    self->stage_ = Stage::kDone;
    self->handler_ = nullptr;
    self->sink_ = nullptr;
  });
}

void ResourceJob::Finish() {
  stage_ = Stage::kDone;
  handler_ = nullptr;
  if (auto sink = std::move(sink_)) sink->OnComplete();
}

void ResourceJob::Fail(ErrorCode code) {
  stage_ = Stage::kDone;
  handler_ = nullptr;
  if (auto sink = std::move(sink_)) sink->OnError(code);
}

}  // namespace embed
