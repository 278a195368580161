<!doctype html>
<html>
<head>
<meta charset="utf-8">
<title>Voxbee task</title>
<link rel="stylesheet" href="demo.css">
<script src="demo.js"></script>
<script src="../demo_site.js"></script>
</head>
<body>
<div id="bar"><b id="heading">Task <TMPL_VAR NAME="TASK_ID"></b><button id="list">Homework</button></div>
<main>
  <div class="box">Due <TMPL_VAR NAME="TASK_FTIME" ESCAPE=HTML> to <TMPL_VAR NAME="TASK_ETIME" ESCAPE=HTML>.
    <TMPL_VAR NAME="TASK_REMARK"><TMPL_VAR NAME="TASK_NORESULT"></div>
  <div id="units">
<TMPL_LOOP NAME="UNIT_INFO">    <div class="box unit" data-unit="<TMPL_VAR NAME="UNIT_ID">" data-type="<TMPL_VAR NAME="UNIT_TYPE">"
         data-zip="<TMPL_VAR NAME="UNIT_ZIPFILE" ESCAPE=HTML>" data-action="<TMPL_VAR NAME="UNIT_ACTIONTYPE_STATUS" ESCAPE=HTML>">
      <b><TMPL_VAR NAME="UNIT_NAME" ESCAPE=HTML></b>: &ldquo;<span class="content"><TMPL_VAR NAME="CONTENT" ESCAPE=HTML></span>&rdquo;
      &middot; saved score <span class="saved score"><TMPL_VAR NAME="UNIT_DISP_SCORE0" ESCAPE=HTML><TMPL_VAR NAME="UNIT_DISP_SCORE1" ESCAPE=HTML><TMPL_VAR NAME="UNIT_DISP_SCORE2" ESCAPE=HTML></span>
    </div>
</TMPL_LOOP>  </div>
  <div id="practice" class="box">
    <div><button id="download" disabled>Download</button>
      <span class="meter"><div id="downloadBar"></div></span> <span id="downloadText"></span></div>
    <div><button id="play" disabled>Play the sentence</button> <span id="playText"></span>
      <audio id="audio"></audio></div>
    <div id="microphone" style="display: none">Microphone <select id="devices"></select></div>
    <div><button id="record" disabled>Record</button><button id="stop" disabled>Stop</button>
      <span class="meter"><div id="levelBar"></div></span> <span id="recordText"></span></div>
    <table class="scores">
      <tr><th>Local engine</th><th>Cloud engine B</th><th>Cloud engine A</th></tr>
      <tr><td class="score" id="local">-</td><td class="score" id="trelv">-</td><td class="score" id="sonalo">-</td></tr>
    </table>
    <div><button id="save" disabled>Save</button> <span id="saveText"></span></div>
    <div><button id="handin" disabled>Hand in</button> <span id="handinText"></span></div>
    <div>Upload of the recording <span class="meter"><div id="uploadBar"></div></span> <span id="uploadText"></span></div>
  </div>
  <p id="status"></p>
</main>
<script>
var taskId = Number('<TMPL_VAR NAME="TASK_ID" ESCAPE=JS>');
var results = param('view') === 'results';
var units = document.querySelectorAll('#units .unit');
// The action of a unit row by its status class: the first or the second reading.
var kActions = {action_1: 1, action_2: 2, action_3: 1, action_4: 2};
var unit = units.length ? units[0].dataset : null;
var sentenceFile = 'sents.dat';
var recording = {file: '', stem: '', levels: 0, loudest: -96, meter: 0};
var scores = {};

$('list').onclick = function() { location.href = 'todayhomework_list.tpl'; };

function setBar(id, percent) { $(id).style.width = Math.max(0, Math.min(100, percent)) + '%'; }

// The recorder reports its level in dB, from -96 (silence) up to -6.
function levelPercent(db) { return (Number(db) + 96) / 90 * 100; }

function download() {
  var type = Number(unit.type), id = Number(unit.unit);
  report('demo: download ' + unit.zip);
  var reports = 0;
  app.downloadUnitZipFile(type, id, unit.zip, function(name, args) {
    var status = String(args[2]);
    if (status === 'VBX_OK') {
      setBar('downloadBar', 100);
      show('downloadText', 'downloaded', 'ok');
      report('demo: downloaded after ' + reports + ' progress reports');
      play();
    } else if (status === 'VBX_ERROR' || status === '1000') {
      fail('download', status);
    } else {
      reports++;
      setBar('downloadBar', Number(status));
      show('downloadText', status + ' %');
    }
  });
}

