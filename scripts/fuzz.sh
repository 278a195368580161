#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) into build-fuzz/, makes their seed corpora from the tests'
# fixtures, replays every seed and then runs each target for a while, all targets in parallel.
#   scripts/fuzz.sh [SECONDS [TARGET...]]   SECONDS per target (default 20); TARGET: e.g. zip
# New inputs a run finds stay in build-fuzz/fuzz-corpus/<target>/ and are replayed next time;
# a crash leaves its input in build-fuzz/fuzz-artifacts/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
jobs=${VBX_JOBS:-$(nproc)}

all=(enginenet_reply wire query_params service_reply media_header audio_file zip native_cfg engine_cfg
     companion_record scorer_model sentence_file tmpl)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVBX_FUZZ=ON -DVBX_BUILD_BENCH=OFF "${launcher[@]}"
cmake --build build-fuzz -j "$jobs" --target vbx_fuzz_targets

out=$PWD/build-fuzz
seeds=$out/fuzz-seeds
rm -rf "$seeds" "$out/fuzz-logs"
mkdir -p "$seeds" "$out/fuzz-corpus" "$out/fuzz-artifacts" "$out/fuzz-logs"
python3 fuzz/seeds.py . "$seeds"
"$out/fuzz/vbx_fuzz_seeds" "$seeds"
cp vbxclient/voxbee/pages/tmpl/fuzz/corpus/* "$seeds/tmpl/"

source scripts/sanitizer/env.sh
vbx_sanitizer_suppressions "$out/sanitizer"
export ASAN_OPTIONS="detect_leaks=1:suppressions=$out/sanitizer/asan.supp"
export LSAN_OPTIONS="suppressions=$out/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$out/sanitizer/ubsan.supp"

run_one() {
  local t=$1 bin extra=()
  bin=$(find "$out" -name "vbx_${t}_fuzz" -type f -perm -u+x | head -1)
  [ "$t" = tmpl ] && extra=(-dict="$PWD/vbxclient/voxbee/pages/tmpl/fuzz/tmpl.dict")
  mkdir -p "$out/fuzz-corpus/$t" "$seeds/$t"
  # The corpus folder first: what the run finds is written there. Inputs up to 512 KiB, so that
  # nesting as deep as the deep seeds' (400 kB) is reached.
  "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -print_final_stats=1 -max_len=524288 \
    -artifact_prefix="$out/fuzz-artifacts/$t-" "${extra[@]}" "$out/fuzz-corpus/$t" "$seeds/$t" \
    > "$out/fuzz-logs/$t.log" 2>&1
}
export -f run_one
export out seeds seconds

status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {} && echo "ok   {}" || { echo "FAIL {}"; exit 1; }' \
  || status=1
for t in "${targets[@]}"; do
  if ! grep -q "^Done " "$out/fuzz-logs/$t.log"; then
    echo "== $t:"
    tail -60 "$out/fuzz-logs/$t.log"
    status=1
  fi
done
exit $status
