# The cross compilers for Windows x86-64 (mingw-w64, posix threads) and where
# they look for headers and libraries: the toolchain's own folder and, when
# NOTEPICS_WINDOWS_DEPS names it, the folder of the cross-built PCRE2 and
# libcurl. Shared by the project's toolchain file (windows-x86_64.cmake) and
# by scripts/windows-deps, which builds those libraries with it:
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DNOTEPICS_WINDOWS_DEPS=/prefix ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NOTEPICS_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NOTEPICS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NOTEPICS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NOTEPICS_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${NOTEPICS_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${NOTEPICS_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile projects see the same folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NOTEPICS_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${NOTEPICS_MINGW_TRIPLE} ${NOTEPICS_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
