# `cmake --install` lays out what the product's other processes build against:
# include/ (the public headers of each layer), lib/ (the layers' static libraries) and
# lib/cmake/vxInstallerClient (the package file for find_package, its version file and
# the toolchain files that build a consumer for the same platform). The installer client
# layer is the plug-in itself and is not installed.
#
# The 64-bit build installs its libraries into lib/x64 with a targets file of their own
# (vxInstallerClientX64Targets.cmake); the headers are the same for both. The package
# file picks the targets of the consumer's pointer size, that is of its toolchain.
include(CMakePackageConfigHelpers)
set_target_properties(gbx1 PROPERTIES EXPORT_NAME gbx)
set_target_properties(vxlog PROPERTIES EXPORT_NAME log)
set_target_properties(vxaccess PROPERTIES EXPORT_NAME access)
# The public headers need C++17 (inline variables, class template argument deduction):
# the targets raise a consumer's standard to it.
target_compile_features(gbx1 PUBLIC cxx_std_17)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(vx_install_lib lib/x64)
  set(vx_install_targets vxInstallerClientX64Targets.cmake)
else()
  set(vx_install_lib lib)
  set(vx_install_targets vxInstallerClientTargets.cmake)
endif()
install(TARGETS gbx1 vxlog vxaccess EXPORT vxInstallerClientTargets ARCHIVE DESTINATION ${vx_install_lib})
foreach(layer gbx1 vxlog vxaccess)
  get_target_property(public ${layer} VX_PUBLIC_HEADERS)
  install(DIRECTORY ${public}/ DESTINATION include FILES_MATCHING PATTERN "*.h")
endforeach()
install(EXPORT vxInstallerClientTargets NAMESPACE vx:: FILE ${vx_install_targets}
        DESTINATION lib/cmake/vxInstallerClient)
# A later minor version serves a consumer that asks for an earlier one of the same major
# version. The file serves consumers of either pointer size: the package file takes the
# libraries of the consumer's and refuses a consumer whose libraries are not installed.
# Both builds install the same files here.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package-config/vxInstallerClientConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/vxInstallerClientConfig.cmake
              ${PROJECT_BINARY_DIR}/package-config/vxInstallerClientConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/toolchain-i686-w64-mingw32.cmake
              ${PROJECT_SOURCE_DIR}/cmake/toolchain-x86_64-w64-mingw32.cmake
              ${PROJECT_SOURCE_DIR}/cmake/mingwToolchain.cmake
        DESTINATION lib/cmake/vxInstallerClient)
