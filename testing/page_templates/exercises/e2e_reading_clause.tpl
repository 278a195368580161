<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<div id="clause"><TMPL_VAR NAME="CLAUSE_ID">|<TMPL_VAR NAME="PRE_GO_HIDDEN">|<TMPL_VAR NAME="PRE_GO_CLAUSEID">|<TMPL_VAR NAME="NEXT_GO_HIDDEN">|<TMPL_VAR NAME="NEXT_GO_CLAUSEID">|<TMPL_VAR NAME="RECORD_TIME">|<TMPL_VAR NAME="LESSON_NO"></div>
<script>
// Reports the clause and its neighbours from the runner's store, then opens a picture book's
// read-aloud exercise.
function report(key, value) { app.sendMessage('Sample.Report', [key, String(value)]); }
report('clause', document.getElementById('clause').textContent);
location.href = 'pb_detail.tpl?bookId=5&detailType=3';
</script>
</body></html>
