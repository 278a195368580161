<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<div id="key"><TMPL_VAR NAME="GRID_DATAS" ESCAPE=HTML></div><div id="first"><TMPL_VAR NAME="TASKID_0"></div>
<script>
// Takes the page-data key from the page, fetches the grid and reports it, then opens the first
// task's detail page.
function report(key, value) { app.sendMessage('Sample.Report', [key, String(value)]); }
var key = document.getElementById('key').textContent;
report('key', key);
vbxQuery({request: 'json.getHtmlTemplate', parameters: key,
          onSuccess: function (r) {
            report('grid', r);
            location.href = 'homework_detail.tpl?taskId=' + document.getElementById('first').textContent;
          },
          onFailure: function (c, m) { report('grid', 'failure ' + c + ' ' + m); }});
</script>
</body></html>
