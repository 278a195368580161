<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<v n="_CALLER_"><TMPL_VAR NAME="_CALLER_" ESCAPE=HTML></v><v n="UNIT_ID"><TMPL_VAR NAME="UNIT_ID" ESCAPE=HTML></v><v n="UNIT_TYPE"><TMPL_VAR NAME="UNIT_TYPE" ESCAPE=HTML></v><v n="TASK_ID"><TMPL_VAR NAME="TASK_ID" ESCAPE=HTML></v><v n="EVAL_STATE"><TMPL_VAR NAME="EVAL_STATE" ESCAPE=HTML></v><v n="USER_ID"><TMPL_VAR NAME="USER_ID" ESCAPE=HTML></v><v n="UNIT_NAME"><TMPL_VAR NAME="UNIT_NAME" ESCAPE=HTML></v><v n="TEMP_LOCAL"><TMPL_VAR NAME="TEMP_LOCAL" ESCAPE=HTML></v><v n="UNIT_SCORE_TYPE"><TMPL_VAR NAME="UNIT_SCORE_TYPE" ESCAPE=HTML></v><v n="UNIT_SCOREIMAGE_TYPE"><TMPL_VAR NAME="UNIT_SCOREIMAGE_TYPE" ESCAPE=HTML></v><v n="UNIT_SCORE"><TMPL_VAR NAME="UNIT_SCORE" ESCAPE=HTML></v><v n="UNIT_ALLSCORE"><TMPL_VAR NAME="UNIT_ALLSCORE" ESCAPE=HTML></v><v n="JSON_ZNODES" data-key="1"><TMPL_VAR NAME="JSON_ZNODES" ESCAPE=HTML></v><script>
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
