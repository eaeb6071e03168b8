# The dependencies, all from the distribution's packages: nothing is vendored.
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)

# websocketpp and standalone asio are header-only; on a cross build their
# include trees come through HUSHKEY_DEPS_INCLUDE (a folder of links only).
add_library(hushkey_websocket INTERFACE)
target_compile_definitions(hushkey_websocket INTERFACE ASIO_STANDALONE _WEBSOCKETPP_CPP11_STL_)
if(HUSHKEY_DEPS_INCLUDE)
  target_include_directories(hushkey_websocket SYSTEM INTERFACE ${HUSHKEY_DEPS_INCLUDE})
endif()
target_link_libraries(hushkey_websocket INTERFACE Threads::Threads)
if(WIN32)
  target_compile_definitions(hushkey_websocket INTERFACE _WEBSOCKETPP_CPP11_THREAD_ WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
  target_link_libraries(hushkey_websocket INTERFACE ws2_32 mswsock)
endif()

if(HUSHKEY_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
endif()
if(HUSHKEY_BUILD_BENCHMARKS AND NOT CMAKE_CROSSCOMPILING)
  find_package(benchmark REQUIRED)
endif()
