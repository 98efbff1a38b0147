# Host services that throw nothing and call nothing that throws (everything but the
# throw itself, the named objects and the stop requests that use them): without unwind tables their owners' clean-ups cost
# no exception tables in the DLL.
file(GLOB VX_HOSTSERVICES_NOTHROW_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/access/libs/vxaccess/win/verify*.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxaccess/win/oshelperAccessConfig.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxaccess/win/oshelperAccessService.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxaccess/win/oshelperIdentity.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxaccess/win/oshelperLibraryLoading.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxaccess/win/oshelperLog.cpp
     ${PROJECT_SOURCE_DIR}/access/libs/vxaccess/win/oshelperText.cpp
     ${PROJECT_SOURCE_DIR}/gbx1/Win32/include/gbx/gbxWipedBuffer.cpp
     ${PROJECT_SOURCE_DIR}/gbx1/Win32/include/gbx/os_bodies.cpp
     ${PROJECT_SOURCE_DIR}/gbx1/Win32/include/gbx/gbxNamedObjectSecurity.cpp)
set_source_files_properties(${VX_HOSTSERVICES_NOTHROW_SOURCES} TARGET_DIRECTORY vxcore
                            PROPERTIES COMPILE_OPTIONS "-fno-exceptions;-fno-asynchronous-unwind-tables")
# With -fdata-sections mingw places zero-initialised globals in .data, where they take
# room in the DLL file; the loader's folder buffers belong in .bss.
set_source_files_properties(${PROJECT_SOURCE_DIR}/access/libs/vxaccess/win/oshelperLibraryLoading.cpp
                            TARGET_DIRECTORY vxcore PROPERTIES
                            COMPILE_OPTIONS "-fno-exceptions;-fno-asynchronous-unwind-tables;-fno-data-sections")
