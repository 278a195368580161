#!/usr/bin/env bash
# Installs the dependencies, builds the client and runs it with the demo site as its start page.
# By default every service it talks to is a double on loopback: the school service (demo account
# "student" / "secret1"), the object store, both cloud engines and the speech-evaluation library
# (libmsc.so in the program folder); the local engine's model is installed. Without a display the
# client runs under a virtual X server, the test capture device plays the generated voice, the
# demo site walks the whole road by itself and screenshots are saved in the run folder. With a
# display the student clicks through the pages (VBX_DEMO=auto: the automatic road there too).
#   scripts/run.sh [--settings FILE] [--fresh] [--stay]
#   --settings FILE    the user's own settings.conf (another service): no doubles are started,
#                      and the run folder is another one (<build>/run-settings), which holds no
#                      file of the demo (also VBX_SETTINGS=FILE)
#   --fresh            start with an empty data folder (else it is kept between runs)
#   --stay             under this script's virtual display, keep a clicked run (--settings or
#                      VBX_DEMO=manual) going after its start screenshot (else it ends there, as
#                      nobody can click in that display; also VBX_STAY=1)
#   VBX_DEMO=auto      the automatic demo road on any display (the test capture device plays the
#                      voice); VBX_DEMO=manual: the student clicks, also under a virtual display
#   VBX_BUILD_DIR      build folder (default build)
#   VBX_RUN_DIR        run folder: program folder, settings, data, logs (default <build>/run)
#   VBX_NO_DEPS=1      skip installing the Debian packages
#   VBX_RUN_SECONDS=n  end after n seconds at the latest (default: until the window closes or
#                      Ctrl+C; the automatic demo ends once it has shown its results page)
#   VBX_FIRST_PAGE_SECONDS=n  end with a message when the client's first page has not come after
#                      n seconds (default 60): the client says on its output when its first load
#                      ended, whatever the pages print
#   VBX_PAGES=DIR      the program's pages (a school's own web/; default the sample pages)
set -euo pipefail
# The pages named from the caller's folder.
if [[ -n "${VBX_PAGES:-}" ]]; then VBX_PAGES=$(realpath "$VBX_PAGES"); export VBX_PAGES; fi
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${VBX_BUILD_DIR:-build}
settings=${VBX_SETTINGS:-}
fresh=0
stay=${VBX_STAY:-0}
while [[ $# -gt 0 ]]; do
  case "$1" in
    --settings) settings=${2:?--settings needs a file}; shift 2 ;;
    --fresh) fresh=1; shift ;;
    --stay) stay=1; shift ;;
    *) echo "usage: scripts/run.sh [--settings FILE] [--fresh] [--stay]" >&2; exit 2 ;;
  esac
done
[[ -z "$settings" || -f "$settings" ]] || { echo "no settings file $settings" >&2; exit 2; }
case "${VBX_DEMO:-}" in "" | auto | manual) ;; *) echo "VBX_DEMO is auto or manual, not ${VBX_DEMO}" >&2; exit 2 ;; esac
[[ -z "$settings" ]] || settings=$(realpath "$settings")

if [[ "${VBX_RUN_INNER:-0}" != 1 ]]; then
  [[ "${VBX_NO_DEPS:-0}" == 1 ]] || bash scripts/install-deps.sh
  # The run needs all components (a build folder restricted to some of them cannot serve).
  if [[ ! -f "$build/CMakeCache.txt" ]] || grep -q '^VBX_COMPONENTS:STRING=..*' "$build/CMakeCache.txt"; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVBX_COMPONENTS= >/dev/null
  fi
  targets=(vbxclient vbxrenderer VbxExamProtect)
  [[ -n "$settings" ]] || targets+=(vbx_demo_doubles msc_double vbxtest_alsa_pcm vbxtest_alsa_ctl)
  cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
fi

# Without a display the rest runs under a virtual X server.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "no display: running under a virtual X server (mode: $([[ -n "$settings" || "${VBX_DEMO:-}" == manual ]] && echo clicked || echo automatic demo road))"
  args=()
  [[ -z "$settings" ]] || args+=(--settings "$settings")
  [[ $fresh == 0 ]] || args+=(--fresh)
  [[ $stay == 0 ]] || args+=(--stay)
  exec xvfb-run -a -s "-screen 0 1280x1024x24" env VBX_RUN_INNER=1 VBX_VIRTUAL_DISPLAY=1 bash "$0" "${args[@]}"
