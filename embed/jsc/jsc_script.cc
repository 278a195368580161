/*
 * Connects the embedding API's script values, contexts and extensions to JavaScriptCore. Each
 * engine value is wrapped in an object that owns one reference and sits in its context's list, so
 * that invalidating the context can release them all. A per-thread stack of entered contexts
 * decides where new values are made, which is why creation needs an Enter first. Arrays and lists
 * cross as one text where possible and one value at a time otherwise. Extension sources are
 * rewritten so that their native functions reach handlers through a callback.
 */
#include "embed/jsc/jsc_script.h"

#include <charconv>
#include <cmath>
#include <map>
#include <regex>
#include <string_view>

#include "embed/api/wire.h"

namespace embed::jsc {
namespace {

// Contexts live on RENDERER; in the headless twin several renderers may share a process,
// each on its own thread, so the bookkeeping is per thread.
struct ThreadState {
  // Used as a stack whose last entry is the current context. The references keep a context alive
  // while it is entered.
  std::vector<RefPtr<JscContext>> entered;
  // Lets a callback that knows only the engine context find its wrapper. The pointers own nothing;
  // Invalidate removes the entry.
  std::map<JSCContext*, JscContext*> by_engine;
};
thread_local ThreadState t_state;

// Shared by all threads, hence atomic. An id is not given out twice, unlike an engine address,
// which can come back after a context is freed.
std::atomic<int> g_next_context_id{1};

// Allocated on first use and left in place at exit, so that no handler is destroyed during static
// teardown.
std::vector<Extension>& extensions() {
  static std::vector<Extension>* e = new std::vector<Extension>;
  return *e;
}

}  // namespace

// Owns one reference to an engine value and caches what it has learned about it. After its context
// is invalidated v_ is null, and the type questions answer false instead of reaching a dead
// engine.
class JscValue : public ScriptValue {
 public:
  // Takes over the caller's reference, so callers pass a new one and do not release it. With a
  // context that is already invalid the value is dropped at once and never linked.
  JscValue(RefPtr<JscContext> ctx, JSCValue* v) : ctx_(std::move(ctx)), v_(v) {
    if (!ctx_ || !v_) return;
    if (!ctx_->IsValid()) {
      Drop();
      return;
    }
    // Linked first in the context's list: a wrapper is made and dropped in a few steps.
    next_ = ctx_->values_;
    if (next_) next_->prev_ = this;
    ctx_->values_ = this;
    linked_ = true;
  }
  ~JscValue() override {
    // Must come while ctx_ is still held, because the list's head lives in the context.
    Unlink();
    Drop();
  }
  JSCValue* get() const { return v_; }
  // Lets go of the engine value (its context is gone).
  void Drop() {
    // Does nothing the second time, so Invalidate and the destructor may both call it.
    if (v_) g_object_unref(v_);
    v_ = nullptr;
  }
  // Leaves the context's list of live wrappers.
  void Unlink() {
    if (!linked_) return;
    // Without a predecessor this wrapper is the head, and the context's pointer has to move on.
    if (prev_) prev_->next_ = next_;
    else ctx_->values_ = next_;
    if (next_) next_->prev_ = prev_;
    prev_ = next_ = nullptr;
    linked_ = false;
  }

  bool IsValid() override { return v_ && ctx_ && ctx_->IsValid(); }
  bool IsUndefined() override { return v_ && jsc_value_is_undefined(v_); }
  bool IsNull() override { return v_ && jsc_value_is_null(v_); }
  bool IsBool() override { return v_ && Primitive() == kBool; }
  // True for numbers an int32 holds exactly: 3.0 is one, while 2.5, 2147483648 and -0 are not.
  // Minus zero is left out because the int 0 would lose its sign.
  bool IsInt() override {
    if (!v_ || Primitive() != kNumber) return false;
    const double d = Number();
    return std::isfinite(d) && d >= INT32_MIN && d <= INT32_MAX && std::trunc(d) == d && !(d == 0 && std::signbit(d));
  }
  // True for ints as well, so code that tells the two apart has to ask IsInt first.
  bool IsDouble() override { return v_ && Primitive() == kNumber; }
  bool IsString() override { return v_ && Primitive() == kString; }
  bool IsObject() override { return v_ && jsc_value_is_object(v_); }
  bool IsArray() override { return v_ && jsc_value_is_array(v_); }
  bool IsFunction() override { return v_ && jsc_value_is_function(v_); }
  // One engine value is the same as itself without running script; otherwise the script operator
  // === decides.
  bool IsSame(RefPtr<ScriptValue> that) override {
    JSCValue* o = Unwrap(that);
    if (!v_ || !o) return false;
    if (o == v_) return true;
    return ctx_->StrictEquals(v_, o);
  }

