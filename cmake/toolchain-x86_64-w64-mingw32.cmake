# Cross build for 64-bit Windows (x64) with mingw-w64, posix thread model: the product's own
# 64-bit build, and a 64-bit program that links the installed library package.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VX_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingwToolchain.cmake)
