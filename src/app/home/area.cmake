# The daily find's notification goes through the desktop notification service
# on the session bus, a library of its own.
target_link_libraries(kestrin_app PUBLIC kestrin_notifications)