  bool GetBoolValue() override { return IsBool() && jsc_value_to_boolean(v_); }
  // Numbers outside the int range or with a fraction go through the engine's conversion: 2.5 gives
  // 2 and 2147483648 wraps to -2147483648. Anything but a number gives 0.
  int32_t GetIntValue() override {
    if (!IsDouble()) return 0;
    // A number that is an int32 converts to itself.
    return IsInt() ? int32_t(Number()) : jsc_value_to_int32(v_);
  }
  double GetDoubleValue() override { return IsDouble() ? Number() : 0; }
  std::string GetStringValue() override {
    if (!IsString()) return {};
    // Read as bytes with a length, since a C string would end at the first NUL in the text.
    GBytes* b = jsc_value_to_string_as_bytes(v_);
    gsize n = 0;
    const char* p = b ? static_cast<const char*>(g_bytes_get_data(b, &n)) : nullptr;
    std::string out(p ? p : "", p ? n : 0);
    if (b) g_bytes_unref(b);
    return out;
  }

  bool HasValue(const std::string& key) override { return IsObject() && jsc_value_object_has_property(v_, key.c_str()); }
  RefPtr<ScriptValue> GetValue(const std::string& key) override {
    if (!IsObject()) return nullptr;
    auto r = WrapValue(ctx_, jsc_value_object_get_property(v_, key.c_str()));
    // A getter may have thrown. The exception is cleared here, or the next Eval or call in this
    // context would report it as its own.
    ctx_->TakeException();
    return r;
  }
  bool SetValue(const std::string& key, RefPtr<ScriptValue> value) override {
    JSCValue* v = Unwrap(value);
    if (!IsObject() || !v) return false;
    // A setter or a frozen object can throw, which the line below turns into false.
    jsc_value_object_set_property(v_, key.c_str(), v);
    return ctx_->TakeException().empty();
  }
  RefPtr<ScriptValue> GetValue(int index) override {
    if (!IsObject() || index < 0) return nullptr;
    auto r = WrapValue(ctx_, jsc_value_object_get_property_at_index(v_, unsigned(index)));
    ctx_->TakeException();
    return r;
  }
  bool SetValue(int index, RefPtr<ScriptValue> value) override {
    JSCValue* v = Unwrap(value);
    if (!IsObject() || !v || index < 0) return false;
    jsc_value_object_set_property_at_index(v_, unsigned(index), v);
    return ctx_->TakeException().empty();
  }
  std::vector<std::string> GetKeys() override {
    std::vector<std::string> keys;
    if (!IsObject()) return keys;
    char** names = jsc_value_object_enumerate_properties(v_);
    // An object without enumerable properties may give a null array, which both this loop and
    // g_strfreev accept.
    for (char** p = names; p && *p; ++p) keys.emplace_back(*p);
    g_strfreev(names);
    return keys;
  }
  int GetArrayLength() override {
    if (!IsArray()) return 0;
    JSCValue* len = jsc_value_object_get_property(v_, "length");
    int n = jsc_value_to_int32(len);
    g_object_unref(len);
    return n;
  }
  RefPtr<ListValue> GetListValue() override;
  bool ReadElements(ListValue& out);
  // The array's length (0 for no array): an unsigned 32-bit number, whatever the page set.
  size_t ArrayLength() {
    if (!IsArray()) return 0;
    JSCValue* len = jsc_value_object_get_property(v_, "length");
    // Read as a double, because lengths up to 4294967295 do not fit an int.
    const double n = jsc_value_to_double(len);
    g_object_unref(len);
    ctx_->TakeException();
    // Not-a-number fails the first comparison and so ends as 0 too.
    return n > 0 && n <= 4294967295.0 ? size_t(n) : 0;
  }

  RefPtr<ScriptValue> ExecuteFunction(RefPtr<ScriptValue> object, const ScriptValueList& arguments) override {
    return ExecuteFunctionWithContext(ctx_, std::move(object), arguments);
  }
  RefPtr<ScriptValue> ExecuteFunctionWithContext(RefPtr<ScriptContext> context, RefPtr<ScriptValue> object,
                                                 const ScriptValueList& arguments) override {
    // Cleared first, so that HasException speaks only of the latest call, even when that call is
    // turned down right below.
    exception_.clear();
    if (!IsFunction() || !ctx_->IsValid()) return nullptr;
    // An argument that is no value of ours goes as undefined, made only when needed.
    JSCValue* undefined = nullptr;
    std::vector<JSCValue*> params;
    params.reserve(arguments.size());
    for (const auto& a : arguments) {
      JSCValue* p = Unwrap(a);
      // One undefined value serves all such arguments. It is owned here and released after the
      // call, while the unwrapped ones are borrowed from their wrappers.
      if (!p && !undefined) undefined = jsc_value_new_undefined(ctx_->jsc());
      params.push_back(p ? p : undefined);
    }
    // Entering matters to native handlers reached by the call, which ask for the current context.
    // The exception is still collected from the function's own context.
    bool entered = context && context->Enter();
    JSCValue* result;
    if (JSCValue* receiver = Unwrap(object)) {
      // fn.call(receiver, ...args)
      std::vector<JSCValue*> call_args{receiver};
      call_args.insert(call_args.end(), params.begin(), params.end());
      JSCValue* call = jsc_value_object_get_property(v_, "call");
      result = jsc_value_function_callv(call, guint(call_args.size()), call_args.data());
      g_object_unref(call);
    } else {
      result = jsc_value_function_callv(v_, guint(params.size()), params.data());
    }
    if (entered) context->Exit();
    if (undefined) g_object_unref(undefined);
    exception_ = ctx_->TakeException();
    // A call that threw gives null and leaves its text in GetException; the result is released
    // here because no wrapper takes it over.
    if (!exception_.empty()) {
      if (result) g_object_unref(result);
      return nullptr;
    }
    return WrapValue(ctx_, result);
  }
  bool HasException() override { return !exception_.empty(); }
  std::string GetException() override { return exception_; }
  void ClearException() override { exception_.clear(); }

