# Included after the product's own folders: the tests, tools and benchmarks
# built from here on need file:line in a failure's backtrace, not variables.
# In GCC's RelWithDebInfo build (README's), line tables alone (-g1, after the
# build type's -g, so it wins) compile a test file about a third faster than
# full -g. The product keeps full -g; the sanitizer builds have line tables
# already (cmake/Sanitizers.cmake).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo"
   AND NOT CMAKE_CROSSCOMPILING)
  add_compile_options(-g1)
endif()
