# vx_add_wine_test(NAME name COMMAND target [args...] [LABELS ...])
# Registers a test program with ctest. ctest starts it through the cross-compiling
# emulator (cmake/wine-run.sh), which gives each test a fresh copy of the build's
# pristine Wine prefix and ends its wineserver afterwards.
set(VX_WINE_ROOT ${PROJECT_BINARY_DIR}/wine)

function(vx_add_wine_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;LABELS;DEPENDS_ON" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "VX_WINE_ROOT=${VX_WINE_ROOT};VX_TEST_NAME=${T_NAME}"
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}")
endfunction()

# Wine does not always hand on the exit code of a program that crashed, so a GoogleTest
# run passes only when it got to its closing summary without a failure.
function(vx_expect_gtest_summary name)
  set_tests_properties(${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\]"
    FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
endfunction()

# A GoogleTest program linked with the product's code.
function(vx_add_gtest name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE vxcore vx_test_support gmock gtest_main)
  vx_add_wine_test(NAME ${name} COMMAND ${name})
  vx_expect_gtest_summary(${name})
endfunction()
