<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<v n="_CALLER_"><TMPL_VAR NAME="_CALLER_" ESCAPE=HTML></v><v n="UNIT_ID"><TMPL_VAR NAME="UNIT_ID" ESCAPE=HTML></v><v n="UNIT_TYPE"><TMPL_VAR NAME="UNIT_TYPE" ESCAPE=HTML></v><v n="EVAL_MODE"><TMPL_VAR NAME="EVAL_MODE" ESCAPE=HTML></v><v n="USER_ID"><TMPL_VAR NAME="USER_ID" ESCAPE=HTML></v><v n="TASK_ID"><TMPL_VAR NAME="TASK_ID" ESCAPE=HTML></v><v n="UNIT_SUBMITEVALMODE"><TMPL_VAR NAME="UNIT_SUBMITEVALMODE" ESCAPE=HTML></v><v n="IFLY_TRAINING_ENABLE"><TMPL_VAR NAME="IFLY_TRAINING_ENABLE" ESCAPE=HTML></v><v n="UNIT_RESULTUUID"><TMPL_VAR NAME="UNIT_RESULTUUID" ESCAPE=HTML></v><v n="PLAY_BEEP"><TMPL_VAR NAME="PLAY_BEEP" ESCAPE=HTML></v><v n="TOTAL_SCORE"><TMPL_VAR NAME="TOTAL_SCORE" ESCAPE=HTML></v><v n="UNIT_TEMPACTIONID"><TMPL_VAR NAME="UNIT_TEMPACTIONID" ESCAPE=HTML></v><v n="ANSWER_URL"><TMPL_VAR NAME="ANSWER_URL" ESCAPE=HTML></v><v n="UNIT_SUBMITURL"><TMPL_VAR NAME="UNIT_SUBMITURL" ESCAPE=HTML></v><v n="STAGESCORE"><TMPL_VAR NAME="STAGESCORE" ESCAPE=HTML></v><v n="STAGE_ID"><TMPL_VAR NAME="STAGE_ID" ESCAPE=HTML></v><v n="ACTIVITY_ID"><TMPL_VAR NAME="ACTIVITY_ID" ESCAPE=HTML></v><v n="RESGROUP_ID"><TMPL_VAR NAME="RESGROUP_ID" ESCAPE=HTML></v><v n="EVENT_ID"><TMPL_VAR NAME="EVENT_ID" ESCAPE=HTML></v><v n="TEST_ID"><TMPL_VAR NAME="TEST_ID" ESCAPE=HTML></v><v n="TEST_NAME"><TMPL_VAR NAME="TEST_NAME" ESCAPE=HTML></v><v n="JSON_NEWSTR" data-key="1"><TMPL_VAR NAME="JSON_NEWSTR" ESCAPE=HTML></v><v n="JSON_HTMLSTR" data-key="1"><TMPL_VAR NAME="JSON_HTMLSTR" ESCAPE=HTML></v><v n="JSON_EVALSTR" data-key="1"><TMPL_VAR NAME="JSON_EVALSTR" ESCAPE=HTML></v><v n="JSON_MP3RECS" data-key="1"><TMPL_VAR NAME="JSON_MP3RECS" ESCAPE=HTML></v><v n="JSON_ZNODES" data-key="1"><TMPL_VAR NAME="JSON_ZNODES" ESCAPE=HTML></v><script>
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
