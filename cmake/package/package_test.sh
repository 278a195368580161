#!/usr/bin/env bash
# The Debian package: `cpack -G DEB` of the build folder into a scratch folder, unpacked with
# `dpkg-deb -x` into a scratch root. It holds the install layout under /usr, names what the
# programs link (dpkg-shlibdeps) and what the client runs or shows, its programs load our
# libraries from the package alone, its launcher answers --version and --help without a display,
# and lintian (when installed) finds no error.
#   package_test.sh BUILD
set -euo pipefail
build=$(realpath "$1")
tmp=$(mktemp -d /tmp/vbx_package_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1) || fail "cpack: $(tail -5 "$tmp/cpack.log")"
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
         usr/share/doc/voxbee/copyright usr/share/doc/voxbee/changelog.Debian.gz; do
  [[ -f "$root/$f" ]] || fail "no $f"
done
[[ -z "$(find "$root" -mindepth 1 -maxdepth 1 ! -name usr)" ]] || fail "outside /usr: $(ls "$root")"

# What the programs link, found by dpkg-shlibdeps, and what the client runs or shows, named.
depends=$(dpkg-deb -f "$deb" Depends)
for p in libwebkit2gtk-4.1-0 libgtk-3-0 libsqlite3-0 libcurl4 libportaudio2 ffmpeg "fonts-wqy-zenhei | fonts-noto-cjk" \
         gstreamer1.0-alsa; do
  grep -qF "$p" <<<"$depends" || fail "Depends does not name $p: $depends"
done
! grep -Eq '(^|, )(libtrelv|libsonalo|libVbxEvalCOT)' <<<"$depends" || fail "Depends names our own libraries: $depends"

# Our libraries come from the package's folder ($ORIGIN), never from the build tree.
for f in vbxclient VbxExamProtect renderer/extension/libvbxrenderer.so; do
  ! readelf -d "$app/$f" | grep -F "$build" || fail "$f keeps a path of the build tree"
done
libs=$(env -u LD_PRELOAD ldd "$app/vbxclient")
grep -q "$app/libtrelv.so" <<<"$libs" || fail "vbxclient does not load the package's libtrelv.so: $libs"

# The launcher of the unpacked tree prints and ends, without a display and without touching HOME.
home="$tmp/home"
mkdir -p "$home"
out=$(env -i PATH="$PATH" HOME="$home" "$root/usr/bin/vbxclient" --version) || fail "--version ended with $?"
[[ "$out" == "vbxclient $(dpkg-deb -f "$deb" Version | cut -d- -f1)" ]] || fail "--version printed: $out"
out=$(env -i PATH="$PATH" HOME="$home" "$root/usr/bin/vbxclient" --help) || fail "--help ended with $?"
grep -q "^Usage: vbxclient" <<<"$out" || fail "--help printed: $out"
[[ -z "$(ls -A "$home")" ]] || fail "--help or --version wrote into HOME: $(ls -A "$home")"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1 ||
    fail "lintian: $(grep -v '^W:' "$tmp/lintian.log")"
fi
echo "package $(basename "$deb"): $(dpkg-deb -f "$deb" Installed-Size) KiB installed"
