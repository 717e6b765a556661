# Cross-compiles for Windows on x86-64 with Debian's mingw-w64 (posix-thread flavour: the C++
# library's threads and mutexes, which OpenCV uses, need it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GREYCAM_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GREYCAM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GREYCAM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${GREYCAM_MINGW_TRIPLET}-windres)

# Libraries and headers come from the cross root and from the prefix the Windows dependencies
# were built into (GREYCAM_WIN64_PREFIX); programs always from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${GREYCAM_MINGW_TRIPLET})
if(DEFINED ENV{GREYCAM_WIN64_PREFIX})
  list(APPEND CMAKE_FIND_ROOT_PATH $ENV{GREYCAM_WIN64_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
