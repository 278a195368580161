/*
 * Runs a browser without a window or a web view: a browser half on the thread that called
 * Initialize, and a renderer half with bare JavaScriptCore contexts on its own thread. The halves
 * talk in encoded messages posted to each other's thread. A navigation goes from BBrowser::Load
 * through a fetch to kNavigate, and RBrowser::Load then evaluates the response body as script.
 * Initialize must come first; g_browser and g_renderer hold the state of each half until Shutdown.
 * UI tasks run only while the message loop or RunUntil pumps them, which the blocking helpers do
 * themselves.
 */
#include "embed/headless/headless.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "embed/api/cookies.h"
#include "embed/api/frames.h"
#include "embed/api/internal.h"
#include "embed/api/resource_loader.h"
#include "embed/api/threads.h"
#include "embed/api/wire.h"
#include "embed/jsc/jsc_script.h"
#include "embed/jsc/script_frames.h"

namespace embed {
namespace {

using Clock = std::chrono::steady_clock;
using headless::RendererAppFactory;

// Control messages of the twin, besides the layer's own frame reports.
constexpr char kCreate[] = "embed.create";           // browser id
// An id fills argument slots 0 and 1, so the url of kNavigate sits in slot 2 and its script in
// slot 3. kAddFrame carries no id and starts with its name in slot 0.
constexpr char kNavigate[] = "embed.navigate";       // frame id (2 ints, 0: main), url, script
constexpr char kAddFrame[] = "embed.add_frame";      // name, url, script
constexpr char kRemoveFrame[] = "embed.remove_frame";  // frame id
constexpr char kEval[] = "embed.eval";               // frame id, code, token (0: no answer)
constexpr char kEvalResult[] = "embed.eval_result";  // token, text
constexpr char kClose[] = "embed.close";
constexpr char kClosed[] = "embed.closed";
constexpr char kConsole[] = "embed.console";  // message, source, line
constexpr char kLoadUrl[] = "embed.load_url";  // frame id, url

// The UI thread of the twin: the thread that called Initialize runs its tasks while it pumps.
class ManualRunner : public TaskRunner {
 public:
  bool PostTask(Task task) override {
    {
      std::lock_guard lock(mu_);
      ready_.push_back(std::move(task));
    }
    cv_.notify_all();
    return true;
  }
  bool PostDelayedTask(Task task, int64_t delay_ms) override {
    if (delay_ms <= 0) return PostTask(std::move(task));
    std::lock_guard lock(mu_);
    // No notify here: Wait watches ready_ alone, so a delayed task is found by the next RunOne
    // after it falls due. With a 5 ms delay and a Wait of 10 ms begun at once, it runs after about
    // 10 ms unless other work arrives.
    delayed_.emplace(Clock::now() + std::chrono::milliseconds(delay_ms), std::move(task));
    return true;
  }
  bool RunsTasksOnCurrentThread() const override { return std::this_thread::get_id() == owner_; }

  // Runs one due task; false when none was due.
  bool RunOne() {
    Task task;
    {
      std::lock_guard lock(mu_);
      auto now = Clock::now();
      while (!delayed_.empty() && delayed_.begin()->first <= now) {
        ready_.push_back(std::move(delayed_.begin()->second));
        delayed_.erase(delayed_.begin());
      }
      if (ready_.empty()) return false;
      task = std::move(ready_.front());
      ready_.pop_front();
    }
    // Run without the lock, since the task may post further tasks to this runner and mu_ is not
    // recursive.
    RunTaskSafely(task);
    return true;
  }
  void Wait(std::chrono::milliseconds d) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, d, [&] { return !ready_.empty(); });
  }
  void Drop() {
    std::lock_guard lock(mu_);
    ready_.clear();
    delayed_.clear();
  }

 private:
  // Fixed at construction, so the runner must be made on the thread that will pump it; Initialize
  // does so.
  std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> ready_;
  std::multimap<Clock::time_point, Task> delayed_;
};

// ---------------------------------------------------------------------------------------
// Browser side (UI).

class BBrowser;

class BFrame : public FrameRecord {
 public:
  BFrame(BBrowser* browser, int64_t id, bool main) : FrameRecord(id, main), browser_(browser) {}
  RefPtr<Browser> GetBrowser() override;
  void LoadURL(const std::string& url) override;
  void LoadString(const std::string& html, const std::string& url) override;
  void ExecuteJavaScript(const std::string& code, const std::string& script_url, int start_line) override;

  // Not counted: the browser holds its frames, and a counted pointer back would keep both alive
  // for good.
  BBrowser* browser_;
};

