# The install test installs the build and runs the installed programs, so
# they are built first.
cmake_language(DEFER CALL add_dependencies kestrin_tests_platform Kestrin kestrin kestrin-notes-host kestrin_icons)
