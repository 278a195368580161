<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<v n="TEST_ID"><TMPL_VAR NAME="TEST_ID" ESCAPE=HTML></v><v n="TEST_ID_MARK"><TMPL_VAR NAME="TEST_ID_MARK" ESCAPE=HTML></v><v n="PAPER_ID"><TMPL_VAR NAME="PAPER_ID" ESCAPE=HTML></v><v n="UNIT_TYPE"><TMPL_VAR NAME="UNIT_TYPE" ESCAPE=HTML></v><v n="TEST_TYPE"><TMPL_VAR NAME="TEST_TYPE" ESCAPE=HTML></v><v n="MODE"><TMPL_VAR NAME="MODE" ESCAPE=HTML></v><v n="GRADE_NAME"><TMPL_VAR NAME="GRADE_NAME" ESCAPE=HTML></v><v n="USER_AREA"><TMPL_VAR NAME="USER_AREA" ESCAPE=HTML></v><v n="SHOW_ANSWER_TIPS"><TMPL_VAR NAME="SHOW_ANSWER_TIPS" ESCAPE=HTML></v><v n="PAPER_NAME"><TMPL_VAR NAME="PAPER_NAME" ESCAPE=HTML></v><v n="ANSWER_STR"><TMPL_VAR NAME="ANSWER_STR" ESCAPE=HTML></v><v n="RESULT_CONTENT"><TMPL_VAR NAME="RESULT_CONTENT" ESCAPE=HTML></v><v n="REPORT_CONTENT"><TMPL_VAR NAME="REPORT_CONTENT" ESCAPE=HTML></v><v n="PREVIEW_IMG_URL"><TMPL_VAR NAME="PREVIEW_IMG_URL" ESCAPE=HTML></v><v n="ANSWER_URL"><TMPL_VAR NAME="ANSWER_URL" ESCAPE=HTML></v><v n="REPORT_URL"><TMPL_VAR NAME="REPORT_URL" ESCAPE=HTML></v><v n="TOTAL_SCORE"><TMPL_VAR NAME="TOTAL_SCORE" ESCAPE=HTML></v><v n="REQUIREMENT"><TMPL_VAR NAME="REQUIREMENT" ESCAPE=HTML></v><v n="JSON_SECTION" data-key="1"><TMPL_VAR NAME="JSON_SECTION" ESCAPE=HTML></v><v n="PROPOSAL" data-key="1"><TMPL_VAR NAME="PROPOSAL" ESCAPE=HTML></v><v n="JSON_ZNODES" data-key="1"><TMPL_VAR NAME="JSON_ZNODES" ESCAPE=HTML></v>
<script>
// Fetches the page-data keys and reports them when the page runs in the browser.
(function () {
  var keys = document.querySelectorAll('v[data-key]');
  if (typeof vbxQuery !== 'function') return;
  keys.forEach(function (e) {
    vbxQuery({request: 'json.getHtmlTemplate', parameters: e.textContent,
              onSuccess: function (t) { e.setAttribute('data-text', t); }, onFailure: function () {}});
  });
})();
</script>
</body></html>
