# The first install rules: they refuse, before anything is written, an install
# that could not finish (a file it lays out was never built; the check is
# written by KestrinInstall.cmake), one that would replace another program's
# <prefix>/bin/kestrin, and one whose prefix would put Kestrin's own files
# (lib/kestrin, share/kestrin, the tool's link, the desktop entry) over the
# user's data.
set(KESTRIN_INSTALL_CHECK "${CMAKE_BINARY_DIR}/install-check.cmake")
install(SCRIPT "${KESTRIN_INSTALL_CHECK}")

install(CODE [[
set(_tool "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/kestrin")
if(EXISTS "${_tool}" OR IS_SYMLINK "${_tool}")
    set(_ours "")
    if(IS_SYMLINK "${_tool}")
        file(READ_SYMLINK "${_tool}" _target)
        if(_target MATCHES "(^|/)lib/kestrin/kestrin$")
            set(_ours 1)
        endif()
    endif()
    if(NOT _ours)
        message(FATAL_ERROR "Kestrin was not installed: ${_tool} is another program's (Kestrin's own is a link to "
                            "../lib/kestrin/kestrin). Move it away, or choose another prefix.")
    endif()
endif()
]])

# The user's data: data beside Kestrin's files (~/.local/share/Kestrin under
# the prefix ~/.local) is fine. The folders are found as the programs find them: KESTRIN_DATA_DIR, else
# $XDG_DATA_HOME/Kestrin; $XDG_CONFIG_HOME/Kestrin; the notes host's store;
# KESTRIN_REMINDERS_DIR, else $XDG_DATA_HOME/Kestrin-Reminders. A staged
# install (DESTDIR, for packages) writes nowhere near them and is not checked.
install(CODE [[
if("$ENV{DESTDIR}" STREQUAL "")
    set(_home "$ENV{HOME}")
    set(_data "$ENV{XDG_DATA_HOME}")
    if(_data STREQUAL "")
        set(_data "${_home}/.local/share")
    endif()
    set(_config "$ENV{XDG_CONFIG_HOME}")
    if(_config STREQUAL "")
        set(_config "${_home}/.config")
    endif()
    set(_folders "${_data}/Kestrin" "${_config}/Kestrin" "${_data}/kestrin-notes-host" "${_data}/Kestrin-Reminders")
    if(NOT "$ENV{KESTRIN_DATA_DIR}" STREQUAL "")
        list(APPEND _folders "$ENV{KESTRIN_DATA_DIR}")
    endif()
    if(NOT "$ENV{KESTRIN_NOTES_HOST_STORE}" STREQUAL "")
        get_filename_component(_store "$ENV{KESTRIN_NOTES_HOST_STORE}" DIRECTORY)
        list(APPEND _folders "${_store}")
    endif()
    if(NOT "$ENV{KESTRIN_REMINDERS_DIR}" STREQUAL "")
        list(APPEND _folders "$ENV{KESTRIN_REMINDERS_DIR}")
    endif()
    get_filename_component(_prefix "${CMAKE_INSTALL_PREFIX}" REALPATH)
    set(_own "${_prefix}/lib/kestrin" "${_prefix}/share/kestrin" "${_prefix}/bin/kestrin"
        "${_prefix}/share/applications/kestrin.desktop")
    foreach(_folder IN LISTS _folders)
        if(_folder STREQUAL "")
            continue()
        endif()
        get_filename_component(_real "${_folder}" REALPATH)
        set(_clash "")
        foreach(_path IN LISTS _own)
            string(FIND "${_real}/" "${_path}/" _at)
            if(_at EQUAL 0)
                set(_clash 1)
            endif()
        endforeach()
        if(_clash)
            message(FATAL_ERROR "Kestrin was not installed: your data in ${_folder} is inside the files Kestrin "
                                "installs at ${CMAKE_INSTALL_PREFIX}, and an update would replace them. Choose "
                                "another prefix, or move the data elsewhere.")
        endif()
    endforeach()
endif()
]])
