#!/usr/bin/env bash
# Installs the dependencies, builds the client and runs it against the school-service double
# (demo account "student" / "secret1") with the sample start page. Without a display the
# client runs under a virtual X server and a screenshot is saved after the start.
#   VBX_BUILD_DIR  build folder (default build)
#   VBX_NO_DEPS=1  skip installing the Debian packages
#   VBX_RUN_SECONDS=n  end after n seconds (default: run until the window closes or Ctrl+C)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${VBX_BUILD_DIR:-build}

[[ "${VBX_NO_DEPS:-0}" == 1 ]] || bash scripts/install-deps.sh

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target vbxclient vbxrenderer VbxExamProtect vbx_school_service

# Without a display the rest runs under a virtual X server.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "no display: running under a virtual X server"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" env VBX_NO_DEPS=1 VBX_VIRTUAL_DISPLAY=1 bash "$0" "$@"
fi

# The program folder: the client, its renderer library and the sample pages.
run="$repo/$build/run"
rm -rf "$run"
mkdir -p "$run/app/renderer" "$run/config/VbxTest" "$run/runtime"
chmod 700 "$run/runtime"
cp "$build/vbxclient/vbxclient" "$build/vbxclient/VbxExamProtect" "$run/app/"
ln -s "$repo/$build/vbxclient/renderer/extension" "$run/app/renderer/extension"
cp -r testing/shell_pages/web "$run/app/web"

service_pid=""
client_pid=""
cleanup() {
  [[ -n "$client_pid" ]] && kill "$client_pid" 2>/dev/null || true
  [[ -n "$service_pid" ]] && kill "$service_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

"$build/testing/school_service/vbx_school_service" --host 127.0.0.1 --port 0 >"$run/service.out" 2>"$run/service.err" &
service_pid=$!
for _ in $(seq 50); do
  [[ -s "$run/service.out" ]] && break
  sleep 0.1
done
base=$(head -n1 "$run/service.out")
[[ -n "$base" ]] || { echo "the school-service double did not start" >&2; exit 1; }
printf 'ServerUrl=%s\nApiUrl=%s\n' "$base" "$base" >"$run/config/VbxTest/settings.conf"
echo "school-service double: $base (demo account student / secret1)"

export XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime"
export XDG_DATA_HOME="$run/data" XDG_CACHE_HOME="$run/xcache"

cd "$run"
./app/vbxclient &
client_pid=$!
if [[ "${VBX_VIRTUAL_DISPLAY:-0}" == 1 ]]; then
  sleep 8
  import -window root "$run/screenshot.png" && echo "screenshot: $run/screenshot.png"
fi
if [[ -n "${VBX_RUN_SECONDS:-}" ]]; then
  sleep "$VBX_RUN_SECONDS"
  kill "$client_pid" 2>/dev/null || true
fi
status=0
wait "$client_pid" || status=$?
client_pid=""
echo "client ended with $status; its page console: $run/console.log"
