# Driver trace logging (a part of the log library) throws nothing and calls nothing that throws: no exception
# tables, no compiler name in every object, and no unwind tables but in the two files
# of forwarders that other callers name (the entry points and the single steps).
# Nothing in the plug-in calls this code; their unwind tables are what keeps it, all of
# it, in the DLL.
file(GLOB VX_DRIVERTRACE_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/Win32/vxDriver*.cpp)
set_source_files_properties(${VX_DRIVERTRACE_SOURCES} TARGET_DIRECTORY vxlog
                            PROPERTIES COMPILE_OPTIONS "-fno-exceptions;-fno-ident")
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/Win32/vxDriverLaunch.cpp
  ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/Win32/vxDriverLogSwitch.cpp
  ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/Win32/vxDriverTraceCommands.cpp
  ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/Win32/vxDriverTraceFiles.cpp
  TARGET_DIRECTORY vxlog PROPERTIES COMPILE_OPTIONS "-fno-exceptions;-fno-ident;-fno-asynchronous-unwind-tables")
