# The banner, the version answers and the side logs throw nothing and call nothing that
# throws, and no exception passes through them: they carry neither exception handling
# nor unwind tables, which every installer that embeds the DLL would otherwise pay for.
file(GLOB VX_WINLOG_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/vxCustomLog.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/Win32/*.cpp
     ${PROJECT_SOURCE_DIR}/gbx1/Win32/include/gbx/Win/*.cpp)
set_source_files_properties(${VX_WINLOG_SOURCES} TARGET_DIRECTORY vxcore
                            PROPERTIES COMPILE_OPTIONS "-fno-exceptions;-fno-asynchronous-unwind-tables")
