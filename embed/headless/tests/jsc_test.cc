/*
 * Runs the script bridge against real JavaScriptCore contexts and checks extensions and the
 * conversion between lists and arrays in both directions. A handler that echoes its call shows
 * what the rewritten extension source passes on, while the array tests share a fixture whose
 * context stays entered for the whole test. Arrays are read into lists and compared in a short
 * notation; lists are put on the global object and read back by script. Cases are chosen to take
 * both the quick road through one text and the slower one through single values, as the two must
 * agree.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <string>

#include "embed/api/wire.h"
#include "embed/jsc/jsc_script.h"

namespace embed::jsc {
namespace {

// Packs what it was called with into its result, so that a plain string comparison shows which
// native ran, how many arguments reached it and what the first one was.
class Echo : public ScriptHandler {
 public:
  bool Execute(const std::string& name, RefPtr<ScriptValue>, const ScriptValueList& args, RefPtr<ScriptValue>& retval,
               std::string&) override {
    // The count is tested before args[0] is touched. One undefined argument gives "name:1:u" and
    // none gives "name:0:u", so the two stay apart.
    retval = ScriptValue::CreateString(name + ":" + std::to_string(args.size()) + ":" +
                                       (args.empty() || args[0]->IsUndefined() ? "u" : args[0]->GetStringValue()));
    return true;
  }
};

// Both declarations stand inside function bodies, so the rewriting has to work in the middle of
// the source and leave the text around each match alone.
constexpr char kSource[] =
    "var app;if (!app)  app = {};(function() {"
    "  app.isNetOnLine = function() {    native function isNetOnLine();    return isNetOnLine();  };"
    "  app.Base64encode = function(str) {    native function Base64encode();    return Base64encode(str);  };"
    "})();";

TEST(Extension, SourceIsKeptAndRunsAtGlobalScopeInEveryContext) {
  ClearExtensions();
  ASSERT_TRUE(RegisterExtension("v8/app", kSource, MakeRef<Echo>()));
  ASSERT_EQ(Extensions().size(), 1u);
  EXPECT_EQ(Extensions()[0].source, kSource);  // registered unchanged
  std::vector<std::string> names;
  std::string code = TransformExtensionSource(kSource, &names);
  EXPECT_EQ(names, (std::vector<std::string>{"isNetOnLine", "Base64encode"}));
  EXPECT_EQ(code.find("native function"), std::string::npos);

  // The second round shows that installing uses up nothing: the same registered source has to work
  // again in a fresh context.
  for (int round = 0; round < 2; ++round) {
    JSCContext* engine = jsc_context_new();
    auto ctx = JscContext::Create(engine, nullptr, nullptr);
    // The context took its own reference in its constructor, so the one from jsc_context_new can
    // go at once.
    g_object_unref(engine);
    InstallExtensions(ctx);
    // The last case asks for the native and for both helper names from global scope, where none of
    // them may be visible once the extension has run.
    struct Case {
      const char* js;
      const char* result;
    } cases[] = {
        {"app.isNetOnLine(1, 2)", "isNetOnLine:0:u"},  // the wrapper passes no argument
        {"app.Base64encode()", "Base64encode:1:u"},    // a left-out parameter arrives undefined
        {"app.Base64encode('x', 'y')", "Base64encode:1:x"},
        {"typeof isNetOnLine + typeof __embedNatives + typeof __embedNativesTmp", "undefinedundefinedundefined"},
    };
    for (const auto& c : cases) {
      RefPtr<ScriptValue> r;
      std::string e;
      ASSERT_TRUE(ctx->Eval(c.js, "", 1, r, e)) << e;
      EXPECT_EQ(r->GetStringValue(), c.result) << c.js;
    }
    ctx->Invalidate();
  }
  // The registry belongs to the process, not to a context, so it is emptied for the tests that
  // follow.
  ClearExtensions();
}


// A list in short: i<int>, d<double, shortest>, s'<bytes>', t, f, n, [...].
std::string Describe(const ListValue& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.GetSize(); ++i) {
    if (i) out += ',';
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308,
    // so to_chars cannot run out of room.
    char number[40];
    switch (list.GetType(i)) {
      case ValueType::kNull: out += 'n'; break;
      case ValueType::kBool: out += list.GetBool(i) ? 't' : 'f'; break;
      case ValueType::kInt: out += 'i' + std::to_string(list.GetInt(i)); break;
      case ValueType::kDouble:
        out += 'd';
        out.append(number, std::to_chars(number, number + sizeof(number), list.GetDouble(i)).ptr);
        break;
      case ValueType::kString: out += "s'" + list.GetString(i) + "'"; break;
      case ValueType::kList: out += Describe(*list.GetList(i)); break;
      // Dictionaries and binaries end here; no expected text has a question mark, so one that
      // turns up fails the comparison.
      default: out += '?';
    }
  }
  return out + "]";
}

// Keeps one context entered from SetUp to TearDown, because the ScriptValue::Create functions give
// an invalid value when no context is current.
class ScriptArrays : public ::testing::Test {
 protected:
  void SetUp() override {
    JSCContext* engine = jsc_context_new();
    ctx_ = JscContext::Create(engine, nullptr, nullptr);
    g_object_unref(engine);
    ctx_->Enter();
  }
  void TearDown() override {
    // The list of entered contexts holds a reference that Invalidate does not remove, so without
    // this the context would stay current on the thread.
    ctx_->Exit();
    ctx_->Invalidate();
  }
  // A script that throws fails the test, yet an undefined value still comes back, so callers can
  // use the result without a null check.
  RefPtr<ScriptValue> Eval(const std::string& js) {
    RefPtr<ScriptValue> r;
    std::string e;
    EXPECT_TRUE(ctx_->Eval(js, "", 1, r, e)) << js << ": " << e;
    return r ? r : ScriptValue::CreateUndefined();
  }
  RefPtr<JscContext> ctx_;
};

TEST_F(ScriptArrays, ElementsKeepTheirKindsAndEverythingElseIsNull) {
  using namespace std::string_literals;
  // An int is a number that fits 32 bits and is not -0: 2147483647 is one, 2147483648 is a double,
  // and 3.0 is the same script number as 3. The suffix s on the string case keeps the NUL inside
  // the expected text.
  const std::pair<const char*, std::string> cases[] = {
      {"[1, 2.5, 's', true, false, null, undefined, [3, []], {}, function() {}, new String('x'), new Number(4)]",
       "[i1,d2.5,s's',t,f,n,n,[i3,[]],n,n,n,n]"},
      {"[-0, NaN, Infinity, -Infinity, 2147483647, 2147483648, -2147483648, -2147483649, 1e21, 5e-324, 0.1, 3.0]",
       "[d-0,dnan,dinf,d-inf,i2147483647,d2147483648,i-2147483648,d-2147483649,d1e+21,d5e-324,d0.1,i3]"},
      {"['a;b', 's3;xyz', '\"\\\\', '\\n\\t\\u0001\\u0000end', '三年级', '\\ud83d\\ude00x', '']",
       "[s'a;b',s's3;xyz',s'\"\\',s'\n\t\x01\0end',s'三年级',s'\xf0\x9f\x98\x80x',s'']"s},
      // A read that throws, holes and elements of the prototype.
      {"(function() { var a = [1, , 3]; Object.defineProperty(a, 0, {get: function() { throw 1; }});"
       " a.length = 5; Array.prototype[4] = 'p'; return a; })()",
       "[n,n,i3,n,s'p']"},
      {"[[[[1]]], [[]], []]", "[[[[i1]]],[[]],[]]"},
      {"[]", "[]"},
      {"'text'", "[]"},
      {"({length: 2, 0: 1})", "[]"},
      // The page's own Array.isArray does not change what is an array.
      {"Array.isArray = function() { return false; }; [[1], 'x']", "[[i1],s'x']"},
  };
  for (const auto& [js, expected] : cases) EXPECT_EQ(Describe(*Eval(js)->GetListValue()), expected) << js;
}

// Strings with a lone surrogate are read as their element alone would be; the rest as always.
TEST_F(ScriptArrays, LoneSurrogatesReadAsTheElementAlone) {
  // A high half alone, a low half between letters, and a high half in front of a complete pair,
  // which must not be mistaken for part of it.
  for (const char* s : {"'\\ud800'", "'a\\udc00b'", "'\\ud83d\\ud83d\\ude00'"}) {
    // The string stands at the top and in a nested array, so a refusal deep inside the encoder has
    // to send the whole array down the other road.
    auto list = Eval(std::string("[1, ") + s + ", [" + s + "], 'z']")->GetListValue();
    // The expected bytes are asked of the engine instead of being written down, so the test fixes
    // only that both ways agree.
    const std::string alone = Eval(s)->GetStringValue();
    EXPECT_EQ(Describe(*list), "[i1,s'" + alone + "',[s'" + alone + "'],s'z']") << s;
  }
}

// Arrays are read within a message's bounds, on both roads: the one-text encoding and, after a
// lone surrogate in the first element, the element-by-element reader (one level deeper and two
// elements more). Past them the read is refused before the elements cost anything, however deep
// the nesting or long the length.
TEST_F(ScriptArrays, ArraysPastAMessagesBoundsAreRefused) {
  // The functions become globals and serve all later calls. nest(d) puts d arrays around an empty
  // one, so its innermost array lies at depth d when the outermost is at 0.
  Eval("function nest(d) { var a = []; for (var i = 0; i < d; ++i) a = [a]; return a; }"
       "function sparse(n) { var a = []; a.length = n; return a; }");
  const std::string depth = std::to_string(wire::kMaxDepth);
  const std::string most = std::to_string(kMaxScriptListEntries);
  constexpr long kRefused = -1;
  // Entries are counted over all levels: with M as the limit, [sparse(M/2), sparse(M/2 - 2)] holds
  // 2 + M/2 + M/2 - 2 = M and just fits. Wrapped for the second road it gains two more and is
  // refused.
  const struct {
    std::string make;
    long encoded, one_by_one;  // the list's size on each road
  } cases[] = {
      {"nest(" + depth + ")", 1, kRefused},  // its innermost array as deep as a message holds
      {"nest(" + depth + " - 1)", 1, 2},
      {"nest(" + depth + " + 1)", kRefused, kRefused},
      {"nest(100000)", kRefused, kRefused},
      {"sparse(" + most + ")", long(kMaxScriptListEntries), kRefused},
      {"sparse(" + most + " - 2)", long(kMaxScriptListEntries) - 2, 2},
      {"sparse(" + most + " + 1)", kRefused, kRefused},
      {"sparse(1e8)", kRefused, kRefused},
      {"sparse(4294967295)", kRefused, kRefused},
      {"[sparse(" + most + " / 2), sparse(" + most + " / 2 - 2)]", 2, kRefused},
      {"[sparse(" + most + " / 2), sparse(" + most + " / 2)]", kRefused, kRefused},
  };
  for (const auto& c : cases) {
    const std::pair<std::string, long> roads[] = {{c.make, c.encoded}, {"['\\ud800', " + c.make + "]", c.one_by_one}};
    for (const auto& [js, size] : roads) {
      RefPtr<ListValue> list = Eval(js)->GetListValue();
      if (size == kRefused) {
        EXPECT_EQ(list, nullptr) << js;
      } else {
        ASSERT_NE(list, nullptr) << js;
        EXPECT_EQ(long(list->GetSize()), size) << js;
      }
    }
  }
}

TEST_F(ScriptArrays, ListsBecomeArraysOfTheSameValues) {
  using namespace std::string_literals;
  auto inner = ListValue::Create();
  inner->SetInt(0, 7);
  inner->SetList(1, ListValue::Create());
  auto dict = DictionaryValue::Create();
  const std::pair<std::function<void(ListValue&)>, const char*> cases[] = {
      {[&](ListValue& l) {
         // Written as a difference because 2147483648 is no int literal.
         l.SetInt(0, -2147483647 - 1);
         l.SetDouble(1, -0.0);
         l.SetDouble(2, 5e-324);
         l.SetDouble(3, 1e21);
         l.SetDouble(4, 0.1);
         l.SetBool(5, true);
         l.SetNull(6);
         l.SetList(7, inner);
         l.SetDictionary(8, dict);
         l.SetBinary(9, BinaryValue::Create("ab", 2));
       },
       "[\"i-2147483648\",\"-0\",\"d5e-324\",\"d1e+21\",\"d0.1\",true,null,[\"i7\",[]],null,null]"},
      {[](ListValue& l) {
         l.SetString(0, "q\"b\\s\n\x01\x1f 三 \xf0\x9f\x98\x80");
         // JSON has no NaN, so this entry sends the whole list to the element-by-element road, and
         // the string above it is checked there.
         l.SetDouble(1, NAN);
         l.SetDouble(2, -INFINITY);
       },
       "[\"q\\\"b\\\\s\\n\\u0001\\u001f 三 😀\",\"NaN\",\"-Infinity\"]"},
      // Bytes that are no UTF-8, and a NUL, as the engine makes such strings.
      {[](ListValue& l) {
         l.SetString(0, "a\0b"s);
         l.SetString(1, "\xff\xfe");
         l.SetInt(2, 3);
       },
       nullptr},
  };
  for (const auto& [fill, expected] : cases) {
    auto list = ListValue::Create();
    fill(*list);
    ctx_->GetGlobal()->SetValue("made", ScriptValue::CreateArrayFromList(*list));
    // Numbers in short as the other way: i<int>, d<double>, -0, NaN and the infinities by name.
    const std::string got = Eval("JSON.stringify(made, function(k, v) { return typeof v !== 'number' ? v"
                                 " : Object.is(v, -0) ? '-0' : !isFinite(v) ? String(v)"
                                 " : (v | 0) === v ? 'i' + v : 'd' + v; })")
                                ->GetStringValue();
    if (expected) {
      EXPECT_EQ(got, expected);
      continue;
    }
    // Length 3, two strings and the number 3 joined into one text; it shows that odd bytes spoil
    // neither their neighbours nor the count.
    EXPECT_EQ(Eval("made.length + typeof made[0] + typeof made[1] + made[2]")->GetStringValue(), "3stringstring3");
    EXPECT_EQ(Eval("made[0]")->GetStringValue(), ScriptValue::CreateString("a\0b"s)->GetStringValue());
    EXPECT_EQ(Eval("made[1]")->GetStringValue(), ScriptValue::CreateString("\xff\xfe")->GetStringValue());
  }
}

}  // namespace
}  // namespace embed::jsc
