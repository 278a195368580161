/*
 * Answers the page's requests for template HTML. The four Tpl queries parse the parameters as
 * JSON, take the ids they need and pass them to the matching runner function, while the last uses
 * the raw text as its key. Each tests for the runner's presence before it touches the parameters,
 * and each result goes back through SucceedAnsi.
 */
#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/dispatch/query_branches.h"
#include "vbxclient/voxbee/dispatch/query_params.h"
#include "vbxclient/voxbee/runner/pages.h"
#include "vbxclient/voxbee/runner/presence.h"

namespace query {
namespace {

constexpr char kTemplateParameterError[] = "参数错误";

}  // namespace

void TplGetInnerTplFmtHtml(const Request& request) {
  if (!runner::Present()) return;
  Params p;
  int unit_id = 0, unit_type = 0;
  // The chain stops at the first failure, and Parse must stay first because the getters read what
  // it parsed. A missing id is therefore refused and never looked up as the initial 0.
  if (!p.Parse(request.parameters) || !p.GetInt("unitId", unit_id) || !p.GetInt("unitType", unit_type))
    return Fail(request, kTemplateParameterError);
  SucceedAnsi(request, runner::InnerTplFmtHtml(unit_id, unit_type));
}

void TplGetInnerTplFmtHtmlL2(const Request& request) {
  if (!runner::Present()) return;
  Params p;
  int unit_id = 0, clause_id = 0, unit_type = 0;
  if (!p.Parse(request.parameters) || !p.GetInt("unitId", unit_id) || !p.GetInt("clauseId", clause_id) ||
      !p.GetInt("unitType", unit_type))
    return Fail(request, kTemplateParameterError);
  SucceedAnsi(request, runner::InnerTplFmtHtmlL2(unit_id, clause_id, unit_type));
}

void TplGetActivityInnerTplFmtHtml(const Request& request) {
  if (!runner::Present()) return;
  Params p;
  std::string file_id;
  if (!p.Parse(request.parameters) || !p.GetString("fileId", file_id)) return Fail(request, kTemplateParameterError);
  SucceedAnsi(request, runner::ActivityInnerTplFmtHtml(file_id));
}

void TplGetActivityInnerTplFmtHtmlL2(const Request& request) {
  if (!runner::Present()) return;
  Params p;
  std::string file_id;
  int clause_id = 0;
  if (!p.Parse(request.parameters) || !p.GetString("fileId", file_id) || !p.GetInt("clauseId", clause_id))
    return Fail(request, kTemplateParameterError);
  SucceedAnsi(request, runner::ActivityInnerTplFmtHtmlL2(file_id, clause_id));
}

// The parameters text itself is the key, neither parsed nor trimmed.
void JsonGetHtmlTemplate(const Request& request) {
  if (!runner::Present()) return;
  // The key is converted from UTF-8 to the ANSI code page before the lookup, and the result is
  // answered as ANSI text too.
  SucceedAnsi(request, runner::HtmlTemplateData(codepage::Utf8ToAnsi(request.parameters)));
}

}  // namespace query
