# The product's libraries for its other processes: vx::gbx (framework), vx::log (the
# shared client log) and vx::access (access service and host services). Each links the
# ones below it, so a program names only the highest it uses.
include("${CMAKE_CURRENT_LIST_DIR}/vxInstallerClientTargets.cmake")
