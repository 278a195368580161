// The renderer side over a WebKit web-process extension. WebKit loads the library that
// links this file into every web process and calls the initialise function below.
#include <webkit2/webkit-web-extension.h>

#include <initializer_list>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "embed/api/app.h"
#include "embed/api/internal.h"
#include "embed/gtk/channel.h"
#include "embed/gtk/glib_runner.h"
#include "embed/gtk/media_source.h"
#include "embed/gtk/proxy.h"
#include "embed/gtk/trust_policy.h"
#include "embed/jsc/jsc_script.h"
#include "embed/jsc/script_frames.h"

namespace embed::gtk {
namespace {

class RBrowser;

struct Renderer {
  RefPtr<App> app;
  RefPtr<RenderProcessHandler> handler;
  // Makes `app` while WebKit sets the process up; joined before the first page.
  std::thread app_maker;
  bool app_started = false;
  std::vector<std::string> intercepted;
  std::vector<std::string> cross_origin_pages;
  std::string proxy_key;
  std::map<guint64, RefPtr<RBrowser>> browsers;
  RefPtr<GlibRunner> runner;
  // The layer's own script world: the student's acts are watched there, out of the pages' sight.
  WebKitScriptWorld* acts_world = nullptr;
  TrustPolicy rules{{}};  // of cross_origin_pages
};
Renderer* g = nullptr;

const TrustPolicy& TrustRules() { return g->rules; }

// Its address (url_) is that of the frame's current document, the one its context belongs to.
class RFrame : public jsc::ScriptFrame {
 public:
  RFrame(RBrowser* b, WebKitFrame* f) : ScriptFrame(int64_t(webkit_frame_get_id(f)), false), b_(b), frame_(f) {}
  // A frame the page cannot place: no document, no address.
  explicit RFrame(RBrowser* b) : ScriptFrame(-1, false), b_(b), frame_(nullptr) {}
  bool IsValid() override { return frame_ != nullptr; }
  bool IsMain() override { return frame_ ? webkit_frame_is_main_frame(frame_) : main_; }
  RefPtr<Frame> GetParent() override;
  bool IsPlacedByOthers() override { return placed_by_others_; }
  RefPtr<Browser> GetBrowser() override;
  void LoadURL(const std::string& url) override;

  RBrowser* b_;
  WebKitFrame* frame_;
  int64_t parent_id_ = -1;  // the frame that held the current document when it began
  // The current document, of ours, is one others placed there (PlaceDocument).
  bool placed_by_others_ = false;
  // A document of ours came into this frame by another origin's doing, or below a document of
  // another origin (or one so placed): every later document of the frame, whoever starts its
  // load (its own reload, a move to its next step, a meta refresh), is taken for one so placed.
  bool under_others_ = false;
  // The student acted in the current document or in a frame below it (WebKit's gesture, which
  // it keeps for the document's life), and the browser side was told, the document not being ours.
  bool acted_ = false, acted_foreign_ = false;
};

// The page's side of a browser: its identifier is the page identifier, the same number
// the browser process uses.
class RBrowser : public jsc::PageBrowser<RFrame> {
 public:
  explicit RBrowser(WebKitWebPage* page) : page_(page), id_(int(webkit_web_page_get_id(page))) {}
  int GetIdentifier() override { return id_; }
  RefPtr<Frame> GetMainFrame() override {
    for (auto& [id, f] : frames_)
      if (f->IsMain()) return f;
    return nullptr;
  }
  bool SendProcessMessage(ProcessId target, RefPtr<ProcessMessage> message) override {
    if (target != ProcessId::kBrowser || !message || internal::IsInternal(message->GetName())) return false;
    Send(*message);
    return true;
  }

  // Serialises now, sends from RENDERER in posting order.
  void Send(const ProcessMessage& m) {
    GVariant* payload = g_variant_ref_sink(ToVariant(m));
    auto send = [self = RefPtr(this), payload] {
      if (self->page_)
        webkit_web_page_send_message_to_view(self->page_, webkit_user_message_new(kUserMessageName, payload), nullptr,
                                             nullptr, nullptr);
      g_variant_unref(payload);
    };
    if (CurrentlyOn(ThreadId::kRenderer))
      send();
    else if (!PostTask(ThreadId::kRenderer, send))
      g_variant_unref(payload);
  }

  void Report(RFrame& f) { Send(*internal::FrameReport(f)); }

  void ReleaseContext(RFrame& f) { PageBrowser::ReleaseContext(f, g->handler); }

