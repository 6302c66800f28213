# The application's tests drive its models and views: they link the view
# library, and the developer modes its main wires in as the program does, and
# run under a GUI application object (offscreen in ctest).
find_package(Qt6 6.4 REQUIRED COMPONENTS Test QuickTest)
set(KESTRIN_AREA_LIBS kestrin_devtools Qt6::Test Qt6::QuickTest)
set(KESTRIN_AREA_PCH <QQmlEngine> <QQuickItem> <QQuickWindow> <QSignalSpy> <QTest>)
set(KESTRIN_AREA_MAIN "${CMAKE_CURRENT_SOURCE_DIR}/support/main/app_main.cpp")
# The window tests run syncs through the notes host stand-in.
cmake_language(DEFER CALL add_dependencies kestrin_tests_app kestrin-notes-host)
# The help window's connect buttons link the tool itself.
cmake_language(DEFER CALL add_dependencies kestrin_tests_app kestrin)
# The single-instance test starts the application itself, twice, and --help and
# --version are run on it.
cmake_language(DEFER CALL add_dependencies kestrin_tests_app Kestrin)
