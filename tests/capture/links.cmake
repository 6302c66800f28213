# The capture tests also drive the platform layers behind captures: pictures,
# the X11 shortcut and windows (under a private Xvfb, typed into through
# XTEST), and the dictation encoder.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
pkg_check_modules(XCB_TEST_CLIENT REQUIRED IMPORTED_TARGET xcb xcb-xtest xcb-ewmh)
set(KESTRIN_AREA_LIBS Qt6::Test kestrin_imaging kestrin_hotkey kestrin_frontwindow kestrin_audio kestrin_permissions
    PkgConfig::XCB_TEST_CLIENT)
