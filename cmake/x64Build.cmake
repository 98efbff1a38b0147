# The 64-bit build beside this 32-bit one: the same sources for x86_64 (mingw-w64
# x86_64-w64-mingw32, static, system DLLs only), configured and built in <build>/x64 as
# part of every build of this folder. Its plug-in lands in Plugins/amd64-unicode here as
# well, `cmake --install` installs its libraries beside the 32-bit ones, and ctest in this
# folder runs its tests too (names ending in _x64). Its cross-bitness tests use the
# 32-bit programs of this build. -DVX_BUILD_X64=OFF builds the 32-bit side alone.
option(VX_BUILD_X64 "Also build for 64-bit Windows (x86_64) in <build>/x64" ON)
if(NOT VX_BUILD_X64)
  return()
endif()
find_program(VX_X64_COMPILER x86_64-w64-mingw32-g++-posix)
if(NOT VX_X64_COMPILER)
  message(FATAL_ERROR "x86_64-w64-mingw32-g++-posix not found: run scripts/setup.sh, or configure with -DVX_BUILD_X64=OFF")
endif()

include(ExternalProject)
set(VX_X64_BUILD_DIR ${PROJECT_BINARY_DIR}/x64)
# The build settings are the same on both sides.
set(vx_x64_settings)
foreach(setting VX_SETUP_KEY_WORD VX_SIGNER_NAME_1 VX_SIGNER_NAME_2 VX_SIGNER_NAME_3 VX_SIGNER_NAME_4
                VX_SIGNER_NAME_5 VX_SETUP_SERVICE_NAME VX_BUILD_TESTS VX_TEST_SIGNERS)
  list(APPEND vx_x64_settings "-D${setting}:STRING=${${setting}}")
endforeach()
# Its build step makes the plug-in and the libraries alone, which the package and the
# installation need (so `--target nsis_package` builds no 64-bit test); the step `rest`,
# part of every full build (target vx_x64_all), builds the rest: tests, doubles, peers and
# the benchmark. Under make both run as recursive makes, sharing the build's jobs.
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(vx_x64_make $(MAKE))
else()
  set(vx_x64_make ${CMAKE_COMMAND} --build .)
endif()
ExternalProject_Add(vx_x64
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${VX_X64_BUILD_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-x86_64-w64-mingw32.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DVX_X86_BUILD_DIR=${PROJECT_BINARY_DIR} ${vx_x64_settings}
  BUILD_COMMAND ${vx_x64_make} vxInstallerClient
  BUILD_ALWAYS TRUE
  INSTALL_COMMAND ""
  STEP_TARGETS configure)
ExternalProject_Add_Step(vx_x64 rest
  COMMAND ${vx_x64_make}
  WORKING_DIRECTORY ${VX_X64_BUILD_DIR}
  DEPENDEES build
  ALWAYS TRUE
  EXCLUDE_FROM_MAIN TRUE)
ExternalProject_Add_StepTargets(vx_x64 rest)
add_custom_target(vx_x64_all ALL)
add_dependencies(vx_x64_all vx_x64-rest)
# The amd64-unicode plug-in beside the 32-bit ones, so that one Plugins folder serves all three.
ExternalProject_Add_Step(vx_x64 plugins
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${VX_X64_BUILD_DIR}/Plugins/amd64-unicode
          ${PROJECT_BINARY_DIR}/Plugins/amd64-unicode
  DEPENDEES build
  DEPENDERS install
  BYPRODUCTS ${PROJECT_BINARY_DIR}/Plugins/amd64-unicode/vxInstallerClient.dll
  ALWAYS TRUE)
set(VX_X64_PLUGIN ${PROJECT_BINARY_DIR}/Plugins/amd64-unicode/vxInstallerClient.dll)

# `cmake --install` lays out the 64-bit libraries too.
install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" --install \"${VX_X64_BUILD_DIR}\" --prefix \"\${CMAKE_INSTALL_PREFIX}\" COMMAND_ERROR_IS_FATAL ANY)")

# ctest here also runs the 64-bit build's tests, once that build has been configured.
file(WRITE ${PROJECT_BINARY_DIR}/x64Tests.cmake
     "if(EXISTS \"${VX_X64_BUILD_DIR}/CTestTestfile.cmake\")\n  subdirs(\"${VX_X64_BUILD_DIR}\")\nendif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_BINARY_DIR}/x64Tests.cmake)
