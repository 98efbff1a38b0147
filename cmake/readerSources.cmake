# The readers of other users' bytes: units that take bytes and a length and call no
# system function (their headers, some of which hold the whole unit, include no system
# header either). The product links them like any other source of their layer; the
# native fuzz build (fuzz/CMakeLists.txt) compiles the same files for Linux.
set(VX_READER_SOURCES
  gbx1/Win32/include/gbx/gbxRegistryValue.cpp
  access/libs/vxlog/vxLogService/vxLogBufferPlan.cpp
  access/libs/vxlog/vxLogService/vxLogConfigValues.cpp
  access/libs/vxlog/vxLogService/vxLogPathRules.cpp
  access/libs/vxlog/vxLogService/vxLogPathText.cpp
  access/libs/vxlog/vxLogService/vxLogSettingsRead.cpp
  access/installer/service/setupPipeReply.cpp)
