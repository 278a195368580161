#!/usr/bin/env bash
# An install, a reinstall over it into the same prefix (whose folders are all there by then) and
# the uninstall by the reinstall's manifest, the README's command: the prefix and its parents are
# as they were before the first install (what was planted there stays), and the folders the first
# install made are gone. The build folder's own install manifest stays as it was.
#   reinstall_test.sh BUILD
set -euo pipefail
build=$(realpath "$1")
tmp=$(mktemp -d /tmp/vbx_reinstall_XXXXXX)
trap 'chmod -R u+w "$tmp" 2>/dev/null || true; rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
manifest() { if [[ -f "$build/install_manifest.txt" ]]; then sha256sum <"$build/install_manifest.txt"; else echo none; fi; }
users_manifest=$(manifest)
listing() { find "$tmp/root" -printf '%p %y %m\n' | sort; }

mkdir -p "$tmp/root/opt"
echo kept >"$tmp/root/opt/planted"
prefix="$tmp/root/opt/学校 Jörg/voxbee"
before=$(listing)
for round in first second; do
  cmake --install "$build" --prefix "$prefix" --component voxbee >"$tmp/install-$round.log" 2>&1 ||
    fail "$round install: $(tail -5 "$tmp/install-$round.log")"
  cp "$build/install_manifest_voxbee.txt" "$tmp/$round-installed.txt"
done
folders() { grep '/$' "$1" | sort; }
[[ "$(folders "$tmp/second-installed.txt")" == "$(folders "$tmp/first-installed.txt")" ]] ||
  fail "the reinstall lists other folders: $(diff <(folders "$tmp/first-installed.txt") <(folders "$tmp/second-installed.txt"))"
grep -qxF "$tmp/root/opt/学校 Jörg/" "$tmp/second-installed.txt" || fail "the reinstall does not list the folder it made"
(cd "$tmp" && VBX_MANIFEST="$tmp/second-installed.txt" cmake --build "$build" --target uninstall) >"$tmp/uninstall.log" 2>&1 ||
  fail "uninstall: $(tail -5 "$tmp/uninstall.log")"
[[ "$(listing)" == "$before" ]] || fail "the prefix after the uninstall: $(diff <(echo "$before") <(listing))"
[[ "$(manifest)" == "$users_manifest" ]] || fail "the test changed $build/install_manifest.txt"
echo "installed, reinstalled and uninstalled $prefix: it is as it was"
