#!/usr/bin/env bash
# `cmake --install` into a temporary prefix: the program folder (the program, its companion, the
# three engine libraries, the renderer extension, the pages), the launcher, the desktop entry and
# the icon. The prefix is then made read-only and the installed client is started by its launcher
# for a user with a fresh home (root starts it as "nobody", whom the modes stop), in a current
# folder of that user's, under a virtual X server of its own against the demo's doubles: the
# demo road is walked, the databases, downloads and logs are in the user's application folder
# (~/.local/share/voxbee), and nothing was written under the prefix or in the current folder.
# That folder, left open by an earlier version, is closed (0700) and what the programs wrote in
# it is the user's alone (0600): another account (a scratch uid, when the test runs as root)
# reads nothing there. A start without a settings file says that no service is set, one without
# a display or with one that refuses the caller says so and makes nothing, and the install leaves
# the build folder's own install manifest (the user's uninstall list) as it was.
# The prefix's path holds a blank and a Chinese name. A second install into another prefix serves
# that account its own pages; the first one's uninstall by the README's command then removes
# exactly what it installed and the folders it made (what was planted in the prefix and in the
# current folder stays, and so does the second install), and the account's start page still comes.
# With a NAME (characters GBK lacks), the prefix, the user's home and an XDG_DATA_HOME are named
# with it: the road is walked the same, in one application folder, and nothing is made under a
# name with "?" in place of those characters.
#   install_test.sh BUILD [NAME]
set -euo pipefail
build=$(realpath "$1")
name=${2:-}
tmp=$(mktemp -d "/tmp/vbx_install_${name}XXXXXX")
chmod 755 "$tmp"
prefix="$tmp/学生 张三/my prefix"
second="$tmp/second prefix"
cleanup() {
  chmod -R u+w "$tmp" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
manifest() { if [[ -f "$build/install_manifest.txt" ]]; then sha256sum <"$build/install_manifest.txt"; else echo none; fi; }
users_manifest=$(manifest)

# The component by name: its list goes to install_manifest_voxbee.txt.
cmake --install "$build" --prefix "$prefix" --component voxbee >"$tmp/install.log" 2>&1 ||
  fail "install: $(tail -5 "$tmp/install.log")"
[[ "$(manifest)" == "$users_manifest" ]] || fail "the install changed $build/install_manifest.txt"
# The copy the README asks for: the next install from this build folder replaces the list.
cp "$build/install_manifest_voxbee.txt" "$tmp/voxbee-installed.txt"
app="$prefix/lib/voxbee"
for f in vbxclient VbxExamProtect libVbxEvalCOT.so libtrelv.so libsonalo.so renderer/extension/libvbxrenderer.so \
         web/index.html; do
  [[ -f "$app/$f" ]] || fail "no $f in the program folder"
done
# The launcher is a file of the manifest, so that an uninstall by the manifest removes it.
[[ -f "$prefix/bin/vbxclient" && -x "$prefix/bin/vbxclient" ]] || fail "no launcher bin/vbxclient"
grep -qxF "$prefix/bin/vbxclient" "$build/install_manifest_voxbee.txt" || fail "bin/vbxclient is not in the install manifest"
[[ -f "$prefix/share/man/man1/vbxclient.1.gz" ]] || fail "no manual page"
desktop="$prefix/share/applications/voxbee.desktop"
# The launcher by its absolute path, quoted (the prefix has a blank); translated; its AppStream
# data beside it (the id is the desktop entry's name, as the windows' application id).
grep -qxF "Exec=\"$prefix/bin/vbxclient\"" "$desktop" && grep -qx 'Icon=voxbee' "$desktop" &&
  grep -q '^Name\[zh_CN\]=' "$desktop" && grep -q '^Keywords=' "$desktop" || fail "desktop entry: $(cat "$desktop")"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "desktop entry not valid"; fi
metainfo="$prefix/share/metainfo/voxbee.metainfo.xml"
[[ -f $metainfo ]] || fail "no AppStream metainfo"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info "$metainfo" >"$tmp/metainfo.log" 2>&1 ||
    fail "metainfo not valid: $(cat "$tmp/metainfo.log")"
fi
xmllint --noout "$prefix/share/icons/hicolor/scalable/apps/voxbee.svg" || fail "icon"
# The installed programs find our libraries in their own folder, never in the build tree (what
# the environment preloads, as a sanitizer run does, is not the programs' own).
for f in vbxclient VbxExamProtect renderer/extension/libvbxrenderer.so; do
  libs=$(env -u LD_PRELOAD ldd "$app/$f")
  ! grep -q "not found" <<<"$libs" || fail "$f: $(grep 'not found' <<<"$libs")"
  ! grep -qF "$build" <<<"$libs" || fail "$f loads from the build tree: $libs"
done
# The engines' libraries are loaded at their first call, by the client's own search path: its
# own folder.
[[ -f "$app/libtrelv.so" ]] || fail "no libtrelv.so in the program folder"
[[ "$(readelf -d "$app/vbxclient" | grep -E 'RPATH|RUNPATH')" == *"[\$ORIGIN]"* ]] ||
  fail "vbxclient does not look for libtrelv.so in its own folder: $(readelf -d "$app/vbxclient" | grep PATH)"

# Asked for help, the launcher prints; without a display the launcher and the program say so and
# make nothing (no application folder, no companion).
bare=$tmp/bare
mkdir -p "$bare"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME -u VBX_APP_DIR HOME="$bare" "$prefix/bin/vbxclient" --help) ||
  fail "--help ended with $?"
