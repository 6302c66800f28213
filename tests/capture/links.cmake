# The capture tests use Qt's signal spy.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
set(KESTRIN_AREA_LIBS Qt6::Test)
