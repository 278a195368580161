#!/usr/bin/env bash
# The README's loop that copies the school's settings file of /etc/skel into the accounts that
# exist, run as it stands on scratch homes in place of /home and /etc/skel: an account without
# the file gets the school's, made as that account; one with a settings.conf of its own keeps it.
# Without root the loop runs as the caller (runuser needs root).
#   skel_settings_test.sh REPO
set -euo pipefail
readme="$1/README.md"
tmp=$(mktemp -d /tmp/vbx_skel_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
fail() { echo "FAILED: $*" >&2; exit 1; }

# The loop: from "for h in /home/*" to "done" inside the backquotes, its lines joined.
loop=$(tr '\n' ' ' <"$readme" | sed -n 's/.*`\(for h in \/home\/\*; do .*; done\)`.*/\1/p' | sed 's/  */ /g')
[[ -n "$loop" ]] || fail "no /etc/skel loop in the README"
loop=${loop//\/etc\/skel/$tmp\/skel}
loop=${loop//\/home\/\*/\"$tmp\"\/home\/\*}
[[ $(id -u) == 0 ]] || loop=${loop//runuser -u \"\$(stat -c %U \"\$h\")\" --/env}

mkdir -p "$tmp/skel/.config/VbxTest" "$tmp/home/own/.config/VbxTest" "$tmp/home/bare" "$tmp/home/empty/.config/VbxTest"
echo "ServerUrl=http://school.example/" >"$tmp/skel/.config/VbxTest/settings.conf"
echo "ServerUrl=http://mine.example/" >"$tmp/home/own/.config/VbxTest/settings.conf"
if [[ $(id -u) == 0 ]]; then chown -R nobody: "$tmp/home"/*; fi
bash -c "$loop" >"$tmp/loop.log" 2>&1 || fail "the loop: $(cat "$tmp/loop.log")"

[[ "$(cat "$tmp/home/own/.config/VbxTest/settings.conf")" == "ServerUrl=http://mine.example/" ]] ||
  fail "the account's own settings.conf was replaced"
for h in bare empty; do
  file="$tmp/home/$h/.config/VbxTest/settings.conf"
  cmp -s "$file" "$tmp/skel/.config/VbxTest/settings.conf" || fail "$h did not get the school's file"
  [[ "$(stat -c %a "$file")" == 644 ]] || fail "$h's file is $(stat -c %a "$file")"
  [[ "$(stat -c %U "$file")" == "$(stat -c %U "$tmp/home/$h")" ]] || fail "$h's file is not the account's"
done
echo "the skel loop keeps an account's own settings.conf"