struct BrowserSideState;
BrowserSideState* g_browser = nullptr;

class BBrowser : public BrowserFrames<BBrowser, BFrame> {
 public:
  BBrowser(int id, RefPtr<Client> client) : id_(id), client_(std::move(client)) {
    main_ = MakeRef<BFrame>(this, 0, true);
  }
  int GetIdentifier() override { return id_; }
  RefPtr<BrowserHost> GetHost() override;
  bool IsPopup() override { return false; }
  bool CanGoBack() override { return false; }
  bool CanGoForward() override { return false; }
  void GoBack() override {}
  void GoForward() override {}
  void Reload() override {
    if (!main_->url_.empty()) Load(main_, main_->url_);
  }
  void StopLoad() override {}
  bool IsLoading() override { return loading_ > 0; }
  bool SendProcessMessage(ProcessId target, RefPtr<ProcessMessage> message) override;

  // Sends a control message to this browser's renderer side.
  void Control(RefPtr<ProcessMessage> message) { Deliver(wire::EncodeMessage(*message)); }
  void Deliver(std::string bytes);
  void Receive(const std::string& bytes);
  void Load(RefPtr<BFrame> frame, const std::string& url);
  void Close(bool force);

  int id_;
  RefPtr<Client> client_;
  RefPtr<RequestContext> request_context_;
  int loading_ = 0;
  std::atomic<bool> closed_{false};  // read by senders on any thread
  // Set when kClose is sent; closed_ follows when the renderer side answers with kClosed.
  bool closing_ = false;
};

struct BrowserSideState {
  Settings settings;
  RefPtr<App> app;
  RendererAppFactory factory;
  RefPtr<ManualRunner> ui;
  RefPtr<TaskThread> io, file, renderer;
  std::map<int, RefPtr<BBrowser>> browsers;
  int next_browser_id = 1;
  int next_token = 1;
  std::map<int, std::string> eval_results;
};

RendererAppFactory& PendingFactory() {
  static RendererAppFactory* f = new RendererAppFactory;
  return *f;
}

class BHost : public BrowserHost {
 public:
  explicit BHost(RefPtr<BBrowser> b) : b_(std::move(b)) {}
  RefPtr<Browser> GetBrowser() override { return b_; }
  RefPtr<Client> GetClient() override { return b_->client_; }
  RefPtr<RequestContext> GetRequestContext() override { return b_->request_context_; }
  void CloseBrowser(bool force_close) override { b_->Close(force_close); }
  void SetFocus(bool) override {}
  WindowHandle GetWindowHandle() override { return nullptr; }
  void ShowDevTools() override {}
  void CloseDevTools() override {}
  void SetMouseCursorChangeDisabled(bool) override {}
  void Invalidate() override {}
  void SetWindowBounds(const Rect& r) override { bounds_ = r; }
  Rect GetWindowBounds() override { return bounds_; }
  void SetWindowSizeLimits(int, int, int, int) override {}
  void SetWindowState(WindowState s) override { state_ = s; }
  WindowState GetWindowState() override { return state_; }
  void ShowWindow(bool) override {}
  void PresentWindow() override {}

 private:
  RefPtr<BBrowser> b_;
  Rect bounds_;
  WindowState state_ = WindowState::kNormal;
};

RefPtr<BrowserHost> BBrowser::GetHost() { return MakeRef<BHost>(RefPtr(this)); }

RefPtr<Browser> BFrame::GetBrowser() { return RefPtr<Browser>(browser_); }

void BFrame::LoadURL(const std::string& url) { browser_->Load(RefPtr(this), url); }

// The markup is not used: the renderer gets the address with an empty script, so the frame ends up
// with a fresh context at url. No request is made, and the client's load and request handlers are
// not called.
void BFrame::LoadString(const std::string&, const std::string& url) {
  auto m = ProcessMessage::Create(kNavigate);
  internal::SetId64(*m->GetArgumentList(), 0, id_);
  m->GetArgumentList()->SetString(2, url);
  m->GetArgumentList()->SetString(3, "");
  browser_->Control(m);
}

void BFrame::ExecuteJavaScript(const std::string& code, const std::string&, int) {
  auto m = ProcessMessage::Create(kEval);
  internal::SetId64(*m->GetArgumentList(), 0, id_);
  m->GetArgumentList()->SetString(2, code);
  m->GetArgumentList()->SetInt(3, 0);
  browser_->Control(m);
}

