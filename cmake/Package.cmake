# The Debian package of the installed client: `cpack -G DEB` in the build folder (after the
# build) makes voxbee_<version>_<arch>.deb with the layout of `cmake --install` under /usr. The
# libraries it links are found by dpkg-shlibdeps; what it runs or shows is named: ffmpeg, a font
# for Chinese texts, and the media framework's sound output and decoders of the web views.
set(VBX_PACKAGE_VERSION 9.9.2)  # the client's version (GetClientVersion)

# The package's documents (installed by `cmake --install` too): the copyright file, the changelog
# Debian requires and the manual page, compressed when the build folder is configured, so that an
# install finds them whatever was built.
set(VBX_PACKAGE_DOC share/doc/voxbee)
string(TIMESTAMP VBX_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${PROJECT_BINARY_DIR}/package/changelog.Debian
  "voxbee (${VBX_PACKAGE_VERSION}-1) unstable; urgency=medium\n\n"
  "  * Built from the source tree.\n\n"
  " -- Voxbee maintainers <maintainers@voxbee.invalid>  ${VBX_PACKAGE_DATE}\n")
# The manual page names the version and the day the build folder was configured.
string(TIMESTAMP VBX_MAN_DATE "%Y-%m-%d" UTC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/vbxclient.1 ${PROJECT_BINARY_DIR}/package/vbxclient.1 @ONLY)
foreach(doc changelog.Debian vbxclient.1)
  execute_process(COMMAND gzip -9nf ${doc} WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/package RESULT_VARIABLE gzipped)
  if(NOT gzipped EQUAL 0)
    message(FATAL_ERROR "gzip ${PROJECT_BINARY_DIR}/package/${doc} failed: ${gzipped}")
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/copyright ${PROJECT_BINARY_DIR}/package/changelog.Debian.gz
        DESTINATION ${VBX_PACKAGE_DOC})
install(FILES ${PROJECT_BINARY_DIR}/package/vbxclient.1.gz DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/lintian-overrides DESTINATION share/lintian/overrides RENAME voxbee)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME voxbee)
set(CPACK_PACKAGE_VERSION ${VBX_PACKAGE_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_VENDOR "Voxbee")
set(CPACK_PACKAGE_CONTACT "Voxbee maintainers <maintainers@voxbee.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "spoken-English practice and exam client for schools")
set(CPACK_PACKAGE_DESCRIPTION "Students practise and sit spoken-English tasks: the client hosts the \
school's web pages, records the student's voice, scores it with local and cloud speech engines \
and talks to the school's service. It comes with its exam guard companion and its engine libraries.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CPACK_PACKAGING_INSTALL_PREFIX}/${VBX_INSTALL_APPDIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "ffmpeg, fonts-wqy-zenhei | fonts-noto-cjk, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-alsa")
# The libraries the programs load at their first call, in none of their links.
if(COMMAND vbx_on_demand_packages)
  vbx_on_demand_packages(vbx_on_demand_depends)
  if(vbx_on_demand_depends)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${vbx_on_demand_depends}")
  endif()
endif()
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_STRIP_FILES ON)
# The package's install is of the component by name: its manifest is install_manifest_voxbee.txt.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME};/")
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package/drop_ldconfig.cmake)
include(CPack)

# The package built into a scratch folder, unpacked into a scratch root and checked there.
if(VBX_BUILD_TESTS AND TARGET vbxclient AND TARGET vbxrenderer AND TARGET VbxExamProtect)
  # Sanitizer and fuzz builds are not fortified (cmake/Vbx.cmake).
  if(VBX_SANITIZE OR VBX_FUZZ)
    set(vbx_fortified no)
  else()
    set(vbx_fortified yes)
  endif()
  add_test(NAME debian_package
           COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/package/package_test.sh ${PROJECT_BINARY_DIR} ${vbx_fortified})
  set_tests_properties(debian_package PROPERTIES LABELS "package" TIMEOUT 300 RESOURCE_LOCK vbx_install_manifest)
endif()

# The README's package command as written, with LANG unset, in a build folder of a path beyond
# ASCII (a small configure of its own).
if(VBX_BUILD_TESTS)
  add_test(NAME readme_cpack COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/package/readme_cpack_test.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(readme_cpack PROPERTIES LABELS "package" TIMEOUT 120)
endif()
# A reinstall over an install, then the uninstall: the prefix as it was (installs write the build
# folder's install manifest: one at a time).
if(VBX_BUILD_TESTS AND TARGET vbxclient AND TARGET vbxrenderer AND TARGET VbxExamProtect)
  add_test(NAME reinstall_uninstall
           COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/package/reinstall_test.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(reinstall_uninstall PROPERTIES LABELS "package" TIMEOUT 300 RESOURCE_LOCK vbx_install_manifest)
endif()
