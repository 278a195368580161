<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<div id="key"><TMPL_VAR NAME="JSON_STR" ESCAPE=HTML></div>
<TMPL_LOOP NAME="UNIT_INFO"><p class="stage"><TMPL_VAR NAME="UNIT_STAGEID">:<TMPL_VAR NAME="UNIT_LOCKTYPE"><TMPL_VAR NAME="UNIT_HAVEDONE">:<TMPL_VAR NAME="UNIT_USER_ALLSCORE" ESCAPE=HTML></p></TMPL_LOOP>
<script>
// Reports the stage row and the stages' page data, then opens the current stage's items.
function report(key, value) { app.sendMessage('Sample.Report', [key, String(value)]); }
var rows = [];
document.querySelectorAll('p.stage').forEach(function (p) { rows.push(p.textContent); });
report('rows', rows.join(';'));
vbxQuery({request: 'json.getHtmlTemplate', parameters: document.getElementById('key').textContent,
          onSuccess: function (r) {
            var states = JSON.parse(r).map(function (s) { return s.num + ':' + s.times + '/' + s.unLockStage + ':' + s.userScore; });
            report('stages', states.join(';'));
            location.href = 'main_trainingKydsHoliday_level2.tpl?stageId=3&eventId=7&activityId=12&currentIndex=1';
          },
          onFailure: function (c, m) { report('stages', 'failure ' + c + ' ' + m); }});
</script>
</body></html>
