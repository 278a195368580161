<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<div id="list"><TMPL_VAR NAME="LIST_XMLDATA" ESCAPE=HTML></div><div id="name"><TMPL_VAR NAME="UNIT_NAME_JSON" ESCAPE=HTML></div>
<script>
// Fetches the unit's clauses and name by the keys the page got, reports them and opens the
// second clause's page.
function report(key, value) { app.sendMessage('Sample.Report', [key, String(value)]); }
function fetch(key, then) {
  vbxQuery({request: 'json.getHtmlTemplate', parameters: key, onSuccess: then,
            onFailure: function (c, m) { report(key, 'failure ' + c + ' ' + m); }});
}
var list = document.getElementById('list').textContent, name = document.getElementById('name').textContent;
report('keys', list + ' ' + name);
fetch(list, function (items) {
  report('list', items);
  fetch(name, function (n) {
    report('name', n);
    location.href = 'reading_level2_ifm.tpl?unitId=300&unitType=1&cId=1';
  });
});
</script>
</body></html>
