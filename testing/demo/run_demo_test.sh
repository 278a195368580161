#!/usr/bin/env bash
# scripts/run.sh as a user runs it without a display (its own virtual X server, the doubles, the
# test capture device), then what the demo road left behind, read with outside tools: the score
# row (sqlite3), the uploaded object against the prepared recording (cmp), the hand-in as the
# school-service double received it and the screenshots. The run folder's path holds a blank,
# as a user's may (the doubles' capture device lives there). A client whose first page does not
# come ends the script with a message.
#   run_demo_test.sh REPO BUILD
set -euo pipefail
repo=$1
build=$2
tmp=$(mktemp -d /tmp/vbx_demo_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
run="$tmp/run folder"
fail() { echo "FAILED: $*" >&2; exit 1; }

env -u DISPLAY -u WAYLAND_DISPLAY VBX_NO_DEPS=1 VBX_BUILD_DIR="$build" VBX_RUN_DIR="$run" VBX_RUN_SECONDS=300 \
  bash "$repo/scripts/run.sh" --fresh || fail "run.sh ended with $? ($(grep -s 'demo: failed' "$run/app/console.log"))"

# The result row of task 1's unit 7, scored by the local engine, handed in and its recording
# uploaded; the task's summary row carries the same score.
db="$run/app/10086.db"
row=$(sqlite3 "$db" "SELECT fraction, isLocalOnly, isReady, isUploaded, isUploadedWav FROM vbx_resultlist
                     WHERE objId = 1 AND unitId = 7 AND type = 0 AND actionType = 1")
IFS='|' read -r score local_only ready uploaded uploaded_wav <<<"$row"
[[ "$local_only|$ready|$uploaded|$uploaded_wav" == "0|1|1|3" ]] || fail "result row $row"
python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) >= 60 else 1)" "$score" || fail "local score $score"
summary=$(sqlite3 "$db" "SELECT fraction FROM vbx_resultlist WHERE objId = 1 AND type = 11")
[[ "$summary" == "$score" ]] || fail "summary row $summary, result $score"

# The hand-in of task 1 as the double received it, with the saved score.
handin=$(grep '^POST vbxGate/api/data/task/submitTaskResultV2 ' "$run/doubles/requests.log") || fail "no hand-in"
[[ $(grep -c . <<<"$handin") == 1 ]] || fail "hand-ins: $handin"
data=$(sed -n 's/.* data=\(\[.*\]\) .*/\1/p' <<<"$handin")
[[ $(jq -r '.[0].taskUnitId + " " + .[0].score' <<<"$data") == "7 $(python3 -c "print('%g' % float('$score'))")" ]] ||
  fail "hand-in data $data"
grep -q ' taskId=1 taskType=1 ' <<<"$handin" || fail "hand-in $handin"
for path in vbxGate/api/checkUserLogin vbxGate/api/data/task/getCurrentTaskList vbxGate/api/data/task/submitTaskResultV2; do
  ! grep -q "^$path:" "$run/doubles/problems.log" || fail "$(grep "^$path:" "$run/doubles/problems.log")"
done

# The one uploaded object is the recording the client prepared, byte for byte, an MP3.
objects=("$run"/doubles/objects/bucket/*)
[[ ${#objects[@]} == 1 && -f "${objects[0]}" ]] || fail "objects: ${objects[*]}"
name=${objects[0]##*/}
[[ "$name" == *@10086@7@*@0@0@0.mp3 ]] || fail "object name $name"
cmp "${objects[0]}" "$run/prepared/$name" || fail "the object differs from the prepared recording"
[[ $(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "${objects[0]}") == mp3 ]] || fail "not an MP3"

# Both cloud engines evaluated the unit's sentence.
grep -q '^trelv .*"refText":"the cat is big' "$run/doubles/evaluations.log" || fail "no trelv evaluation"
grep -q '^sonalo .* the cat is big' "$run/doubles/evaluations.log" || fail "no sonalo evaluation"

# The package came with progress reports; the recording had its level reports.
grep -Eq "shell-page: demo: downloaded after [1-9][0-9]* progress reports" "$run/app/console.log" ||
  fail "no download progress: $(grep -a 'demo: downloaded' "$run/app/console.log")"
grep -Eq "shell-page: demo: recorded [1-9]" "$run/app/console.log" || fail "no level reports"
# The sentence was played to its end, into the test device's playback side.
grep -Eq "shell-page: demo: played played [0-9.]+ s" "$run/app/console.log" ||
  fail "the sentence was not played: $(grep -a 'demo: played' "$run/app/console.log")"
[[ $(stat -c %s "$run/doubles/alsa/played.raw") -gt 16000 ]] || fail "the playback device received no sound"
# Stop ended the recording it started, and the meter showed its level.
grep -q "shell-page: demo: stop taken" "$run/app/console.log" || fail "Stop did not reach the recording"
grep -Eq "shell-page: demo: recorded .* meter up to [1-9][0-9]* %" "$run/app/console.log" ||
  fail "the meter did not move: $(grep -a 'demo: recorded' "$run/app/console.log")"

# Screenshots of the start page, the scored sentence and the results page, none of them blank.
for shot in start scored results; do
  [[ -f "$run/$shot.png" ]] || fail "no screenshot $shot"
  colours=$(identify -format '%k' "$run/$shot.png")
  ((colours > 8)) || fail "blank screenshot $shot ($colours colours)"
