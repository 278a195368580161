/*
 * Builds the script text that defines the page object and serves the native calls its wrappers
 * make. Both sides work from the AppFunctions table: BuildAppExtensionSource turns each row into a
 * wrapper, and Execute finds the row again by name. Execute then checks the calling frame and the
 * arguments before an AppCall carries them to the native side and brings the result back.
 */
#include "vbxclient/renderer/vbx_v8handler.h"

#include <unordered_map>

#include "platform/codepage/codepage.h"

using embed::RefPtr;
using embed::ScriptValue;

namespace {

// One test per rule letter.
bool PassesTest(char test, const RefPtr<ScriptValue>& v) {
  switch (test) {
    case 's': return v->IsString();
    case 'i': return v->IsInt();
    case 'd': return v->IsDouble();
    case 'b': return v->IsBool();
    case 'a': return v->IsArray();
    case 'f': return v->IsFunction();
    case 'n': return v->IsNull() || v->IsFunction();
    default: return true;  // '-': read without a test
  }
}

}  // namespace

const AppFunction* FindAppFunction(std::string_view name) {
  // Built once, at the first lookup. Keys view the table's own name strings and values point into
  // its vector, so the table must not change afterwards. With duplicate names the first row wins.
  static const auto* by_name = [] {
    auto* map = new std::unordered_map<std::string_view, const AppFunction*>;
    for (const AppFunction& f : AppFunctions()) map->emplace(f.name, &f);
    return map;
  }();
  auto it = by_name->find(name);
  return it == by_name->end() ? nullptr : it->second;
}

std::string BuildAppExtensionSource() {
  std::string source = "var app;if (!app)  app = {};(function() {";
  for (const AppFunction& f : AppFunctions()) {
    const std::string name = f.name, params = f.params;
    // A row "foo" with "a,b" becomes app.foo = function(a,b), which declares and calls native
    // foo(a,b). The parameter text is used both as declaration and as call, so it has to be plain
    // names; an argument the page omits is still forwarded, as undefined.
    source += "  app." + name + " = function(" + params + ") {    native function " + name + "();    return " +
              name + "(" + params + ");  };";
  }
  source += "})();";
  return source;
}

bool ArgumentsFit(const AppFunction& function, const embed::ScriptValueList& args) {
  const std::string_view rule = function.rule;
  switch (function.count) {
    // Returns before the type loop, so the rule letters are not tested either.
    case ArgCount::kAny: return true;
    case ArgCount::kOneOrTwo:
      if (args.size() != 1 && args.size() != 2) return false;
      break;
    case ArgCount::kExact:
      if (args.size() != rule.size()) return false;
      break;
  }
  // Stopping at the shorter length lets a two-letter rule accept one argument under kOneOrTwo.
  for (size_t i = 0; i < rule.size() && i < args.size(); ++i)
    if (!args[i] || !PassesTest(rule[i], args[i])) return false;
  return true;
}

// The slash after "webapps" ends the host, so a longer host name with that beginning does not
// match.
bool IsOurPageUrl(std::string_view url) { return url.starts_with("http://webapps/") || url.starts_with("vbxapp://webapps/"); }

bool IsOurFrame(RefPtr<embed::Frame> frame) {
  // A null frame skips the loop and yields true, which is why callers test for null first.
  for (; frame; frame = frame->GetParent())
    if (!IsOurPageUrl(frame->GetURL()) || frame->IsPlacedByOthers()) return false;
  return true;
}

// With neither character present the search gives npos and the whole address is kept.
std::string StripUrlQueryAndFragment(const std::string& url) { return url.substr(0, url.find_first_of("#?")); }

bool VbxV8Handler::Execute(const std::string& name, RefPtr<ScriptValue>, const embed::ScriptValueList& arguments,
                           RefPtr<ScriptValue>& retval, std::string& exception) {
  RefPtr<embed::ScriptContext> context = embed::ScriptContext::GetCurrentContext();
  RefPtr<embed::Frame> frame = context ? context->GetFrame() : nullptr;
  const AppFunction* function = FindAppFunction(name);
  bool handled = false;
  // The object belongs to our pages; a frame of another origin is served nothing.
  if (function && function->call && frame && IsOurFrame(frame) && ArgumentsFit(*function, arguments)) {
    // The call holds the argument list by reference, so it must not be kept beyond this function.
    AppCall call(arguments, registry_, transfers_, context);
    handled = function->call(call);
    if (handled) retval = call.result();
  }
  if (!handled) {
    retval = nullptr;
    exception = kInvalidMethodArguments;
  }
  return true;
}

std::string AppCall::Ansi(size_t i) const { return codepage::Utf8ToAnsi(args_[i]->GetStringValue()); }

bool AppCall::ReturnBool(bool value) { return ReturnValue(ScriptValue::CreateBool(value)); }
bool AppCall::ReturnInt(int value) { return ReturnValue(ScriptValue::CreateInt(value)); }
bool AppCall::ReturnUtf8(const std::string& text) { return ReturnValue(ScriptValue::CreateString(text)); }
bool AppCall::ReturnAnsi(const std::string& text) {
  return ReturnValue(ScriptValue::CreateString(codepage::AnsiToUtf8(text)));
}
bool AppCall::ReturnValue(RefPtr<ScriptValue> value) {
  // A later result replaces an earlier one. The constant true lets a native side end with a single
  // return that also marks the call handled.
  result_ = std::move(value);
  return true;
}
