# What a Windows program carries besides its code: the icon, the version information and the
# manifest.
enable_language(RC)

if(KOLVANE_GUI AND CMAKE_CROSSCOMPILING)
  # The cross toolchain looks for packages under its roots only: Qt built for Windows outside them
  # (its prefix given in CMAKE_PREFIX_PATH) becomes one more root.
  list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
endif()

if(KOLVANE_GUI)
  # Qt's DLLs use the compiler's C++ runtime DLLs; the programs use the same ones (shipped beside
  # them), so a process holds one C++ runtime and exceptions and allocations cross freely.
  string(REGEX REPLACE "(^| )-static( |$)" " " CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS}")
endif()

# kolvane_windows_resources(TARGET DESCRIPTION): the icon, the version information and the
# manifest of the program TARGET, DESCRIPTION its line in the file's properties.
function(kolvane_windows_resources target description)
  set(KOLVANE_ICON_FILE ${PROJECT_SOURCE_DIR}/assets/icon.ico)
  set(KOLVANE_MANIFEST_FILE ${PROJECT_SOURCE_DIR}/dist/windows/program.manifest)
  set(KOLVANE_RC_TARGET ${target})
  set(KOLVANE_RC_DESCRIPTION ${description})
  set(version)
  foreach(part MAJOR MINOR PATCH TWEAK)
    if(PROJECT_VERSION_${part})
      list(APPEND version ${PROJECT_VERSION_${part}})
    else()
      list(APPEND version 0)
    endif()
  endforeach()
  list(JOIN version "," KOLVANE_RC_VERSION)
  configure_file(${PROJECT_SOURCE_DIR}/dist/windows/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES
                              OBJECT_DEPENDS "${KOLVANE_ICON_FILE};${KOLVANE_MANIFEST_FILE}")
endfunction()
