# Sourced by scripts/test.sh --sanitize MODE: sets up the environment of a sanitizer test run.
# vbx_sanitizer_env MODE BUILD_DIR (MODE: address or thread) builds the exec shim and the
# suppression files into BUILD_DIR/sanitizer and exports the sanitizers' options.
vbx_sanitizer_env() {
  local mode=$1 build=$2
  local here out
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  out=$build/sanitizer
  mkdir -p "$out"

  # The sanitizer's runtime, preloaded into programs we do not build that load our libraries.
  local runtime
  case $mode in
    address) runtime=$(realpath "$(gcc -print-file-name=libasan.so)") ;;
    thread) runtime=$(realpath "$(gcc -print-file-name=libtsan.so)") ;;
    *) echo "unknown sanitizer mode: $mode" >&2; return 1 ;;
  esac
  cc -O2 -shared -fPIC -Wall -Wextra -o "$out/libvbx_exec_shim.so" "$here/exec_shim.c" -ldl

  # One commented file holds every suppression; each tool reads the lines of its own kinds.
  local src=$here/suppressions.txt
  grep -E '^leak:' "$src" > "$out/lsan.supp" || true
  grep -E '^(race|race_top|thread|mutex|signal|deadlock|called_from_lib):' "$src" > "$out/tsan.supp" || true
  grep -E '^(interceptor_name|interceptor_via_fun|interceptor_via_lib|odr_violation):' "$src" \
    > "$out/asan.supp" || true
  grep -vE '^(#|$|leak:|race:|race_top:|thread:|mutex:|signal:|deadlock:|called_from_lib:|interceptor_|odr_violation:)' \
    "$src" > "$out/ubsan.supp" || true

  export VBX_SANITIZER_RUNTIME=$runtime
  export VBX_SANITIZER_PROGRAMS="WebKitWebProcess java"
  export LD_PRELOAD="$out/libvbx_exec_shim.so${LD_PRELOAD:+ $LD_PRELOAD}"
  # GLib's slice allocator hides blocks from the leak checker.
  export G_SLICE=always-malloc
  export G_DEBUG=gc-friendly
  # The shim comes first in our own programs; it allocates nothing before the runtime starts.
  export ASAN_OPTIONS="detect_leaks=1:verify_asan_link_order=0:check_initialization_order=1:suppressions=$out/asan.supp:print_suppressions=0"
  export LSAN_OPTIONS="suppressions=$out/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$out/ubsan.supp"
  export TSAN_OPTIONS="second_deadlock_stack=1:history_size=4:suppressions=$out/tsan.supp:print_suppressions=0"
}