done
grep -q "shell-page: demo: results $(python3 -c "print('%.1f' % float('$score'))")" "$run/app/console.log" ||
  fail "the results page does not show the saved score"

# The road again on the kept state, started on a display of the caller's (xvfb-run) with the
# automatic road asked for: the save rewrites the unit's row by the uuid its first save returned,
# so the unit keeps one row and the hand-in sends it once.
xvfb-run -a -s "-screen 0 1280x1024x24" env VBX_DEMO=auto VBX_NO_DEPS=1 VBX_BUILD_DIR="$build" VBX_RUN_DIR="$run" \
  VBX_RUN_SECONDS=200 bash "$repo/scripts/run.sh" >"$tmp/again.log" 2>&1 ||
  fail "run.sh again: $(tail -3 "$tmp/again.log")"
grep -q "mode: the automatic demo road" "$tmp/again.log" || fail "VBX_DEMO=auto: $(cat "$tmp/again.log")"
grep -q "shell-page: demo: saved .* again" "$run/app/console.log" || fail "the second save did not keep the uuid"
rows=$(sqlite3 "$db" "SELECT count(*) FROM vbx_resultlist WHERE objId = 1 AND unitId = 7 AND type = 0 AND actionType = 1")
[[ "$rows" == 1 ]] || fail "the unit has $rows result rows after the second road"
handin=$(grep '^POST vbxGate/api/data/task/submitTaskResultV2 ' "$run/doubles/requests.log") || fail "no second hand-in"
data=$(sed -n 's/.* data=\(\[.*\]\) .*/\1/p' <<<"$handin")
[[ $(jq length <<<"$data") == 1 ]] || fail "the second hand-in sends $data"

# A run with the user's own settings in the same run folder sees none of the demo's files (the
# speech-evaluation double, the generated model, the demo account) and its start page asks for
# the account. Its service is a closed loopback port: nothing is reached.
printf 'ServerUrl=http://127.0.0.1:9/\nApiUrl=http://127.0.0.1:9/\n' >"$tmp/settings.conf"
env -u DISPLAY -u WAYLAND_DISPLAY VBX_NO_DEPS=1 VBX_BUILD_DIR="$build" VBX_RUN_DIR="$run" VBX_RUN_SECONDS=120 \
  bash "$repo/scripts/run.sh" --settings "$tmp/settings.conf" >"$tmp/settings-run.log" 2>&1 ||
  fail "run.sh --settings: $(tail -3 "$tmp/settings-run.log")"
for f in libmsc.so zefhmms.dll demo_site.js; do
  [[ ! -e "$run/app/$f" ]] || fail "the run with other settings still has the demo's $f"
done
grep -q "shell-page: login: waiting for the account" "$run/app/console.log" ||
  fail "the start page did not ask for the account: $(grep -a 'shell-page: login' "$run/app/console.log")"
# Nobody can click in its virtual display: it ends after the start page's screenshot, and says so.
grep -q "the run ends after the start page's screenshot" "$tmp/settings-run.log" && [[ -f "$run/start.png" ]] ||
  fail "the run with settings did not end after its start screenshot: $(tail -3 "$tmp/settings-run.log")"
! grep -q "client ended with 143" "$tmp/settings-run.log" || fail "the client's stop read as a failure"

# The first page's wait, cut to nothing: the run ends at once, says so and names the client's output.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY VBX_NO_DEPS=1 VBX_BUILD_DIR="$build" VBX_RUN_DIR="$run" VBX_RUN_SECONDS=120 \
  VBX_FIRST_PAGE_SECONDS=0 bash "$repo/scripts/run.sh" --settings "$tmp/settings.conf" >"$tmp/late.log" 2>&1 || status=$?
[[ $status == 1 ]] || fail "run.sh without its first page ended with $status: $(tail -3 "$tmp/late.log")"
# It names what the client printed, or says that it printed nothing.
grep -Eq "the client's first page did not come within 0 s; the client printed (\(all of it in |nothing \()$run/client.out" \
  "$tmp/late.log" ||
  fail "run.sh without its first page said: $(tail -3 "$tmp/late.log")"
# A school's own pages, which print nothing on the page console: the first page is told by the
# client itself, so the run goes on to its start screenshot.
mkdir -p "$tmp/school-pages"
printf '<html><head><meta charset="utf-8"><title>学校</title></head><body>学校的起始页</body></html>\n' \
  >"$tmp/school-pages/index.html"
env -u DISPLAY -u WAYLAND_DISPLAY VBX_NO_DEPS=1 VBX_BUILD_DIR="$build" VBX_RUN_DIR="$run" VBX_RUN_SECONDS=120 \
  VBX_FIRST_PAGE_SECONDS=60 VBX_PAGES="$tmp/school-pages" bash "$repo/scripts/run.sh" --settings "$tmp/settings.conf" \
  >"$tmp/school.log" 2>&1 || fail "run.sh with a school's pages: $(tail -3 "$tmp/school.log")"
grep -q "the run ends after the start page's screenshot" "$tmp/school.log" ||
  fail "run.sh with a school's pages said: $(tail -3 "$tmp/school.log")"
grep -q "^vbxclient: 第一个页面加载结束" "$run/client.out" || fail "the client did not say its first load ended"
echo "demo road complete: score $score"
