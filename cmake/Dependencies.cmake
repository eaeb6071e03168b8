# The dependencies, all from the distribution's packages: nothing is vendored.
find_package(Threads REQUIRED)
if(CMAKE_CROSSCOMPILING)
  # The build machine's package configs describe its own libraries, so on a
  # cross build both come header-only from the links folder.
  if(NOT HUSHKEY_DEPS_INCLUDE)
    message(FATAL_ERROR "a cross build needs -DHUSHKEY_DEPS_INCLUDE=<folder of links to the header-only dependencies>")
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${HUSHKEY_DEPS_INCLUDE})
  set(HUSHKEY_FMT_INCLUDE ${HUSHKEY_DEPS_INCLUDE})
else()
  find_package(nlohmann_json 3 REQUIRED)
  find_path(HUSHKEY_FMT_INCLUDE fmt/format.h)
  if(NOT HUSHKEY_FMT_INCLUDE)
    message(FATAL_ERROR "fmt's headers (fmt/format.h) were not found; install libfmt-dev")
  endif()
endif()
# fmt header-only on every build: the distribution's libfmt changes its soname
# with every major release, and the shipped executables must start on any
# system. The headers are the installed package's.
add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${HUSHKEY_FMT_INCLUDE})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

# websocketpp and standalone asio are header-only; on a cross build their
# include trees come through HUSHKEY_DEPS_INCLUDE (a folder of links only).
add_library(hushkey_websocket INTERFACE)
target_compile_definitions(hushkey_websocket INTERFACE ASIO_STANDALONE _WEBSOCKETPP_CPP11_STL_)
if(HUSHKEY_DEPS_INCLUDE)
  target_include_directories(hushkey_websocket SYSTEM INTERFACE ${HUSHKEY_DEPS_INCLUDE})
endif()
target_link_libraries(hushkey_websocket INTERFACE Threads::Threads)
# GCC's ThreadSanitizer cannot instrument std::atomic_thread_fence and says so
# at every inlined use; asio's fenced block is the only one (our code has
# none), and it warns in every file that posts work to asio.
if(HUSHKEY_SANITIZE STREQUAL "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(hushkey_websocket INTERFACE -Wno-tsan)
endif()
if(WIN32)
  target_compile_definitions(hushkey_websocket INTERFACE _WEBSOCKETPP_CPP11_THREAD_ WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
  target_link_libraries(hushkey_websocket INTERFACE ws2_32 mswsock)
endif()

if(HUSHKEY_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
elseif(HUSHKEY_BUILD_TESTS AND HUSHKEY_GTEST_SOURCE)
  # No GoogleTest package exists for the cross target: build the
  # distribution's installed GoogleTest sources with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${HUSHKEY_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
