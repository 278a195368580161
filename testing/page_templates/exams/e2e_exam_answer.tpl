<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<div id="key"><TMPL_VAR NAME="JSON_ZNODES" ESCAPE=HTML></div><div id="classes"><TMPL_VAR NAME="UNIT_SCORE_TYPE" ESCAPE=HTML> <TMPL_VAR NAME="UNIT_SCOREIMAGE_TYPE" ESCAPE=HTML> <TMPL_VAR NAME="UNIT_SCORE" ESCAPE=HTML>/<TMPL_VAR NAME="UNIT_ALLSCORE" ESCAPE=HTML></div>
<script>
// Reports the score classes and the result tree fetched by the key on the page.
function report(key, value) { app.sendMessage('Sample.Report', [key, String(value)]); }
report('classes', document.getElementById('classes').textContent);
vbxQuery({request: 'json.getHtmlTemplate', parameters: document.getElementById('key').textContent,
          onSuccess: function (r) { report('result', r); },
          onFailure: function (c, m) { report('result', 'failure ' + c + ' ' + m); }});
</script>
</body></html>