grep -q "^用法：vbxclient" <<<"$out" || fail "--help printed: $out"
# An unknown switch is refused by the program with the usage, before anything is made (the
# launcher passes it on once a display is there).
status=0
out=$(env -u XDG_DATA_HOME -u VBX_APP_DIR HOME="$bare" VBX_APP_DIR="$bare/voxbee" "$app/vbxclient" --bogus-switch 2>&1) ||
  status=$?
[[ $status == 2 ]] || fail "--bogus-switch ended with $status: $out"
grep -q "未知的选项 “--bogus-switch”" <<<"$out" && grep -q "^用法：vbxclient" <<<"$out" || fail "--bogus-switch printed: $out"
[[ -z "$(ls -A "$bare")" ]] || fail "--bogus-switch made: $(ls -A "$bare")"
# The launcher and the program, started on the display given (with the variables), say that they
# cannot open it, end with 1 and make nothing.
#   no_display DISPLAY [VAR=value...]
no_display() {
  local display=$1 start status out
  for start in "$prefix/bin/vbxclient" "$app/vbxclient"; do
    status=0
    out=$(env -u WAYLAND_DISPLAY -u XDG_DATA_HOME DISPLAY="$display" HOME="$bare" VBX_APP_DIR="$bare/voxbee" "${@:2}" \
          "$start" 2>&1) ||
      status=$?
    [[ $status == 1 ]] || fail "$start with DISPLAY='$display' ended with $status: $out"
    grep -q "vbxclient: 无法打开显示" <<<"$out" || fail "$start with DISPLAY='$display' printed: $out"
    [[ -z "$(ls -A "$bare")" ]] || fail "$start without a display made: $(ls -A "$bare")"
  done
}
no_display ""
no_display ":9999"
# A display whose server is there but refuses the caller (no cookie of its authority file).
xvfb-run -a -s "-screen 0 640x480x24" bash -c "$(declare -f no_display fail); prefix=\$1 app=\$2 bare=\$3
  no_display \"\$DISPLAY\" XAUTHORITY=\"\$3/none\"" refused "$prefix" "$app" "$bare" >"$tmp/refused.log" 2>&1 ||
  fail "a refused display: $(cat "$tmp/refused.log")"

# The desktop entry starts the launcher of this prefix, whose bin/ is not on PATH (here without a
# display, which the launcher says and makes nothing).
mkdir -p "$tmp/gio-home"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME -u VBX_APP_DIR PATH=/usr/bin:/bin HOME="$tmp/gio-home" \
      gio launch "$desktop" 2>&1) || fail "gio launch $desktop: $out"
grep -q "^vbxclient: 无法打开显示" <<<"$out" || fail "gio launch $desktop started nothing: $out"
[[ ! -e "$tmp/gio-home/.local/share/voxbee" ]] || fail "the desktop entry's start without a display made its folder"