  // A new document in a frame: the frame's previous context is released first.
  void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitFrame* wf) {
    int64_t id = int64_t(webkit_frame_get_id(wf));
    auto& slot = frames_[id];
    if (!slot) {
      slot = MakeRef<RFrame>(this, wf);
      slot->main_ = webkit_frame_is_main_frame(wf);
      g_object_weak_ref(G_OBJECT(wf), &RBrowser::FrameGone, new std::pair<RefPtr<RBrowser>, int64_t>(this, id));
    }
    RefPtr<RFrame> f = slot;
    // A new main document ends the old one's sub-frames, whenever WebKit drops their objects.
    if (webkit_frame_is_main_frame(wf)) {
      for (auto it = frames_.begin(); it != frames_.end();) {
        if (it->second == f) {
          ++it;
          continue;
        }
        RefPtr<RFrame> sub = it->second;
        it = frames_.erase(it);
        Forget(*sub);
      }
    }
    ReleaseContext(*f);
    const char* uri = webkit_frame_get_uri(wf);
    const std::string before = std::exchange(f->url_, uri ? uri : "");
    if (WatchActs(*f, wf)) f->acted_ = f->acted_foreign_ = false;
    JSCContext* engine = webkit_frame_get_js_context_for_script_world(wf, world);
    f->ctx_ = jsc::JscContext::Create(engine, RefPtr(this), f);
    g_object_unref(engine);
    // The frame's name is its window's name.
    RefPtr<ScriptValue> name;
    std::string e;
    if (f->ctx_->Eval("window.name", "", 1, name, e) && name->IsString()) f->name_ = name->GetStringValue();
    Report(*f);
    FindParent(*f);
    PlaceDocument(*f, before);
    jsc::InstallExtensions(f->ctx_);
    WatchFocus(f);
    if (IsOfOrigins(f->url_, g->cross_origin_pages) && !f->placed_by_others_) ReadAcrossOrigins(*f);
    if (IsOfOrigins(f->url_, g->cross_origin_pages) && !f->placed_by_others_) TellOpens(*f, wf, world);
    if (g->handler) g->handler->OnContextCreated(RefPtr(this), f, f->ctx_);
  }

  // Whether the sub-frame's new document is one others placed there (before: the frame's
  // document before it), from the frame tree as it is now. Such a document is set apart from
  // every document above it before any script of its own runs: a document that set its domain is
  // of another origin to every one that did not.
  void PlaceDocument(RFrame& f, const std::string& before) {
    f.placed_by_others_ = false;
    if (f.IsMain()) return;
    std::vector<AncestorFacts> ancestors;
    for (RefPtr<Frame> p = f.GetParent(); p; p = p->GetParent())
      ancestors.push_back({p->GetURL(), p->IsPlacedByOthers(), !p->IsValid()});
    if (!TrustRules().PlacedByOthers(f.url_, before, f.under_others_, ancestors)) return;
    f.placed_by_others_ = f.under_others_ = true;
    // A page of our own scheme others placed shows nothing: its parser stops before any script.
    static const char kApart[] = "document.domain = document.domain;", kStop[] = "window.stop();";
    RefPtr<ScriptValue> r;
    std::string e;
    f.ctx_->Eval(TrustRules().ShowsPlaced(f.url_) ? kApart : kStop, "", 1, r, e);
  }


  // The frame whose window is the new document's parent, asked before any script of the
  // document ran: the window objects compare across origins.
  void FindParent(RFrame& f) {
    f.parent_id_ = -1;
    RefPtr<ScriptValue> parent, window;
    std::string e;
    if (f.IsMain() || !f.ctx_->Eval("window.parent", "", 1, parent, e)) return;
    for (auto& [id, c] : frames_) {
      if (c.get() == &f || !c->ctx_ || !c->ctx_->Eval("window", "", 1, window, e)) continue;
      if (f.ctx_->StrictEquals(jsc::Unwrap(parent), jsc::Unwrap(window))) {
        f.parent_id_ = id;
        return;
      }
    }
  }