 private:
  // Which primitive the value is, asked of the engine once: a value's type never changes.
  enum PrimitiveKind : unsigned char { kUnasked, kBool, kNumber, kString, kNone };
  // Callers check v_ first, since the engine is asked about it on the first use.
  PrimitiveKind Primitive() {
    if (primitive_ == kUnasked) {
      primitive_ = jsc_value_is_number(v_)   ? kNumber
                   : jsc_value_is_string(v_) ? kString
                   : jsc_value_is_boolean(v_) ? kBool
                                              : kNone;
    }
    return primitive_;
  }
  // The number's value, asked once.
  double Number() {
    // A separate flag marks the cache as filled, since each double, 0 and NaN included, is a
    // possible value.
    if (!number_known_) {
      number_ = jsc_value_to_double(v_);
      number_known_ = true;
    }
    return number_;
  }

  RefPtr<JscContext> ctx_;
  JSCValue* v_;
  PrimitiveKind primitive_ = kUnasked;
  bool number_known_ = false;
  double number_ = 0;
  // Links of the context's list. They hold no references; a wrapper takes itself out before it
  // dies.
  JscValue* prev_ = nullptr;
  JscValue* next_ = nullptr;
  bool linked_ = false;
  std::string exception_;
};

namespace {

RefPtr<JscContext> Current() {
  auto& s = t_state.entered;
  return s.empty() ? nullptr : s.back();
}

// A real object whose IsValid is false, so the Create functions can fail without returning null.
RefPtr<ScriptValue> Invalid() { return MakeRef<JscValue>(nullptr, nullptr); }

// An array's elements in one text, so that they need no engine value each: "a<n>;" and n items,
// an item being an array, "s<u>;" and a string of u UTF-16 units, "i<int>;", "d<number>;" (the
// engine's shortest form), "t", "f" or "n". null (read them one by one) when a string holds a
// lone surrogate, whose UTF-8 form the engine does not make; false when the array nests deeper
// than maxDepth or its levels hold more than maxEntries elements in all, checked on each
// array's length before its elements are read.
constexpr char kEncoder[] = R"((function(isArray) {
  var lone = /[\ud800-\udbff](?![\udc00-\udfff])|(?:^|[^\ud800-\udbff])[\udc00-\udfff]/;
  var maxDepth = 0, left = 0;
  function enc(a, depth) {
    var n = a.length >>> 0;
    if (n > left) return false;
    left -= n;
    var out = 'a' + n + ';';
    for (var i = 0; i < n; ++i) {
      var v;
      try { v = a[i]; } catch (e) { out += 'n'; continue; }
      if (isArray(v)) {
        if (depth >= maxDepth) return false;
        var inner = enc(v, depth + 1);
        if (typeof inner !== 'string') return inner;
        out += inner;
      } else if (typeof v === 'string') {
        if (lone.test(v)) return null;
        out += 's' + v.length + ';' + v;
      } else if (typeof v === 'boolean') {
        out += v ? 't' : 'f';
      } else if (typeof v === 'number') {
        out += (v | 0) === v && (v !== 0 || 1 / v > 0) ? 'i' + v + ';' : 'd' + (v === 0 ? '-0' : v) + ';';
      } else {
        out += 'n';
      }
    }
    return out;
  }
  return function(a, depth, entries) {
    maxDepth = depth;
    left = entries;
    try { return enc(a, 0); } catch (e) { return null; }
  };
})(Array.isArray))";

// Reads the encoder's text.
class ArrayText {
 public:
  // Keeps only a view, so the text has to outlive the reader.
  explicit ArrayText(std::string_view text) : in_(text) {}
  // Succeeds only when the text is used up to its last byte. After a failure the list may be
  // partly filled, and the caller clears it.
  bool Read(ListValue& out) { return Array(out, 0) && in_.empty(); }

