# Host services that throw nothing and call nothing that throws (everything but the
# named objects of the service instance): without unwind tables their owners' clean-ups cost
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
     ${PROJECT_SOURCE_DIR}/gbx1/Win32/include/gbx/gbxNamedObjectSecurity.cpp)
set_source_files_properties(${VX_HOSTSERVICES_NOTHROW_SOURCES} TARGET_DIRECTORY vxcore
                            PROPERTIES COMPILE_OPTIONS "-fno-exceptions;-fno-asynchronous-unwind-tables")
