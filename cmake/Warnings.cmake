# hushkey_warnings: the warning flags for our own targets. Dependencies are
# included as system headers, so their warnings are not ours.
add_library(hushkey_warnings INTERFACE)
if(MSVC)
  target_compile_options(hushkey_warnings INTERFACE /W4)
else()
  target_compile_options(hushkey_warnings INTERFACE -Wall -Wextra)
endif()
