<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<div id="title"><TMPL_VAR NAME="TITTLENAME" ESCAPE=HTML></div><div id="key"><TMPL_VAR NAME="GDDATALIST" ESCAPE=HTML></div>
<script>
// Fetches the read-aloud sentences merged with the local recordings and reports them.
function report(key, value) { app.sendMessage('Sample.Report', [key, String(value)]); }
var key = document.getElementById('key').textContent;
vbxQuery({request: 'json.getHtmlTemplate', parameters: key,
          onSuccess: function (r) { report('book', document.getElementById('title').textContent + ' ' + r); },
          onFailure: function (c, m) { report('book', 'failure ' + c + ' ' + m); }});
</script>
</body></html>
