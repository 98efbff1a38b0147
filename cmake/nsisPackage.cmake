# The download for NSIS authors, laid out as NSIS plug-ins are: one zip holding
# Plugins/x86-unicode, Plugins/x86-ansi, Include, Docs and Examples. Unpacked into the
# NSIS folder it needs no !addplugindir or !addincludedir. Test doubles never go in it.
#   cmake --build build --target nsis_package   ->   build/vxInstallerClient-nsis.zip
set(VX_PACKAGE_ROOT ${PROJECT_BINARY_DIR}/package)
set(VX_PACKAGE_ZIP ${PROJECT_BINARY_DIR}/vxInstallerClient-nsis.zip)
set(VX_PACKAGE_FILES
  Plugins/x86-unicode/vxInstallerClient.dll
  Plugins/x86-ansi/vxInstallerClient.dll
  Include/vxInstallerClient.nsh
  Docs/vxInstallerClient/README.md
  Examples/vxInstallerClient/vxInstallerClientExample.nsi)

add_custom_command(OUTPUT ${VX_PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VX_PACKAGE_ROOT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VX_PACKAGE_ROOT}/Plugins/x86-unicode
          ${VX_PACKAGE_ROOT}/Plugins/x86-ansi ${VX_PACKAGE_ROOT}/Include
          ${VX_PACKAGE_ROOT}/Docs/vxInstallerClient ${VX_PACKAGE_ROOT}/Examples/vxInstallerClient
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vxInstallerClient> ${VX_PACKAGE_ROOT}/Plugins/x86-unicode/
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vxInstallerClient> ${VX_PACKAGE_ROOT}/Plugins/x86-ansi/
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/nsis/include/vxInstallerClient.nsh ${VX_PACKAGE_ROOT}/Include/
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/README.md ${VX_PACKAGE_ROOT}/Docs/vxInstallerClient/
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/nsis/examples/vxInstallerClientExample.nsi
          ${VX_PACKAGE_ROOT}/Examples/vxInstallerClient/
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VX_PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${VX_PACKAGE_ROOT} ${CMAKE_COMMAND} -E tar cf ${VX_PACKAGE_ZIP} --format=zip
          ${VX_PACKAGE_FILES}
  DEPENDS vxInstallerClient ${PROJECT_SOURCE_DIR}/nsis/include/vxInstallerClient.nsh ${PROJECT_SOURCE_DIR}/README.md
          ${PROJECT_SOURCE_DIR}/nsis/examples/vxInstallerClientExample.nsi
  COMMENT "Packing ${VX_PACKAGE_ZIP}"
  VERBATIM)
add_custom_target(nsis_package ALL DEPENDS ${VX_PACKAGE_ZIP})
