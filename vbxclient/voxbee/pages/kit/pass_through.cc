/*
 * Fills a page template from a table of rows, so that such a page is described by data instead of
 * its own handler code. Render parses the query once, ApplyPassRows walks the table in order and
 * writes each row's value into the page, an optional hook then adds what the table cannot express,
 * and process() yields the text. Group rows recurse into shared tables. Values come from the
 * query, the runner's state or the row itself.
 */
#include "vbxclient/voxbee/pages/kit/pass_through.h"

#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace kit {

namespace {
constexpr PassRow kAnswerContext[] = {
    {"AOBHID", Source::kTextOrZero, "aobjId"},     {"ATASKTYPE", Source::kTextOrZero, "ataskType"},
    {"AUNITID", Source::kTextOrZero, "aunitId"},   {"ATASKID", Source::kText, "ataskId"},
    {"AUNITTYPE", Source::kText, "aunitType"},     {"AQUESTIONL", Source::kText, "aquestionl"},
    {"AQUESTIONW", Source::kText, "aquestionw"},   {"AZIPFILE", Source::kText, "azipFile"},
};
constexpr PassRow kActivityStage[] = {
    {"STAGESCORE", Source::kText, "score"},
    {"STAGE_ID", Source::kText, "stageId"},
    {"ACTIVITY_ID", Source::kText, "activityId"},
    {"RESGROUP_ID", Source::kText, "resGroupId"},
};
}  // namespace

const PassGroup kAnswerContextGroup{kAnswerContext};
const PassGroup kActivityStageGroup{kActivityStage};

bool IsFreeUse(const Query& q) { return q.Is("readUsetype", "1"); }

int EvalState() { return runner::IsRealTimeEvalMode() ? 0 : 1; }

// A present but non-numeric "evalState" such as "abc" reads as 0; only an empty or absent one
// falls back to the runner's mode.
int EvalStateOrParam(const Query& q) { return q.Empty("evalState") ? EvalState() : q.Int("evalState"); }

void ApplyPassRows(tmpl::html_template& page, const Query& q, std::span<const PassRow> rows) {
  const bool free_use = IsFreeUse(q);
  for (const PassRow& r : rows) {
    // Groups are expanded before page[r.variable] is touched, because a group row needs no
    // variable name. Its own mode is not looked at; the modes of the inner rows are.
    if (r.source == Source::kGroup) {
      if (r.group) ApplyPassRows(page, q, r.group->rows);
      continue;
    }
    tmpl::variable& v = page[r.variable];
    if ((r.mode & kZeroInFreeUse) && free_use) {
      v << 0;
      continue;
    }
    switch (r.source) {
      case Source::kText: v << q.Text(r.param); break;
      case Source::kTextOrZero: v << (q.Empty(r.param) ? std::string("0") : q.Text(r.param)); break;
      case Source::kInt: v << q.Int(r.param); break;
      case Source::kBase64: v << q.Base64(r.param); break;
      case Source::kUrlDecoded: v << q.UrlDecoded(r.param); break;
      case Source::kDes: v << q.DesDecoded(r.param); break;
      case Source::kDecodedTwice: v << q.DecodedTwice(r.param); break;
      case Source::kFlag:
      case Source::kNotFlag: {
        // Split at the first '=', so "a=b=c" compares parameter "a" with "b=c". Without a '='
        // nothing matches: kFlag then writes 0 and kNotFlag writes 1.
        const size_t eq = r.param.find('=');
        const bool is = eq != std::string_view::npos && q.Is(r.param.substr(0, eq), r.param.substr(eq + 1));
        v << int(is != (r.source == Source::kNotFlag));
        break;
      }
      case Source::kEvalState: v << EvalState(); break;
      case Source::kEvalStateOrParam: v << EvalStateOrParam(q); break;
      case Source::kUserId: v << runner::CurrentUserId(); break;
      case Source::kUserName: v << runner::CurUserName(); break;
      case Source::kAccessToken: v << runner::VbxAccessToken(); break;
      case Source::kSessionKey: v << runner::SessionKey(); break;
      case Source::kConstant: v << r.param; break;
      case Source::kGroup: break;
    }
  }
}

std::string PassThroughPage::Render(const std::string& query) {
  const Query q(query);
  tmpl::html_template page(template_path);
  ApplyPassRows(page, q, rows_);
  if (extra_ != nullptr) extra_(page);
  return page.process();
}

}  // namespace kit
