# Run at install time (included by an install rule of KestrinInstall.cmake):
# the desktop entry's Exec line for the installed program, quoted as the
# desktop entry specification says, so any prefix (spaces, quotes, %, $,
# backslashes) gives an entry desktop-file-validate accepts and launchers run.
#   KESTRIN_DESKTOP_PROGRAM  the installed program's path
# Sets KESTRIN_DESKTOP_EXEC.
set(_exec "${KESTRIN_DESKTOP_PROGRAM}")
# Reserved characters put the argument in double quotes, inside which ", `, $
# and \ take a backslash.
if(_exec MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\" _exec "${_exec}")
    string(REPLACE "\"" "\\\"" _exec "${_exec}")
    string(REPLACE "`" "\\`" _exec "${_exec}")
    string(REPLACE "$" "\\$" _exec "${_exec}")
    set(_exec "\"${_exec}\"")
endif()
# A literal % is written %% (a lone one starts a field code).
string(REPLACE "%" "%%" _exec "${_exec}")
# Then the escapes of every string value in the file, applied before the quoting.
string(REPLACE "\\" "\\\\" _exec "${_exec}")
string(REPLACE "\n" "\\n" _exec "${_exec}")
string(REPLACE "\t" "\\t" _exec "${_exec}")
string(REPLACE "\r" "\\r" _exec "${_exec}")
set(KESTRIN_DESKTOP_EXEC "${_exec}")
