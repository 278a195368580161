#!/usr/bin/env bash
# `cmake --install` into a temporary prefix: the program folder the client expects (the program,
# its companion, the three engine libraries, the renderer extension, the pages), the launcher,
# the desktop entry and the icon; then the installed client started under a virtual X server of
# its own against the school-service double, where its start page shows and logs in.
#   install_test.sh BUILD
set -euo pipefail
build=$1
tmp=$(mktemp -d /tmp/vbx_install_XXXXXX)
service_pid=""
cleanup() {
  [[ -z "$service_pid" ]] || kill "$service_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || fail "install: $(tail -5 "$tmp/install.log")"
app="$prefix/lib/voxbee"
for f in vbxclient VbxExamProtect libVbxEvalCOT.so libtrelv.so libsonalo.so renderer/extension/libvbxrenderer.so \
         web/index.html; do
  [[ -f "$app/$f" ]] || fail "no $f in the program folder"
done
[[ -L "$prefix/bin/vbxclient" && "$(readlink -f "$prefix/bin/vbxclient")" == "$(readlink -f "$app/vbxclient")" ]] ||
  fail "bin/vbxclient does not lead to the program"
desktop="$prefix/share/applications/voxbee.desktop"
grep -qx 'Exec=vbxclient %u' "$desktop" && grep -qx 'Icon=voxbee' "$desktop" || fail "desktop entry: $(cat "$desktop")"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "desktop entry not valid"; fi
xmllint --noout "$prefix/share/icons/hicolor/scalable/apps/voxbee.svg" || fail "icon"
# The installed programs find our libraries in their own folder, never in the build tree (what
# the environment preloads, as a sanitizer run does, is not the programs' own).
for f in vbxclient VbxExamProtect renderer/extension/libvbxrenderer.so; do
  libs=$(env -u LD_PRELOAD ldd "$app/$f")
  ! grep -q "not found" <<<"$libs" || fail "$f: $(grep 'not found' <<<"$libs")"
  ! grep -qF "$(realpath "$build")" <<<"$libs" || fail "$f loads from the build tree: $libs"
done
grep -q "$app/libtrelv.so" <<<"$(env -u LD_PRELOAD ldd "$app/vbxclient")" || fail "vbxclient does not load the installed libtrelv.so"

# The installed client, started by its launcher against the double.
"$build/testing/school_service/vbx_school_service" --host 127.0.0.1 --port 0 >"$tmp/service.out" 2>/dev/null &
service_pid=$!
for _ in $(seq 100); do [[ -s "$tmp/service.out" ]] && break; sleep 0.1; done
base=$(head -n1 "$tmp/service.out")
[[ -n "$base" ]] || fail "the school-service double did not start"
mkdir -p "$tmp/config/VbxTest" "$tmp/runtime" "$tmp/work"
chmod 700 "$tmp/runtime"
printf 'ServerUrl=%s\nApiUrl=%s\n' "$base" "$base" >"$tmp/config/VbxTest/settings.conf"
cd "$tmp/work"
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/runtime" \
  XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" \
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$1" & client=$!
    for _ in $(seq 600); do
      grep -qs "shell-page: login: ok" console.log && break
      kill -0 $client 2>/dev/null || break
      sleep 0.1
    done
    kill $client 2>/dev/null
    wait $client
    exit 0' run "$prefix/bin/vbxclient" >"$tmp/client.log" 2>&1 || true
grep -q "shell-page: login: ok" console.log 2>/dev/null || fail "the installed client did not log in: $(tail -5 "$tmp/client.log")"
grep -q "Source: http://webapps/web/index.html" console.log || fail "not the installed start page"
[[ -f "$app/sys.db" ]] || fail "the client kept no system database in its program folder"
echo "installed and started from $prefix"
