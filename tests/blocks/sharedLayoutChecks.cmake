# Compiles sharedLayoutProbe.cpp with each field type and compares the outcome with the
# one expected in this build (BITS 32 or 64). size_t fits the four bytes of a 32-bit
# build: it is the other build that refuses it, which is why both builds compile the
# same numbers.
#   cmake -DCOMPILER=... -DSOURCE=... -DROOT=... -DBITS=32|64 -P sharedLayoutChecks.cmake
set(cases "DWORD|ok|ok" "LONG|ok|ok" "void*|refused|refused" "HANDLE|refused|refused"
          "size_t|ok|refused" "float|refused|refused" "long double|refused|refused" "bool|refused|refused")
set(failed 0)
foreach(case ${cases})
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 type)
  if(BITS EQUAL 64)
    list(GET case 2 expected)
  else()
    list(GET case 1 expected)
  endif()
  execute_process(COMMAND ${COMPILER} -std=c++17 -fsyntax-only -DWIN32_LEAN_AND_MEAN -I${ROOT}
                          "-DVX_FIELD_TYPE=${type}" ${SOURCE}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    set(got ok)
  else()
    set(got refused)
  endif()
  if(got STREQUAL expected)
    message(STATUS "${type}: ${got}")
  else()
    message(STATUS "${type}: ${got}, expected ${expected}\n${out}")
    math(EXPR failed "${failed} + 1")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed} field types not handled as expected")
endif()
message(STATUS "every field type handled as expected")
