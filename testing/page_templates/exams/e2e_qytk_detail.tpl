<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<div id="name"><TMPL_VAR NAME="PAPER_NAME" ESCAPE=HTML></div><div id="total"><TMPL_VAR NAME="TOTAL_SCORE"></div>
<div id="items"><TMPL_VAR NAME="JSON_ZNODES" ESCAPE=HTML></div><div id="sections"><TMPL_VAR NAME="JSON_SECTION" ESCAPE=HTML></div>
<script>
// Fetches the item and section lists by the keys on the page and reports the item ids and scores
// and the sections' names.
function report(key, value) { app.sendMessage('Sample.Report', [key, String(value)]); }
function fetch(id, done) {
  vbxQuery({request: 'json.getHtmlTemplate', parameters: document.getElementById(id).textContent,
            onSuccess: function (r) { done(JSON.parse(r)); },
            onFailure: function (c, m) { report(id, 'failure ' + c + ' ' + m); }});
}
fetch('sections', function (sections) {
  report('sections', sections.map(function (s) { return s.secId + ':' + s.secName + ':' + s.secScore; }).join(';'));
  fetch('items', function (items) {
    report('items', document.getElementById('name').textContent + ' ' + document.getElementById('total').textContent +
           ' ' + items.map(function (i) { return i.itemId + '=' + i.itemScore; }).join(';'));
  });
});
</script>
</body></html>