bool BBrowser::SendProcessMessage(ProcessId target, RefPtr<ProcessMessage> message) {
  // Names of the twin's own messages are refused, so a client cannot imitate a control message;
  // RBrowser makes the same test for the other direction.
  if (target != ProcessId::kRenderer || !message || closed_ || internal::IsInternal(message->GetName())) return false;
  Deliver(wire::EncodeMessage(*message));
  return true;
}

void RendererReceive(int browser_id, const std::string& bytes);

void BBrowser::Deliver(std::string bytes) {
  // The order of posting matters: kCreate must reach the renderer before anything else for this
  // id, as RendererReceive drops messages for a browser it does not know.
  PostTask(ThreadId::kRenderer, [id = id_, bytes = std::move(bytes)] { RendererReceive(id, bytes); });
}

// Collects a response on IO and hands it to UI.
class CollectSink : public ResponseSink {
 public:
  using Done = std::function<void(headless::FetchResult)>;
  explicit CollectSink(Done done) : done_(std::move(done)) {}
  void OnResponse(RefPtr<Response> r, int64_t) override {
    result_.status = r->GetStatus();
    result_.status_text = r->GetStatusText();
    result_.mime_type = r->GetMimeType();
    result_.headers = r->GetHeaderMap();
  }
  bool OnData(const char* data, size_t size) override {
    result_.body.append(data, size);
    return true;
  }
  void OnComplete() override { Finish(); }
  void OnError(ErrorCode code) override {
    result_.error = code;
    Finish();
  }

 private:
  void Finish() {
    // The callback runs from the UI queue, so a result appears only while that thread pumps. On an
    // error the result keeps whatever status and body had arrived, with error set.
    PostTask(ThreadId::kUI, [done = done_, r = result_] { done(r); });
  }
  Done done_;
  headless::FetchResult result_;
};

// Asks the client first, then fetches; the callback returns on UI and hands the body to the
// renderer. An answer of true from OnBeforeBrowse drops the navigation before loading_ is raised,
// so nothing has to be undone.
void BBrowser::Load(RefPtr<BFrame> frame, const std::string& url) {
  if (closed_) return;
  RefPtr<BBrowser> self(this);
  auto request = Request::Create();
  request->SetURL(url);
  request->SetResourceType(frame->main_ ? ResourceType::kMainFrame : ResourceType::kSubFrame);
  RequestHandler* rh = client_ ? client_->GetRequestHandler() : nullptr;
  if (rh && rh->OnBeforeBrowse(self, frame, request, false)) return;
  LoadHandler* lh = client_ ? client_->GetLoadHandler() : nullptr;
  ++loading_;
  if (lh) lh->OnLoadingStateChange(self, true, false, false);
  ResourceJob::Start(self, frame, client_, request, MakeRef<CollectSink>([self, frame, url](headless::FetchResult r) {
    LoadHandler* lh = self->client_ ? self->client_->GetLoadHandler() : nullptr;
    // Lowered before the closed_ test so that each raise is matched. If a main-frame and a
    // sub-frame load overlap, loading_ goes 2, 1, 0, and the client hears loading true after the
    // first ends and false after the second.
    --self->loading_;
    if (self->closed_) return;
    if (r.error != ErrorCode::kNone) {
      if (lh) lh->OnLoadError(self, frame, r.error, "load failed", url);
    } else {
      auto m = ProcessMessage::Create(kNavigate);
      internal::SetId64(*m->GetArgumentList(), 0, frame->id_);
      m->GetArgumentList()->SetString(2, url);
      // The body is handed over as script, not markup: a handler serving a page here has to answer
      // with JavaScript.
      m->GetArgumentList()->SetString(3, r.body);
      // This only posts the message, so OnLoadStart and OnLoadEnd can run before the renderer has
      // evaluated the script.
      self->Control(m);
      if (lh) lh->OnLoadStart(self, frame);
      if (frame->main_)
        if (DisplayHandler* dh = self->client_ ? self->client_->GetDisplayHandler() : nullptr)
          dh->OnAddressChange(self, frame, url);
      if (lh) lh->OnLoadEnd(self, frame, r.status);
    }
    if (lh) lh->OnLoadingStateChange(self, self->loading_ > 0, false, false);
  }));
}

// Closing takes two steps. Unless force is set, DoClose may keep the browser open by returning
// true; then kClose lets the renderer tear down its contexts, and its kClosed brings
// OnBeforeClose. closing_ makes a second call do nothing meanwhile.
void BBrowser::Close(bool force) {
  if (closing_ || closed_) return;
  if (!force)
    if (LifeSpanHandler* ls = client_ ? client_->GetLifeSpanHandler() : nullptr)
      if (ls->DoClose(RefPtr(this))) return;
  closing_ = true;
  Control(ProcessMessage::Create(kClose));
}

