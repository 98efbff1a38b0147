# `cmake --install` lays out what the product's other processes build against:
# include/ (the public headers of each layer), lib/ (the layers' static libraries) and
# lib/cmake/vxInstallerClient (the package file for find_package, its version file and
# the toolchain file that builds a consumer for the same platform). The installer client
# layer is the plug-in itself and is not installed.
include(CMakePackageConfigHelpers)
set_target_properties(gbx1 PROPERTIES EXPORT_NAME gbx)
set_target_properties(vxlog PROPERTIES EXPORT_NAME log)
set_target_properties(vxaccess PROPERTIES EXPORT_NAME access)
# The public headers need C++17 (inline variables, class template argument deduction):
# the targets raise a consumer's standard to it.
target_compile_features(gbx1 PUBLIC cxx_std_17)
install(TARGETS gbx1 vxlog vxaccess EXPORT vxInstallerClientTargets ARCHIVE DESTINATION lib)
foreach(layer gbx1 vxlog vxaccess)
  get_target_property(public ${layer} VX_PUBLIC_HEADERS)
  install(DIRECTORY ${public}/ DESTINATION include FILES_MATCHING PATTERN "*.h")
endforeach()
install(EXPORT vxInstallerClientTargets NAMESPACE vx:: FILE vxInstallerClientTargets.cmake
        DESTINATION lib/cmake/vxInstallerClient)
# A later minor version serves a consumer that asks for an earlier one of the same major
# version; the file also refuses a consumer whose pointer size differs from the build's.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package-config/vxInstallerClientConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/vxInstallerClientConfig.cmake
              ${PROJECT_BINARY_DIR}/package-config/vxInstallerClientConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/toolchain-i686-w64-mingw32.cmake
        DESTINATION lib/cmake/vxInstallerClient)
