# The readers of other users' bytes throw nothing and call nothing that throws: built
# without unwind tables, taking them out of their callers costs the DLL no tables.
include(${PROJECT_SOURCE_DIR}/cmake/readerSources.cmake)
list(TRANSFORM VX_READER_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)
set_source_files_properties(${VX_READER_SOURCES} PROPERTIES
                            COMPILE_OPTIONS "-fno-exceptions;-fno-asynchronous-unwind-tables")
