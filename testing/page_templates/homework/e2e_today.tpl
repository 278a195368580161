<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<TMPL_LOOP NAME="HOMEWORK_INFO"><p class="task"><TMPL_VAR NAME="HW_ID">|<TMPL_VAR NAME="HW_TASK_ID">|<TMPL_VAR NAME="HW_CONTENT" ESCAPE=HTML></p></TMPL_LOOP>
<script>
// Reports the tasks the page lists.
var rows = [];
document.querySelectorAll('p.task').forEach(function (p) { rows.push(p.textContent); });
app.sendMessage('Sample.Report', ['today', rows.join(';')]);
</script>
</body></html>
