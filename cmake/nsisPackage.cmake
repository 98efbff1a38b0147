# The download for NSIS authors, laid out as NSIS plug-ins are: one zip holding
# Plugins/x86-unicode, Plugins/x86-ansi (the 32-bit DLL), Plugins/amd64-unicode (the 64-bit
# DLL of build/x64), Include, Docs and Examples. Unpacked into the NSIS folder it needs no
# !addplugindir or !addincludedir. Test doubles never go in it.
#   cmake --build build --target nsis_package   ->   build/vxInstallerClient-nsis-<version>.zip

set(VX_PACKAGE_ROOT ${PROJECT_BINARY_DIR}/package)
set(VX_PACKAGE_ZIP ${PROJECT_BINARY_DIR}/vxInstallerClient-nsis-${VX_INSTALLER_CLIENT_VERSION}.zip)
# What goes into the zip: the file in the zip, the file it is made from.
set(VX_PACKAGE_CONTENTS
  Plugins/x86-unicode/vxInstallerClient.dll $<TARGET_FILE:vxInstallerClient>
  Plugins/x86-ansi/vxInstallerClient.dll $<TARGET_FILE:vxInstallerClient>)
set(vx_package_depends vxInstallerClient)
if(TARGET vx_x64)
  list(APPEND VX_PACKAGE_CONTENTS Plugins/amd64-unicode/vxInstallerClient.dll ${VX_X64_PLUGIN})
  list(APPEND vx_package_depends vx_x64)
endif()
list(APPEND VX_PACKAGE_CONTENTS
  Include/vxInstallerClient.nsh ${VX_NSIS_INCLUDE}
  Docs/vxInstallerClient/README.md ${PROJECT_SOURCE_DIR}/docs/nsis-authors.md
  Docs/vxInstallerClient/CHANGELOG.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  Examples/vxInstallerClient/vxInstallerClientExample.nsi ${PROJECT_SOURCE_DIR}/nsis/examples/vxInstallerClientExample.nsi)

set(vx_files)
set(vx_copies)
set(vx_sources)
list(LENGTH VX_PACKAGE_CONTENTS vx_count)
math(EXPR vx_last "${vx_count} - 1")
foreach(i RANGE 0 ${vx_last} 2)
  math(EXPR j "${i} + 1")
  list(GET VX_PACKAGE_CONTENTS ${i} file)
  list(GET VX_PACKAGE_CONTENTS ${j} source)
  get_filename_component(folder ${VX_PACKAGE_ROOT}/${file} DIRECTORY)
  list(APPEND vx_files ${file})
  list(APPEND vx_sources ${source})
  list(APPEND vx_copies COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
                        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${VX_PACKAGE_ROOT}/${file})
endforeach()
list(FILTER vx_sources EXCLUDE REGEX "^\\$<")

add_custom_command(OUTPUT ${VX_PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VX_PACKAGE_ROOT}
  ${vx_copies}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VX_PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${VX_PACKAGE_ROOT} ${CMAKE_COMMAND} -E tar cf ${VX_PACKAGE_ZIP} --format=zip
          ${vx_files}
  DEPENDS ${vx_package_depends} ${vx_sources}
  COMMENT "Packing ${VX_PACKAGE_ZIP}"
  VERBATIM)
add_custom_target(nsis_package ALL DEPENDS ${VX_PACKAGE_ZIP})
