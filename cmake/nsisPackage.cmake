# The download for NSIS authors, laid out as NSIS plug-ins are: one zip holding
# Plugins/x86-unicode, Plugins/x86-ansi (the 32-bit DLL), Plugins/amd64-unicode (the 64-bit
# DLL of build/x64), Include, Docs and Examples. Unpacked into the NSIS folder it needs no
# !addplugindir or !addincludedir. Test doubles never go in it.
#   cmake --build build --target nsis_package   ->   build/vxInstallerClient-nsis.zip
set(VX_PACKAGE_ROOT ${PROJECT_BINARY_DIR}/package)
set(VX_PACKAGE_ZIP ${PROJECT_BINARY_DIR}/vxInstallerClient-nsis.zip)
# Each plug-in folder of the package and the DLL it holds.
set(vx_package_plugins "x86-unicode|$<TARGET_FILE:vxInstallerClient>" "x86-ansi|$<TARGET_FILE:vxInstallerClient>")
set(vx_package_depends vxInstallerClient)
if(TARGET vx_x64)
  list(APPEND vx_package_plugins "amd64-unicode|${VX_X64_PLUGIN}")
  list(APPEND vx_package_depends vx_x64 ${VX_X64_PLUGIN})
endif()
set(VX_PACKAGE_FILES)
set(vx_package_copies)
foreach(entry ${vx_package_plugins})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 folder)
  list(GET entry 1 dll)
  list(APPEND VX_PACKAGE_FILES Plugins/${folder}/vxInstallerClient.dll)
  list(APPEND vx_package_copies
       COMMAND ${CMAKE_COMMAND} -E make_directory ${VX_PACKAGE_ROOT}/Plugins/${folder}
       COMMAND ${CMAKE_COMMAND} -E copy ${dll} ${VX_PACKAGE_ROOT}/Plugins/${folder}/)
endforeach()
list(APPEND VX_PACKAGE_FILES
  Include/vxInstallerClient.nsh
  Docs/vxInstallerClient/README.md
  Examples/vxInstallerClient/vxInstallerClientExample.nsi)

add_custom_command(OUTPUT ${VX_PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VX_PACKAGE_ROOT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VX_PACKAGE_ROOT}/Include
          ${VX_PACKAGE_ROOT}/Docs/vxInstallerClient ${VX_PACKAGE_ROOT}/Examples/vxInstallerClient
  ${vx_package_copies}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/nsis/include/vxInstallerClient.nsh ${VX_PACKAGE_ROOT}/Include/
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/README.md ${VX_PACKAGE_ROOT}/Docs/vxInstallerClient/
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/nsis/examples/vxInstallerClientExample.nsi
          ${VX_PACKAGE_ROOT}/Examples/vxInstallerClient/
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VX_PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${VX_PACKAGE_ROOT} ${CMAKE_COMMAND} -E tar cf ${VX_PACKAGE_ZIP} --format=zip
          ${VX_PACKAGE_FILES}
  DEPENDS ${vx_package_depends} ${PROJECT_SOURCE_DIR}/nsis/include/vxInstallerClient.nsh ${PROJECT_SOURCE_DIR}/README.md
          ${PROJECT_SOURCE_DIR}/nsis/examples/vxInstallerClientExample.nsi
  COMMENT "Packing ${VX_PACKAGE_ZIP}"
  VERBATIM)
add_custom_target(nsis_package ALL DEPENDS ${VX_PACKAGE_ZIP})
