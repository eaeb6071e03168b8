# HUSHKEY_SANITIZE=address gives ASan+UBSan, =thread gives TSan, for every target.
if(HUSHKEY_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # GCC names an ASan build with __SANITIZE_ADDRESS__, which code tests to
  # leave out figures that the sanitizer's own memory would swamp; clang 14
  # answers only __has_feature(address_sanitizer), so it gets the same name
  # here. libstdc++ takes either for the other.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_definitions(__SANITIZE_ADDRESS__=1)
  endif()
elseif(HUSHKEY_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT HUSHKEY_SANITIZE STREQUAL "")
  message(FATAL_ERROR "HUSHKEY_SANITIZE must be empty, 'address' or 'thread'")
endif()

# A sanitizer report needs functions and file:line, inlined frames included,
# not types or variables: clang's line tables alone compile about a quarter
# faster than RelWithDebInfo's full -g. The options come after the build
# type's -g, so they win. Line tables alone name an inlined frame without its
# namespace ("_htonll"), which the TSan suppressions, naming
# "websocketpp::lib::net::_htonll", would no longer match;
# -fdebug-info-for-profiling adds the full names (debug information only).
if(NOT HUSHKEY_SANITIZE STREQUAL "" AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-gline-tables-only -fdebug-info-for-profiling)
endif()