  // Our documents read pictures and style sheets of other origins as they did without
  // the web's rules: WebKit fixes a load's mode before its request, so such elements load in
  // CORS mode (an https one through the tunnel, RouteLoad; a plain-http one granted by the
  // proxy), whether a script or the parser gives the address.
  void ReadAcrossOrigins(RFrame& f) {
    static const char kCors[] = R"((function() {
  var mode = 'use-credentials';
  function foreign(u) {
    try {
      var a = new URL(u, document.baseURI);
      return (a.protocol === 'https:' || a.protocol === 'http:') && a.origin !== location.origin;
    }
    catch (e) { return false; }
  }
  function sheet(el) { return /(^|\s)stylesheet(\s|$)/i.test(el.getAttribute('rel') || ''); }
  function wants(el, u) {
    if (el.hasAttribute('crossorigin') || u == null || !foreign(String(u))) return false;
    return el instanceof HTMLImageElement || (el instanceof HTMLLinkElement && sheet(el));
  }
  function hook(proto, name) {
    var d = Object.getOwnPropertyDescriptor(proto, name);
    Object.defineProperty(proto, name, {configurable: true, enumerable: d.enumerable, get: d.get,
        set: function(v) { if (wants(this, v)) this.setAttribute('crossorigin', mode); d.set.call(this, v); }});
  }
  hook(HTMLImageElement.prototype, 'src');
  hook(HTMLLinkElement.prototype, 'href');
  var setAttribute = Element.prototype.setAttribute;
  Element.prototype.setAttribute = function(n, v) {
    var a = String(n).toLowerCase();
    if ((a === 'src' && this instanceof HTMLImageElement) || (a === 'href' && this instanceof HTMLLinkElement))
      if (wants(this, v)) setAttribute.call(this, 'crossorigin', mode);
    return setAttribute.call(this, n, v);
  };
  // The parser's elements: a picture reloads when its mode changes, a style sheet when it is
  // put back where it was (its first load ends unseen); either stays the page's own element.
  function mend(el) {
    if (el instanceof HTMLImageElement && wants(el, el.getAttribute('src'))) {
      setAttribute.call(el, 'crossorigin', mode);
    } else if (el instanceof HTMLLinkElement && wants(el, el.getAttribute('href')) && el.parentNode) {
      var parent = el.parentNode, next = el.nextSibling;
      parent.removeChild(el);
      setAttribute.call(el, 'crossorigin', mode);
      parent.insertBefore(el, next);
    }
  }
  new MutationObserver(function(records) {
    records.forEach(function(r) {
      r.addedNodes.forEach(function(n) {
        if (n.nodeType !== 1) return;
        mend(n);
        if (n.querySelectorAll) n.querySelectorAll('img, link').forEach(mend);
      });
    });
  }).observe(document, {childList: true, subtree: true});
})();)";
    RefPtr<ScriptValue> r;
    std::string e;
    f.ctx_->Eval(kCors, "", 1, r, e);
    NameTunnelledAddresses(f);
  }

  // What names a load's address names an https address read through the tunnel by that
  // address, as the engine names the address it loaded: a response's url, an XHR's responseURL,
  // a resource timing's name, given back by TunnelTarget.
  void NameTunnelledAddresses(RFrame& f) {
    static const char kNames[] = R"((function(back) {
  function getter(proto, name) {
    var d = proto && Object.getOwnPropertyDescriptor(proto, name);
    if (!d || !d.get) return;
    Object.defineProperty(proto, name, {configurable: true, enumerable: d.enumerable,
        get: function() { var u = d.get.call(this); return typeof u === 'string' && u ? back(u) : u; }});
  }
  getter(window.Response && Response.prototype, 'url');
  getter(window.XMLHttpRequest && XMLHttpRequest.prototype, 'responseURL');
  getter(window.PerformanceEntry && PerformanceEntry.prototype, 'name');
  var timing = window.PerformanceResourceTiming && PerformanceResourceTiming.prototype, json = timing && timing.toJSON;
  if (json) timing.toJSON = function() { var o = json.call(this); o.name = back(o.name); return o; };
}))";
    class Back : public ScriptHandler {
     public:
      bool Execute(const std::string&, RefPtr<ScriptValue>, const ScriptValueList& args, RefPtr<ScriptValue>& out,
                   std::string&) override {
        if (args.size() != 1 || !args[0]->IsString()) return true;
        const std::string url = args[0]->GetStringValue();
        const std::string target = TunnelTarget(url, g->cross_origin_pages);
        out = ScriptValue::CreateString(target.empty() ? url : target);
        return true;
      }
    };
    RefPtr<ScriptValue> install;
    std::string e;
    if (!f.ctx_->Eval(kNames, "", 1, install, e)) return;
    f.ctx_->Enter();
    install->ExecuteFunction(nullptr, {ScriptValue::CreateFunction("back", MakeRef<Back>())});
    f.ctx_->Exit();
  }

  // Reports focus changes of the frame's document: a capturing listener installed before
  // page scripts, bound to a native function only it can reach.
  void WatchFocus(const RefPtr<RFrame>& f) {
    static const char kWatch[] =
        "(function(report) {"
        "  function editable(e) {"
        "    if (!e || e.disabled || e.readOnly) return false;"
        "    if (e.isContentEditable || e.tagName === 'TEXTAREA') return true;"
        "    if (e.tagName !== 'INPUT') return false;"
        "    return ['text', 'password', 'search', 'email', 'url', 'tel', 'number', 'date', 'time']"
        "        .indexOf((e.type || 'text').toLowerCase()) >= 0;"
        "  }"
        "  window.addEventListener('focusin', function(ev) { report(true, editable(ev.target)); }, true);"
        "  window.addEventListener('focusout', function(ev) { if (!ev.relatedTarget) report(false, false); }, true);"
        "})";
    class Focus : public ScriptHandler {
     public:
      bool Execute(const std::string&, RefPtr<ScriptValue>, const ScriptValueList& args, RefPtr<ScriptValue>&,
                   std::string&) override {
        auto ctx = ScriptContext::GetCurrentContext();
        if (!ctx || args.size() != 2) return true;
        // The browser side keeps it for key events.
        auto m = ProcessMessage::Create(internal::kFocus);
        m->GetArgumentList()->SetBool(0, args[1]->GetBoolValue());
        static_cast<RBrowser*>(ctx->GetBrowser().get())->Send(*m);
        if (g->handler)
          g->handler->OnFocusedNodeChanged(ctx->GetBrowser(), ctx->GetFrame(), args[0]->GetBoolValue(),
                                           args[1]->GetBoolValue());
        return true;
      }
    };
    RefPtr<ScriptValue> install;
    std::string e;
    if (!f->ctx_->Eval(kWatch, "", 1, install, e)) return;
    f->ctx_->Enter();
    install->ExecuteFunction(nullptr, {ScriptValue::CreateFunction("report", MakeRef<Focus>())});
    f->ctx_->Exit();
  }

  // Watches the student's acts in the frame's new document, as WebKit counts them for its gesture
  // (the document's and every one above it): capturing listeners in the layer's own world,
  // installed before any script of the page, which can neither see nor stop them. False where the
  // window is the one already watched.
  bool WatchActs(RFrame& f, WebKitFrame* wf) {
    static const char kWatch[] =
        "(function(acted) {"
        "  if (self.__embedActs) return false;"
        "  self.__embedActs = true;"
        "  function on(e) { if (e.isTrusted) acted(); }"
        "  ['pointerdown', 'mousedown', 'mouseup', 'click', 'auxclick', 'dblclick', 'contextmenu', 'keydown',"
        "   'keypress', 'keyup', 'touchstart', 'touchend', 'dragstart', 'dragenter', 'drop'].forEach(function(t) {"
        "    addEventListener(t, on, true);"
        "  });"
        "  return true;"
        "})";
    if (g->cross_origin_pages.empty() || !g->acts_world) return true;
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(wf, g->acts_world);
    JSCValue* fresh = CallWithNative(ctx, kWatch, f, G_CALLBACK(+[](gpointer data) {
                                       if (auto b = BrowserOf(data)) b->Acted(static_cast<FrameOf*>(data)->frame);
                                     }),
                                     {});
    const bool is_fresh = !fresh || !jsc_value_is_boolean(fresh) || jsc_value_to_boolean(fresh);
    if (fresh) g_object_unref(fresh);
    g_object_unref(ctx);
    return is_fresh;
  }

  // Tells the browser side each address our document asks to show in another window (by
  // window.open, a link or a form), before WebKit opens it: the browser cannot tell which frame
  // opens a window (our scheme's documents send no Referer). Those of the main document's
  // window.open by a name are told apart too: the popup's own page cannot be told from its opener
  // otherwise. Bound to a native only the wrappers reach; documents of other origins cannot reach
  // them.
  void TellOpens(RFrame& f, WebKitFrame* wf, WebKitScriptWorld* world) {
    static const char kWrap[] = R"((function(told) {
  var Url = URL, Data = FormData, Params = URLSearchParams, open = window.open, submit = HTMLFormElement.prototype.submit;
  function blank(t) { return String(t).toLowerCase() === '_blank'; }
  function elsewhere(t) { return ['', '_self', '_parent', '_top'].indexOf(String(t).toLowerCase()) < 0; }
  function target(el, by) {
    if (by && by.hasAttribute('formtarget')) return by.getAttribute('formtarget');
    if (el.hasAttribute('target')) return el.getAttribute('target');
    var base = document.querySelector('base[target]');
    return base ? base.getAttribute('target') : '';
  }
  window.open = function(url, name) {
    try {
      var n = name === undefined ? '' : String(name);
      if (url !== undefined && String(url) !== '' && (n === '' || elsewhere(n)))
        told(new Url(String(url), document.baseURI).href, n !== '' && !blank(n));
    } catch (e) {}
    return open.apply(this, arguments);
  };
  function link(e, apart) {
    var a = e.target && e.target.closest ? e.target.closest('a[href], area[href]') : null;
    if (a && (apart || elsewhere(target(a)))) told(new Url(a.getAttribute('href'), document.baseURI).href, false);
  }
  addEventListener('click', function(e) { try { link(e, e.ctrlKey || e.shiftKey || e.metaKey); } catch (x) {} }, true);
  addEventListener('auxclick', function(e) { try { link(e, e.button === 1); } catch (x) {} }, true);
  // A form's address as WebKit submits it: a GET form's fields replace the query.
  function form(f, by) {
    if (!elsewhere(target(f, by))) return;
    var u = new Url(by && by.hasAttribute('formaction') ? by.formAction : f.action, document.baseURI);
    u.hash = '';
    if ((by && by.hasAttribute('formmethod') ? by.formMethod : f.method).toLowerCase() !== 'get') return told(u.href, false);
    var d = new Data(f);
    if (by && by.name) d.append(by.name, by.value);
    u.search = '';
    told(u.href + '?' + new Params(d).toString(), false);
  }
  addEventListener('submit', function(e) { try { form(e.target, e.submitter); } catch (x) {} }, true);
  HTMLFormElement.prototype.submit = function() {
    try { form(this, null); } catch (x) {}
    return submit.apply(this, arguments);
  };
}))";
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(wf, world);
    JSCValue* r = CallWithNative(ctx, kWrap, f, G_CALLBACK(+[](const char* url, gboolean named, gpointer data) {
                                   if (auto b = BrowserOf(data); b && url)
                                     b->Opens(static_cast<FrameOf*>(data)->frame, url, named);
                                 }),
                                 {G_TYPE_STRING, G_TYPE_BOOLEAN});
    if (r) g_object_unref(r);
    g_object_unref(ctx);
  }

  // The page and frame a native of the layer's scripts stands for.
  struct FrameOf {
    int page;
    int64_t frame;
  };
  static RefPtr<RBrowser> BrowserOf(gpointer data) {
    auto it = g->browsers.find(guint64(static_cast<FrameOf*>(data)->page));
    if (it == g->browsers.end()) return nullptr;
    return it->second;
  }

  // Evaluates script, a function, in ctx and calls it with a native of the given parameters
  // bound to f (callback takes them, then its FrameOf); the function's answer, null when none.
  JSCValue* CallWithNative(JSCContext* ctx, const char* script, RFrame& f, GCallback callback,
                           std::initializer_list<GType> params) {
    std::vector<GType> types(params);
    JSCValue* fn = jsc_context_evaluate(ctx, script, -1);
    JSCValue* native = jsc_value_new_functionv(
        ctx, nullptr, callback, new FrameOf{id_, f.id_}, [](gpointer d) { delete static_cast<FrameOf*>(d); },
        G_TYPE_NONE, guint(types.size()), types.data());
    JSCValue* r = jsc_value_is_function(fn) ? jsc_value_function_call(fn, JSC_TYPE_VALUE, native, G_TYPE_NONE) : nullptr;
    g_object_unref(native);
    g_object_unref(fn);
    return r;
  }

  // Only while the frame shows a document of ours with nothing of another origin above it; one
  // by a name only while the frame is the main one.
  void Opens(int64_t id, const char* url, bool named) {
    auto it = frames_.find(id);
    if (it == frames_.end() || !OursUnderOurs(*it->second)) return;
    for (const char* name : {internal::kOpensWindow, named && it->second->main_ ? internal::kOpensNamed : nullptr}) {
      if (!name) continue;
      auto m = ProcessMessage::Create(name);
      m->GetArgumentList()->SetString(0, url);
      Send(*m);
    }
  }

  // Whether the frame shows a document of ours, not placed by others, with nothing of another
  // origin (or placed by others, or that the page cannot place) above it.
  static bool OursUnderOurs(RFrame& f) {
    bool ours = IsOfOrigins(f.url_, g->cross_origin_pages) && !f.placed_by_others_;
    for (RefPtr<Frame> p = f.GetParent(); p && ours; p = p->GetParent())
      ours = p->IsValid() && IsOfOrigins(p->GetURL(), g->cross_origin_pages) && !p->IsPlacedByOthers();
    return ours;
  }

  // The student acted in the frame: it and every frame above it have WebKit's gesture; those of
  // other origins are told to the browser side, once per document. Where a frame above cannot be
  // placed, the act counts for the frame itself. Whether the latest act is in a document of ours
  // with nothing of another origin above it is told whenever that changes.
  void Acted(int64_t id) {
    auto it = frames_.find(id);
    if (it == frames_.end()) return;
    auto m = ProcessMessage::Create(internal::kActed);
    size_t n = 0;
    auto foreign = [](RFrame& r) {
      if (r.url_.empty() || r.url_.compare(0, 6, "about:") == 0) return false;  // its origin is its maker's
      return !IsOfOrigins(r.url_, g->cross_origin_pages) || r.placed_by_others_;
    };
    auto tell = [&](RFrame& r) {
      r.acted_foreign_ = true;
      internal::SetId64(*m->GetArgumentList(), 2 * n++, r.id_);
    };
    RefPtr<RFrame> acting = it->second;
    const bool ours = OursUnderOurs(*acting);
    if (ours != last_act_ours_) {
      last_act_ours_ = ours;
      auto last = ProcessMessage::Create(internal::kLastActOurs);
      last->GetArgumentList()->SetBool(0, ours);
      Send(*last);
    }
    for (RefPtr<Frame> p = acting; p; p = p->GetParent()) {
      if (!p->IsValid()) {
        if (!acting->acted_foreign_) tell(*acting);
        break;
      }
      auto& r = static_cast<RFrame&>(*p);
      if (r.acted_ && &r != acting.get()) break;  // and every frame above it
      r.acted_ = true;
      if (foreign(r) && !r.acted_foreign_) tell(r);
    }
    if (n) Send(*m);
  }

  static void FrameGone(gpointer data, GObject*) {
    auto* d = static_cast<std::pair<RefPtr<RBrowser>, int64_t>*>(data);
    RefPtr<RBrowser> b = d->first;
    int64_t id = d->second;
    delete d;
    auto it = b->frames_.find(id);
    if (it == b->frames_.end() || it->second->frame_ == nullptr) return;
    RefPtr<RFrame> f = it->second;
    b->frames_.erase(it);
    b->Forget(*f);
  }

  // The frame is gone: its context is released and the browser side told.
  void Forget(RFrame& f) {
    f.frame_ = nullptr;
    ReleaseContext(f);
    Send(*internal::FrameGoneReport(f.id_));
  }

  static void PageGone(gpointer data, GObject*) {
    RefPtr<RBrowser> b(static_cast<RBrowser*>(data));
    b->Release();  // the reference taken for the weak pointer
    b->page_ = nullptr;
    for (auto& [id, f] : b->frames_) b->ReleaseContext(*f);
    if (g->handler) g->handler->OnBrowserDestroyed(b);
    b->frames_.clear();
    g->browsers.erase(guint64(b->id_));
  }

  // Whether a document of ours here was placed by others or has a frame above it of another
  // origin (or one the page cannot place, or one placed by others), or the main document is not
  // ours: that document's address was chosen by another origin, so the page's requests naming our
  // origins may be its.
  bool HoldsOursUnderOthers() {
    RefPtr<Frame> main = GetMainFrame();
    if (!main || !IsOfOrigins(main->GetURL(), g->cross_origin_pages)) return true;
    for (auto& [id, f] : frames_) {
      if (!IsOfOrigins(f->url_, g->cross_origin_pages)) continue;
      if (f->placed_by_others_) return true;
      for (RefPtr<Frame> p = f->GetParent(); p; p = p->GetParent())
        if (!p->IsValid() || !IsOfOrigins(p->GetURL(), g->cross_origin_pages) || p->IsPlacedByOthers()) return true;
    }
    return false;
  }

  WebKitWebPage* page_;
  int id_;
  bool last_act_ours_ = false;  // as last told to the browser
  bool browser_load_ = false;  // the next main-frame load is the browser's own
  std::string allowed_load_;   // or the browser let the next main-frame load of this address through
};

