# Sanitizer and fuzzing builds.
#
# VBX_SANITIZE=address: AddressSanitizer with UndefinedBehaviorSanitizer and LeakSanitizer, every
#   report fatal. VBX_SANITIZE=thread: ThreadSanitizer. Both instrument every target of the tree,
#   shared libraries included; programs we do not build that load them (the WebKit web process,
#   java) get the runtime from scripts/sanitizer-env.sh.
# VBX_FUZZ=ON (clang only): the libFuzzer targets of fuzz/, their libraries built with
#   -fsanitize=fuzzer-no-link and the address and undefined-behaviour checks.
set(VBX_SANITIZE "" CACHE STRING "Sanitizer build: address or thread (empty: none)")
set_property(CACHE VBX_SANITIZE PROPERTY STRINGS "" address thread)
option(VBX_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

set(VBX_SANITIZER_FLAGS "")
# clang's pointer-overflow check also flags an offset added to a null pointer, which a system
# header's code does (RapidJSON's stack): with clang it stays recoverable, so that its one
# suppression can hold; the runtime's halt_on_error makes every other report of it fatal.
set(VBX_RECOVERABLE -fsanitize-recover=pointer-overflow)
# gcc's undefined group leaves out the check of a floating value converted to an integer type it
# does not fit (clang's includes it): named on its own.
if(VBX_SANITIZE STREQUAL "address")
  set(VBX_SANITIZER_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
elseif(VBX_SANITIZE STREQUAL "thread")
  set(VBX_SANITIZER_FLAGS -fsanitize=thread)
elseif(NOT VBX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VBX_SANITIZE must be address or thread, not '${VBX_SANITIZE}'")
endif()

if(VBX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VBX_FUZZ needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(VBX_SANITIZE)
    message(FATAL_ERROR "VBX_FUZZ brings its own sanitizers: leave VBX_SANITIZE empty")
  endif()
  set(VBX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all ${VBX_RECOVERABLE})
  # Every library the targets link carries the fuzzer's coverage; the targets add the driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(VBX_SANITIZER_FLAGS)
  add_compile_options(${VBX_SANITIZER_FLAGS} -fno-omit-frame-pointer)
  add_link_options(${VBX_SANITIZER_FLAGS})
endif()
# Our modules keep their inline functions to themselves: JavaScriptCore, built without RTTI,
# exports libstdc++'s shared_ptr release function, and a module of ours that also exported its
# copy served JavaScriptCore's own control blocks with the copy's type check, which fails on them.
if(VBX_SANITIZE STREQUAL "address")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
endif()
