<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<div id="key"><TMPL_VAR NAME="JSON_ZNODES" ESCAPE=HTML></div><div id="video"><TMPL_VAR NAME="VIDEO_URL" ESCAPE=HTML></div>
<script>
// Fetches the test's tree by the key on the page and reports it with the video address.
function report(key, value) { app.sendMessage('Sample.Report', [key, String(value)]); }
vbxQuery({request: 'json.getHtmlTemplate', parameters: document.getElementById('key').textContent,
          onSuccess: function (r) { report('tree', document.getElementById('video').textContent + ' ' + r); },
          onFailure: function (c, m) { report('tree', 'failure ' + c + ' ' + m); }});
</script>
</body></html>
