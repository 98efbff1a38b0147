# The accepted signers of the test build (cmake -C cmake/testSigners.cmake, as the
# scripts configure): names of test certificates only, which a build with the defaults
# never accepts. The build signs its test files with them.
set(VX_SIGNER_NAME_1 "Vorla Test Signer One" CACHE STRING "Accepted signer 1 (certificate subject display name)" FORCE)
set(VX_SIGNER_NAME_2 "Vorla Test Signer Two" CACHE STRING "Accepted signer 2 (certificate subject display name)" FORCE)
set(VX_SIGNER_NAME_3 "vorla-test-signer-3" CACHE STRING "Accepted signer 3 (another form; not compared)" FORCE)
set(VX_SIGNER_NAME_4 "vorla-test-signer-4" CACHE STRING "Accepted signer 4 (another form; not compared)" FORCE)
set(VX_SIGNER_NAME_5 "Vorla Zidade Test Signing" CACHE STRING "Accepted signer 5 (certificate subject display name)" FORCE)
set(VX_TEST_SIGNERS ON CACHE BOOL "The accepted signers are the test build's (cmake/testSigners.cmake)" FORCE)