# A read-only prefix, a user with a fresh home, a current folder that must stay empty.
chmod -R a-w "$prefix"
home="$tmp/home$name"
data_home=()
user_app="$home/.local/share/voxbee"
if [[ -n $name ]]; then
  data_home=(XDG_DATA_HOME="$home/D${name}ta")
  user_app="$home/D${name}ta/voxbee"
fi
mkdir -p "$home" "$tmp/cwd"
# Root starts the client as "nobody", when that user reaches the doubles of the build tree and no
# sanitizer runtime (whose reports go into the build tree) is preloaded; otherwise as root, where
# the listings below still tell any write under the prefix.
as_user=()
nobody=(setpriv --reuid=nobody --regid="$(id -g nobody 2>/dev/null || echo 65534)" --clear-groups)
if [[ $(id -u) == 0 && -z "${LD_PRELOAD:-}" ]] &&
   "${nobody[@]}" test -x "$build/testing/demo/vbx_demo_doubles" -a -r "$build/testing/msc_double/libmsc.so" 2>/dev/null; then
  chown nobody: "$home" "$tmp/cwd"
  as_user=("${nobody[@]}")
fi
find "$prefix" -printf '%p %s %T@ %m\n' | sort >"$tmp/prefix.before"

cd "$tmp/cwd"
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR \
  -u VBX_APP_DIR -u XAUTHORITY -u TMPDIR HOME="$home" "${data_home[@]}" "${as_user[@]}" bash -c '
  set -u
  build=$1 launcher=$2
  mkdir -p "$HOME/runtime" && chmod 700 "$HOME/runtime"
  export XDG_RUNTIME_DIR=$HOME/runtime
  app=${XDG_DATA_HOME:-$HOME/.local/share}/voxbee
  mkdir -p "$app" "$HOME/.config/VbxTest"
  # What the user puts into their own folder: the speech-evaluation library and the log switch.
  cp "$build/testing/msc_double/libmsc.so" "$app/"
  printf "[voxbee]\nenable=1\n" >"$app/log_config.ini"
  "$build/testing/demo/vbx_demo_doubles" --app "$app" --state "$HOME/doubles" --auto >"$HOME/doubles.out" 2>&1 &
  doubles=$!
  for _ in $(seq 300); do [[ -s $HOME/doubles/doubles.env ]] && break; sleep 0.1; done
  [[ -s $HOME/doubles/doubles.env ]] || { echo "the doubles did not start"; cat "$HOME/doubles.out"; exit 1; }
  while IFS="=" read -r name value; do
    if [[ $name =~ ^[A-Z][A-Z0-9_]*$ ]]; then export "$name=$value"; else echo "$name=$value"; fi
  done <"$HOME/doubles/doubles.env" >"$HOME/.config/VbxTest/settings.conf"
  export TRELV_APPDATA_DIR=$HOME/.local/share
  # The launcher under a virtual X server of its own, its output into a file, until a pattern
  # shows in one of the files named (or the client ends), then stopped.
  #   run_until OUTPUT TENTHS PATTERN FILE...
  run_until() {
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -c "
      \"\$1\" >\"\$2\" 2>&1 & client=\$!
      for _ in \$(seq \$3); do
        grep -qs \"\$4\" \"\${@:5}\" && break
        kill -0 \$client 2>/dev/null || break
        sleep 0.1
      done
      kill \$client 2>/dev/null
      wait \$client
      exit 0" run "$launcher" "$@"
  }
  run_until "$HOME/client.out" 1200 "shell-page: demo: \\(results\\|failed\\)" "$app/console.log"
  kill $doubles
  wait $doubles
  # Once more without a settings file: the start names the missing service.
  mkdir -p "$HOME/no-config"
  (export XDG_CONFIG_HOME=$HOME/no-config
   run_until "$HOME/unset.out" 300 "没有设置学校的服务" "$HOME/unset.out" "$app/vbxclient.exe.log")
  exit 0' user "$build" "$prefix/bin/vbxclient" >"$tmp/road.log" 2>&1 || fail "the road: $(tail -5 "$tmp/road.log")"

