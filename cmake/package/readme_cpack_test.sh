#!/usr/bin/env bash
# The README's package command, as it is written there, run with LANG and every LC_ variable unset
# in a build folder "build" below a folder whose name holds a Chinese name and a character beyond
# ASCII (a clone under `~/Jörg Übungen/`): a small configure of this source tree (the path layer
# alone) makes the package, which holds the manual page.
#   readme_cpack_test.sh SOURCE
set -euo pipefail
source=$(realpath "$1")
tmp=$(mktemp -d /tmp/vbx_readme_cpack_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
command=$(grep -o '`cd build && [^`]*cpack -G DEB`' "$source/README.md" | head -1 | tr -d '`')
[[ -n $command ]] || fail "no cpack command in the README"
clone="$tmp/Jörg Übungen 学校"
mkdir -p "$clone"
unlocale=(env -u LANG -u LANGUAGE -u LC_ALL -u LC_CTYPE -u LC_MESSAGES -u LC_COLLATE)
"${unlocale[@]}" cmake -S "$source" -B "$clone/build" -G Ninja -DVBX_COMPONENTS=platform/codepage -DVBX_BUILD_TESTS=OFF \
  -DVBX_BUILD_BENCH=OFF >"$tmp/configure.log" 2>&1 || fail "configure: $(tail -5 "$tmp/configure.log")"
(cd "$clone" && "${unlocale[@]}" bash -c "$command") >"$tmp/cpack.log" 2>&1 ||
  fail "'$command' in $clone: $(tail -5 "$tmp/cpack.log")"
debs=("$clone"/build/voxbee_*.deb)
[[ -f "${debs[0]}" ]] || fail "no package in $clone/build: $(ls "$clone/build")"
dpkg-deb -c "${debs[0]}" | grep -q "usr/share/man/man1/vbxclient.1.gz" || fail "the package: $(dpkg-deb -c "${debs[0]}")"
echo "'$command' made $(basename "${debs[0]}") in a build folder of a non-ASCII path with LANG unset"