 private:
  // Reads one array and, by calling itself, those inside it. [1, [true]] arrives as "a2;i1;a1;t":
  // two items, the int 1, then an array of one item.
  bool Array(ListValue& out, size_t depth) {
    std::string_view f;
    int n = 0;
    // Each item takes at least one byte, so a count above the bytes left is wrong. Checking it
    // here keeps SetSize from allocating for a count the text cannot fill.
    if (!Tag('a') || !Field(f) || !Parse(f, n) || n < 0 || size_t(n) > in_.size()) return false;
    out.SetSize(size_t(n));
    for (size_t i = 0; i < size_t(n); ++i) {
      if (in_.empty()) return false;
      switch (in_[0]) {
        case 'a': {
          auto inner = ListValue::Create();
          // The same depth limit as the encoder's; it also bounds this recursion.
          if (depth >= wire::kMaxDepth || !Array(*inner, depth + 1)) return false;
          out.SetList(i, inner);
          break;
        }
        case 's': {
          // The length counts UTF-16 units but the text is UTF-8, so the loop walks characters
          // until the units are used up. 'x😀' comes as "s3;x😀": x is one unit and one byte, the
          // emoji two units and four bytes, which makes 5 bytes.
          long units = 0;
          if (!Tag('s') || !Field(f) || !Parse(f, units)) return false;
          size_t bytes = 0;
          for (long u = 0; u < units;) {
            if (bytes >= in_.size()) return false;
            const unsigned char c = static_cast<unsigned char>(in_[bytes]);
            // The first byte tells the character's length; 0 marks bytes that cannot begin one,
            // such as 0x80 to 0xBF.
            const size_t len = c < 0x80 ? 1 : c < 0xC0 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 0;
            if (!len) return false;
            u += len == 4 ? 2 : 1;
            bytes += len;
          }
          // The last character may claim more bytes than are left, which the check inside the loop
          // does not see.
          if (bytes > in_.size()) return false;
          out.SetString(i, in_.substr(0, bytes));
          in_.remove_prefix(bytes);
          break;
        }
        case 'i': {
          int v = 0;
          if (!Tag('i') || !Field(f) || !Parse(f, v)) return false;
          out.SetInt(i, v);
          break;
        }
        case 'd': {
          double v = 0;
          // The script's spellings NaN, -Infinity and 1e+21 are all forms that from_chars reads.
          if (!Tag('d') || !Field(f) || !Parse(f, v)) return false;
          out.SetDouble(i, v);
          break;
        }
        case 't':
        case 'f':
          // The letter is looked at before the next line removes it.
          out.SetBool(i, in_[0] == 't');
          in_.remove_prefix(1);
          break;
        case 'n':
          // Nothing is stored: the slot stays null, as SetSize made it.
          in_.remove_prefix(1);
          break;
        default:
          return false;
      }
    }
    return true;
  }
  bool Tag(char c) {
    if (in_.empty() || in_[0] != c) return false;
    in_.remove_prefix(1);
    return true;
  }
  // Up to the next ';', which is passed.
  bool Field(std::string_view& f) {
    const size_t end = in_.find(';');
    if (end == std::string_view::npos) return false;
    // The field points into the text itself and stays valid when in_ moves past it.
    f = in_.substr(0, end);
    in_.remove_prefix(end + 1);
    return true;
  }
  // The whole field must be the number: "12x", an empty field and a value out of T's range all
  // fail.
  template <typename T>
  static bool Parse(std::string_view f, T& v) {
    auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    return ec == std::errc() && end == f.data() + f.size();
  }

  std::string_view in_;
};

}  // namespace

// The array's elements one engine value at a time, level after level without recursion; false
// when the array nests deeper than wire::kMaxDepth or its levels hold more than
// kMaxScriptListEntries elements in all, checked on each array's length before any element.
bool JscValue::ReadElements(ListValue& out) {
  // One array being read, with the list it fills and the next index. The list is a plain pointer,
  // kept alive by the list around it or, for the outermost, by the caller.
  struct Level {
    RefPtr<ScriptValue> array;
    ListValue* out;
    size_t size = 0, next = 0;
  };
  // Counts elements over all levels, so many small arrays are limited just like one large one.
  size_t entries = 0;
  std::vector<Level> levels;
  // Takes the array's length into the budget and sizes its list.
  auto open = [&](RefPtr<ScriptValue> array, ListValue& list) {
    // The cast holds because the arrays passed in are this object and values that its own GetValue
    // wrapped.
    const size_t n = static_cast<JscValue&>(*array).ArrayLength();
    // Written as a subtraction because entries never exceeds the limit, so it cannot wrap, whereas
    // a sum might.
    if (n > kMaxScriptListEntries - entries) return false;
    entries += n;
    list.SetSize(n);
    levels.push_back({std::move(array), &list, n, 0});
    return true;
  };
  if (!open(RefPtr<ScriptValue>(this), out)) return false;
  while (!levels.empty()) {
    Level& level = levels.back();
    // A finished level is dropped only when it is on top again, so the levels below are exactly
    // the arrays around the current one.
    if (level.next == level.size) {
      levels.pop_back();
      continue;
    }
    // Advanced before the element is read. Opening an inner array below may move the vector's
    // storage, so the index and the list are taken now and level is not used after that.
    const size_t at = level.next++;
    ListValue& list = *level.out;
    RefPtr<ScriptValue> v = level.array->GetValue(int(at));
    if (!v) continue;
    if (v->IsArray()) {
      // The outermost array has depth 0, so a new one would have depth levels.size(). That may
      // equal wire::kMaxDepth but not pass it, the same limit as in the encoder.
      if (levels.size() > size_t(wire::kMaxDepth)) return false;
      auto inner = ListValue::Create();
      // The inner list is put in place empty and filled later through a pointer, which relies on
      // SetList keeping this very list.
      list.SetList(at, inner);
      if (!open(v, *inner)) return false;
    } else if (v->IsString()) {
      list.SetString(at, v->GetStringValue());
    } else if (v->IsBool()) {
      // Ints are asked for before doubles, since IsDouble is true for both. Objects, functions,
      // null and undefined match no branch and leave the slot null.
      list.SetBool(at, v->GetBoolValue());
    } else if (v->IsInt()) {
      list.SetInt(at, v->GetIntValue());
    } else if (v->IsDouble()) {
      list.SetDouble(at, v->GetDoubleValue());
    }
  }
  return true;
}

