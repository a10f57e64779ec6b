# Warnings, sanitizers and the shared helper for test executables.
add_library(kolvane_warnings INTERFACE)
target_compile_options(kolvane_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow=local)
if(KOLVANE_WERROR)
  target_compile_options(kolvane_warnings INTERFACE -Werror)
endif()

if(KOLVANE_SANITIZE)
  list(JOIN KOLVANE_SANITIZE "," _san)
  add_compile_options(-fsanitize=${_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_san})
endif()