RefPtr<Browser> RFrame::GetBrowser() { return RefPtr<Browser>(b_); }

RefPtr<Frame> RFrame::GetParent() {
  if (IsMain()) return nullptr;
  auto it = b_->frames_.find(parent_id_);
  if (parent_id_ >= 0 && it != b_->frames_.end()) return it->second;
  return MakeRef<RFrame>(b_);
}

void RFrame::LoadURL(const std::string& url) {
  if (!ctx_) return;
  // Navigation from the page's side: through the page's own location.
  RefPtr<ScriptValue> r;
  std::string e;
  gchar* quoted = g_strescape(url.c_str(), nullptr);
  ctx_->Eval(std::string("window.location.href = \"") + quoted + "\";", "", 1, r, e);
  g_free(quoted);
}

// The origin of ours whose document asks, "" for another origin's or one that cannot be told.
// WebKit sets Origin and Referer itself: a page can leave its Referer out but never name
// another document in it. Our pages of schemes other than http send no Referer: a request
// naming neither is taken for theirs when the page's main document is ours. A document of
// another origin there that leaves its Referer out gains nothing by it: a tunnel address of
// our origin is as foreign to it as the https address.
// The address of the page's main document (not that of a main-frame load under way).
std::string MainDocument(WebKitWebPage* page) {
  auto it = g->browsers.find(webkit_web_page_get_id(page));
  RefPtr<Frame> main = it == g->browsers.end() ? nullptr : it->second->GetMainFrame();
  return main ? main->GetURL() : std::string();
}

