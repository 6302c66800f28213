# The daily find's notifier talks to the desktop notification service on the
# session bus; its test serves a fake one there.
set(KESTRIN_AREA_LIBS kestrin_notifications)
