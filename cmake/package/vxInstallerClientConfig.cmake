# The product's libraries for its other processes: vx::gbx (framework), vx::log (the
# shared client log) and vx::access (access service and host services). Each links the
# ones below it, so a program names only the highest it uses.
#
# The libraries of both architectures may be installed side by side: those of the
# consumer's toolchain are taken (a 64-bit one gets lib/x64, a 32-bit one lib).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_vx_targets "${CMAKE_CURRENT_LIST_DIR}/vxInstallerClientX64Targets.cmake")
else()
  set(_vx_targets "${CMAKE_CURRENT_LIST_DIR}/vxInstallerClientTargets.cmake")
endif()
if(NOT EXISTS "${_vx_targets}")
  math(EXPR _vx_bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(${CMAKE_FIND_PACKAGE_NAME}_FOUND FALSE)
  set(${CMAKE_FIND_PACKAGE_NAME}_NOT_FOUND_MESSAGE
      "this installation holds no ${_vx_bits}-bit libraries (${_vx_targets} is missing)")
  unset(_vx_bits)
  unset(_vx_targets)
  return()
endif()
include("${_vx_targets}")
unset(_vx_targets)
