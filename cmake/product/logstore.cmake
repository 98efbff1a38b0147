# Log storage and the guarded file operations throw nothing and call nothing that
# throws; without unwind tables their owners' clean-ups do not pull the C++ exception
# runtime into the DLL. They are a part of the log library with options of its own.
file(GLOB VX_LOGSTORE_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/vxLogBuffer.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/vxLogFile.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/vxLogPaths.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/vxLogPathText.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/vxLogRotation.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/vxLogSignalEvent.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/vxLogStorageState.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/vxZidade*.cpp)
add_library(vxlogstore OBJECT ${VX_LOGSTORE_SOURCES})
target_compile_options(vxlogstore PRIVATE -fno-exceptions)
target_include_directories(vxlogstore PRIVATE ${PROJECT_BINARY_DIR}/layers/vxlog)
target_link_libraries(vxlogstore PRIVATE gbx1)
vx_source_positions(vxlogstore)
get_target_property(vx_log_sources vxlog SOURCES)
list(REMOVE_ITEM vx_log_sources ${VX_LOGSTORE_SOURCES})
set_property(TARGET vxlog PROPERTY SOURCES ${vx_log_sources} $<TARGET_OBJECTS:vxlogstore>)