console="$user_app/console.log"
grep -q "shell-page: demo: results" "$console" 2>/dev/null ||
  fail "the installed client did not walk the demo road: $(tail -3 "$tmp/road.log"; grep -a 'demo: failed' "$console"; tail -5 "$home/client.out")"
grep -q "Source: http://webapps/web/index.html" "$console" || fail "not the installed start page"
[[ "$(readlink "$user_app/web")" == "$app/web" ]] || fail "the user's folder does not reach the installed pages"
for f in sys.db 10086.db setting.db examination.db unit_zip_dl/0/7 vbxclient.exe.log; do
  [[ -e "$user_app/$f" ]] || fail "no $f in the user's application folder"
done
grep -q '^POST vbxGate/api/data/task/submitTaskResultV2 ' "$home/doubles/requests.log" || fail "no hand-in"
# The client's log: UTF-8 lines ending in "\n", and no complaint of a database the client lacks.
log="$user_app/vbxclient.exe.log"
iconv -f UTF-8 -t UTF-8 "$log" >/dev/null || fail "the log is not UTF-8"
! grep -q $'\r' "$log" || fail "the log has CR line ends"
[[ -s "$user_app/console.log" ]] && ! grep -q $'\r' "$user_app/console.log" || fail "the page console has CR line ends"
! grep -a "magic" "$log" >&2 || fail "the log names libmagic's database"
objects=("$home"/doubles/objects/bucket/*)
[[ ${#objects[@]} == 1 && -f "${objects[0]}" ]] || fail "uploaded objects: ${objects[*]}"

grep -qs "没有设置学校的服务：$home/no-config/VbxTest/settings.conf 中没有 ServerUrl" \
  "$home/unset.out" "$user_app/vbxclient.exe.log" || fail "a start without settings did not say so: $(tail -3 "$home/unset.out")"

# The user's folder, made open before the first start (as an earlier version did), is closed; what
# the client and the companion wrote is the user's alone (what the test and the doubles put there
# keeps its mode).
[[ "$(stat -c %a "$user_app")" == 700 ]] || fail "the application folder is $(stat -c %a "$user_app")"
open_files=$(find "$user_app" -mindepth 1 \( -type f -o -type d \) -perm /077 ! -name libmsc.so ! -name log_config.ini \
             ! -name zefhmms.dll ! -name demo_site.js -printf '%m %P\n')
[[ -z "$open_files" ]] || fail "open to others in the application folder: $open_files"
for f in sys.db 10086.db setting.db examination.db vbxclient.exe.log console.log; do
  [[ "$(stat -c %a "$user_app/$f")" == 600 ]] || fail "$f is $(stat -c %a "$user_app/$f")"
done
# Another account of the machine reads nothing of it. Only root can become one (a uid no account
# has); otherwise the modes above stand for it.
if [[ $(id -u) == 0 ]]; then
  other=64999
  while getent passwd "$other" >/dev/null || getent group "$other" >/dev/null; do other=$((other - 1)); done
  as_other=(setpriv --reuid="$other" --regid="$other" --clear-groups)
  for target in "$user_app/sys.db" "$user_app/task_wav_up" "$user_app"; do
    if [[ -d "$target" ]]; then probe=(ls -A "$target"); else probe=(head -c1 "$target"); fi
    ! "${as_other[@]}" "${probe[@]}" >/dev/null 2>&1 || fail "another account reads $target"
  done
else
  echo "not root: no second account; the modes were checked"
fi

find "$prefix" -printf '%p %s %T@ %m\n' | sort >"$tmp/prefix.after"
diff "$tmp/prefix.before" "$tmp/prefix.after" >&2 || fail "the client wrote under the prefix"
[[ -z "$(ls -A "$tmp/cwd")" ]] || fail "the client wrote into the current folder: $(ls -A "$tmp/cwd")"
if [[ -n $name ]]; then
  folders=$(find "$tmp" -path "$prefix" -prune -o -name voxbee -type d -print)
  [[ "$folders" == "$user_app" ]] || fail "application folders: $folders"
  stray=$(find "$tmp" -name '*\?*')
  [[ -z "$stray" ]] || fail "made under a name with ?: $stray"
fi
[[ "$(manifest)" == "$users_manifest" ]] || fail "the test changed $build/install_manifest.txt"

# The account's start with an install of its own: until its start page reports, on a virtual X
# server, without the doubles (their ports are closed now), as the user of the road.
#   start_page LAUNCHER OUTPUT
start_page() {
  local before
  before=$(grep -c "shell-page: title: " "$console" || true)
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u VBX_APP_DIR -u XAUTHORITY \
    -u TMPDIR HOME="$home" "${data_home[@]}" XDG_RUNTIME_DIR="$home/runtime" "${as_user[@]}" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -c '
    "$1" >"$2" 2>&1 & client=$!
    for _ in $(seq 600); do
      (($(grep -c "shell-page: title: " "$3" 2>/dev/null || true) > $4)) && break
      kill -0 $client 2>/dev/null || break
      sleep 0.1
    done
    kill $client 2>/dev/null
    wait $client
    exit 0' start "$1" "$2" "$console" "$before" || fail "the start of $1"
  (($(grep -c "shell-page: title: " "$console") > before)) ||
    fail "no start page from $1: $(tail -5 "$2"; tail -3 "$console")"
}

# A second install into another prefix while the first one stays: the account's links now reach
# the second one's pages and libraries.
cmake --install "$build" --prefix "$second" --component voxbee >"$tmp/install2.log" 2>&1 ||
  fail "second install: $(tail -5 "$tmp/install2.log")"
cp "$build/install_manifest_voxbee.txt" "$tmp/second-installed.txt"
start_page "$second/bin/vbxclient" "$home/second.out"
for name in web libtrelv.so; do
  [[ "$(readlink "$user_app/$name")" == "$second/lib/voxbee/$name" ]] ||
    fail "the account's $name reaches $(readlink "$user_app/$name"), not the second install"
done

# The first install's uninstall by the README's command, from a current folder that holds what a
# split at blanks would reach, with files planted in the prefix.
chmod -R u+w "$prefix"
planted=("$prefix/bin/own-tool" "$prefix/share/doc/notes.txt" "$tmp/cwd2/张三/my" "$tmp/cwd2/prefix/bin/vbxclient"
         "$tmp/cwd2/prefix/share/man/man1/vbxclient.1.gz")
for f in "${planted[@]}"; do mkdir -p "$(dirname "$f")"; echo planted >"$f"; done
(cd "$tmp/cwd2" && VBX_MANIFEST="$tmp/voxbee-installed.txt" cmake --build "$build" --target uninstall) \
  >"$tmp/uninstall.log" 2>&1 || fail "uninstall: $(tail -5 "$tmp/uninstall.log")"
while IFS= read -r line; do
  [[ -n "$line" && "$line" != */ ]] || continue
  [[ ! -e "$line" && ! -L "$line" ]] || fail "the uninstall left $line"
