<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<div id="time"><TMPL_VAR NAME="RECORD_TIME" ESCAPE=HTML></div>
<div id="video"><TMPL_VAR NAME="DATE_PLAYMP4URL" ESCAPE=HTML></div>
<script>
app.sendMessage('Sample.Report', ['practice', document.getElementById('time').textContent + ' ' +
                                               document.getElementById('video').textContent]);
</script>
</body></html>
