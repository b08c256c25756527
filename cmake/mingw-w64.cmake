# Cross-builds for 64-bit Windows with Debian's MinGW-w64. Qt needs its posix thread model.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# Libraries and packages only from the MinGW tree and from Qt for Windows, never from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GLYPHWRIGHT_WINDOWS_QT)
if(GLYPHWRIGHT_WINDOWS_QT)
    list(APPEND CMAKE_FIND_ROOT_PATH "${GLYPHWRIGHT_WINDOWS_QT}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