fi
virtual=${VBX_VIRTUAL_DISPLAY:-0}
# The automatic road: under the virtual display of this script, or asked for.
auto=0
[[ "$virtual" != 1 || "${VBX_DEMO:-}" == manual ]] || auto=1
[[ "${VBX_DEMO:-}" != auto ]] || auto=1

# The run folder: the program folder (client, renderer library, companion, pages; the client also
# keeps its databases and downloads there), the settings, the data and the doubles' state.
case "$build" in /*) ;; *) build="$repo/$build" ;; esac
if [[ -n "$settings" ]]; then run=$(realpath -m "${VBX_RUN_DIR:-$build/run-settings}"); else run=$(realpath -m "${VBX_RUN_DIR:-$build/run}"); fi
app="$run/app"
[[ $fresh == 0 ]] || rm -rf "$run"
mkdir -p "$app/renderer" "$run/config/VbxTest" "$run/runtime"
chmod 700 "$run/runtime"
rm -rf "$run/doubles" "$run/prepared" "$app/web" "$run"/*.png "$app/console.log" "$app/demo_site.js"
# What an earlier demo run put into this program folder goes before a run with other settings.
if [[ -n "$settings" && -f "$run/demo-files" ]]; then
  while read -r f; do rm -f "$app/$f"; done <"$run/demo-files"
  rm -f "$run/demo-files"
fi
cp "$build/vbxclient/vbxclient" "$build/vbxclient/VbxExamProtect" "$app/"
ln -sfn "$build/vbxclient/renderer/extension" "$app/renderer/extension"
pages=${VBX_PAGES:-testing/shell_pages/web}
[[ -f "$pages/index.html" ]] || { echo "no index.html in the pages $pages" >&2; exit 2; }
cp -r "$pages" "$app/web"

doubles_pid=""
client_pid=""
# The companion processes the client started from this program folder.
companions() {
  local exe
  for exe in /proc/[0-9]*/exe; do
    [[ "$(readlink "$exe" 2>/dev/null)" == "$app/VbxExamProtect" ]] && { exe=${exe#/proc/}; echo "${exe%/exe}"; }
  done
  return 0
}
cleanup() {
  [[ -n "$client_pid" ]] && kill "$client_pid" 2>/dev/null || true
  [[ -n "$doubles_pid" ]] && kill "$doubles_pid" 2>/dev/null || true
  local left
  left=$(companions)
  [[ -z "$left" ]] || kill $left 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

export XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime"
export XDG_DATA_HOME="$run/data" XDG_CACHE_HOME="$run/xcache"
if [[ -n "$settings" ]]; then
  cp "$settings" "$run/config/VbxTest/settings.conf"
  echo "settings: $settings (no doubles; run folder $run)"
  auto=0
else
  # The doubles write their addresses once they listen: settings of the client (Name=value) and
  # the engines' environment (NAME=value).
  cp "$build/testing/msc_double/libmsc.so" "$app/"
  printf '%s\n' libmsc.so zefhmms.dll >"$run/demo-files"
  doubles_args=(--app "$app" --state "$run/doubles")
  [[ $auto == 0 ]] || doubles_args+=(--auto)
  "$build/testing/demo/vbx_demo_doubles" "${doubles_args[@]}" >"$run/doubles.out" 2>"$run/doubles.err" &
  doubles_pid=$!
  for _ in $(seq 300); do
    [[ -s "$run/doubles/doubles.env" ]] && break
    kill -0 "$doubles_pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -s "$run/doubles/doubles.env" ]] || { echo "the doubles did not start: $(cat "$run/doubles.err")" >&2; exit 1; }
  : >"$run/config/VbxTest/settings.conf"
  while IFS='=' read -r name value; do
    if [[ "$name" =~ ^[A-Z][A-Z0-9_]*$ ]]; then
      # The devices of the doubles only stand in for the microphone and speaker on the automatic road.
      [[ "$auto" == 1 || ( "$name" != ALSA_CONFIG_PATH && "$name" != JACK_NO_START_SERVER ) ]] || continue
      export "$name=$value"
    else
      printf '%s=%s\n' "$name" "$value" >>"$run/config/VbxTest/settings.conf"
    fi
  done <"$run/doubles/doubles.env"
  export TRELV_APPDATA_DIR="$run/data"
  echo "doubles: $(grep '^ServerUrl=' "$run/doubles/doubles.env") (demo account student / secret1)"
fi
if [[ $auto == 1 ]]; then
  echo "mode: the automatic demo road (the pages go on by themselves)"
elif [[ -z "$settings" ]]; then
  echo "mode: clicked demo (the start page logs in as the demo student; click each step; VBX_DEMO=auto: the automatic road)"
fi

# What the browser library and the media framework print goes to a log beside the page console.
cd "$run"
./app/vbxclient >"$run/client.out" 2>&1 &
client_pid=$!
echo "the client's terminal output: $run/client.out"

# Under a virtual display: screenshots of the start page, the scored sentence and the results page,
# and a copy of each recording the client prepares for its upload (the client removes its file
# once the upload is handed over), for comparison with what the object store received.
shot() { import -window root "$run/$1.png" && echo "screenshot: $run/$1.png"; }
keep_prepared() {
  local f
  for f in "$app"/task_wav_up/*/*.mp3; do
    [[ -f "$f" ]] || continue
    mkdir -p "$run/prepared"
    cmp -s "$f" "$run/prepared/${f##*/}" || cp "$f" "$run/prepared/" 2>/dev/null || true
  done
}
seen() { [[ -f "$app/console.log" ]] && grep -q "shell-page: demo: $1" "$app/console.log"; }
deadline=$((SECONDS + ${VBX_RUN_SECONDS:-86400}))
first_page=${VBX_FIRST_PAGE_SECONDS:-60}
started=$SECONDS
taken=""
came=0
late=0
while kill -0 "$client_pid" 2>/dev/null && ((SECONDS < deadline)); do
  if [[ $came == 0 ]]; then
    if grep -qs "^vbxclient: 第一个页面加载结束" "$run/client.out"; then
      came=1
    elif ((SECONDS >= started + first_page)); then
      late=1
      break
    fi
  fi
  if [[ ( "$virtual" == 1 || "$auto" == 1 ) && "$taken" == "" ]] &&
     { grep -qs "shell-page: config: " "$app/console.log" || ((SECONDS > started + 20)); }; then
    shot start
    taken=start
    if [[ "$virtual" == 1 && "$auto" == 0 && "$stay" != 1 ]]; then
      echo "nobody can click in the virtual display: the run ends after the start page's screenshot (--stay keeps the client running)"
      break
    fi
  fi
  if [[ "$auto" == 1 ]]; then
    keep_prepared
    if [[ "$taken" == start ]] && seen scored; then sleep 1; shot scored; taken=scored; fi
    if [[ "$taken" == scored ]] && seen results; then
      sleep 2
      shot results
      taken=results
      break
    fi
    if seen failed; then grep "shell-page: demo: failed" "$app/console.log" >&2; shot failed; break; fi
  fi
  sleep 0.2
done
stopped=0
# A client stopped right at its start may miss the signal (this script's trap still held it
# then): it is killed after ten seconds.
if kill "$client_pid" 2>/dev/null; then
  stopped=1
  for _ in $(seq 100); do kill -0 "$client_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$client_pid" 2>/dev/null || true
fi
status=0
wait "$client_pid" || status=$?
client_pid=""
left=$(companions)
[[ -z "$left" ]] || kill $left 2>/dev/null || true
if [[ -n "$doubles_pid" ]]; then
  kill "$doubles_pid" 2>/dev/null || true
  wait "$doubles_pid" || true
  doubles_pid=""
  echo "what the doubles received: $run/doubles/requests.log, $run/doubles/objects/"
fi
if [[ $late == 1 ]]; then
  {
    if [[ -s "$run/client.out" ]]; then
      echo "the client's first page did not come within $first_page s; the client printed (all of it in $run/client.out):"
      tail -n 5 "$run/client.out"
    else
      echo "the client's first page did not come within $first_page s; the client printed nothing ($run/client.out is empty)"
    fi
    echo "its page console: $app/console.log"
  } >&2
  exit 1
fi
# 143 and 137: the end of the script's own SIGTERM or SIGKILL.
if [[ $stopped == 1 && ( $status == 143 || $status == 137 ) ]]; then
  echo "the client was stopped by this script; its page console: $app/console.log"
else
  echo "client ended with $status; its page console: $app/console.log"
fi
[[ "$auto" != 1 || "$taken" == results ]] || { echo "the demo road did not reach its results page" >&2; exit 1; }
