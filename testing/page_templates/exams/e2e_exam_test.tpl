<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<div class="k"><TMPL_VAR NAME="JSON_NEWSTR" ESCAPE=HTML></div><div class="k"><TMPL_VAR NAME="JSON_HTMLSTR" ESCAPE=HTML></div><div class="k"><TMPL_VAR NAME="JSON_EVALSTR" ESCAPE=HTML></div><div class="k"><TMPL_VAR NAME="JSON_MP3RECS" ESCAPE=HTML></div><div class="k"><TMPL_VAR NAME="JSON_ZNODES" ESCAPE=HTML></div><div id="name"><TMPL_VAR NAME="TEST_NAME" ESCAPE=HTML></div>
<script>
// Fetches the five texts of the exam by the keys on the page, reports each under its key, then
// opens the result page.
function report(key, value) { app.sendMessage('Sample.Report', [key, String(value)]); }
var keys = document.querySelectorAll('.k');
var left = keys.length;
report('name', document.getElementById('name').textContent);
keys.forEach(function (e) {
  var key = e.textContent;
  vbxQuery({request: 'json.getHtmlTemplate', parameters: key,
            onSuccess: function (r) {
              report(key, r);
              if (--left == 0) location.href = 'pop_listenspeakexamtest_answer.tpl?caller=e2e&resultID=501';
            },
            onFailure: function (c, m) { report(key, 'failure ' + c + ' ' + m); }});
});
</script>
</body></html>
