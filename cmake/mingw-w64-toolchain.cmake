# Cross build of the Windows executable with Debian's mingw-w64 (posix thread
# model, which std::thread and std::mutex need).
#   cmake -S . -B build/windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-toolchain.cmake -DHUSHKEY_DEPS_INCLUDE=<links folder>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HUSHKEY_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HUSHKEY_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HUSHKEY_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${HUSHKEY_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${HUSHKEY_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLL beyond the system's: the C++ and GCC runtimes and winpthread go into
# the executable. -static makes the linker prefer libwinpthread.a over its
# import library; the system libraries (kernel32, ole32, ...) have import
# libraries only, so they stay DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