std::string OurRequester(WebKitWebPage* page, SoupMessageHeaders* headers) {
  const auto& ours = g->cross_origin_pages;
  auto it = g->browsers.find(webkit_web_page_get_id(page));
  if (it == g->browsers.end() || it->second->HoldsOursUnderOthers()) return {};
  const char* origin = soup_message_headers_get_one(headers, "Origin");
  const char* referer = soup_message_headers_get_one(headers, "Referer");
  if (origin || referer) {
    // A load a style sheet read through the tunnel names is its page's.
    std::string via;
    if (!origin && !TunnelTarget(referer, ours, &via).empty()) return via;
    const std::string* o = OriginOf(origin ? origin : referer, ours);
    return o ? *o : std::string();
  }
  if (!IsOfOrigins(MainDocument(page), ours)) return {};
  for (const auto& o : ours)
    if (o.compare(0, 5, "http:") != 0 && o.compare(0, 6, "https:") != 0) return o;
  return {};
}


// The origin whose tunnel serves the reads of a document of our origin: the http one's
// (the loopback proxy, where the engine's own loader sends every body kind, follows redirects
// and keeps its connection rules) for a document of a page scheme too, whose scheme handler
// gets neither a Blob's body safely nor redirects; origin's own without an http origin of ours.
std::string TunnelOrigin(const std::string& origin) {
  for (const auto& o : g->cross_origin_pages)
    if (o.compare(0, 5, "http:") == 0) return o;
  return origin;
}

