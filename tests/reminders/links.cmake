# The reminders' alarms are announced through the desktop's notification service,
# which its test serves as a fake on a private session bus.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
set(KESTRIN_AREA_LIBS kestrin_notifications Qt6::Test)
