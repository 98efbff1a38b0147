# `cmake --install` lays out what the product's other processes build against:
# include/ (the public headers of each layer), lib/ (the layers' static libraries) and
# lib/cmake/vxInstallerClient (the package file for find_package). The installer client
# layer is the plug-in itself and is not installed.
set_target_properties(gbx1 PROPERTIES EXPORT_NAME gbx)
set_target_properties(vxlog PROPERTIES EXPORT_NAME log)
set_target_properties(vxaccess PROPERTIES EXPORT_NAME access)
install(TARGETS gbx1 vxlog vxaccess EXPORT vxInstallerClientTargets ARCHIVE DESTINATION lib)
foreach(layer gbx1 vxlog vxaccess)
  get_target_property(public ${layer} VX_PUBLIC_HEADERS)
  install(DIRECTORY ${public}/ DESTINATION include FILES_MATCHING PATTERN "*.h")
endforeach()
install(EXPORT vxInstallerClientTargets NAMESPACE vx:: FILE vxInstallerClientTargets.cmake
        DESTINATION lib/cmake/vxInstallerClient)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/vxInstallerClientConfig.cmake
        DESTINATION lib/cmake/vxInstallerClient)