// Whether the document of ours that reads is a secure context (of a scheme other than plain
// http): by the request's Origin where it names ours, else (the "null" of a redirected read) by
// the page's main document.
bool ReadBySecureContext(WebKitWebPage* page, SoupMessageHeaders* headers) {
  const char* origin = soup_message_headers_get_one(headers, "Origin");
  const std::string* ours = origin ? OriginOf(origin, g->cross_origin_pages) : nullptr;
  const std::string reader = ours ? *ours : MainDocument(page);
  return IsOfOrigins(reader, g->cross_origin_pages) && reader.compare(0, 5, "http:") != 0;
}

// The loads of a page's documents, under the web's rules for every document. Those of our
// pages read https addresses of other origins through the tunnel (proxy.h, kTunnelPath), as
// addresses of their own origin; a tunnel address a page names itself (a picture of a style
// sheet read so) is for our pages alone, and so is one a tunnel answer redirects to (the read
// was ours; the engine's Origin after a redirect to another host is "null"). A tunnel answer
// redirected to a plain-http address is mixed content to a secure context of ours, as to an
// https document. The media alias is the media source's, never a page's.
// True refuses the load; false lets it go on, with its address perhaps rewritten.
bool RouteLoad(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected,
               SoupMessageHeaders* headers) {
  std::string uri = webkit_uri_request_get_uri(request);
  std::string alias = std::string("http://") + kMediaAliasHost + "/";
  if (uri.compare(0, alias.size(), alias) == 0) return true;
  if (g->cross_origin_pages.empty()) return false;
  const char* from = redirected ? webkit_uri_response_get_uri(redirected) : nullptr;
  const bool from_tunnel = from && !TunnelTarget(from, g->cross_origin_pages).empty();
  std::string origin;
  if (std::string target = TunnelTarget(uri, g->cross_origin_pages, &origin); !target.empty()) {
    if (FactsOfHeaders(headers).makes_document || (!from_tunnel && OurRequester(page, headers).empty())) return true;
    if (std::string address = TunnelAddress(TunnelOrigin(origin), target); address != uri)
      webkit_uri_request_set_uri(request, address.c_str());
    return false;
  }
  if (from_tunnel && uri.compare(0, 5, "http:") == 0 && ReadBySecureContext(page, headers)) return true;
  // WebKit tells every load's kind but a synchronous one's, which carries its Origin.
  const bool told = soup_message_headers_get_one(headers, "Sec-Fetch-Dest");
  if (uri.compare(0, 8, "https://") != 0 || (!told && !soup_message_headers_get_one(headers, "Origin")) ||
      FactsOfHeaders(headers).makes_document)
    return false;
  std::string requester = OurRequester(page, headers);
  if (!requester.empty())
    webkit_uri_request_set_uri(request, TunnelAddress(TunnelOrigin(requester), uri).c_str());
  return false;
}

