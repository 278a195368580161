// Serves one request through a browser's client and the scheme handler factories, on IO,
// and hands the response head and the streamed body to a sink. Both backends use it.
//
// Order: the client's OnBeforeResourceLoad (may answer later), its GetResourceHandler, then
// the factory registered for the URL's scheme and host; no handler fails the request.
#pragma once

#include <string>

#include "embed/api/client.h"

namespace embed {

class ResourceJob;

// Receives the outcome of a job, on IO.
class ResponseSink : public RefCounted {
 public:
  // length -1 when unknown.
  virtual void OnResponse(RefPtr<Response> response, int64_t length) = 0;
  // Returns false when the sink is full: the job then waits for ResourceJob::Resume.
  virtual bool OnData(const char* data, size_t size) = 0;
  virtual void OnComplete() = 0;
  virtual void OnError(ErrorCode code) = 0;
};

class ResourceJob : public RefCounted {
 public:
  static constexpr int kChunkSize = 64 * 1024;

  // Any thread; the job runs on IO (or at once when the process has no IO thread).
  static RefPtr<ResourceJob> Start(RefPtr<Browser> browser, RefPtr<Frame> frame, RefPtr<Client> client,
                                   RefPtr<Request> request, RefPtr<ResponseSink> sink);
  // Any thread: the sink has room again.
  void Resume();
  // Any thread: the reader is gone; the handler hears Cancel and the sink nothing more.
  void Cancel();

 private:
  class StageCallback;
  enum class Stage { kAdmit, kProcess, kRead, kPaused, kDone };
  ResourceJob() = default;
  void Begin();
  void Select();
  void Headers();
  void Read();
  void Finish();
  void Fail(ErrorCode code);
  void OnContinue(int stage_token, bool allow);
  RefPtr<ResourceCallback> NewResourceCallback();
  RefPtr<RequestCallback> NewRequestCallback();

  RefPtr<Browser> browser_;
  RefPtr<Frame> frame_;
  RefPtr<Client> client_;
  RefPtr<Request> request_;
  RefPtr<ResponseSink> sink_;
  RefPtr<ResourceHandler> handler_;
  Stage stage_ = Stage::kAdmit;
  int token_ = 0;
  int64_t length_ = -1, delivered_ = 0;
  std::atomic<bool> cancelled_{false};
};

}  // namespace embed
