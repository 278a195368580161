#!/usr/bin/env bash
# The Debian package: `cpack -G DEB` of the build folder into a scratch folder, unpacked with
# `dpkg-deb -x` into a scratch root. It holds the install layout under /usr, names what the
# programs link (dpkg-shlibdeps) and what the client runs or shows, its programs load our
# libraries from the package alone, its launcher answers --version and --help without a display,
# and lintian (when installed) finds no error. Its client, started for an account that used an
# install since removed, points that account's links at its own pages and shows its start page.
# The programs and libraries are hardened as Debian's build flags make them (fortified calls, the
# stack protector, a read-only relocation table bound at load: lintian's hardening tags absent,
# BIND_NOW in each), the package has no maintainer script (our libraries are private), a manual
# page and no misspelt string (lintian). It installs and is removed again with dpkg in a scratch
# root whose package list is this machine's. The build folder's install manifest (the user's
# uninstall list) stays as it was.
#   package_test.sh BUILD [FORTIFIED]   FORTIFIED "no": a build without fortified calls (sanitizers)
set -euo pipefail
build=$(realpath "$1")
fortified=${2:-yes}
tmp=$(mktemp -d /tmp/vbx_package_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
manifest() { if [[ -f "$build/install_manifest.txt" ]]; then sha256sum <"$build/install_manifest.txt"; else echo none; fi; }
users_manifest=$(manifest)

(cd "$build" && cpack -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1) || fail "cpack: $(tail -5 "$tmp/cpack.log")"
[[ "$(manifest)" == "$users_manifest" ]] || fail "cpack changed $build/install_manifest.txt"
debs=("$tmp"/out/voxbee_*.deb)
[[ ${#debs[@]} == 1 && -f "${debs[0]}" ]] || fail "no package: $(ls "$tmp/out")"
deb=${debs[0]}
root="$tmp/root"
dpkg-deb -x "$deb" "$root"

app="$root/usr/lib/voxbee"
for f in vbxclient VbxExamProtect libVbxEvalCOT.so libtrelv.so libsonalo.so renderer/extension/libvbxrenderer.so \
         web/index.html; do
  [[ -f "$app/$f" ]] || fail "no usr/lib/voxbee/$f"
done
for f in usr/bin/vbxclient usr/share/applications/voxbee.desktop usr/share/icons/hicolor/scalable/apps/voxbee.svg \
         usr/share/doc/voxbee/copyright usr/share/doc/voxbee/changelog.Debian.gz usr/share/man/man1/vbxclient.1.gz; do
  [[ -f "$root/$f" ]] || fail "no $f"
done
[[ -z "$(find "$root" -mindepth 1 -maxdepth 1 ! -name usr)" ]] || fail "outside /usr: $(ls "$root")"

# What the programs link, found by dpkg-shlibdeps, what they load at a first call and what the
# client runs or shows, named.
depends=$(dpkg-deb -f "$deb" Depends)
for p in libwebkit2gtk-4.1-0 libgtk-3-0 libsqlite3-0 libcurl4 libportaudio2 libsndfile1 ffmpeg "fonts-wqy-zenhei | fonts-noto-cjk" \
         gstreamer1.0-alsa; do
  grep -qF "$p" <<<"$depends" || fail "Depends does not name $p: $depends"
done
! grep -Eq '(^|, )(libtrelv|libsonalo|libVbxEvalCOT)' <<<"$depends" || fail "Depends names our own libraries: $depends"

# Our libraries come from the package's folder ($ORIGIN), never from the build tree.
for f in vbxclient VbxExamProtect renderer/extension/libvbxrenderer.so; do
  ! readelf -d "$app/$f" | grep -F "$build" || fail "$f keeps a path of the build tree"
done
# The engines' libraries are loaded at their first call, by the client's own search path.
[[ "$(readelf -d "$app/vbxclient" | grep -E 'RPATH|RUNPATH')" == *"[\$ORIGIN]"* ]] ||
  fail "vbxclient does not look for the package's libtrelv.so in its own folder: $(readelf -d "$app/vbxclient" | grep PATH)"

# The launcher of the unpacked tree prints and ends, without a display and without touching HOME.
home="$tmp/home"
mkdir -p "$home"
out=$(env -i PATH="$PATH" HOME="$home" "$root/usr/bin/vbxclient" --version) || fail "--version ended with $?"
[[ "$out" == "vbxclient $(dpkg-deb -f "$deb" Version | cut -d- -f1)" ]] || fail "--version printed: $out"
out=$(env -i PATH="$PATH" HOME="$home" "$root/usr/bin/vbxclient" --help) || fail "--help ended with $?"
grep -q "^用法：vbxclient" <<<"$out" || fail "--help printed: $out"
[[ -z "$(ls -A "$home")" ]] || fail "--help or --version wrote into HOME: $(ls -A "$home")"

# An account whose folder still links the pages and libraries of an install removed since (and
# one of a name the package lacks): the package's client points them at its own files and its
# start page comes, from the package's pages.
user="$tmp/user"
user_app="$user/.local/share/voxbee"
gone="$tmp/gone prefix/lib/voxbee"
mkdir -p "$user_app" "$user/runtime"
chmod 700 "$user/runtime"
for name in web libtrelv.so zefhmms.dll; do ln -s "$gone/$name" "$user_app/$name"; done
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u VBX_APP_DIR -u XAUTHORITY \
  HOME="$user" XDG_RUNTIME_DIR="$user/runtime" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -c '
  "$1" >"$2" 2>&1 & client=$!
  for _ in $(seq 600); do
    grep -qs "shell-page: title: " "$3" && break
    kill -0 $client 2>/dev/null || break
    sleep 0.1
  done
  kill $client 2>/dev/null
  wait $client
  exit 0' start "$root/usr/bin/vbxclient" "$tmp/client.out" "$user_app/console.log" || fail "the package's client"
grep -qs "shell-page: title: " "$user_app/console.log" ||
  fail "no start page for an account of a removed install: $(tail -5 "$tmp/client.out")"
for name in web libtrelv.so; do
  [[ "$(readlink "$user_app/$name")" == "$app/$name" ]] || fail "the account's $name reaches $(readlink "$user_app/$name")"
done
[[ ! -e "$user_app/zefhmms.dll" && ! -L "$user_app/zefhmms.dll" ]] || fail "the removed install's zefhmms.dll is still linked"

# Hardened: every program and library binds its symbols at load (BIND_NOW) behind a read-only
# relocation table.
for f in vbxclient VbxExamProtect libVbxEvalCOT.so libtrelv.so libsonalo.so renderer/extension/libvbxrenderer.so; do
  dynamic=$(readelf -d "$app/$f")
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "$f is not bound at load (no BIND_NOW)"
  readelf -lW "$app/$f" | grep -q GNU_RELRO || fail "$f has no read-only relocation table"
done
# No maintainer script: our libraries are found through the programs' RUNPATH, not ldconfig.
dpkg-deb -e "$deb" "$tmp/control"
scripts=$(ls "$tmp/control" | grep -Ev '^(control|md5sums)$' || true)
[[ -z "$scripts" ]] || fail "maintainer scripts: $scripts"

if command -v lintian >/dev/null; then
  # lintian unpacks into this scratch folder: under a TMPDIR whose name is not ASCII it misreads
  # its own paths, and its pool stays behind.
  TMPDIR="$tmp" lintian --fail-on error --display-info "$deb" >"$tmp/lintian.log" 2>&1 ||
    fail "lintian: $(grep -v '^[WI]:' "$tmp/lintian.log")"
  tags=(hardening-no-bindnow hardening-no-relro hardening-no-pie maintscript-calls-ldconfig spelling-error-in-binary
        no-manual-page)
  [[ $fortified == no ]] || tags+=(hardening-no-fortify-functions)
  for tag in "${tags[@]}"; do
    ! grep -E "^[EWIPX]: [^ ]+: $tag( |$)" "$tmp/lintian.log" >&2 || fail "lintian: $tag"
  done
fi

# Installed and removed with dpkg in a scratch root that knows this machine's packages (the
# dependencies are checked against them), and apt asked, without installing, to resolve them.
# Both need root (dpkg gives the files their owner).
if [[ $(id -u) == 0 ]]; then
  if command -v apt-get >/dev/null; then
    apt-get install -s -q --no-install-recommends "$deb" >"$tmp/apt.log" 2>&1 ||
      fail "apt cannot install the package: $(tail -5 "$tmp/apt.log")"
  fi
  admin="$tmp/dpkg"
  inst="$tmp/inst"
  mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$inst"
  cp /var/lib/dpkg/status "$admin/status"
  : >"$admin/available"
  dpkg_scratch=(dpkg --admindir="$admin" --instdir="$inst" --force-script-chrootless --no-triggers --log=/dev/null)
  "${dpkg_scratch[@]}" -i "$deb" >"$tmp/dpkg.log" 2>&1 || fail "dpkg -i: $(tail -5 "$tmp/dpkg.log")"
  [[ -x "$inst/usr/bin/vbxclient" && -f "$inst/usr/lib/voxbee/libtrelv.so" ]] || fail "dpkg -i installed: $(ls -R "$inst" | head)"
  "${dpkg_scratch[@]}" -P voxbee >"$tmp/dpkg.log" 2>&1 || fail "dpkg -P: $(tail -5 "$tmp/dpkg.log")"
  left=$(find "$inst" -mindepth 1 ! -type d)
  [[ -z "$left" ]] || fail "files left after the removal: $left"
else
  echo "not root: the package was not installed into a scratch root"
fi
[[ "$(manifest)" == "$users_manifest" ]] || fail "the test changed $build/install_manifest.txt"
echo "package $(basename "$deb"): $(dpkg-deb -f "$deb" Installed-Size) KiB installed"
