# The application's permissions are read through the platform's permission
# services (display and session bus), a library of their own.
target_link_libraries(kestrin_app PUBLIC kestrin_permissions)
