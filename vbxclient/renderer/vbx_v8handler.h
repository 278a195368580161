// The page scripting object `app` of every page of ours: the extension "v8/app" and the one
// native handler behind its 122 functions. Everything here runs on RENDERER.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "embed/api/script.h"
#include "vbxclient/renderer/page_transfers.h"
#include "vbxclient/renderer/script_values.h"

// The registrations of app.setMessageCallback, kept by the renderer delegate.
class MessageCallbackRegistry {
 public:
  virtual ~MessageCallbackRegistry() = default;
  // Registers fn under name + "#" + a new uuid and returns that key.
  virtual std::string SetMessageCallback(const std::string& name, int browser_id,
                                         embed::RefPtr<embed::ScriptContext> context,
                                         embed::RefPtr<embed::ScriptValue> fn) = 0;
  // True when the registration (key, browser id) existed and is gone.
  virtual bool RemoveMessageCallback(const std::string& key, int browser_id) = 0;
};

inline constexpr char kAppExtensionName[] = "v8/app";
inline constexpr char kInvalidMethodArguments[] = "Invalid method arguments";

// How many arguments a function's native side accepts.
enum class ArgCount {
  kExact,     // exactly as many as its rule has letters
  kAny,       // no count test
  kOneOrTwo,  // sendMessage
};

class AppCall;
// A function's native side: false leaves the call unhandled (the page gets the exception).
using AppCallFn = bool (*)(AppCall& call);

// One function of `app`: its name, its declared parameters (the wrapper's), the argument rule
// of its native side and that side. The rule has one letter per tested argument position:
// s string, i integer, d number, b boolean, a array, f function, n null or function, - untested.
struct AppFunction {
  const char* name;
  const char* params;
  const char* rule;
  ArgCount count;
  AppCallFn call;  // null: declared, served by no native side
};

// The 122 functions in the order of the extension source.
const std::vector<AppFunction>& AppFunctions();
// The function of that exact name; null when none.
const AppFunction* FindAppFunction(std::string_view name);
// The extension source: the prologue, one wrapper per function, the epilogue.
std::string BuildAppExtensionSource();
// Whether the arguments pass the function's count and type tests.
bool ArgumentsFit(const AppFunction& function, const embed::ScriptValueList& args);

// The page addresses that get `app` and the query channel.
bool IsOurPageUrl(std::string_view url);
// A frame that gets them: its document and that of every frame above it are of our pages, and
// none was placed there by a document of another origin, so no page of another origin holds it
// or chose its address.
bool IsOurFrame(embed::RefPtr<embed::Frame> frame);

// The part of the address before its first "#" or "?".
std::string StripUrlQueryAndFragment(const std::string& url);

class VbxV8Handler : public embed::ScriptHandler {
 public:
  VbxV8Handler(MessageCallbackRegistry* registry, PageTransfers* transfers)
      : registry_(registry), transfers_(transfers) {}
  // Serves every native function of the extension; always true: a call that is not handled
  // gets the exception text "Invalid method arguments" and had no effect.
  bool Execute(const std::string& name, embed::RefPtr<embed::ScriptValue> object,
               const embed::ScriptValueList& arguments, embed::RefPtr<embed::ScriptValue>& retval,
               std::string& exception) override;

 private:
  MessageCallbackRegistry* registry_;  // the delegate that made the handler; outlives every context
  PageTransfers* transfers_;           // the application's; outlives every context
};

// What a native side sees of its call, with the readers and result makers of the table.
class AppCall {
 public:
  AppCall(const embed::ScriptValueList& args, MessageCallbackRegistry* registry, PageTransfers* transfers,
          embed::RefPtr<embed::ScriptContext> context)
      : args_(args), registry_(registry), transfers_(transfers), context_(std::move(context)) {}

  embed::RefPtr<embed::ScriptValue> Arg(size_t i) const { return args_[i]; }
  size_t ArgumentCount() const { return args_.size(); }
  std::string Utf8(size_t i) const { return args_[i]->GetStringValue(); }
  // The string converted to the system ANSI code page.
  std::string Ansi(size_t i) const;
  int Int(size_t i) const { return args_[i]->GetIntValue(); }
  double Double(size_t i) const { return args_[i]->GetDoubleValue(); }
  bool Bool(size_t i) const { return args_[i]->GetBoolValue(); }

  MessageCallbackRegistry* registry() const { return registry_; }
  PageTransfers& transfers() const { return *transfers_; }
  // The calling page's context and browser; null outside a page call.
  embed::RefPtr<embed::ScriptContext> context() const { return context_; }
  embed::RefPtr<embed::Browser> browser() const { return context_ ? context_->GetBrowser() : nullptr; }

  bool ReturnNothing() { return true; }
  bool ReturnBool(bool value);
  bool ReturnInt(int value);
  bool ReturnUtf8(const std::string& text);
  // A text in the ANSI code page, converted for the page.
  bool ReturnAnsi(const std::string& text);
  bool ReturnValue(embed::RefPtr<embed::ScriptValue> value);
  embed::RefPtr<embed::ScriptValue> result() const { return result_; }

 private:
  const embed::ScriptValueList& args_;
  MessageCallbackRegistry* registry_;
  PageTransfers* transfers_;
  embed::RefPtr<embed::ScriptContext> context_;
  embed::RefPtr<embed::ScriptValue> result_;
};