void BBrowser::Receive(const std::string& bytes) {
  RefPtr<ProcessMessage> m = wire::DecodeMessage(bytes);
  if (!m || closed_) return;
  RefPtr<BBrowser> self(this);
  const std::string& name = m->GetName();
  auto args = m->GetArgumentList();
  // The control names declared at the top have to pass IsInternal, or they would end up at the
  // client instead of in the branches below.
  if (!internal::IsInternal(name)) {
    if (client_) client_->OnProcessMessageReceived(self, ProcessId::kRenderer, m);
    return;
  }
  if (name == internal::kFrame) {
    OnFrameReport(*args);
  } else if (name == internal::kFrameGone) {
    OnFrameGone(*args);
  } else if (name == kEvalResult) {
    g_browser->eval_results[args->GetInt(0)] = args->GetString(1);
  } else if (name == kConsole) {
    if (DisplayHandler* dh = client_ ? client_->GetDisplayHandler() : nullptr)
      if (!dh->OnConsoleMessage(self, args->GetString(0), args->GetString(1), args->GetInt(2)))
        std::fprintf(stderr, "console: %s\n", args->GetString(0).c_str());
  } else if (name == kLoadUrl) {
    auto f = GetFrame(internal::GetId64(*args, 0));
    if (f) Load(RefPtr<BFrame>(static_cast<BFrame*>(f.get())), args->GetString(2));
  } else if (name == kClosed) {
    // Set before OnBeforeClose so that sends from the handler are refused. self keeps the object
    // alive when the map gives up its reference.
    closed_ = true;
    if (LifeSpanHandler* ls = client_ ? client_->GetLifeSpanHandler() : nullptr) ls->OnBeforeClose(self);
    g_browser->browsers.erase(id_);
  }
}

void BrowserReceive(int browser_id, const std::string& bytes) {
  if (!g_browser) return;
  auto it = g_browser->browsers.find(browser_id);
  // A counted copy, because Receive may erase this entry from the map while it runs.
  if (it != g_browser->browsers.end()) RefPtr<BBrowser>(it->second)->Receive(bytes);
}

// ---------------------------------------------------------------------------------------
// Renderer side (RENDERER).

class RBrowser;

class RFrame : public jsc::ScriptFrame {
 public:
  RFrame(RBrowser* b, int64_t id, bool main, std::string name) : ScriptFrame(id, main), b_(b) {
    name_ = std::move(name);
  }
  RefPtr<Browser> GetBrowser() override;
  void LoadURL(const std::string& url) override;

  RBrowser* b_;
};

struct RendererSideState {
  RefPtr<App> app;
  RefPtr<RenderProcessHandler> handler;
  std::map<int, RefPtr<RBrowser>> browsers;
  // Shared by all browsers and only counting up, so an id is not used again within a run; starting
  // at 1 leaves 0 to mean the main frame in messages.
  int64_t next_frame_id = 1;
};
RendererSideState* g_renderer = nullptr;  // touched on RENDERER only

class RBrowser : public jsc::PageBrowser<RFrame> {
 public:
  explicit RBrowser(int id) : id_(id) {}
  int GetIdentifier() override { return id_; }
  RefPtr<Frame> GetMainFrame() override { return main_; }
  bool SendProcessMessage(ProcessId target, RefPtr<ProcessMessage> message) override {
    if (target != ProcessId::kBrowser || !message || closed_ || internal::IsInternal(message->GetName())) return false;
    ToBrowser(*message);
    return true;
  }
  void ToBrowser(const ProcessMessage& m) {
    // Encoding happens before the post, on the calling thread, so later changes to the message do
    // not reach the receiver.
    PostTask(ThreadId::kUI, [id = id_, bytes = wire::EncodeMessage(m)] { BrowserReceive(id, bytes); });
  }

  RefPtr<RFrame> NewFrame(bool main, std::string name) {
    auto f = MakeRef<RFrame>(this, g_renderer->next_frame_id++, main, std::move(name));
    frames_[f->id_] = f;
    if (main) main_ = f;
    return f;
  }
  void Report(RFrame& f) { ToBrowser(*internal::FrameReport(f)); }
  void ReleaseContext(RFrame& f) { PageBrowser::ReleaseContext(f, g_renderer->handler); }
  void Load(RefPtr<RFrame> f, const std::string& url, const std::string& script);
  void Receive(const std::string& bytes);

  int id_;
  RefPtr<RFrame> main_;
  std::atomic<bool> closed_{false};
};

RefPtr<Browser> RFrame::GetBrowser() { return RefPtr<Browser>(b_); }

