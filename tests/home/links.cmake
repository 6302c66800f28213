# The daily find's notifier talks to the desktop notification service on the
# session bus; its test serves a fake one there.
# The list models are checked with Qt Test's model tester.
set(KESTRIN_AREA_LIBS kestrin_notifications Qt6::Test)
