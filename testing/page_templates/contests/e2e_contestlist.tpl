<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<TMPL_LOOP NAME="STAGE_INFO"><p class="stage"><TMPL_VAR NAME="STAGE_ID">:<TMPL_VAR NAME="STAGE_NAME" ESCAPE=HTML>:<TMPL_VAR NAME="IS_LOADED">:<TMPL_VAR NAME="STAGE_COULD_JOIN"></p></TMPL_LOOP>
<script>
var stages = [];
document.querySelectorAll('p.stage').forEach(function (p) { stages.push(p.textContent); });
app.sendMessage('Sample.Report', ['stages', stages.join('|')]);
</script>
</body></html>
