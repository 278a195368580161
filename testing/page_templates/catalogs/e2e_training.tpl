<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<TMPL_LOOP NAME="LESSON_INFO"><p class="lesson"><TMPL_VAR NAME="LESSON_ID_1">|<TMPL_VAR NAME="LESSON_NO_1" ESCAPE=HTML>|<TMPL_VAR NAME="LESSON_NAME_1" ESCAPE=HTML>|<TMPL_VAR NAME="INTEGRATION_VALUE1"><TMPL_IF NAME="HAS_SIBLING_ITEM">;<TMPL_VAR NAME="LESSON_ID_2">|<TMPL_VAR NAME="LESSON_NO_2" ESCAPE=HTML>|<TMPL_VAR NAME="LESSON_NAME_2" ESCAPE=HTML>|<TMPL_VAR NAME="INTEGRATION_VALUE2"></TMPL_IF></p></TMPL_LOOP>
<script>
// Reports the lesson rows with their points, then opens the first lesson's units.
var rows = [];
document.querySelectorAll('p.lesson').forEach(function (p) { rows.push(p.textContent); });
app.sendMessage('Sample.Report', ['lessons', rows.join(' / ')]);
location.href = 'main_training_ifm.tpl?bookType=0&bookId=<TMPL_VAR NAME="BOOK_ID">&lessonId=<TMPL_VAR NAME="LESSON_ID_0">&lessonNo=%E7%AC%AC1';
</script>
</body></html>
