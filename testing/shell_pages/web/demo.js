// The demo site's helpers: reports to the client's console log, page messages with one answer,
// and the step runner that waits for the student's click or, in the automatic demo, goes on
// by itself. The demo's doubles write "demo_site.js" into the application folder while they
// run (the demo account, demoAuto for the automatic road); without them the pages ask.
window.demoAccount = null;
window.demoAuto = false;
function report(what) { console.log('shell-page: ' + what); }

function inClient() { return typeof app !== 'undefined'; }

// One page message and its answer (the arguments of the reply).
function ask(name, args, then) {
  var key = app.setMessageCallback(name, function(n, a) {
    app.removeMessageCallback(key);
    then(a);
    return true;
  });
  app.sendMessage(key, args);
}

// A page query with its answer, or the failure's code and text.
function query(request, parameters, then) {
  vbxQuery({request: request, parameters: parameters || '',
            onSuccess: function(r) { then(true, r); },
            onFailure: function(code, message) { then(false, code + ' ' + message); }});
}

function $(id) { return document.getElementById(id); }

function show(id, text, cls) {
  var el = $(id);
  el.textContent = text;
  if (cls) el.className = cls;
}

// Runs fn when the button is clicked, or at once in the automatic demo.
function onStep(buttonId, fn, delayMs) {
  var button = $(buttonId);
  button.disabled = false;
  var go = function() {
    button.disabled = true;
    fn();
  };
  button.onclick = go;
  if (window.demoAuto) setTimeout(go, delayMs || 600);
}

function fail(step, detail) {
  report('demo: failed ' + step + ': ' + detail);
  show('status', 'Failed at ' + step + ': ' + detail, 'bad');
}

function param(name) {
  var m = new RegExp('[?&]' + name + '=([^&]*)').exec(location.search);
  return m ? decodeURIComponent(m[1]) : '';
}
