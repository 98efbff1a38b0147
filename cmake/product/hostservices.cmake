# Host services that throw nothing and call nothing that throws (everything but the
# throw itself, the named objects and the stop requests that use them) are built without
# unwind tables, so that their owners' clean-ups cost no exception tables in the DLL.
# Each such group is an object library with those options, whose objects its layer takes
# in place of the sources; it compiles with the layer's own include folders and
# definitions and sees the same lower layers.
function(vx_layer_part layer part)
  cmake_parse_arguments(P "" "" "SOURCES;OPTIONS;LOWER" ${ARGN})
  add_library(${part} OBJECT ${P_SOURCES})
  target_compile_options(${part} PRIVATE ${P_OPTIONS})
  target_include_directories(${part} PRIVATE $<TARGET_PROPERTY:${layer},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${part} PRIVATE $<TARGET_PROPERTY:${layer},COMPILE_DEFINITIONS>)
  if(P_LOWER)
    target_link_libraries(${part} PRIVATE ${P_LOWER})
  endif()
  vx_source_positions(${part})
  get_target_property(sources ${layer} SOURCES)
  list(REMOVE_ITEM sources ${P_SOURCES})
  set_property(TARGET ${layer} PROPERTY SOURCES ${sources} $<TARGET_OBJECTS:${part}>)
endfunction()

set(vx_no_unwind -fno-exceptions -fno-asynchronous-unwind-tables)
set(vx_gbx ${PROJECT_SOURCE_DIR}/gbx1/Win32/include/gbx)
set(vx_host ${PROJECT_SOURCE_DIR}/access/libs/vxaccess/win)

vx_layer_part(gbx1 gbx1nounwind OPTIONS ${vx_no_unwind}
  SOURCES ${vx_gbx}/gbxWipedBuffer.cpp ${vx_gbx}/os_bodies.cpp ${vx_gbx}/gbxNamedObjectSecurity.cpp)

file(GLOB vx_verify_sources CONFIGURE_DEPENDS ${vx_host}/verify*.cpp)
vx_layer_part(vxaccess vxhostnounwind OPTIONS ${vx_no_unwind} LOWER vxlog
  SOURCES ${vx_verify_sources} ${vx_host}/oshelperAccessConfig.cpp ${vx_host}/oshelperAccessService.cpp
          ${vx_host}/oshelperIdentity.cpp ${vx_host}/oshelperText.cpp)

# With -fdata-sections mingw places zero-initialised globals in .data, where they take
# room in the DLL file; the loader's folder buffers belong in .bss.
vx_layer_part(vxaccess vxhostloader OPTIONS ${vx_no_unwind} -fno-data-sections LOWER vxlog
  SOURCES ${vx_host}/oshelperLibraryLoading.cpp)
