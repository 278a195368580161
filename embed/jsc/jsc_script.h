// Script values and contexts over JavaScriptCore, shared by the WebKitGTK renderer and the
// headless twin. Everything here runs on RENDERER.
#pragma once

#include <jsc/jsc.h>

#include <string>
#include <vector>

#include "embed/api/script.h"

namespace embed::jsc {

class JscValue;

class JscContext : public ScriptContext {
 public:
  // Wraps ctx (a reference is taken) for one document of frame.
  static RefPtr<JscContext> Create(JSCContext* ctx, RefPtr<Browser> browser, RefPtr<Frame> frame);
  // The context whose script engine context is ctx, null when none is valid.
  static RefPtr<JscContext> Find(JSCContext* ctx);

  JSCContext* jsc() const { return ctx_; }
  // The document is gone: the context stops serving, its values let go of their engine
  // values and it forgets the engine context, so the engine can free the document's heap.
  void Invalidate();

  bool IsValid() override { return valid_; }
  int GetIdentifier() override { return id_; }
  RefPtr<Browser> GetBrowser() override { return browser_; }
  RefPtr<Frame> GetFrame() override { return frame_; }
  RefPtr<ScriptValue> GetGlobal() override;
  bool Enter() override;
  bool Exit() override;
  bool IsSame(RefPtr<ScriptContext> that) override { return that.get() == this; }
  bool Eval(const std::string& code, const std::string& script_url, int start_line, RefPtr<ScriptValue>& retval,
            std::string& exception) override;

  // Reads and clears the engine's pending exception; "" when there was none.
  std::string TakeException();
  // a === b in this context.
  bool StrictEquals(JSCValue* a, JSCValue* b);
  // The array's elements in one text (see jsc_script.cc), made by one script call; kOneByOne
  // when they need reading one by one, kTooLarge when the array is past the bounds of a list.
  enum class Encoded { kText, kOneByOne, kTooLarge };
  Encoded EncodeArray(JSCValue* array, std::string& text);

 private:
  friend class JscValue;
  JscContext(JSCContext* ctx, RefPtr<Browser> browser, RefPtr<Frame> frame);
  ~JscContext() override;
  JSCContext* ctx_;
  JscValue* values_ = nullptr;  // the live wrappers of this context's values, linked through them
  JSCValue* same_fn_ = nullptr;
  JSCValue* encode_fn_ = nullptr;
  RefPtr<Browser> browser_;
  RefPtr<Frame> frame_;
  int id_;
  bool valid_ = true;
};

// Wraps a value of ctx (transfer: the wrapper takes over the reference).
RefPtr<ScriptValue> WrapValue(RefPtr<JscContext> ctx, JSCValue* value);
// The engine value of a wrapper made here, null otherwise.
JSCValue* Unwrap(const RefPtr<ScriptValue>& value);

// Registered extensions, in registration order.
struct Extension {
  std::string name, source;
  RefPtr<ScriptHandler> handler;
};
const std::vector<Extension>& Extensions();
void ClearExtensions();

// The copy of an extension source that the engine runs: every "native function NAME();"
// becomes a binding of NAME to the native function, inside a block at global scope that
// takes the natives from a temporary global. names receives the declared names in order.
std::string TransformExtensionSource(const std::string& source, std::vector<std::string>* names);

// Runs every registered extension in the context. Called before page scripts run.
void InstallExtensions(const RefPtr<JscContext>& context);

}  // namespace embed::jsc
