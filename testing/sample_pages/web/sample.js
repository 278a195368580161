// The sample page: one page query and one "JsExt." message, each answer reported back.
function report(key, value) { app.sendMessage('Sample.Report', [key, String(value)]); }
app.setMessageCallback('JsExt.SampleEcho#7', function(name, args) {
  report('jsext', name + '|' + args.join(','));
  return true;
});
var id = vbxQuery({request: 'json.getHtmlTemplate', parameters: 'sample',
                   onSuccess: function(r) { report('query', r); },
                   onFailure: function(c, m) { report('query', 'failure ' + c + ' ' + m); }});
report('query id', typeof id);
app.sendMessage('JsExt.SampleEcho#7', ['hello']);
