# Fails when a folder of src/ includes a header of a higher layer. A folder
# includes only its own layer and those below; the layers, low to high:
set(KESTRIN_LAYERS
    base text notes privacy models
    "reminders|capture|insights|home|ask|help|update"
    platform cli app devtools programs)
# Run by ctest (the "layers" test):  cmake -DSRC=<source>/src -P CheckLayers.cmake
if(NOT SRC)
    message(FATAL_ERROR "usage: cmake -DSRC=<source>/src -P CheckLayers.cmake")
endif()

set(_rank 0)
foreach(group ${KESTRIN_LAYERS})
    string(REPLACE "|" ";" _names "${group}")
    foreach(n ${_names})
        set(_RANK_${n} ${_rank})
    endforeach()
    math(EXPR _rank "${_rank} + 1")
endforeach()

file(GLOB_RECURSE _files RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.hpp" "${SRC}/*.cpp")
list(SORT _files)
set(_upward 0)
foreach(f ${_files})
    string(REGEX MATCH "^[^/]+" _top "${f}")
    if(NOT DEFINED _RANK_${_top})
        continue()
    endif()
    file(STRINGS "${SRC}/${f}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line ${_lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" _header "${line}")
        string(REGEX MATCH "^[^/]+" _to "${_header}")
        if(DEFINED _RANK_${_to} AND _RANK_${_to} GREATER _RANK_${_top})
            message("${f} includes ${_header}: ${_top} sits below ${_to}")
            math(EXPR _upward "${_upward} + 1")
        endif()
    endforeach()
endforeach()
if(_upward GREATER 0)
    message(FATAL_ERROR "${_upward} include(s) run from a lower layer to a higher one (see ARCHITECTURE.md)")
endif()
message("layers: no include runs upward")
