# Driver trace logging throws nothing and calls nothing that throws; without unwind
# tables its owners' clean-ups do not pull the C++ exception runtime into the DLL.
file(GLOB VX_DRIVERTRACE_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/Win32/vxDriver*.cpp)
set_source_files_properties(${VX_DRIVERTRACE_SOURCES} TARGET_DIRECTORY vxcore
                            PROPERTIES COMPILE_OPTIONS "-fno-exceptions")
