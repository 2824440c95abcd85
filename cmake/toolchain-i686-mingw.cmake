# Windows i686 with the mingw-w64 cross compilers (posix thread model, so
# GoogleTest has its mutex).  Doubles in SSE2 registers, extended values on
# the x87 unit, as on i386 Linux.  Everything the C and C++ runtimes would
# bring as DLLs is linked statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(TOVAN_MINGW_FLAGS "-march=i686 -msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT "${TOVAN_MINGW_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${TOVAN_MINGW_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh)
