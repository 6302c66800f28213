# The developer modes draw the application's views: they link the modes (and
# through them the view library) and run under a GUI application object
# (offscreen in ctest); ViewProbe waits for frames through Qt Quick Test.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test QuickTest)
set(KESTRIN_AREA_LIBS kestrin_devtools Qt6::Test Qt6::QuickTest)
set(KESTRIN_AREA_PCH <QQmlEngine> <QQuickItem> <QQuickWindow> <QSignalSpy> <QTest>)
set(KESTRIN_AREA_MAIN "${CMAKE_CURRENT_SOURCE_DIR}/support/main/app_main.cpp")
