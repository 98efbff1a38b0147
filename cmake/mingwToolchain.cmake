# What both cross builds share: mingw-w64 of the architecture VX_MINGW_PREFIX names, the
# posix thread model, and Wine as the emulator that runs the test programs.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER   ${VX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${VX_MINGW_PREFIX}-windres)
set(CMAKE_AR           ${VX_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       ${VX_MINGW_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP        ${VX_MINGW_PREFIX}-strip CACHE FILEPATH "")
set(CMAKE_OBJDUMP      ${VX_MINGW_PREFIX}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${VX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Test programs run under Wine; the wrapper gives each test a prefix of its own. The copy
# installed with the library package has no wrapper beside it, and sets no emulator.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
