set(KESTRIN_AREA_LIBS kestrin_cli)
# The tests run the tool as people do: the launcher, the module it loads, the
# full program it hands off to, and the notes host behind them.
cmake_language(DEFER CALL add_dependencies kestrin_tests_cli kestrin kestrin-tool kestrin-full kestrin-notes-host)
