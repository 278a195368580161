<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<p id="no"><TMPL_VAR NAME="LESSON_NO" ESCAPE=HTML></p>
<TMPL_LOOP NAME="UNIT_INFO_A"><p class="a"><TMPL_VAR NAME="UNIT_ID">|<TMPL_VAR NAME="UNIT_NAME" ESCAPE=HTML>|<TMPL_VAR NAME="UNIT_PIC" ESCAPE=HTML></p></TMPL_LOOP>
<TMPL_LOOP NAME="UNIT_INFO_B"><p class="b"><TMPL_VAR NAME="UNIT_ID">|<TMPL_VAR NAME="UNIT_NAME" ESCAPE=HTML>|<TMPL_VAR NAME="UNIT_ACTIONTYPE_STATUS"></p></TMPL_LOOP>
<script>
// Reports the lesson number and the two unit lists.
function rows(kind) {
  var out = [];
  document.querySelectorAll('p.' + kind).forEach(function (p) { out.push(p.textContent); });
  return out.join(';');
}
app.sendMessage('Sample.Report', ['units', document.getElementById('no').textContent + ' A:' + rows('a') + ' B:' + rows('b')]);
</script>
</body></html>
