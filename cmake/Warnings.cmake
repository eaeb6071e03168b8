# hushkey_warnings: the warning flags for our own targets. Dependencies are
# included as system headers, so their warnings are not ours.
# HUSHKEY_WARNINGS_AS_ERRORS (CI's builds turn it on) fails the build at a
# warning of ours.
option(HUSHKEY_WARNINGS_AS_ERRORS "Fail the build at a warning of our own code" OFF)
add_library(hushkey_warnings INTERFACE)
if(MSVC)
  target_compile_options(hushkey_warnings INTERFACE /W4 $<$<BOOL:${HUSHKEY_WARNINGS_AS_ERRORS}>:/WX>)
else()
  target_compile_options(hushkey_warnings INTERFACE -Wall -Wextra
                                                    $<$<BOOL:${HUSHKEY_WARNINGS_AS_ERRORS}>:-Werror>)
endif()
