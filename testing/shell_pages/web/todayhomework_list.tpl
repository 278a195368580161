<!doctype html>
<html>
<head>
<meta charset="utf-8">
<title>Voxbee homework</title>
<link rel="stylesheet" href="demo.css">
<script src="demo.js"></script>
<script src="../demo_site.js"></script>
</head>
<body>
<div id="bar"><b>Today's homework</b><button id="back">Start page</button></div>
<main>
  <div id="tasks">
<TMPL_LOOP NAME="HOMEWORK_INFO">    <div class="box task" data-task="<TMPL_VAR NAME="HW_TASK_ID" ESCAPE=HTML>">
      <span><b><TMPL_VAR NAME="HW_CONTENT" ESCAPE=HTML></b> &middot; <TMPL_VAR NAME="HW_SIZE"> unit(s) &middot;
        <TMPL_VAR NAME="HW_F_TIME" ESCAPE=HTML> to <TMPL_VAR NAME="HW_E_TIME" ESCAPE=HTML></span>
      <button class="open">Open</button>
    </div>
</TMPL_LOOP>  </div>
  <p id="status"></p>
</main>
<script>
var first = '<TMPL_VAR NAME="TASKID_0" ESCAPE=JS>';
function openTask(task) {
  report('demo: open task ' + task);
  location.href = 'homework_detail.tpl?taskId=' + encodeURIComponent(task);
}
var rows = document.querySelectorAll('#tasks .task');
var listed = [];
rows.forEach(function(row) {
  listed.push(row.dataset.task);
  row.querySelector('.open').onclick = function() { openTask(row.dataset.task); };
});
report('demo: tasks ' + listed.join(','));
if (listed.length === 0) fail('homework', 'no task today');
else show('status', listed.length + ' task(s) today.');
$('back').onclick = function() { location.href = 'index.html'; };
if (window.demoAuto && first !== '' && first !== '0') setTimeout(function() { openTask(first); }, 1000);
</script>
</body>
</html>
