// The frame of the thin queries: each is a row of checked members, a parameter failure text, one
// call and its answer form. RowQuery (query_rows.cc) finds the row of the request and runs it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "vbxclient/voxbee/dispatch/query_params.h"

class VbxRunner;

namespace query {

// kAny: any JSON value, read as compact JSON text ("null" when missing). kScore: a number kept
// as its tenths digits (the number times ten, cut toward zero); a score whose digits leave the
// 64-bit range refuses the row even where the row reads its members unchecked.
enum class Type { kInt, kNumber, kString, kBool, kArray, kObject, kAny, kScore };

struct Member {
  const char* name;
  Type type;
  bool required = true;  // false: read as the row reads unchecked members
};

// The members of a row, read in order: ints, numbers and bools by value, texts in the ANSI
// code page, arrays and objects as compact JSON text (and as the parsed value while the
// parameters live).
class Args {
 public:
  // Unchecked, a missing or mistyped member reads as 0, false or the empty text.
  bool Read(const Params& params, std::span<const Member> members, bool checked);
  int Int(size_t i) const { return args_[i].i; }
  double Number(size_t i) const { return args_[i].d; }
  // A kScore member cut (not rounded) to one decimal, and its tenths digits.
  double Score(size_t i) const { return static_cast<double>(args_[i].tenths) / 10; }
  long long ScoreDigits(size_t i) const { return args_[i].tenths; }
  const std::string& Text(size_t i) const { return args_[i].s; }
  bool Bool(size_t i) const { return args_[i].b; }
  // Whether the member was there with its type.
  bool Has(size_t i) const { return args_[i].present; }
  // The elements of an array member; empty when it is missing or no array.
  std::span<const rapidjson::Value> Elements(size_t i) const;
  // The whole parameters text as the page sent it, in the ANSI code page.
  std::string ParametersAnsi() const;
  void SetParameters(const std::string& utf8) { parameters_ = &utf8; }

 private:
  struct Arg {
    int i = 0;
    double d = 0;
    long long tenths = 0;
    bool b = false;
    bool present = false;
    std::string s;
    const rapidjson::Value* v = nullptr;
  };
  std::vector<Arg> args_;
  const std::string* parameters_ = nullptr;
};

// The answer text (ANSI); or a refusal: the row's refusal text (std::nullopt) or one of its own.
class Answer {
 public:
  Answer(std::nullopt_t) {}
  Answer(std::string text) : text_(std::move(text)) {}
  Answer(const char* text) : text_(text) {}
  // A refusal with this message (UTF-8, as the service's replies give it).
  static Answer Refused(std::string message) {
    Answer a(std::nullopt);
    a.refusal_ = std::move(message);
    return a;
  }
  explicit operator bool() const { return text_.has_value(); }
  const std::string& operator*() const { return *text_; }
  const std::optional<std::string>& refusal() const { return refusal_; }

 private:
  std::optional<std::string> text_;
  std::optional<std::string> refusal_;
};
using Call = Answer (*)(VbxRunner& runner, const Args& args);

struct Row {
  std::string_view name;
  std::span<const Member> members;  // empty: the parameters are not read
  const char* parameter_failure;
  Call call;
  const char* refused = nullptr;
  bool checked = true;  // false: only a text that is no object is refused
};

// A result save's members: resultUuid, objId, unitId, unitType, actionType, score, state,
// fileNo, then the save's text (sendData, serviceUrl or senddata) where it has one.
#define VBX_RESULT_MEMBERS                                                                                \
  {"resultUuid", Type::kString}, {"objId", Type::kInt}, {"unitId", Type::kInt}, {"unitType", Type::kInt}, \
      {"actionType", Type::kInt}, {"score", Type::kScore}, {"state", Type::kInt}, {"fileNo", Type::kInt}

inline constexpr char kScoreParameterError[] = "参数错误，成绩写入失败";

// A page's fraction times ten, cut toward zero; nothing when that is no number or leaves the
// 64-bit range (1e300, infinities, NaN).
std::optional<long long> TenthsDigits(double x);

// The leading decimal integer of a text (blanks and a sign before it allowed, the rest ignored);
// nothing when the text does not begin with one or it leaves the int range.
std::optional<int> LeadingInt(const std::string& text);

// {"isSuccess": true} or {"isSuccess": false}.
std::string IsSuccess(bool b);

// A write's outcome: "" when done, the row's refusal when not.
Answer Done(bool done);

// A saved result answers its resultUuid; the empty text means nothing was written.
Answer Saved(std::string result_uuid);

// The rows of the score queries that stage recordings as shared tracks (query_tracks.cc).
std::span<const Row> TrackRows();
// The rows of the test sheets handed in as answer lists (query_sheets.cc).
std::span<const Row> SheetRows();
// The rows of whole papers: review addresses, answer records, paper details (query_papers.cc).
std::span<const Row> PaperRows();
// The rows of the dubbing saves, shares and commits (query_dubbing.cc).
std::span<const Row> DubbingRows();

}  // namespace query
