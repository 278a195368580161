<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<div id="key"><TMPL_VAR NAME="JSON_STR" ESCAPE=HTML></div><div id="submit"><TMPL_VAR NAME="UNIT_SUBMIT_NAME" ESCAPE=HTML></div>
<script>
// Reports each item's package state and whether it was answered.
function report(key, value) { app.sendMessage('Sample.Report', [key, String(value)]); }
vbxQuery({request: 'json.getHtmlTemplate', parameters: document.getElementById('key').textContent,
          onSuccess: function (r) {
            var items = JSON.parse(r)[0].stageDetailList.map(function (i) {
              return i.name + ':' + i.zipfiletype + ':' + i.beAnswer;
            });
            report('items', items.join(';') + '|' + document.getElementById('submit').textContent);
          },
          onFailure: function (c, m) { report('items', 'failure ' + c + ' ' + m); }});
</script>
</body></html>
