<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<v n="_CALLER_"><TMPL_VAR NAME="_CALLER_" ESCAPE=HTML></v><v n="UNIT_ID"><TMPL_VAR NAME="UNIT_ID" ESCAPE=HTML></v><v n="UNIT_TYPE"><TMPL_VAR NAME="UNIT_TYPE" ESCAPE=HTML></v><v n="EVAL_MODE"><TMPL_VAR NAME="EVAL_MODE" ESCAPE=HTML></v><v n="USER_ID"><TMPL_VAR NAME="USER_ID" ESCAPE=HTML></v><v n="TASK_ID"><TMPL_VAR NAME="TASK_ID" ESCAPE=HTML></v><v n="IFLY_TRAINING_ENABLE"><TMPL_VAR NAME="IFLY_TRAINING_ENABLE" ESCAPE=HTML></v><v n="EVAL_STATE"><TMPL_VAR NAME="EVAL_STATE" ESCAPE=HTML></v><v n="UNIT_NAME"><TMPL_VAR NAME="UNIT_NAME" ESCAPE=HTML></v><v n="PREVIEW_IMG_URL"><TMPL_VAR NAME="PREVIEW_IMG_URL" ESCAPE=HTML></v><v n="ANSWER_URL"><TMPL_VAR NAME="ANSWER_URL" ESCAPE=HTML></v><v n="REPORT_URL"><TMPL_VAR NAME="REPORT_URL" ESCAPE=HTML></v><v n="PLAY_BEEP"><TMPL_VAR NAME="PLAY_BEEP" ESCAPE=HTML></v><v n="VIDEO_URL"><TMPL_VAR NAME="VIDEO_URL" ESCAPE=HTML></v><v n="OVERLAY_URL"><TMPL_VAR NAME="OVERLAY_URL" ESCAPE=HTML></v><v n="TOTAL_SCORE"><TMPL_VAR NAME="TOTAL_SCORE" ESCAPE=HTML></v><v n="PAPER_ID"><TMPL_VAR NAME="PAPER_ID" ESCAPE=HTML></v><v n="TEST_ID"><TMPL_VAR NAME="TEST_ID" ESCAPE=HTML></v><v n="TEST_ID_MARK"><TMPL_VAR NAME="TEST_ID_MARK" ESCAPE=HTML></v><v n="TEST_TYPE"><TMPL_VAR NAME="TEST_TYPE" ESCAPE=HTML></v><v n="TEST_LONG"><TMPL_VAR NAME="TEST_LONG" ESCAPE=HTML></v><v n="SHOW_OPERATION_TIP"><TMPL_VAR NAME="SHOW_OPERATION_TIP" ESCAPE=HTML></v><v n="ONCE_EXIT_TEST"><TMPL_VAR NAME="ONCE_EXIT_TEST" ESCAPE=HTML></v><v n="SEND_DAT"><TMPL_VAR NAME="SEND_DAT" ESCAPE=HTML></v><v n="SHOW_RESULT"><TMPL_VAR NAME="SHOW_RESULT" ESCAPE=HTML></v><v n="REQUIREMENT"><TMPL_VAR NAME="REQUIREMENT" ESCAPE=HTML></v><v n="URL"><TMPL_VAR NAME="URL" ESCAPE=HTML></v><v n="RESULT"><TMPL_VAR NAME="RESULT" ESCAPE=HTML></v><v n="JSON_ZNODES" data-key="1"><TMPL_VAR NAME="JSON_ZNODES" ESCAPE=HTML></v><v n="JSON_MP3RECS" data-key="1"><TMPL_VAR NAME="JSON_MP3RECS" ESCAPE=HTML></v><v n="JSON_SECTION" data-key="1"><TMPL_VAR NAME="JSON_SECTION" ESCAPE=HTML></v><v n="PROPOSAL" data-key="1"><TMPL_VAR NAME="PROPOSAL" ESCAPE=HTML></v><script>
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
