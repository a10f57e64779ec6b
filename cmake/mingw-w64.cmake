# Cross-building for 64-bit Windows with Debian's MinGW-w64, the posix-threads flavour (the one
# with std::thread), for tools/test-windows.sh. Programs are linked statically, so neither Wine
# nor a Windows machine needs the compiler's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks among the target's libraries only, never the Linux ones of the build machine.
set(ENV{PKG_CONFIG_LIBDIR} /usr/x86_64-w64-mingw32/lib/pkgconfig:/usr/x86_64-w64-mingw32/share/pkgconfig)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# GCC 12 warns falsely inside libstdc++'s string concatenation (-Wrestrict), and on GoogleTest's
# macros used after an unbraced if (-Wdangling-else); clang, the usual compiler, does neither.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict -Wno-dangling-else")
# Lets CTest run the tests through Wine too; Debian keeps wine64 out of PATH.
find_program(KOLVANE_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KOLVANE_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KOLVANE_WINE64})
endif()
