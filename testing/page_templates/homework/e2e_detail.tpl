<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<div id="task"><TMPL_VAR NAME="TASK_ID"></div>
<TMPL_LOOP NAME="UNIT_INFO"><p class="unit"><TMPL_VAR NAME="UNIT_ID">|<TMPL_VAR NAME="UNIT_NAME" ESCAPE=HTML>|<TMPL_VAR NAME="UNIT_DISP_SCORE0" ESCAPE=HTML>|<TMPL_VAR NAME="UNIT_ZIP_STATUS"></p></TMPL_LOOP>
<script>
// Reports the task and its unit rows as the page shows them, then opens a task test of it.
function report(key, value) { app.sendMessage('Sample.Report', [key, String(value)]); }
var rows = [];
document.querySelectorAll('p.unit').forEach(function (p) { rows.push(p.textContent); });
report('detail', document.getElementById('task').textContent + ':' + rows.join(';'));
location.href = 'pop_tasktest_level2.tpl?unitId=15&unitType=61&objId=' + document.getElementById('task').textContent;
</script>
</body></html>
