# Log storage and the guarded file operations throw nothing and call nothing that
# throws; without unwind tables their owners' clean-ups do not pull the C++ exception
# runtime into the DLL.
file(GLOB VX_LOGSTORE_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/vxLogBuffer.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/vxLogFile.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/vxLogPaths.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/vxLogPathText.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/vxLogRotation.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/vxLogSignalEvent.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/vxLogStorageState.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/vxZidade*.cpp)
set_source_files_properties(${VX_LOGSTORE_SOURCES} TARGET_DIRECTORY vxcore
                            PROPERTIES COMPILE_OPTIONS "-fno-exceptions")