// The sentence played to its end, or what kept it from playing; the road goes on either way.
function play() {
  onStep('play', function() {
    var audio = $('audio');
    var done = false;
    var next = function(how, ok) {
      if (done) return;
      done = true;
      show('playText', how, ok ? 'ok' : 'bad');
      report('demo: played ' + how);
      record();
    };
    audio.onended = function() { next('played ' + audio.duration.toFixed(1) + ' s', true); };
    audio.onerror = function() {
      next('not played: ' + (audio.error ? 'media error ' + audio.error.code + ' ' + (audio.error.message || '') : 'error'));
    };
    audio.src = '../unit_zip_dl/' + unit.type + '/' + unit.unit + '/s1.wav';
    show('playText', 'playing');
    var started = audio.play();
    if (started && started.catch) started.catch(function(e) { next('not played: ' + e.name + ' ' + e.message); });
    // A sound output that takes the sentence but never ends it.
    setTimeout(function() {
      next('not played to its end after 15 s (at ' + audio.currentTime.toFixed(1) + ' s)');
    }, 15000);
  });
}

// With more than one capture device and no choice kept, a recording fails ("错误：默认麦克风不可用"):
// the student picks the microphone first, the system's default one unless told otherwise.
function offerMicrophones() {
  if (!app.isNeedSettingMicrophone()) return;
  var info = JSON.parse(app.loadMicrophoneInfo());
  var select = $('devices');
  select.innerHTML = '';
  var add = function(value, text) {
    var option = document.createElement('option');
    option.value = value;
    option.textContent = text;
    select.appendChild(option);
  };
  add('', 'the default microphone');
  (info.devices || []).forEach(function(d) { add(JSON.stringify([d.deviceIndex, d.deviceName]), d.deviceName); });
  $('microphone').style.display = '';
  report('demo: microphones ' + (info.devices || []).length);
}

function useChosenMicrophone() {
  if ($('microphone').style.display === 'none') return;
  var chosen = $('devices').value;
  var device = chosen ? JSON.parse(chosen) : [-1, ''];
  app.changeMicrophone(!chosen, device[0], device[1]);
  app.saveMicrophoneInfo();
}

function record() {
  offerMicrophones();
  onStep('record', function() {
    useChosenMicrophone();
    recording.levels = 0;
    recording.loudest = -96;
    recording.meter = 0;
    show('recordText', 'recording: read the sentence aloud');
    report('demo: recording');
    var handle = app.startRecording(6.0, function(name, args) {
      if (args[0] === 'VBX_DECIBEL') {
        recording.levels++;
        recording.loudest = Math.max(recording.loudest, Number(args[3]));
        recording.meter = Math.max(recording.meter, Math.round(levelPercent(args[3])));
        setBar('levelBar', levelPercent(args[3]));
        show('recordText', 'recording: ' + args[3] + ' dB');
        return;
      }
      setBar('levelBar', 0);
      $('stop').disabled = true;
      if (args[0] !== 'VBX_OK') return fail('record', args[5]);
      recording.file = args[4];
      show('recordText', 'recorded (' + recording.levels + ' level reports, loudest ' + recording.loudest + ' dB)', 'ok');
      report('demo: recorded ' + recording.levels + ' level reports, loudest ' + recording.loudest + ' dB, meter up to ' +
             recording.meter + ' %');
      saveRecording();
    });
    onStep('stop', function() {
      report('demo: stop ' + (app.stopRecording(handle) ? 'taken' : 'refused'));
    }, 3500);
  });
}

function saveRecording() {
  ask('JsExt.RecordSave', [recording.file, 16000], function(s) {
    if (!s[0]) return fail('save recording', 'no file');
    recording.stem = s[0];
    evaluate();
  });
}