// Whether a document of another origin may have started the main frame's load of one of our
// pages: WebKit names the starter in the Referer, which a page can only leave out; without it,
// the page must hold no document of another origin that could have. The browser's own loads
// (announced before) and those in a page not shown before (a new process) are the browser's
// or name their starter.
bool IsMainLoadFromOthers(WebKitWebPage* page, const std::string& uri, SoupMessageHeaders* headers) {
  const auto& ours = g->cross_origin_pages;
  const char* loading = webkit_web_page_get_uri(page);
  auto it = g->browsers.find(webkit_web_page_get_id(page));
  if (ours.empty() || !loading || it == g->browsers.end()) return false;
  RBrowser& b = *it->second;
  // A frame's document took the load let through: nothing waits for the main frame.
  if (uri != loading) {
    if (!b.allowed_load_.empty() && WithoutFragment(b.allowed_load_) == WithoutFragment(uri) &&
        FactsOfHeaders(headers).makes_document)
      b.allowed_load_.clear();
    return false;
  }
  const std::string allowed_load = std::exchange(b.allowed_load_, {});
  const bool allowed = !allowed_load.empty() && WithoutFragment(allowed_load) == WithoutFragment(uri);
  if (std::exchange(b.browser_load_, false) || allowed || !IsOfOrigins(uri, ours)) return false;
  const std::string main = MainDocument(page);
  auto foreign = [&](const std::string& url) {
    return !url.empty() && url.compare(0, 6, "about:") != 0 && !IsOfOrigins(url, ours);
  };
  if (foreign(main)) return true;
  if (const char* referer = soup_message_headers_get_one(headers, "Referer")) return !IsOfOrigins(referer, ours);
  for (auto& [id, f] : b.frames_)
    if (foreign(f->url_)) return true;
  return false;
}

// Requests for intercepted addresses go to the browser's loopback proxy as they are; the
// page's identifier tells the proxy whose client serves them. A page cannot set it itself.
gboolean OnSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  if (!headers) return FALSE;
  soup_message_headers_remove(headers, kPageHeader);
  if (RouteLoad(page, request, redirected, headers)) return TRUE;
  // Refused where the page stays: a cancelled request would leave the frame blank.
  if (IsMainLoadFromOthers(page, webkit_uri_request_get_uri(request), headers)) webkit_uri_request_set_uri(request, kRefusedLoad);
  std::string uri = webkit_uri_request_get_uri(request);
  if (!g->proxy_key.empty() && uri.compare(0, 5, "http:") == 0)
    soup_message_headers_replace(headers, kKeyHeader, g->proxy_key.c_str());
  // A tunnel address's read through the proxy takes the cookies of its page's store.
  const bool named = (uri.compare(0, 5, "http:") == 0 && !TunnelTarget(uri, g->cross_origin_pages).empty()) ||
                     HasPrefixIn(uri, g->intercepted);
  if (named) soup_message_headers_replace(headers, kPageHeader, std::to_string(webkit_web_page_get_id(page)).c_str());
  return FALSE;
}