done <"$tmp/voxbee-installed.txt"
for f in "${planted[@]}"; do [[ -f "$f" ]] || fail "the uninstall removed $f"; done
# What stays of the first prefix: the planted files and the folders that hold them.
left=$(cd "$tmp" && find "学生 张三" | sort)
expected=$(printf '%s\n' "学生 张三" "学生 张三/my prefix" "学生 张三/my prefix/bin" "学生 张三/my prefix/bin/own-tool" \
           "学生 张三/my prefix/share" "学生 张三/my prefix/share/doc" "学生 张三/my prefix/share/doc/notes.txt" | sort)
[[ "$left" == "$expected" ]] || fail "left of the first prefix: $left"
while IFS= read -r line; do
  [[ -n "$line" && "$line" != */ ]] || continue
  [[ -e "$line" ]] || fail "the uninstall of the first prefix removed $line of the second"
done <"$tmp/second-installed.txt"
# With the first install gone the account's start page still comes, from the second one.
start_page "$second/bin/vbxclient" "$home/after.out"
[[ "$(readlink "$user_app/web")" == "$second/lib/voxbee/web" ]] || fail "the account's pages: $(readlink "$user_app/web")"
[[ "$(manifest)" == "$users_manifest" ]] || fail "the test changed $build/install_manifest.txt"
echo "installed into a read-only $prefix; the demo road walked for a fresh user; reinstalled and uninstalled"
