#!/usr/bin/env bash
# scripts/sanitizer/test.sh address|thread: the sanitizer test runs of scripts/test.sh --sanitize.
#   address: the whole tree with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer
#            in build-asan/, every test.
#   thread:  the whole tree with ThreadSanitizer in build-tsan/; the test programs of the
#            threaded components below are built and run.
# Any report of any process (the tests, the programs they start, the web process, java) fails
# the run: reports go to files in <build>/sanitizer/reports, printed at the end.
# VBX_JOBS sets the build's and the tests' parallelism (default: the number of processors);
# VBX_TESTS, a regular expression, runs only the tests it matches.
set -euo pipefail
cd "$(dirname "$0")/../.."
mode=${1:?usage: $0 address|thread}
jobs=${VBX_JOBS:-$(nproc)}

# Every test program that links neither GTK nor WebKit, the test doubles' own and the companion's
# with the whole client. Left out: the GTK browser's and the GTK layer's own tests (embed_gtk_*,
# vbx_browser_* but the core's, vbx_renderer_gtk_tests, the pages' and dialogs' GTK tests), whose
# work runs on uninstrumented GLib and WebKit threads and locks that ThreadSanitizer cannot see,
# the client's end-to-end shell tests (vbxclient_shell_tests, the GTK client under the X server),
# and the native engine's single-threaded fault-injection and shared-resource programs
# (sonalo_native_*fault*, *share*), built with AddressSanitizer of their own.
thread_tests=(
  platform_codepage_tests platform_path_tests platform_system_tests platform_machine_tests
  platform_enginenet_tests platform_oss_tests platform_process_tests platform_window_messages_tests
  platform_single_instance_tests platform_update_tests platform_crash_tests platform_registry_tests
  platform_secret_tests platform_mixer_tests platform_net_tests
  vbx_browser_core_tests vbx_renderer_tests
  vbx_page_kit_tests vbx_pages_curl_tests vbx_catalog_pages_tests vbx_contest_pages_tests
  vbx_dubbing_pages_tests vbx_exam_pages_tests vbx_exercise_pages_tests vbx_homework_pages_tests
  vbx_qbank_pages_tests
  vbx_test_fixtures_tests vbx_test_alsa_devices_tests
  vbx_util_tests vbx_db_tests vbx_runner_tests vbx_web_tests vbx_audio_tests vbx_eval_tests
  vbx_trelv_eval_tests vbx_pages_tests vbx_tmpl_tests vbx_dispatch_tests embed_headless_tests
  vbx_bindings_tests vbx_bindings_eval_tests vbx_bindings_iflytek_tests vbx_bindings_sonalo_tests
  vbx_bindings_trelv_tests vbx_recording_bindings_tests vbx_wavupload_tests vbx_uzfdownload_tests
  vbx_catalog_bindings_tests
  trelv_unit_tests trelv_session_tests sonalo_unit_tests sonalo_session_tests
  sonalo_native_engine_tests sonalo_native_toolkit_tests sonalo_native_answer_tests
  sonalo_native_dnn_decode_tests sonalo_native_front_tests sonalo_native_hvite_tests
  sonalo_native_post_engine_tests sonalo_native_post_tests sonalo_native_pprlm_tests
  sonalo_native_read_engine_tests sonalo_native_rec_tests sonalo_native_score_tests
  sonalo_native_stress_tests
  vbx_evalcot_tests vbx_evalcot_shared_tests vbx_recognizer_tests
  vbx_examprotect_tests vbx_examprotect_client_tests
  vbx_school_service_tests vbx_renderer_eval_tests vbx_renderer_upload_tests platform_on_demand_tests
)

case $mode in
  address) build=build-asan ;;
  thread) build=build-tsan ;;
  *) echo "unknown sanitizer: $mode (address or thread)" >&2; exit 2 ;;
esac

launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
programs=""
if [ "$mode" = thread ]; then
  programs=$(IFS=';'; echo "${thread_tests[*]}")
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVBX_SANITIZE="$mode" -DVBX_BUILD_BENCH=OFF \
  -DVBX_TEST_PROGRAMS="$programs" "${launcher[@]}"
if [ "$mode" = thread ]; then
  cmake --build "$build" -j "$jobs" --target "${thread_tests[@]}"
else
  cmake --build "$build" -j "$jobs"
fi

source scripts/sanitizer/env.sh
vbx_sanitizer_env "$mode" "$build"
reports=$build/sanitizer/reports
rm -rf "$reports"
mkdir -p "$reports"
# One file per process, named after the program.
export ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$PWD/$reports/asan:log_exe_name=1"
export UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$PWD/$reports/ubsan:log_exe_name=1"
# The combined AddressSanitizer runtime ignores UBSan's log_path: the exec shim copies its reports.
export VBX_SANITIZER_UBSAN_LOG=$PWD/$reports/ubsan
export TSAN_OPTIONS="$TSAN_OPTIONS:log_path=$PWD/$reports/tsan:log_exe_name=1"

# The thread run registers only its programs' tests; the client's own road tests (label demo, the
# shell's ClientShell tests) and the package's test need the whole tree, and tests of programs not
# built here are only placeholders (NAME_NOT_BUILT). The runner's crash tests restart the client
# (its threads) in a child forked from a test with threads of its own, which ThreadSanitizer does
# not support ("starting new threads after multi-threaded fork"); they run in the other stages.
filter=()
[ "$mode" = thread ] && filter=(-LE '^(demo|package)$'
  -E '_NOT_BUILT$|^ClientShell\.|^CrashTest\.(EveryRoad|TheStartUpRepair)|^RepairTest\.(AnUnreachable|AMissingFileIsMade|AReSaveBefore)')
[ -n "${VBX_TESTS:-}" ] && filter+=(-R "$VBX_TESTS")
cd "$build"
status=0
# The virtual X server without shared memory, as the test command starts it, and without the
# reset when its last client leaves.
xvfb-run -a -s "-screen 0 1280x1024x24 -extension MIT-SHM -noreset" \
  ctest --output-on-failure -j "$jobs" "${filter[@]}" || status=$?
cd ..

# The suppressions must leave our own faults reported where JavaScriptCore calls our code: a data
# race and an errno-spoiling signal handler planted in functions that JavaScript calls.
if [ "$mode" = thread ]; then
  planted=$build/sanitizer/planted
  rm -rf "$planted"
  mkdir -p "$planted"
  # shellcheck disable=SC2046
  "${CXX:-g++}" -std=c++20 -O1 -g -fsanitize=thread -o "$planted/planted_race" scripts/sanitizer/planted_race.cc \
    $(pkg-config --cflags --libs javascriptcoregtk-4.1)
  TSAN_OPTIONS="$TSAN_OPTIONS:log_path=$PWD/$planted/tsan:exitcode=0" "$planted/planted_race" || status=1
  for fault in "data race" "signal handler spoils errno"; do
    if ! cat "$planted"/tsan.* 2> /dev/null | grep -q "ThreadSanitizer: $fault"; then
      echo "== the suppressions hide a planted $fault in code that JavaScript calls (scripts/sanitizer/planted_race.cc)"
      status=1
    fi
  done
fi

shopt -s nullglob
found=("$reports"/*)
if [ ${#found[@]} -gt 0 ]; then
  echo "== ${#found[@]} sanitizer report(s):"
  for f in "${found[@]}"; do
    echo "== $f"
    cat "$f"
  done
  status=1
fi
exit $status
