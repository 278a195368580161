# The uninstall of what `cmake --install` put in place: `cmake --build build --target uninstall`
# removes the files of build/install_manifest.txt (VBX_MANIFEST=FILE: of that list, such as a
# copy kept of it or install_manifest_voxbee.txt), one line each, and then the folders that
# install made, once they are empty.
#
# The manifest is CMake's list of the installed files (without DESTDIR, which the uninstall puts
# before each line as the install did); an install also adds the folders it made, each as a line
# ending in "/", deepest first. A folder made is one that did not exist when the
# install began, or one that the earlier install of the same prefix from this build folder made
# (its manifest names it): the prefix, each destination folder and their parents are looked at
# then, and a folder below them that was not looked at counts as made only below one that was made.
set(VBX_INSTALL_FOLDERS bin ${VBX_INSTALL_APPDIR}/renderer/extension ${VBX_INSTALL_APPDIR}/web
    share/applications share/metainfo share/icons/hicolor/scalable/apps share/man/man1 share/doc/voxbee
    share/lintian/overrides)

# First of the install's rules: which of the folders exist.
install(CODE "
  cmake_policy(PUSH)
  cmake_policy(VERSION 3.25)
  set(vbx_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(vbx_folders_looked)
  set(vbx_folders_made)
  foreach(vbx_dest IN ITEMS \"\" ${VBX_INSTALL_FOLDERS})
    get_filename_component(vbx_dir \"\${vbx_root}/\${vbx_dest}\" ABSOLUTE)
    while(NOT vbx_dir IN_LIST vbx_folders_looked)
      list(APPEND vbx_folders_looked \"\${vbx_dir}\")
      if(NOT IS_DIRECTORY \"\${vbx_dir}\")
        list(APPEND vbx_folders_made \"\${vbx_dir}\")
      endif()
      get_filename_component(vbx_up \"\${vbx_dir}\" DIRECTORY)
      if(vbx_up STREQUAL vbx_dir)
        break()
      endif()
      set(vbx_dir \"\${vbx_up}\")
    endwhile()
  endforeach()
  # A reinstall finds the folders in place: those the earlier install of this prefix from this
  # build folder made (its manifest, still there, names them) count as made by this one too.
  if(CMAKE_INSTALL_COMPONENT)
    set(vbx_earlier \"${PROJECT_BINARY_DIR}/install_manifest_\${CMAKE_INSTALL_COMPONENT}.txt\")
  else()
    set(vbx_earlier \"${PROJECT_BINARY_DIR}/install_manifest.txt\")
  endif()
  if(EXISTS \"\${vbx_earlier}\")
    file(STRINGS \"\${vbx_earlier}\" vbx_earlier_lines ENCODING UTF-8)
    set(vbx_same_prefix FALSE)
    foreach(vbx_line IN LISTS vbx_earlier_lines)
      if(NOT vbx_line MATCHES \"/$\")
        string(FIND \"\${vbx_line}\" \"\${CMAKE_INSTALL_PREFIX}/\" vbx_at)
        if(vbx_at EQUAL 0)
          set(vbx_same_prefix TRUE)
        endif()
        break()
      endif()
    endforeach()
    if(vbx_same_prefix)
      foreach(vbx_line IN LISTS vbx_earlier_lines)
        if(vbx_line MATCHES \"^(.+)/$\")
          get_filename_component(vbx_dir \"\$ENV{DESTDIR}\${CMAKE_MATCH_1}\" ABSOLUTE)
          if(vbx_dir IN_LIST vbx_folders_looked AND NOT vbx_dir IN_LIST vbx_folders_made)
            list(APPEND vbx_folders_made \"\${vbx_dir}\")
          endif()
        endif()
      endforeach()
    endif()
  endif()
  cmake_policy(POP)
")

# Last of the install's rules: the folders made, each file's folder and its parents, added to
# the manifest deepest first.
function(vbx_install_record_folders)
  install(CODE [[
    cmake_policy(PUSH)
    cmake_policy(VERSION 3.25)
    set(vbx_made_lines)
    set(vbx_seen)
    # The manifest names the files without DESTDIR; the folders were looked at with it.
    foreach(vbx_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      get_filename_component(vbx_dir "$ENV{DESTDIR}${vbx_file}" DIRECTORY)
      get_filename_component(vbx_dir "${vbx_dir}" ABSOLUTE)
      set(vbx_chain)
      # Up to a folder whose state is known: looked at before the install, or seen here.
      while(NOT vbx_dir IN_LIST vbx_folders_looked AND NOT vbx_dir IN_LIST vbx_seen)
        list(APPEND vbx_chain "${vbx_dir}")
        get_filename_component(vbx_up "${vbx_dir}" DIRECTORY)
        if(vbx_up STREQUAL vbx_dir)
          break()
        endif()
        set(vbx_dir "${vbx_up}")
      endwhile()
      set(vbx_below_made FALSE)
      if(vbx_dir IN_LIST vbx_folders_made)
        set(vbx_below_made TRUE)
      endif()
      foreach(vbx_link IN LISTS vbx_chain)
        list(APPEND vbx_seen "${vbx_link}")
        if(vbx_below_made)
          list(APPEND vbx_folders_made "${vbx_link}")
        endif()
      endforeach()
      # The looked-at folders made on the way up, once.
      while(vbx_dir IN_LIST vbx_folders_made AND NOT vbx_dir IN_LIST vbx_seen)
        list(APPEND vbx_seen "${vbx_dir}")
        get_filename_component(vbx_dir "${vbx_dir}" DIRECTORY)
      endwhile()
    endforeach()
    string(LENGTH "$ENV{DESTDIR}" vbx_destdir_length)
    foreach(vbx_dir IN LISTS vbx_folders_made)
      if(vbx_dir IN_LIST vbx_seen AND IS_DIRECTORY "${vbx_dir}")
        if(vbx_destdir_length GREATER 0)
          string(FIND "${vbx_dir}" "$ENV{DESTDIR}/" vbx_at)
          if(NOT vbx_at EQUAL 0)
            continue()
          endif()
          string(SUBSTRING "${vbx_dir}" ${vbx_destdir_length} -1 vbx_dir)
        endif()
        string(LENGTH "${vbx_dir}" vbx_length)
        string(LENGTH "000000${vbx_length}" vbx_digits)
        math(EXPR vbx_from "${vbx_digits} - 6")
        string(SUBSTRING "000000${vbx_length}" ${vbx_from} 6 vbx_key)
        list(APPEND vbx_made_lines "${vbx_key}|${vbx_dir}/")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES vbx_made_lines)
    list(SORT vbx_made_lines ORDER DESCENDING)
    foreach(vbx_line IN LISTS vbx_made_lines)
      string(REGEX REPLACE "^[0-9]+\\|" "" vbx_line "${vbx_line}")
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${vbx_line}")
    endforeach()
    cmake_policy(POP)
  ]])
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vbx_install_record_folders)

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -D VBX_BUILD_DIR=${PROJECT_BINARY_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  USES_TERMINAL VERBATIM)
