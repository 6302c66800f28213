# The help window reveals the capture log through the file manager service on
# the session bus.
find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
target_link_libraries(kestrin_app PUBLIC Qt6::DBus)
