# vx_add_wine_test(NAME name COMMAND target [args...] [LABELS ...])
# Registers a test program with ctest. ctest starts it through the cross-compiling
# emulator (cmake/wine-run.sh), which gives each test a fresh copy of the build's
# pristine Wine prefix and ends its wineserver afterwards.
#
# The 64-bit build (build/x64, made by the 32-bit one) names its tests <name>_x64, so that
# one ctest runs both builds' tests side by side, and shares the 32-bit build's Wine root:
# both run in the same kind of 64-bit prefix, made once. Its tests also carry the label x64.
set(VX_WINE_ROOT ${PROJECT_BINARY_DIR}/wine)
set(VX_TEST_SUFFIX "")
set(VX_TEST_ARCH_LABEL x86)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VX_TEST_SUFFIX _x64)
  set(VX_TEST_ARCH_LABEL x64)
  if(VX_X86_BUILD_DIR)
    set(VX_WINE_ROOT ${VX_X86_BUILD_DIR}/wine)
  endif()
endif()

# The name ctest knows a test of this build by.
function(vx_test_name var name)
  set(${var} ${name}${VX_TEST_SUFFIX} PARENT_SCOPE)
endfunction()

function(vx_add_wine_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;LABELS;DEPENDS_ON" ${ARGN})
  vx_test_name(name ${T_NAME})
  add_test(NAME ${name} COMMAND ${T_COMMAND})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set(labels ${T_LABELS} ${VX_TEST_ARCH_LABEL})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "VX_WINE_ROOT=${VX_WINE_ROOT};VX_TEST_NAME=${name}"
    TIMEOUT ${T_TIMEOUT}
    LABELS "${labels}")
endfunction()

# Wine does not always hand on the exit code of a program that crashed, so a GoogleTest
# run passes only when it got to its closing summary without a failure.
function(vx_expect_gtest_summary test)
  vx_test_name(name ${test})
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