gboolean OnUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  auto it = g->browsers.find(webkit_web_page_get_id(page));
  if (g_strcmp0(webkit_user_message_get_name(message), kBrowserLoadName) == 0) {
    GVariant* to = webkit_user_message_get_parameters(message);
    if (it != g->browsers.end() && to && g_variant_is_of_type(to, G_VARIANT_TYPE_STRING))
      it->second->allowed_load_ = g_variant_get_string(to, nullptr);
    else if (it != g->browsers.end())
      it->second->browser_load_ = true;
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), kUserMessageName) != 0) return FALSE;
  RefPtr<ProcessMessage> m = FromVariant(webkit_user_message_get_parameters(message));
  if (it == g->browsers.end() || !m || internal::IsInternal(m->GetName())) return TRUE;
  if (g->handler) g->handler->OnProcessMessageReceived(it->second, ProcessId::kBrowser, m);
  return TRUE;
}

void OnConsoleMessage(WebKitWebPage* page, WebKitConsoleMessage* cm, gpointer) {
  auto it = g->browsers.find(webkit_web_page_get_id(page));
  if (it == g->browsers.end()) return;
  auto m = ProcessMessage::Create("embed.console");
  m->GetArgumentList()->SetString(0, webkit_console_message_get_text(cm) ? webkit_console_message_get_text(cm) : "");
  const char* src = webkit_console_message_get_source_id(cm);
  m->GetArgumentList()->SetString(1, src ? src : "");
  m->GetArgumentList()->SetInt(2, int(webkit_console_message_get_line(cm)));
  it->second->Send(*m);
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  auto it = g->browsers.find(webkit_web_page_get_id(page));
  if (it != g->browsers.end()) RefPtr<RBrowser>(it->second)->OnWindowObjectCleared(world, frame);
}

class NullRegistrar : public SchemeRegistrar {
 public:
  bool AddCustomScheme(const std::string&, unsigned) override { return true; }
};

// The rest of the start, once the application is made: on the process's main thread, before
// the first page.
void FinishAppStart() {
  if (g->app_started) return;
  g->app_started = true;
  if (g->app_maker.joinable()) g->app_maker.join();
  if (g->app) {
    NullRegistrar registrar;
    g->app->OnRegisterCustomSchemes(registrar);
    g->handler = g->app->GetRenderProcessHandler();
  }
  if (g->handler) g->handler->OnWebKitInitialized();
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  FinishAppStart();
  auto b = MakeRef<RBrowser>(page);
  g->browsers[webkit_web_page_get_id(page)] = b;
  b->AddRef();  // held for the weak pointer
  g_object_weak_ref(G_OBJECT(page), &RBrowser::PageGone, b.get());
  g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(OnUserMessage), nullptr);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  g_signal_connect(page, "console-message-sent", G_CALLBACK(OnConsoleMessage), nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (g->handler) g->handler->OnBrowserCreated(b);
}

}  // namespace
}  // namespace embed::gtk

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
  using namespace embed;
  using namespace embed::gtk;
  g = new Renderer;
  g->runner = MakeRef<GlibRunner>();
  SetTaskRunner(ThreadId::kRenderer, g->runner);
  RefPtr<DictionaryValue> init = DictionaryValue::Create();
  std::vector<std::string> media_schemes;
  std::string proxy_address;
  bool media_source = false;
  if (auto m = FromVariant(const_cast<GVariant*>(user_data)); m && m->GetName() == kInitName) {
    if (auto d = m->GetArgumentList()->GetDictionary(0)) init = d;
    if (auto l = m->GetArgumentList()->GetList(1))
      for (size_t i = 0; i < l->GetSize(); ++i) g->intercepted.push_back(l->GetString(i));
    g->proxy_key = m->GetArgumentList()->GetString(2);
    if (auto l = m->GetArgumentList()->GetList(3))
      for (size_t i = 0; i < l->GetSize(); ++i) media_schemes.push_back(l->GetString(i));
    proxy_address = m->GetArgumentList()->GetString(4);
    if (auto l = m->GetArgumentList()->GetList(5))
      for (size_t i = 0; i < l->GetSize(); ++i) g->cross_origin_pages.push_back(l->GetString(i));
    g->rules = TrustPolicy(g->cross_origin_pages);
    media_source = true;
  }
  // The media source and the application (settings, audio devices, databases) take tens of
  // milliseconds to set up: a thread does it while WebKit goes on preparing the process, and
  // the first page waits for it (FinishAppStart).
  auto make = [init, media_source, media_schemes = std::move(media_schemes), proxy_address] {
#ifdef EMBED_HAVE_GST
    if (media_source) RegisterMediaSource(media_schemes, proxy_address, g->proxy_key);
#else
    (void)media_source;
#endif
    try {
      g->app = CreateRendererApp(init);
    } catch (...) {
      g->app = nullptr;
    }
  };
  try {
    g->app_maker = std::thread(make);
  } catch (const std::system_error&) {
    make();
  }
  g->acts_world = webkit_script_world_new();
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(OnWindowObjectCleared),
                   nullptr);
}
