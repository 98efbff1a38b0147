# Legacy setup-service client: window station and desktop names, service control manager.
target_link_libraries(vxinstaller PUBLIC user32 advapi32)
