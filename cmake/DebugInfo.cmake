# GCC's RelWithDebInfo build (README's) carries line tables only (-g1, after
# the build type's -g, so it wins): a failure's backtrace and a debugger's
# stepping need file:line, not variables, and a file compiles about a third
# faster than with full -g. The bundle strips the executable anyway. The
# sanitizer builds have line tables alone too (cmake/Sanitizers.cmake).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo"
   AND NOT CMAKE_CROSSCOMPILING)
  add_compile_options(-g1)
endif()