// The renderer does not fetch. The request goes to the browser side, passes OnBeforeBrowse and the
// fetch in BBrowser::Load, and returns as kNavigate with the script.
void RFrame::LoadURL(const std::string& url) {
  auto m = ProcessMessage::Create(kLoadUrl);
  internal::SetId64(*m->GetArgumentList(), 0, id_);
  m->GetArgumentList()->SetString(2, url);
  b_->ToBrowser(*m);
}

// console.log and friends of a stand-alone context report to the browser side.
class ConsoleHandler : public ScriptHandler {
 public:
  bool Execute(const std::string&, RefPtr<ScriptValue>, const ScriptValueList& args, RefPtr<ScriptValue>&,
               std::string&) override {
    std::string text;
    for (auto& a : args) {
      if (!text.empty()) text += ' ';
      // A call log("a", 1.5, {}) gives "a 1.500000 [value]", as std::to_string writes six
      // decimals.
      text += a->IsString() ? a->GetStringValue() : a->IsDouble() ? std::to_string(a->GetDoubleValue()) : "[value]";
    }
    auto ctx = ScriptContext::GetCurrentContext();
    auto m = ProcessMessage::Create(kConsole);
    m->GetArgumentList()->SetString(0, text);
    m->GetArgumentList()->SetString(1, ctx && ctx->GetFrame() ? ctx->GetFrame()->GetURL() : "");
    m->GetArgumentList()->SetInt(2, 0);
    if (ctx) static_cast<RBrowser*>(ctx->GetBrowser().get())->ToBrowser(*m);
    return true;
  }
};

void RBrowser::Load(RefPtr<RFrame> f, const std::string& url, const std::string& script) {
  ReleaseContext(*f);
  f->url_ = url;
  JSCContext* engine = jsc_context_new();
  f->ctx_ = jsc::JscContext::Create(engine, RefPtr(this), f);
  // Gives back the reference that jsc_context_new returned; from here the wrapper has to hold its
  // own.
  g_object_unref(engine);
  RefPtr<jsc::JscContext> ctx = f->ctx_;
  // Sent ahead of the handlers and the script, so the browser side hears of the frame before any
  // message they send.
  Report(*f);
  // Values are made in the current context, hence Enter and Exit around them. The console goes in
  // before the extensions and OnContextCreated so that their scripts can log.
  ctx->Enter();
  auto console = ScriptValue::CreateObject();
  auto log = ScriptValue::CreateFunction("log", MakeRef<ConsoleHandler>());
  for (const char* n : {"log", "info", "warn", "error", "debug"}) console->SetValue(n, log);
  ctx->GetGlobal()->SetValue("console", console);
  ctx->Exit();
  jsc::InstallExtensions(ctx);
  if (g_renderer->handler) g_renderer->handler->OnContextCreated(RefPtr(this), f, ctx);
  // OnContextCreated may have released the context, in which case the script is not run.
  if (!script.empty() && ctx->IsValid()) {
    RefPtr<ScriptValue> r;
    std::string e;
    if (!ctx->Eval(script, url, 1, r, e)) {
      auto m = ProcessMessage::Create(kConsole);
      m->GetArgumentList()->SetString(0, "Uncaught " + e);
      m->GetArgumentList()->SetString(1, url);
      m->GetArgumentList()->SetInt(2, 0);
      ToBrowser(*m);
    }
  }
}

