<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<div id="key"><TMPL_VAR NAME="LIST_XMLDATA" ESCAPE=HTML></div><div id="time"><TMPL_VAR NAME="RECORD_TIME"></div>
<div id="title"><TMPL_VAR NAME="DISP_TITLE" ESCAPE=HTML></div>
<TMPL_LOOP NAME="CLAUSE_INFO"><p class="clause" data-id="<TMPL_VAR NAME="CLAUSE_ID">"><TMPL_VAR NAME="CLAUSE_CONTENT"></p><TMPL_VAR NAME="CLAUSE_BREAK"></TMPL_LOOP>
<script>
// Reports each clause's marked words and the recording time, fetches the items by the page-data
// key, then opens the contest list.
function report(key, value) { app.sendMessage('Sample.Report', [key, String(value)]); }
var clauses = [];
document.querySelectorAll('p.clause').forEach(function (p) {
  var words = [];
  p.querySelectorAll('span.fmt_txt').forEach(function (s) { words.push(s.textContent); });
  clauses.push(p.dataset.id + ':' + words.join(' '));
});
report('clauses', clauses.join('|'));
report('time', document.getElementById('time').textContent);
report('title', document.getElementById('title').textContent);
vbxQuery({request: 'json.getHtmlTemplate', parameters: document.getElementById('key').textContent,
          onSuccess: function (r) {
            report('items', JSON.parse(r).xml.items.map(function (i) {
              return i.itemId + ':' + i.itemRecTime + ':' + i.playUrl;
            }).join(','));
            location.href = 'content_contestlist.tpl?belongType=1';
          },
          onFailure: function (c, m) { report('items', 'failure ' + c + ' ' + m); }});
</script>
</body></html>
