# Toolchain file for the Windows (x86_64) cross build with mingw-w64.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ...
#
# The -posix compilers are used because the default win32 thread model lacks
# std::mutex and friends. Everything is linked with -static so the DLL and the
# executables import only Windows system DLLs (no libwinpthread-1.dll,
# libstdc++-6.dll or libgcc_s_seh-1.dll to ship). Windows executables, tests
# included, are run through Wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

# Headers, libraries and CMake packages come from the mingw-w64 sysroot only;
# programs run during the build (code generators and the like) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# CTest, add_custom_command and gtest_discover_tests run the Windows binaries
# through this. Wine 8 here is 64-bit only and has no wine64 on the PATH:
# plain `wine` starts the 64-bit loader.
find_program(MINGW_WINE_EXECUTABLE NAMES wine NO_CMAKE_FIND_ROOT_PATH)
if(MINGW_WINE_EXECUTABLE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MINGW_WINE_EXECUTABLE})
endif()