void RBrowser::Receive(const std::string& bytes) {
  RefPtr<ProcessMessage> m = wire::DecodeMessage(bytes);
  if (!m || closed_) return;
  RefPtr<RBrowser> self(this);
  const std::string& name = m->GetName();
  auto args = m->GetArgumentList();
  if (!internal::IsInternal(name)) {
    if (g_renderer->handler) g_renderer->handler->OnProcessMessageReceived(self, ProcessId::kBrowser, m);
    return;
  }
  auto frame_of = [&](size_t i) -> RefPtr<RFrame> {
    int64_t id = internal::GetId64(*args, i);
    // Id 0 lets the browser side address the main frame without knowing its renderer id. An
    // unknown id gives null and the message is ignored, except for kEval, which answers with an
    // exception text when asked for a reply.
    if (id == 0) return main_;
    auto it = frames_.find(id);
    return it == frames_.end() ? nullptr : it->second;
  };
  if (name == kNavigate) {
    if (auto f = frame_of(0)) {
      // A new main document replaces the sub-frames too.
      if (f->main_) {
        // Each sub-frame's context is released while the frame is still valid, then the frame is
        // marked invalid and reported gone. The report uses it->first, so erase comes last.
        for (auto it = frames_.begin(); it != frames_.end();) {
          if (it->second == main_) {
            ++it;
            continue;
          }
          ReleaseContext(*it->second);
          it->second->valid_ = false;
          ToBrowser(*internal::FrameGoneReport(it->first));
          it = frames_.erase(it);
        }
      }
      Load(f, args->GetString(2), args->GetString(3));
    }
  } else if (name == kAddFrame) {
    auto f = NewFrame(false, args->GetString(0));
    Load(f, args->GetString(1), args->GetString(2));
  } else if (name == kRemoveFrame) {
    auto f = frame_of(0);
    if (f && !f->main_) {
      ReleaseContext(*f);
      f->valid_ = false;
      // f holds its own reference, so id_ can still be read after the map lets go of the frame.
      frames_.erase(f->id_);
      ToBrowser(*internal::FrameGoneReport(f->id_));
    }
  } else if (name == kEval) {
    auto f = frame_of(0);
    int token = args->GetInt(3);
    // The answer is JSON on success, so 1 + 1 gives 2, and a script's own string "exception: x"
    // comes back in quotes, which tells it from a real failure, whose text is unquoted.
    std::string text = "exception: no context";
    if (f && f->ctx_) {
      RefPtr<ScriptValue> r;
      std::string e;
      if (f->ctx_->Eval(args->GetString(2), f->url_, 1, r, e)) {
        JSCValue* v = jsc::Unwrap(r);
        char* json = v ? jsc_value_to_json(v, 0) : nullptr;
        text = json ? json : "undefined";
        g_free(json);
        // Takes out an exception that the conversion can raise, such as one from a toJSON method,
        // before the next evaluation.
        f->ctx_->TakeException();
      } else {
        text = "exception: " + e;
      }
    }
    if (token) {
      auto reply = ProcessMessage::Create(kEvalResult);
      reply->GetArgumentList()->SetInt(0, token);
      reply->GetArgumentList()->SetString(1, text);
      ToBrowser(*reply);
    }
  } else if (name == kClose) {
    // Contexts are released while the frames are still valid, then the handler hears of the end,
    // then the frames turn invalid. kClosed goes to the browser side after any message those
    // handlers sent, and lets it forget the browser. self outlives the map entry.
    for (auto& [id, f] : frames_) ReleaseContext(*f);
    if (g_renderer->handler) g_renderer->handler->OnBrowserDestroyed(self);
    for (auto& [id, f] : frames_) f->valid_ = false;
    ToBrowser(*ProcessMessage::Create(kClosed));
    closed_ = true;
    frames_.clear();
    main_ = nullptr;
    g_renderer->browsers.erase(id_);
  }
}

void RendererReceive(int browser_id, const std::string& bytes) {
  if (!g_renderer) return;
  RefPtr<ProcessMessage> m;
  if (bytes.size() > 4) m = wire::DecodeMessage(bytes);
  // Handled before the lookup because the browser is not in the map yet. The main frame is made
  // and reported ahead of OnBrowserCreated, so that handler finds a main frame.
  if (m && m->GetName() == kCreate) {
    auto b = MakeRef<RBrowser>(browser_id);
    g_renderer->browsers[browser_id] = b;
    auto main = b->NewFrame(true, "");
    b->Report(*main);
    if (g_renderer->handler) g_renderer->handler->OnBrowserCreated(b);
    return;
  }
  auto it = g_renderer->browsers.find(browser_id);
  if (it != g_renderer->browsers.end()) RefPtr<RBrowser>(it->second)->Receive(bytes);
}

class NullRegistrar : public SchemeRegistrar {
 public:
  bool AddCustomScheme(const std::string&, unsigned) override { return true; }
};

// Runs on RENDERER as its first task, so g_renderer exists before a kCreate arrives. The factory
// is given a dictionary in either case, an empty one if no init data was set.
void StartRenderer(RendererAppFactory factory, RefPtr<DictionaryValue> init_data) {
  g_renderer = new RendererSideState;
  if (factory) g_renderer->app = factory(init_data ? init_data : DictionaryValue::Create());
  if (g_renderer->app) {
    NullRegistrar registrar;
    g_renderer->app->OnRegisterCustomSchemes(registrar);
    g_renderer->handler = g_renderer->app->GetRenderProcessHandler();
  }
  if (g_renderer->handler) g_renderer->handler->OnWebKitInitialized();
}