namespace {

// The list as JSON for the engine to parse in one call; false where JSON cannot give an entry
// as the engine makes it from the value (a number that is not finite, a string that is not
// UTF-8 or holds a NUL).
bool AppendJson(const ListValue& list, std::string& out) {
  // Calls itself for inner lists and adds to the same text. On false the text is left unfinished
  // and is of no use to the caller.
  out += '[';
  char number[32];
  for (size_t i = 0; i < list.GetSize(); ++i) {
    if (i) out += ',';
    const detail::Entry& e = list.entries()[i];
    if (const bool* b = std::get_if<bool>(&e)) {
      out += *b ? "true" : "false";
    } else if (const int* n = std::get_if<int>(&e)) {
      out.append(number, std::to_chars(number, number + sizeof(number), *n).ptr);
    } else if (const double* d = std::get_if<double>(&e)) {
      if (!std::isfinite(*d)) return false;
      // The shortest form reads back to the same double, and "-0" keeps its sign when parsed.
      out.append(number, std::to_chars(number, number + sizeof(number), *d).ptr);
    } else if (const std::string* t = std::get_if<std::string>(&e)) {
      // With an explicit length this refuses NUL bytes as well as malformed UTF-8.
      if (!g_utf8_validate_len(t->data(), t->size(), nullptr)) return false;
      out += '"';
      for (char c : *t) {
        if (c == '"' || c == '\\') {
          out += '\\';
          out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
          static const char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
      }
      out += '"';
    } else if (const auto* l = std::get_if<RefPtr<ListValue>>(&e)) {
      // A failure at any depth fails the whole text, so the list goes down one road or the other,
      // never partly by both.
      if (!*l || !AppendJson(**l, out)) return false;
    } else {
      // Null, dictionaries and binaries all become null, as in FillElements.
      out += "null";
    }
  }
  out += ']';
  return true;
}

// The list into an array made with its size, one engine value at a time.
void FillElements(const ListValue& list, ScriptValue& array) {
  // The values are made in the current context, so the array has to belong to that one.
  for (size_t i = 0; i < list.GetSize(); ++i) {
    RefPtr<ScriptValue> v;
    switch (list.GetType(i)) {
      case ValueType::kBool: v = ScriptValue::CreateBool(list.GetBool(i)); break;
      case ValueType::kInt: v = ScriptValue::CreateInt(list.GetInt(i)); break;
      case ValueType::kDouble: v = ScriptValue::CreateDouble(list.GetDouble(i)); break;
      case ValueType::kString: v = ScriptValue::CreateString(list.GetString(i)); break;
      case ValueType::kList: {
        RefPtr<ListValue> inner = list.GetList(i);
        // The inner array gets its length first and is filled by the recursive call before it is
        // put in place.
        v = ScriptValue::CreateArray(int(inner->GetSize()));
        FillElements(*inner, *v);
        break;
      }
      default: v = ScriptValue::CreateNull();
    }
    array.SetValue(int(i), v);
  }
}

// What a native function carries: its name, its handler and the context it was made in.
struct NativeData {
  // The function object owns this through FreeNative. The engine pointer holds no reference and
  // serves to look up the context; the id then confirms that it is still the same one.
  std::string name;
  RefPtr<ScriptHandler> handler;
  int context_id;
  JSCContext* engine;
};

// Runs when script calls a native: finds the context, wraps the arguments, calls the handler and
// turns its answer into a value or a script exception.
JSCValue* CallNative(GPtrArray* args, gpointer user_data) {
  auto* data = static_cast<NativeData*>(user_data);
  RefPtr<JscContext> ctx = JscContext::Find(data->engine);
  // A function can outlive its context's validity. The lookup then finds nothing, or a newer
  // context at the same address, which the id gives away.
  if (!ctx || ctx->GetIdentifier() != data->context_id) return nullptr;
  JSCContext* engine = ctx->jsc();
  ScriptValueList arguments;
  arguments.reserve(args->len);
  // The array keeps its own references, while a wrapper takes one over, so one is added for each
  // argument.
  for (guint i = 0; i < args->len; ++i)
    arguments.push_back(WrapValue(ctx, JSC_VALUE(g_object_ref(g_ptr_array_index(args, i)))));
  RefPtr<ScriptValue> retval;
  std::string exception;
  bool handled = false;
  // Makes this the current context, so that the handler can create its return value.
  ctx->Enter();
  // A C++ exception must not travel through the engine's frames. It becomes a script exception,
  // for which handled has to be true.
  try {
    handled = data->handler->Execute(data->name, nullptr, arguments, retval, exception);
  } catch (...) {
    handled = true;
    exception = "Internal error";
  }
  ctx->Exit();
  // An exception text counts only when the handler says it handled the call; otherwise script
  // receives undefined.
  if (handled && !exception.empty()) {
    jsc_context_throw(engine, exception.c_str());
    return nullptr;
  }
  JSCValue* r = handled ? Unwrap(retval) : nullptr;
  // The engine takes over the returned reference, and the wrapper in retval still releases its
  // own.
  return r ? JSC_VALUE(g_object_ref(r)) : jsc_value_new_undefined(engine);
}

void FreeNative(gpointer user_data) { delete static_cast<NativeData*>(user_data); }

}  // namespace

// Tries the single text first and falls back to reading elements. Null means that the array is
// past the limits; a value that is no array gives an empty list.
RefPtr<ListValue> JscValue::GetListValue() {
  auto list = ListValue::Create();
  if (!IsArray()) return list;
  std::string text;
  switch (ctx_->EncodeArray(v_, text)) {
    case JscContext::Encoded::kTooLarge:
      // The other road has the same limits, so trying it would only repeat the refusal.
      return nullptr;
    case JscContext::Encoded::kText:
      if (ArrayText(text).Read(*list)) return list;
      // Removes what a failed read left behind before the elements are read again from the start.
      list->Clear();
      break;
    case JscContext::Encoded::kOneByOne:
      break;
  }
  if (!ReadElements(*list)) return nullptr;
  return list;
}

// Takes over the reference to value; without a value the result is an invalid wrapper, not null.
RefPtr<ScriptValue> WrapValue(RefPtr<JscContext> ctx, JSCValue* value) {
  if (!value) return Invalid();
  return MakeRef<JscValue>(std::move(ctx), value);
}

// The pointer is borrowed: it lasts as long as the wrapper and the validity of its context. Null
// values, invalid wrappers and other kinds of ScriptValue all give null.
JSCValue* Unwrap(const RefPtr<ScriptValue>& value) {
  auto* v = dynamic_cast<JscValue*>(value.get());
  return v ? v->get() : nullptr;
}

JscContext::JscContext(JSCContext* ctx, RefPtr<Browser> browser, RefPtr<Frame> frame)
    : ctx_(JSC_CONTEXT(g_object_ref(ctx))),
      browser_(std::move(browser)),
      frame_(std::move(frame)),
      id_(g_next_context_id++) {}

JscContext::~JscContext() {
  // After Invalidate all three pointers are null, so this releases something only for a context
  // that was never invalidated.
  if (same_fn_) g_object_unref(same_fn_);
  if (encode_fn_) g_object_unref(encode_fn_);
  if (ctx_) g_object_unref(ctx_);
}

RefPtr<JscContext> JscContext::Create(JSCContext* ctx, RefPtr<Browser> browser, RefPtr<Frame> frame) {
  RefPtr<JscContext> c(new JscContext(ctx, std::move(browser), std::move(frame)));
  // Made before the document's scripts run, so it holds the engine's own Array.isArray.
  c->encode_fn_ = jsc_context_evaluate(ctx, kEncoder, -1);
  // An error from making the encoder must not surface in the first Eval. EncodeArray checks for
  // itself whether it has a function to call.
  c->TakeException();
  // Entered in this thread's map, so Find sees the context only on the thread that created it.
  t_state.by_engine[ctx] = c.get();
  return c;
}

RefPtr<JscContext> JscContext::Find(JSCContext* ctx) {
  auto it = t_state.by_engine.find(ctx);
  return it == t_state.by_engine.end() ? nullptr : RefPtr<JscContext>(it->second);
}

// Cuts the context off from the engine and does nothing the second time. The object itself lives
// on for those who hold it, and its methods then fail quietly.
void JscContext::Invalidate() {
  if (!valid_) return;
  // Set before anything is released, so that code run by the releases below already finds the
  // context invalid and cannot link new wrappers to it.
  valid_ = false;
  auto it = t_state.by_engine.find(ctx_);
  // Another context may have been created for the same engine since; its entry is left alone.
  if (it != t_state.by_engine.end() && it->second == this) t_state.by_engine.erase(it);
  // Values kept past the document (a callback held by a handler) would keep the engine
  // context, and through the natives' handlers often themselves, alive for good.
  while (JscValue* v = values_) {
    // Unlinking moves the head on, so the loop ends. The head is read afresh each time, because
    // dropping a value can destroy other wrappers in the list.
    v->Unlink();
    v->Drop();
  }
  if (same_fn_) g_object_unref(same_fn_);
  if (encode_fn_) g_object_unref(encode_fn_);
  same_fn_ = encode_fn_ = nullptr;
  // Goes last, after the values and functions that were made in it.
  g_object_unref(ctx_);
  ctx_ = nullptr;
}

RefPtr<ScriptValue> JscContext::GetGlobal() {
  if (!valid_) return nullptr;
  return WrapValue(this, jsc_context_get_global_object(ctx_));
}

bool JscContext::Enter() {
  if (!valid_) return false;
  // A context can be entered several times, and each Enter needs an Exit of its own.
  t_state.entered.push_back(RefPtr(this));
  return true;
}

// Removes the innermost entry of this context, even when others were entered after it. With A, B,
// A on the stack, A's Exit leaves A, B.
bool JscContext::Exit() {
  auto& s = t_state.entered;
  for (auto it = s.rbegin(); it != s.rend(); ++it) {
    if (it->get() == this) {
      // A reverse iterator's base lies one past its element, so the next one's base is the element
      // itself.
      s.erase(std::next(it).base());
      return true;
    }
  }
  return false;
}

// Returns the pending exception's text and clears it. An empty result means that there was none,
// which is why a message that is missing or empty becomes "Error".
std::string JscContext::TakeException() {
  if (!ctx_) return {};
  JSCException* e = jsc_context_get_exception(ctx_);
  if (!e) return {};
  const char* m = jsc_exception_get_message(e);
  // Copied before the clearing below, which may free the message along with the exception.
  std::string text = m && *m ? m : "Error";
  jsc_context_clear_exception(ctx_);
  return text;
}

bool JscContext::StrictEquals(JSCValue* a, JSCValue* b) {
  if (!valid_) return false;
  if (!same_fn_) {
    // Compiled on the first comparison and kept until Invalidate.
    same_fn_ = jsc_context_evaluate(ctx_, "(function(a, b) { return a === b; })", -1);
    TakeException();
  }
  JSCValue* args[] = {a, b};
  JSCValue* r = jsc_value_function_callv(same_fn_, 2, args);
  bool same = r && jsc_value_to_boolean(r);
  if (r) g_object_unref(r);
  TakeException();
  return same;
}

JscContext::Encoded JscContext::EncodeArray(JSCValue* array, std::string& text) {
  // Without a working encoder arrays are still read, only more slowly.
  if (!valid_ || !encode_fn_ || !jsc_value_is_function(encode_fn_)) return Encoded::kOneByOne;
  JSCValue* args[] = {array, jsc_value_new_number(ctx_, wire::kMaxDepth),
                      jsc_value_new_number(ctx_, double(kMaxScriptListEntries))};
  JSCValue* r = jsc_value_function_callv(encode_fn_, 3, args);
  g_object_unref(args[1]);
  g_object_unref(args[2]);
  TakeException();
  // The encoder's answer is told by its type: a string is the text, a boolean means past the
  // limits, and null or a failed call means to read one by one.
  const bool ok = r && jsc_value_is_string(r);
  const bool refused = r && jsc_value_is_boolean(r);
  if (ok) {
    // Strings inside the array may hold NULs, so the text is taken with its length.
    GBytes* b = jsc_value_to_string_as_bytes(r);
    gsize n = 0;
    const char* p = b ? static_cast<const char*>(g_bytes_get_data(b, &n)) : nullptr;
    text.assign(p ? p : "", p ? n : 0);
    if (b) g_bytes_unref(b);
  }
  if (r) g_object_unref(r);
  return ok ? Encoded::kText : refused ? Encoded::kTooLarge : Encoded::kOneByOne;
}

// Runs code with this context entered. The return value is set only on success; a false with no
// exception text comes from a context that is no longer valid.
bool JscContext::Eval(const std::string& code, const std::string& script_url, int start_line,
                      RefPtr<ScriptValue>& retval, std::string& exception) {
  if (!valid_) return false;
  Enter();
  JSCValue* r = jsc_context_evaluate_with_source_uri(ctx_, code.c_str(), gssize(code.size()),
                                                    script_url.empty() ? nullptr : script_url.c_str(),
                                                    guint(start_line > 0 ? start_line : 1));
  Exit();
  // Taken in any case, so that nothing is left pending for the next call.
  exception = TakeException();
  if (!exception.empty()) {
    if (r) g_object_unref(r);
    return false;
  }
  retval = WrapValue(this, r);
  return true;
}

const std::vector<Extension>& Extensions() { return extensions(); }
void ClearExtensions() { extensions().clear(); }

// Replaces each declaration "native function f();" by "var f = __embedNatives.f;", wraps the
// result in a block and lists the names in the order found.
std::string TransformExtensionSource(const std::string& source, std::vector<std::string>* names) {
  // Only empty parentheses match; spaces and line breaks are allowed between the parts.
  static const std::regex kNative(R"(native\s+function\s+([A-Za-z_$][\w$]*)\s*\(\s*\)\s*;)");
  // A block at global scope: the source's own declarations stay global, as they are for
  // an extension, while the natives are reachable only from the source's closures.
  std::string out = "{ const __embedNatives = globalThis.__embedNativesTmp; delete globalThis.__embedNativesTmp;";
  auto begin = std::sregex_iterator(source.begin(), source.end(), kNative);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    // Copies the text between the previous match and this one unchanged.
    out.append(source, last, size_t(m.position()) - last);
    std::string name = m[1].str();
    out += "var " + name + " = __embedNatives." + name + ";";
    if (names) names->push_back(name);
    last = size_t(m.position() + m.length());
  }
  out.append(source, last);
  // The line break keeps a comment on the source's last line from swallowing the brace.
  out += "\n}";
  return out;
}

