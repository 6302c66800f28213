# The capture tests also drive the platform layers behind captures: pictures,
# the X11 shortcut and windows (under a private Xvfb).
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
set(KESTRIN_AREA_LIBS Qt6::Test kestrin_imaging kestrin_hotkey kestrin_frontwindow PkgConfig::XCB_TEST_CLIENT)
pkg_check_modules(XCB_TEST_CLIENT REQUIRED IMPORTED_TARGET xcb xcb-xtest xcb-ewmh)
