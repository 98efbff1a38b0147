# Legacy setup-service client: window station and desktop names, service control manager.
target_link_libraries(vxcore PUBLIC user32 advapi32)
