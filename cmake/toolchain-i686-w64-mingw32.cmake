# Cross build for 32-bit Windows with mingw-w64, posix thread model: the product's own
# build, and a program that links the installed library package.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VX_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingwToolchain.cmake)
