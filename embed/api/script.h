// Page script values, contexts, native handlers and extensions of a renderer. Everything
// here is used on RENDERER only. Values belong to the context they were made in; creating
// one needs a current context (an entered one, or that of the running native call).
//
// Type tests follow what V8-style handlers rely on: IsInt holds for numbers with an int32
// value (2 yes, 2.5 no), IsDouble for every number; undefined passes none of the tests;
// a getter on a value of another type gives 0, "" or false, never a script conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "embed/api/browser.h"
#include "embed/api/values.h"

namespace embed {

class ScriptContext;
class ScriptHandler;
class ScriptValue;
using ScriptValueList = std::vector<RefPtr<ScriptValue>>;

// The most elements a page's array hands over in all its levels: far more than any message of
// a page carries, few enough that a refused array costs little (an array's length is free to
// set, its list entries are not).
inline constexpr size_t kMaxScriptListEntries = size_t{1} << 20;

class ScriptValue : public RefCounted {
 public:
  static RefPtr<ScriptValue> CreateUndefined();
  static RefPtr<ScriptValue> CreateNull();
  static RefPtr<ScriptValue> CreateBool(bool value);
  static RefPtr<ScriptValue> CreateInt(int32_t value);
  static RefPtr<ScriptValue> CreateDouble(double value);
  static RefPtr<ScriptValue> CreateString(const std::string& utf8);
  static RefPtr<ScriptValue> CreateObject();
  static RefPtr<ScriptValue> CreateArray(int length);
  // An array of the list's entries: bools, numbers, strings and lists (to any depth) as
  // themselves, every other entry null.
  static RefPtr<ScriptValue> CreateArrayFromList(const ListValue& list);
  // A function that calls handler->Execute with this name.
  static RefPtr<ScriptValue> CreateFunction(const std::string& name, RefPtr<ScriptHandler> handler);

  virtual bool IsValid() = 0;
  virtual bool IsUndefined() = 0;
  virtual bool IsNull() = 0;
  virtual bool IsBool() = 0;
  virtual bool IsInt() = 0;
  virtual bool IsDouble() = 0;
  virtual bool IsString() = 0;
  virtual bool IsObject() = 0;
  virtual bool IsArray() = 0;
  virtual bool IsFunction() = 0;
  // The same script value (the same object for objects).
  virtual bool IsSame(RefPtr<ScriptValue> that) = 0;

  virtual bool GetBoolValue() = 0;
  virtual int32_t GetIntValue() = 0;
  virtual double GetDoubleValue() = 0;
  virtual std::string GetStringValue() = 0;

  virtual bool HasValue(const std::string& key) = 0;
  virtual RefPtr<ScriptValue> GetValue(const std::string& key) = 0;
  virtual bool SetValue(const std::string& key, RefPtr<ScriptValue> value) = 0;
  virtual RefPtr<ScriptValue> GetValue(int index) = 0;
  virtual bool SetValue(int index, RefPtr<ScriptValue> value) = 0;
  virtual std::vector<std::string> GetKeys() = 0;
  virtual int GetArrayLength() = 0;
  // The elements of an array: arrays, strings, bools, int32 numbers (as ints) and other numbers
  // keep their kind; any other element, or one whose read threw, is null. Empty when the value
  // is no array or its length is not positive; null when the array cannot travel in a message:
  // it nests arrays deeper than wire::kMaxDepth or its levels' lengths add up to more than
  // kMaxScriptListEntries (refused before those elements are read).
  virtual RefPtr<ListValue> GetListValue() = 0;

  // Calls the function in the value's own context (object null: no receiver). Returns null
  // when the call threw; the exception text is then kept until the next call.
  virtual RefPtr<ScriptValue> ExecuteFunction(RefPtr<ScriptValue> object, const ScriptValueList& arguments) = 0;
  virtual RefPtr<ScriptValue> ExecuteFunctionWithContext(RefPtr<ScriptContext> context, RefPtr<ScriptValue> object,
                                                         const ScriptValueList& arguments) = 0;
  virtual bool HasException() = 0;
  virtual std::string GetException() = 0;
  virtual void ClearException() = 0;
};

// The script context of one document of a frame. It stays valid until the document goes
// (navigation, frame detached, page closed): then the renderer app hears OnContextReleased.
class ScriptContext : public RefCounted {
 public:
  static RefPtr<ScriptContext> GetCurrentContext();
  static RefPtr<ScriptContext> GetEnteredContext();
  static bool InContext();

  virtual bool IsValid() = 0;
  // Unique in the process for its life.
  virtual int GetIdentifier() = 0;
  virtual RefPtr<Browser> GetBrowser() = 0;
  virtual RefPtr<Frame> GetFrame() = 0;
  virtual RefPtr<ScriptValue> GetGlobal() = 0;
  virtual bool Enter() = 0;
  virtual bool Exit() = 0;
  virtual bool IsSame(RefPtr<ScriptContext> that) = 0;
  // Evaluates code; false with the exception text when it threw.
  virtual bool Eval(const std::string& code, const std::string& script_url, int start_line,
                    RefPtr<ScriptValue>& retval, std::string& exception) = 0;
};

class ScriptHandler : public RefCounted {
 public:
  // True when the call was handled: retval is returned, or, when exception is set, thrown
  // as an Error with that message. False leaves it to the script (undefined).
  virtual bool Execute(const std::string& name, RefPtr<ScriptValue> object, const ScriptValueList& arguments,
                       RefPtr<ScriptValue>& retval, std::string& exception) = 0;
};

// Registers an extension: script source that declares its native functions as
// "native function NAME();" and the handler that serves them. Registered from
// OnWebKitInitialized; installed in every context before page scripts run.
bool RegisterExtension(const std::string& extension_name, const std::string& javascript_code,
                       RefPtr<ScriptHandler> handler);

}  // namespace embed
