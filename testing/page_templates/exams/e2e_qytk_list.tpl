<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<TMPL_LOOP NAME="PAPER_INFO"><p class="paper" data-test="<TMPL_VAR NAME="TEST_ID">" data-paper="<TMPL_VAR NAME="PAPER_ID">"><TMPL_VAR NAME="TEST_ID">|<TMPL_VAR NAME="PAPER_ID">|<TMPL_VAR NAME="PAPER_NAME" ESCAPE=HTML>|<TMPL_VAR NAME="PAPER_ZIP_STATUS"></p></TMPL_LOOP>
<script>
// Reports the papers the page lists, then opens the first paper's detail.
function report(key, value) { app.sendMessage('Sample.Report', [key, String(value)]); }
var rows = [];
var papers = document.querySelectorAll('p.paper');
papers.forEach(function (p) { rows.push(p.textContent); });
report('papers', rows.join(';'));
if (papers.length > 0)
  location.href = 'right_qytklistdetail.tpl?testId=' + papers[0].getAttribute('data-test') + '&paperId=' +
                  papers[0].getAttribute('data-paper') + '&unitType=91';
</script>
</body></html>
