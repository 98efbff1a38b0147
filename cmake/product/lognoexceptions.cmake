# The log library's own folder throws nothing and calls nothing that throws; built
# without unwind tables, its owners' clean-ups do not pull the C++ exception runtime
# into the DLL. It is a part of the log library with options of its own. The connection
# tags keep exceptions: their lookup catches running out of memory and is the only way
# into them from the rest of the log. Files below vxLogService/Win32 keep them too,
# since the framework's exceptions may reach them.
file(GLOB VX_LOG_NOEXCEPT_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/access/libs/vxlog/vxLogService/*.cpp)
list(FILTER VX_LOG_NOEXCEPT_SOURCES EXCLUDE REGEX "/vxConnectionTags\\.cpp$")
add_library(vxlognoexcept OBJECT ${VX_LOG_NOEXCEPT_SOURCES})
target_compile_options(vxlognoexcept PRIVATE -fno-exceptions)
target_include_directories(vxlognoexcept PRIVATE ${PROJECT_BINARY_DIR}/layers/vxlog)
target_link_libraries(vxlognoexcept PRIVATE gbx1)
vx_source_positions(vxlognoexcept)
get_target_property(vx_log_sources vxlog SOURCES)
list(REMOVE_ITEM vx_log_sources ${VX_LOG_NOEXCEPT_SOURCES})
set_property(TARGET vxlog PROPERTY SOURCES ${vx_log_sources} $<TARGET_OBJECTS:vxlognoexcept>)
