# Sourced by scripts/test.sh --sanitize MODE: sets up the environment of a sanitizer test run.
# vbx_sanitizer_env MODE BUILD_DIR (MODE: address or thread) builds the exec shim and the
# suppression files into BUILD_DIR/sanitizer and exports the sanitizers' options.
# vbx_sanitizer_suppressions DIR: one commented file holds every suppression; each tool gets
# the lines of its own kinds in DIR/{lsan,tsan,asan,ubsan}.supp. webkit-leak: lines join the leak
# checker's lines only in programs that load WebKit's UI side (DIR/lsan-webkit.supp).
vbx_sanitizer_suppressions() {
  local out=$1 src
  src=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/suppressions.txt
  mkdir -p "$out"
  grep -E '^leak:' "$src" > "$out/lsan.supp" || true
  { cat "$out/lsan.supp"; grep -E '^webkit-leak:' "$src" | sed 's/^webkit-//'; } > "$out/lsan-webkit.supp"
  grep -E '^(race|race_top|thread|mutex|signal|deadlock|called_from_lib):' "$src" > "$out/tsan.supp" || true
  grep -E '^(interceptor_name|interceptor_via_fun|interceptor_via_lib|odr_violation):' "$src" \
    > "$out/asan.supp" || true
  grep -vE '^(#|$|leak:|webkit-leak:|race:|race_top:|thread:|mutex:|signal:|deadlock:|called_from_lib:|interceptor_|odr_violation:)' \
    "$src" > "$out/ubsan.supp" || true
}

vbx_sanitizer_env() {
  local mode=$1 build=$2
  local here out
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  mkdir -p "$build/sanitizer"
  out=$(cd "$build/sanitizer" && pwd)

  # The sanitizer's runtime, preloaded into programs we do not build that load our libraries.
  local runtime
  case $mode in
    address) runtime=$(realpath "$(gcc -print-file-name=libasan.so)") ;;
    thread) runtime=$(realpath "$(gcc -print-file-name=libtsan.so)") ;;
    *) echo "unknown sanitizer mode: $mode" >&2; return 1 ;;
  esac
  cc -O2 -shared -fPIC -Wall -Wextra -o "$out/libvbx_exec_shim.so" "$here/exec_shim.c" -ldl

  vbx_sanitizer_suppressions "$out"

  export VBX_SANITIZER_RUNTIME=$runtime
  export VBX_SANITIZER_PROGRAMS="WebKitWebProcess java"
  # The leak checker cannot stop the JVM's threads (its tracer faults on the VM's memory); our
  # libraries' leaks are checked where the tests call them directly.
  export VBX_SANITIZER_OPTIONS_java=detect_leaks=0
  # The web process: WebKit and JavaScriptCore keep their blocks to the end, and through their
  # frame-pointer-less code a leak of theirs cannot be told from one of ours; the renderer code
  # runs in-process in the headless tests, where its leaks are checked.
  export VBX_SANITIZER_OPTIONS_WebKitWebProcess=detect_leaks=0
  # The thread run starts the whole GTK client only under the companion's tests: the client and
  # its web process work on GLib's and WebKit's uninstrumented threads and locks, so they run
  # instrumented but unreported; the companion's processes are checked.
  if [ "$mode" = thread ]; then
    export VBX_SANITIZER_OPTIONS_WebKitWebProcess=report_bugs=0
    export VBX_SANITIZER_OPTIONS_vbxclient=report_bugs=0
    # JavaScriptCore runs scripts on the thread that calls it, without its JIT and collector
    # threads: they synchronise through the engine's own locks, which the checker cannot see, and
    # the reports of their memory and signals could only be suppressed with our functions that
    # JavaScript calls.
    export JSC_useJIT=false JSC_useConcurrentGC=false JSC_numberOfGCMarkers=1
  fi
  export LD_PRELOAD="$out/libvbx_exec_shim.so${LD_PRELOAD:+ $LD_PRELOAD}"
  # GLib's slice allocator hides blocks from the leak checker.
  export G_SLICE=always-malloc
  export G_DEBUG=gc-friendly
  # Our programs that load GTK unwind leak stacks in full (through the system's libraries, built
  # without frame pointers), so that a suppression names the library's own function; the others
  # keep the fast unwinding of our own frames (full stacks make OpenSSL's and the recognisers'
  # tests several times slower). The off-screen renderer's tests make millions of blocks in the
  # GL driver's shader compiler: they unwind only our frames too.
  if [ "$mode" = address ]; then
    export VBX_SANITIZER_OPTIONS_GTK=fast_unwind_on_malloc=0
    export VBX_SANITIZER_OPTIONS_vbx_browser_osr_tests=fast_unwind_on_malloc=1
    # Mesa's software GL without a shader compiler: llvmpipe registers the unwind tables of the
    # code it compiles, and the next full unwind of an allocation then deadlocks in libgcc
    # (an off-screen window drawn whole after a resize hung).
    export GALLIUM_DRIVER=softpipe
  fi
  # The shim comes first in our own programs; it allocates nothing before the runtime starts.
  # gcc 12's runtime takes some dynamic TLS blocks for glibc 2.19's layout and reads a wrong range
  # from them, and the leak checker then dies at exit ("Tracer caught signal 11"): it does not
  # follow __tls_get_addr.
  export ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0:verify_asan_link_order=0:check_initialization_order=1:suppressions=$out/asan.supp:print_suppressions=0"
  export LSAN_OPTIONS="suppressions=$out/lsan.supp:print_suppressions=0"
  export VBX_SANITIZER_LSAN_OPTIONS_WEBKIT="suppressions=$out/lsan-webkit.supp"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$out/ubsan.supp"
  export TSAN_OPTIONS="second_deadlock_stack=1:history_size=4:suppressions=$out/tsan.supp:print_suppressions=0"
}
