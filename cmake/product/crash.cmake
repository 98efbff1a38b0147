# Crash reporting (vxLogService/Win32, part of the log library) runs inside a crashing
# process and throws nothing: without exception tables its owners' clean-ups cost
# nothing extra in the DLL.
file(GLOB VX_CRASH_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/Win32/vxCrash*.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/Win32/vxWinPostMortem.cpp)
set_source_files_properties(${VX_CRASH_SOURCES} TARGET_DIRECTORY vxlog
                            PROPERTIES COMPILE_OPTIONS "-fno-exceptions")
# Its state is all zero at load: kept out of a data section of its own, it takes no
# room in the file.
set_source_files_properties(${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/Win32/vxCrashState.cpp
                            TARGET_DIRECTORY vxlog
                            PROPERTIES COMPILE_OPTIONS "-fno-exceptions;-fno-data-sections")
