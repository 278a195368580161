<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<v n="GRID_DATAS" data-key="1"><TMPL_VAR NAME="GRID_DATAS" ESCAPE=HTML></v><v n="TASKID_0"><TMPL_VAR NAME="TASKID_0" ESCAPE=HTML></v><script>
// Fetches the page-data keys and reports them when the page runs in the browser.
(function () {
  var keys = document.querySelectorAll('v[data-key]');
  if (typeof vbxQuery !== 'function') return;
  keys.forEach(function (e) {
    vbxQuery({request: 'json.getHtmlTemplate', parameters: e.textContent,
              onSuccess: function (t) { e.setAttribute('data-text', t); }, onFailure: function () {}});
  });
})();
</script>
</body></html>
