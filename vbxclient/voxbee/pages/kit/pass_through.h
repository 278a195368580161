// Pages whose handler hands values to the template and reads nothing else: each page is a table
// of rows (variable, source, form) applied in order. Rows may name a group of rows that several
// pages share.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/page_handler.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"

namespace kit {

enum class Source {
  kText,          // the parameter as it stands
  kTextOrZero,    // the parameter as it stands, "0" when it is empty
  kInt,           // its leading digits
  kBase64,        // Base64-decoded to the first zero byte
  kUrlDecoded,    // UrlDecode
  kDes,           // DesDecryptFromHex
  kDecodedTwice,  // percent-decoded twice, byte for byte
  kFlag,          // 1 when the parameter is exactly `param`'s text after the '=' ("name=text"), else 0
  kNotFlag,       // the opposite of kFlag: 0 when it is exactly that text, else 1
  kEvalState,     // 0 in real-time evaluation mode, else 1
  kEvalStateOrParam,  // the integer of "evalState" when that parameter is not empty, else kEvalState
  kUserId,
  kUserName,
  kAccessToken,
  kSessionKey,
  kConstant,      // `param` as text
  kGroup,         // the rows of `group`
};

// Free-use mode: the parameter "readUsetype" is exactly "1".
enum PassMode : unsigned {
  kAlways = 0,
  kZeroInFreeUse = 1,  // int 0 instead in the free-use mode
};

struct PassRow;
struct PassGroup {
  std::span<const PassRow> rows;
};

struct PassRow {
  std::string_view variable;
  Source source;
  std::string_view param = {};  // the query parameter (or the constant / the flag's "name=text")
  unsigned mode = kAlways;
  const PassGroup* group = nullptr;
};

// Shared groups: the answer context a calling page hands on (AOBHID, ATASKTYPE and AUNITID "0"
// when empty; ATASKID, AUNITTYPE, AQUESTIONL, AQUESTIONW, AZIPFILE as they stand) and the activity
// stage a page belongs to (STAGESCORE, STAGE_ID, ACTIVITY_ID, RESGROUP_ID as they stand).
extern const PassGroup kAnswerContextGroup;
extern const PassGroup kActivityStageGroup;

bool IsFreeUse(const Query& q);
// The EVAL_STATE value: 0 in real-time evaluation mode, else 1.
int EvalState();
int EvalStateOrParam(const Query& q);

// Sets the rows' variables in order.
void ApplyPassRows(tmpl::html_template& page, const Query& q, std::span<const PassRow> rows);

// What a page sets after its rows besides them (a list of its own), or null.
using PassExtra = void (*)(tmpl::html_template& page);

class PassThroughPage : public PageHandler {
 public:
  PassThroughPage(path::FsPath template_path, std::span<const PassRow> rows, PassExtra extra = nullptr)
      : PageHandler(std::move(template_path)), rows_(rows), extra_(extra) {}
  std::string Render(const std::string& query) override;

 private:
  std::span<const PassRow> rows_;
  PassExtra extra_;
};

template <const auto& Rows, PassExtra Extra = nullptr>
std::unique_ptr<PageHandler> MakePassPage(const path::FsPath& template_path) {
  return std::make_unique<PassThroughPage>(template_path, std::span<const PassRow>(Rows), Extra);
}

}  // namespace kit
