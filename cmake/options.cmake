# Warnings, sanitizers and the shared helper for test executables.
add_library(kolvane_warnings INTERFACE)
target_compile_options(kolvane_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(kolvane_warnings INTERFACE -Wshadow-uncaptured-local)
else()
  target_compile_options(kolvane_warnings INTERFACE -Wshadow=local)
endif()
if(KOLVANE_WERROR)
  target_compile_options(kolvane_warnings INTERFACE -Werror)
endif()

if(KOLVANE_SANITIZE)
  list(JOIN KOLVANE_SANITIZE "," _san)
  add_compile_options(-fsanitize=${_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_san})
endif()

# Release builds carry the distribution's hardening: fortified libc calls, a stack protector,
# full RELRO with immediate binding and position-independent executables. Sanitized builds
# have their own checks, and the PE linker of the Windows build knows no RELRO.
if(NOT KOLVANE_SANITIZE AND NOT WIN32)
  set(_release $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  add_compile_definitions($<${_release}:_FORTIFY_SOURCE=2>)
  add_compile_options($<${_release}:-fstack-protector-strong> $<${_release}:-Wformat>
                      $<${_release}:-Werror=format-security>)
  add_link_options($<${_release}:LINKER:-z,relro> $<${_release}:LINKER:-z,now>)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()
