<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<div id="name"><TMPL_VAR NAME="UNIT_NAME" ESCAPE=HTML></div>
<div id="roles"><TMPL_LOOP NAME="OPTION_INFO"><TMPL_VAR NAME="OP_UNIT_NAME" ESCAPE=HTML>;</TMPL_LOOP></div>
<div id="key"><TMPL_VAR NAME="JSON_DETAIL" ESCAPE=HTML></div>
<script>
// Reports the chosen role and the role choices, fetches the sentence list by its key and reports
// it, then opens the practice frame of the same clip.
function report(key, value) { app.sendMessage('Sample.Report', [key, String(value)]); }
function text(id) { return document.getElementById(id).textContent; }
report('roles', text('name') + '|' + text('roles').replace(/\s/g, ''));
vbxQuery({request: 'json.getHtmlTemplate', parameters: text('key'),
          onSuccess: function (r) {
            report('sentences', JSON.parse(r).map(function (s) {
              return s.role + ':' + s.content + ':' + s.evalWav + ':' + s.score + ':' + s.duration;
            }).join(';'));
            location.href = 'pop_dubbing_ifm.tpl?unitType=131&unitId=9';
          },
          onFailure: function (c, m) { report('sentences', 'failure ' + c + ' ' + m); }});
</script>
</body></html>