// The recording scored by the local engine and both cloud engines in turn.
function evaluate() {
  var id = Number(unit.unit), type = Number(unit.type), action = kActions[unit.action] || 0;
  var engines = [
    ['local', 'JsExt.SpeechEval', [recording.stem, id, type, sentenceFile, 0]],
    ['trelv', 'JsExt.TrelvSpeechEval', [recording.stem, id, type, sentenceFile, 0]],
    ['sonalo', 'JsExt.SonaloSpeechEval', [recording.stem, id, type, sentenceFile, 0, 1, taskId, action]],
  ];
  var i = 0;
  var next = function() {
    if (i === engines.length) {
      report('demo: scored ' + scores.local + ' ' + scores.trelv + ' ' + scores.sonalo);
      show('status', 'Scored by all three engines.', 'ok');
      return onStep('save', save, 2500);
    }
    var e = engines[i++];
    show(e[0], '...');
    ask(e[1], e[2], function(a) {
      var ok = a[0] !== '' && !a[2];
      scores[e[0]] = ok ? a[0] : 'failed';
      show(e[0], ok ? a[0] : 'failed: ' + a[2], ok ? 'score ok' : 'score bad');
      report('demo: score ' + e[0] + ' ' + JSON.stringify(a));
      next();
    });
  };
  next();
}

// The local score saved as the unit's result and its recording prepared for the upload.
function save() {
  var action = kActions[unit.action] || 0;
  var score = Number(scores.local);
  if (!(score >= 0)) return fail('save', 'no local score');
  // The result's uuid from its first save, kept with the page's storage: a save again, after a
  // restart too, rewrites that row instead of adding one.
  var key = 'demo.result.' + taskId + '.' + unit.type + '.' + unit.unit + '.' + action;
  var kept = window.localStorage ? localStorage.getItem(key) || '' : '';
  var uuid = app.saveEvalScore(kept, taskId, Number(unit.unit), Number(unit.type), action, score, 1, 0);
  if (!uuid) return fail('save', 'no result row');
  if (window.localStorage) localStorage.setItem(key, uuid);
  report('demo: saved ' + uuid + (kept ? ' again' : ''));
  ask('JsExt.TaskWavSave', [uuid, 1, unit.unit + '@' + recording.stem + '@0@0@0'], function(a) {
    if (a[0] !== true) return fail('prepare upload', String(a[0]));
    show('saveText', 'saved', 'ok');
    onStep('handin', handIn, 1000);
  });
}

// The task handed in; its delivered results' recordings then join the upload queue.
function handIn() {
  ask('JsExt.ResultSubmit', [taskId], function(a) {
    if (a[0] !== true) return fail('hand in', String(a[1] || a[0]));
    show('handinText', 'handed in', 'ok');
    report('demo: handed in');
    ask('JsExt.LoadResultWavList', [], function() { upload(); });
  });
}

// The next recording of the upload queue sent to the object store.
function upload() {
  var key = app.getNextUploadResultWav('');
  if (!key) return fail('upload', 'nothing queued');
  report('demo: upload ' + key);
  var callback = app.setMessageCallback('JsExt.WavUpload', function(n, r) {
    var status = String(r[3]);
    if (status === 'VBX_OK') {
      app.removeMessageCallback(callback);
      setBar('uploadBar', 100);
      show('uploadText', 'uploaded', 'ok');
      report('demo: uploaded ' + r[1]);
      app.getNextUploadResultWav(String(r[1]));
      setTimeout(function() { location.href = 'homework_detail.tpl?taskId=' + taskId + '&view=results'; }, 1500);
    } else if (status === 'VBX_ERROR') {
      app.removeMessageCallback(callback);
      fail('upload', status);
    } else {
      setBar('uploadBar', Number(status));
      show('uploadText', status + ' %');
    }
    return true;
  });
  app.sendMessage(callback, [key, 1]);
}


if (results) {
  $('practice').style.display = 'none';
  $('heading').textContent = 'Results of task ' + taskId;
  var saved = [];
  units.forEach(function(u) { saved.push(u.querySelector('.saved').textContent); });
  report('demo: results ' + saved.join(','));
  show('status', 'The saved scores of the task.', 'ok');
} else if (!unit) {
  fail('open task', 'the task has no unit');
} else {
  report('demo: task ' + taskId + ' unit ' + unit.unit);
  onStep('download', download, 1500);
}
</script>
</body>
</html>
