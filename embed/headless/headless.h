// The headless twin: the whole interface inside one process, for tests. The browser side
// runs on the test's thread (UI, pumped by RunUntilIdle/RunUntil), IO and FILE are task
// threads, the renderer runs on a thread of its own (RENDERER) with stand-alone
// JavaScriptCore contexts and fake frames. Messages between the sides cross a queue in
// their serialised form; the two sides share no objects.
//
// A page is a script: Navigate runs it as the document of the main frame; LoadURL fetches
// the URL through the client and the scheme handlers and runs the body as the script.
#pragma once

#include <functional>
#include <string>

#include "embed/api/app.h"

namespace embed::headless {

using RendererAppFactory = std::function<RefPtr<App>(RefPtr<DictionaryValue> init_data)>;

// Before Initialize: how the renderer builds its application (none: a renderer without one).
void SetRendererAppFactory(RendererAppFactory factory);

// Runs UI tasks until every thread is idle; false on time-out.
bool RunUntilIdle(int timeout_ms = 5000);
// Runs UI tasks until done() holds; false on time-out.
bool RunUntil(const std::function<bool()>& done, int timeout_ms = 5000);

// Replaces the document of the main frame (the old context is released).
void Navigate(RefPtr<Browser> browser, const std::string& url, const std::string& script);
// Adds a sub-frame of the main frame with its document; returns its identifier once the
// browser side knows it (0 on time-out).
int64_t AddFrame(RefPtr<Browser> browser, const std::string& name, const std::string& url, const std::string& script);
// Detaches a frame: its context is released.
void RemoveFrame(RefPtr<Browser> browser, int64_t frame_id);
// Evaluates code in a frame's current context; the result as JSON text (an exception:
// "exception: " and its message).
std::string Eval(RefPtr<Browser> browser, int64_t frame_id, const std::string& code);

struct FetchResult {
  ErrorCode error = ErrorCode::kNone;
  int status = 0;
  std::string status_text, mime_type;
  HeaderMap headers;
  std::string body;
};
// Serves a request as the browser would (client, resource manager, scheme handlers).
FetchResult Fetch(RefPtr<Browser> browser, const std::string& url, const HeaderMap& headers = {});

}  // namespace embed::headless