void StopRenderer() {
  if (!g_renderer) return;
  // Contexts are released while g_renderer still exists, as ReleaseContext reads the handler from
  // there.
  for (auto& [id, b] : g_renderer->browsers) {
    for (auto& [fid, f] : b->frames_) b->ReleaseContext(*f);
    b->frames_.clear();
    b->main_ = nullptr;
  }
  delete g_renderer;
  g_renderer = nullptr;
  jsc::ClearExtensions();
}

// There is no cookie store: deletions report 0 cookies. Completions are posted to UI, so a caller
// gets them after its call has returned and only while UI is pumped.
class HeadlessCookies : public CookieManager {
 public:
  void SetSupportedSchemes(const std::vector<std::string>&, std::function<void()> done) override {
    if (done) PostTask(ThreadId::kUI, done);
  }
  bool DeleteCookies(const std::string&, const std::string&, std::function<void(int)> done) override {
    if (done) PostTask(ThreadId::kUI, [done] { done(0); });
    return true;
  }
  bool FlushStore(std::function<void()> done) override {
    if (done) PostTask(ThreadId::kUI, done);
    return true;
  }
};

}  // namespace

RefPtr<CookieManager> CookieManager::GetGlobalManager() {
  static RefPtr<CookieManager>* m = new RefPtr<CookieManager>(MakeRef<HeadlessCookies>());
  return *m;
}

bool Initialize(const Settings& settings, RefPtr<App> app) {
  if (g_browser) return false;
  g_browser = new BrowserSideState;
  g_browser->settings = settings;
  g_browser->app = app;
  g_browser->ui = MakeRef<ManualRunner>();
  g_browser->io = TaskThread::Start("IO");
  g_browser->file = TaskThread::Start("FILE");
  g_browser->renderer = TaskThread::Start("RENDERER");
  SetTaskRunner(ThreadId::kUI, g_browser->ui);
  SetTaskRunner(ThreadId::kIO, g_browser->io);
  SetTaskRunner(ThreadId::kFILE, g_browser->file);
  SetTaskRunner(ThreadId::kRenderer, g_browser->renderer);
  if (app) {
    NullRegistrar registrar;
    app->OnRegisterCustomSchemes(registrar);
  }
  // The factory is copied here, so one set after Initialize is not used by this run. StartRenderer
  // is posted ahead of OnContextInitialized because that handler may create a browser, whose
  // kCreate must find g_renderer set.
  PostTask(ThreadId::kRenderer, [factory = PendingFactory(), data = settings.renderer_init_data] {
    StartRenderer(factory, data);
  });
  if (app)
    if (auto bph = app->GetBrowserProcessHandler()) bph->OnContextInitialized();
  return true;
}

void RunMessageLoop() {
  // Ends when a task calls Shutdown, which clears g_browser.
  while (g_browser) {
    if (!g_browser->ui->RunOne()) g_browser->ui->Wait(std::chrono::milliseconds(10));
  }
}

void QuitMessageLoop() {}

void Shutdown() {
  if (!g_browser) return;
  auto* s = g_browser;
  // g_renderer belongs to the renderer thread, so it is torn down by a task there, queued ahead of
  // Stop.
  s->renderer->PostTask(StopRenderer);
  s->renderer->Stop();
  s->io->Stop();
  s->file->Stop();
  SetTaskRunner(ThreadId::kRenderer, nullptr);
  SetTaskRunner(ThreadId::kIO, nullptr);
  SetTaskRunner(ThreadId::kFILE, nullptr);
  s->browsers.clear();
  s->ui->Drop();
  SetTaskRunner(ThreadId::kUI, nullptr);
  ClearSchemeHandlerFactories();
  g_browser = nullptr;
  delete s;
}

RefPtr<Browser> CreateBrowserSync(const WindowInfo&, RefPtr<Client> client, const std::string& url,
                                  const BrowserSettings&, RefPtr<RequestContext> request_context) {
  if (!g_browser) return nullptr;
  int id = g_browser->next_browser_id++;
  auto b = MakeRef<BBrowser>(id, std::move(client));
  b->request_context_ = request_context ? request_context : RequestContext::GetGlobalContext();
  g_browser->browsers[id] = b;
  // Posted before OnAfterCreated and the first load, since both can send messages that need the
  // renderer's browser to exist.
  b->Control(ProcessMessage::Create(kCreate));
  if (LifeSpanHandler* ls = b->client_ ? b->client_->GetLifeSpanHandler() : nullptr) ls->OnAfterCreated(b);
  if (!url.empty()) b->Load(b->main_, url);
  return b;
}

bool CreateBrowser(const WindowInfo& window_info, RefPtr<Client> client, const std::string& url,
                   const BrowserSettings& settings, RefPtr<RequestContext> request_context) {
  return PostTask(ThreadId::kUI, [=] { CreateBrowserSync(window_info, client, url, settings, request_context); });
}