// Runs the registered extensions in order, so a later one can build on the globals of an earlier
// one. One that throws is logged and the rest still run.
void InstallExtensions(const RefPtr<JscContext>& context) {
  for (const auto& ext : extensions()) {
    std::vector<std::string> names;
    std::string code = TransformExtensionSource(ext.source, &names);
    // Creating the object and functions needs a current context; Eval below enters again by
    // itself.
    context->Enter();
    auto natives = ScriptValue::CreateObject();
    // One handler serves all natives of an extension and tells them apart by name.
    for (const auto& n : names) natives->SetValue(n, ScriptValue::CreateFunction(n, ext.handler));
    // Has to be set just before the evaluation, since the rewritten source takes it away as its
    // first step.
    context->GetGlobal()->SetValue("__embedNativesTmp", natives);
    context->Exit();
    RefPtr<ScriptValue> result;
    std::string exception;
    if (!context->Eval(code, "embed-extension:" + ext.name, 1, result, exception))
      g_warning("extension %s: %s", ext.name.c_str(), exception.c_str());
  }
}

}  // namespace embed::jsc

namespace embed {

// One stack answers both questions, so the current and the entered context do not differ.
RefPtr<ScriptContext> ScriptContext::GetCurrentContext() { return jsc::Current(); }
RefPtr<ScriptContext> ScriptContext::GetEnteredContext() { return jsc::Current(); }
bool ScriptContext::InContext() { return jsc::Current() != nullptr; }

// The expression is evaluated only after the check, so it can use ctx freely. With no context
// entered the result is an invalid value.
#define EMBED_CREATE(expr)                 \
  auto ctx = jsc::Current();               \
  if (!ctx) return jsc::Invalid();         \
  return jsc::WrapValue(ctx, expr)

RefPtr<ScriptValue> ScriptValue::CreateUndefined() { EMBED_CREATE(jsc_value_new_undefined(ctx->jsc())); }
RefPtr<ScriptValue> ScriptValue::CreateNull() { EMBED_CREATE(jsc_value_new_null(ctx->jsc())); }
RefPtr<ScriptValue> ScriptValue::CreateBool(bool v) { EMBED_CREATE(jsc_value_new_boolean(ctx->jsc(), v)); }
RefPtr<ScriptValue> ScriptValue::CreateInt(int32_t v) { EMBED_CREATE(jsc_value_new_number(ctx->jsc(), v)); }
RefPtr<ScriptValue> ScriptValue::CreateDouble(double v) { EMBED_CREATE(jsc_value_new_number(ctx->jsc(), v)); }
RefPtr<ScriptValue> ScriptValue::CreateString(const std::string& v) {
  auto ctx = jsc::Current();
  if (!ctx) return jsc::Invalid();
  // Passed as bytes with a length, so that a NUL does not end the string.
  GBytes* bytes = g_bytes_new(v.data(), v.size());
  JSCValue* s = jsc_value_new_string_from_bytes(ctx->jsc(), bytes);
  g_bytes_unref(bytes);
  return jsc::WrapValue(ctx, s);
}
RefPtr<ScriptValue> ScriptValue::CreateObject() { EMBED_CREATE(jsc_value_new_object(ctx->jsc(), nullptr, nullptr)); }

RefPtr<ScriptValue> ScriptValue::CreateArray(int length) {
  auto ctx = jsc::Current();
  if (!ctx) return jsc::Invalid();
  JSCValue* a = jsc_value_new_array(ctx->jsc(), G_TYPE_NONE);
  if (length > 0) {
    JSCValue* n = jsc_value_new_number(ctx->jsc(), length);
    // Setting the length makes holes, not elements, so a large array costs little until it is
    // filled.
    jsc_value_object_set_property(a, "length", n);
    g_object_unref(n);
  }
  return jsc::WrapValue(ctx, a);
}

// Builds JSON for the engine to parse in one call. If an entry cannot be put that way, or the
// parse brings no array, the array is filled value by value.
RefPtr<ScriptValue> ScriptValue::CreateArrayFromList(const ListValue& list) {
  auto ctx = jsc::Current();
  if (!ctx) return jsc::Invalid();
  std::string json;
  if (jsc::AppendJson(list, json)) {
    if (JSCValue* a = jsc_value_new_from_json(ctx->jsc(), json.c_str())) {
      if (jsc_value_is_array(a)) return jsc::WrapValue(ctx, a);
      g_object_unref(a);
    }
    // An error from parsing is dropped, because the slower road below still gives the result.
    ctx->TakeException();
  }
  auto array = CreateArray(int(list.GetSize()));
  jsc::FillElements(list, *array);
  return array;
}

RefPtr<ScriptValue> ScriptValue::CreateFunction(const std::string& name, RefPtr<ScriptHandler> handler) {
  auto ctx = jsc::Current();
  if (!ctx || !handler) return jsc::Invalid();
  // From here the function owns the data, and with it a reference to the handler, until the engine
  // frees the function.
  auto* data = new jsc::NativeData{name, std::move(handler), ctx->GetIdentifier(), ctx->jsc()};
  JSCValue* fn = jsc_value_new_function_variadic(ctx->jsc(), name.c_str(), G_CALLBACK(jsc::CallNative), data,
                                                 jsc::FreeNative, JSC_TYPE_VALUE);
  return jsc::WrapValue(ctx, fn);
}

// Only stores the source, which runs when InstallExtensions is next called for a context. Names
// are not compared, so registering the same one twice runs both.
bool RegisterExtension(const std::string& extension_name, const std::string& javascript_code,
                       RefPtr<ScriptHandler> handler) {
  if (!handler) return false;
  jsc::extensions().push_back({extension_name, javascript_code, std::move(handler)});
  return true;
}

}  // namespace embed
