set(VBX_TEST_PROGRAMS "" CACHE STRING "Test programs whose tests are registered (empty: all)")

# Debian's hardening flags (dpkg-buildflags with hardening=+all) for every target: the stack
# protector, format checks, fortified libc calls where the code is optimised (a sanitizer build
# checks those calls itself) and a read-only relocation table bound at load.
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
if(NOT VBX_SANITIZE AND NOT VBX_FUZZ)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)

# vbx_library(NAME SOURCES ... [LIBS ...] [PUBLIC_INCLUDE dir])
# A static, position-independent library whose headers are included from the repository root.
function(vbx_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
  if(A_PRIVATE_LIBS)
    target_link_libraries(${name} PRIVATE ${A_PRIVATE_LIBS})
  endif()
endfunction()

# vbx_test(NAME LABEL label SOURCES ... [LIBS ...] [ENV VAR=value ...] [TIMEOUT s] [SERIAL])
# One GoogleTest binary registered with CTest under a label; tests run in their own build folder.
# SERIAL: its tests run alone (they measure memory, connections or time).
# VBX_TEST_PROGRAMS (a list of test program names), when set, registers only those programs' tests
# (the thread sanitizer run); the others are still defined.
function(vbx_test name)
  if(NOT VBX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "SERIAL" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  # The shared test fixtures (testing/fixtures) are defined where first needed: components
  # before testing/ link them too.
  if("vbx_test_fixtures" IN_LIST A_LIBS AND NOT TARGET vbx_test_fixtures)
    add_subdirectory(${PROJECT_SOURCE_DIR}/testing/fixtures ${PROJECT_BINARY_DIR}/vbx_test_fixtures)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE VBX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(VBX_TEST_PROGRAMS AND NOT name IN_LIST VBX_TEST_PROGRAMS)
    return()
  endif()
  set(discovery_timeout 60)
  if(VBX_SANITIZE)
    # Instrumented code runs several times slower.
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 4")
    set(discovery_timeout 240)
  endif()
  set(serial)
  if(A_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT ${discovery_timeout} PROPERTIES LABELS "${A_LABEL}"
                       TIMEOUT ${A_TIMEOUT} ${serial})
  if(A_ENV)
    # gtest_discover_tests flattens a list property, keeping only its first entry; a script read
    # after the discovered tests sets the whole list on them.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cmake)
    file(GENERATE OUTPUT ${script} CONTENT
         "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${A_ENV}]==])\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# vbx_engine_session_tests(NAME PREFIX P LIBRARY lib DOUBLE double LABEL label SOURCES ...
#   [JAVA_SOURCES ... JAVA_MAIN class JNI_SOURCES ...] [LIBS ...] [ENV ...] [TIMEOUT s])
# An engine library's tests against its loopback cloud double, defined once the whole tree has been
# read (the doubles live in testing/) and only when the double is built. With a Java compiler the
# Java sources are compiled into <binary dir>/java-classes and JNI_SOURCES join the test. The test
# sees P_SHARED_LIBRARY (the shared library's file) and P_JAVA_CLASSES (the class folder).
function(vbx_engine_session_tests name)
  if(NOT VBX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "PREFIX;LIBRARY;DOUBLE;LABEL;TIMEOUT;JAVA_MAIN" "SOURCES;JNI_SOURCES;JAVA_SOURCES;LIBS;ENV"
                        ${ARGN})
  list(TRANSFORM A_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  list(TRANSFORM A_JNI_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  list(TRANSFORM A_JAVA_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set(classes ${CMAKE_CURRENT_BINARY_DIR}/java-classes)
  set(java_target "")
  find_package(Java COMPONENTS Development)
  if(Java_JAVAC_EXECUTABLE AND A_JAVA_SOURCES)
    set(java_target ${name}_java_classes)
    add_custom_command(OUTPUT ${classes}/${A_JAVA_MAIN}.class
      COMMAND ${Java_JAVAC_EXECUTABLE} -d ${classes} ${A_JAVA_SOURCES}
      DEPENDS ${A_JAVA_SOURCES} COMMENT "Compiling the Java bindings test of ${A_LIBRARY}")
    add_custom_target(${java_target} ALL DEPENDS ${classes}/${A_JAVA_MAIN}.class)
    list(APPEND A_SOURCES ${A_JNI_SOURCES})
  endif()
  set(args ${name} LABEL ${A_LABEL} SOURCES ${A_SOURCES} LIBS ${A_DOUBLE} ${A_LIBS})
  if(A_TIMEOUT)
    list(APPEND args TIMEOUT ${A_TIMEOUT})
  endif()
  if(A_ENV)
    list(APPEND args ENV ${A_ENV})
  endif()
  set_property(GLOBAL PROPERTY VBX_SESSION_TESTS_${name}
               "${A_DOUBLE}|${A_LIBRARY}|${java_target}|${A_PREFIX}|${classes}")
  set_property(GLOBAL PROPERTY VBX_SESSION_TEST_ARGS_${name} "${args}")
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _vbx_define_engine_session_tests [[${name}]])")
endfunction()

function(_vbx_define_engine_session_tests name)
  get_property(info GLOBAL PROPERTY VBX_SESSION_TESTS_${name})
  get_property(args GLOBAL PROPERTY VBX_SESSION_TEST_ARGS_${name})
  string(REPLACE "|" ";" info "${info}")
  list(GET info 0 double)
  list(GET info 1 library)
  list(GET info 2 java_target)
  list(GET info 3 prefix)
  list(GET info 4 classes)
  if(NOT TARGET ${double})
    return()
  endif()
  vbx_test(${args})
  target_compile_definitions(${name} PRIVATE ${prefix}_SHARED_LIBRARY="$<TARGET_FILE:${library}>"
                             ${prefix}_JAVA_CLASSES="${classes}")
  add_dependencies(${name} ${library})
  if(java_target)
    add_dependencies(${name} ${java_target})
  endif()
endfunction()

# vbx_bench(NAME SOURCES ... [LIBS ...]): a Google Benchmark program, built by default, run on demand.
function(vbx_bench name)
  if(NOT VBX_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# `cmake --install` lays the client out as its program folder: the program, its companion, the
# engine libraries and renderer/extension in VBX_INSTALL_APPDIR; bin/vbxclient points there.
set(VBX_INSTALL_APPDIR lib/voxbee)
# Every file installed is of the component "voxbee": a plain `cmake --install` lists what it put
# in the build folder's install_manifest.txt, while the tests and CPack install that component by
# name, which lists it in install_manifest_voxbee.txt and leaves the user's manifest alone.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME voxbee)