namespace headless {

void SetRendererAppFactory(RendererAppFactory factory) { PendingFactory() = std::move(factory); }

bool RunUntil(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The condition is asked before the clock, so one already met succeeds even with a timeout of 0.
  // A running task is not interrupted, so the wait can overrun.
  while (!done()) {
    if (!g_browser || Clock::now() > deadline) return false;
    if (!g_browser->ui->RunOne()) g_browser->ui->Wait(std::chrono::milliseconds(2));
  }
  return true;
}

bool RunUntilIdle(int timeout_ms) {
  int quiet = 0;
  return RunUntil(
      [&] {
        // quiet counts looks that found the three threads idle and no UI task due, and any work
        // seen here resets it. UI tasks delayed into the future do not count as work.
        bool idle = g_browser->io->IsIdle() && g_browser->file->IsIdle() && g_browser->renderer->IsIdle();
        if (!idle) {
          quiet = 0;
          return false;
        }
        if (g_browser->ui->RunOne()) {
          quiet = 0;
          return false;
        }
        // Idle twice in a row: nothing was in flight between the looks.
        return ++quiet >= 3;
      },
      timeout_ms);
}

// Skips the fetch and the client's handlers: the script goes straight to the main frame's new
// context, and loading_ is not touched. The call does not wait for the script to run.
void Navigate(RefPtr<Browser> browser, const std::string& url, const std::string& script) {
  auto m = ProcessMessage::Create(kNavigate);
  internal::SetId64(*m->GetArgumentList(), 0, 0);
  m->GetArgumentList()->SetString(2, url);
  m->GetArgumentList()->SetString(3, script);
  static_cast<BBrowser*>(browser.get())->Control(m);
}

int64_t AddFrame(RefPtr<Browser> browser, const std::string& name, const std::string& url, const std::string& script) {
  auto* b = static_cast<BBrowser*>(browser.get());
  // Taken before the message goes out, so that the new frame can be told from one of the same
  // name: with a frame x of id 2 in before, a new x reported as id 3 is the match. A time-out
  // returns 0.
  auto before = b->GetFrameIdentifiers();
  auto m = ProcessMessage::Create(kAddFrame);
  m->GetArgumentList()->SetString(0, name);
  m->GetArgumentList()->SetString(1, url);
  m->GetArgumentList()->SetString(2, script);
  b->Control(m);
  int64_t found = 0;
  RunUntil([&] {
    for (auto& [id, f] : b->frames_)
      if (f->name_ == name && std::find(before.begin(), before.end(), id) == before.end()) found = id;
    return found != 0;
  });
  return found;
}

void RemoveFrame(RefPtr<Browser> browser, int64_t frame_id) {
  auto m = ProcessMessage::Create(kRemoveFrame);
  internal::SetId64(*m->GetArgumentList(), 0, frame_id);
  static_cast<BBrowser*>(browser.get())->Control(m);
}

std::string Eval(RefPtr<Browser> browser, int64_t frame_id, const std::string& code) {
  // Counting starts at 1, which keeps these tokens apart from the 0 that asks for no answer.
  int token = g_browser->next_token++;
  auto m = ProcessMessage::Create(kEval);
  internal::SetId64(*m->GetArgumentList(), 0, frame_id);
  m->GetArgumentList()->SetString(2, code);
  m->GetArgumentList()->SetInt(3, token);
  static_cast<BBrowser*>(browser.get())->Control(m);
  if (!RunUntil([&] { return g_browser->eval_results.count(token) > 0; })) return "exception: time-out";
  std::string r = g_browser->eval_results[token];
  g_browser->eval_results.erase(token);
  return r;
}

FetchResult Fetch(RefPtr<Browser> browser, const std::string& url, const HeaderMap& headers) {
  auto* b = static_cast<BBrowser*>(browser.get());
  auto request = Request::Create();
  request->SetURL(url);
  request->SetHeaderMap(headers);
  // Shared with the sink, since after a time-out the response can still arrive when this call's
  // locals are gone.
  auto slot = std::make_shared<std::optional<FetchResult>>();
  ResourceJob::Start(browser, b->main_, b->client_, request,
                     MakeRef<CollectSink>([slot](FetchResult r) { *slot = std::move(r); }));
  if (!RunUntil([&] { return slot->has_value(); })) {
    FetchResult timed_out;
    timed_out.error = ErrorCode::kTimedOut;
    return timed_out;
  }
  return std::move(**slot);
}

}  // namespace headless
}  // namespace embed
