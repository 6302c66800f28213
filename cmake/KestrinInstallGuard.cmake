# The first install rules: they refuse, before anything is written, an install
# that could not finish (a file it lays out was never built; the check is
# written by KestrinInstall.cmake), one that would replace what isn't
# Kestrin's at the tool's link, the desktop entry or an icon, and one whose prefix would put Kestrin's own files
# (lib/kestrin, share/kestrin, the tool's link, the desktop entry) over the
# user's data.
set(KESTRIN_INSTALL_CHECK "${CMAKE_BINARY_DIR}/install-check.cmake")
install(SCRIPT "${KESTRIN_INSTALL_CHECK}")

# The installed layout's names (see KestrinLayout.cmake and
# KestrinInstall.cmake), set here since these checks come first.
set(KESTRIN_INSTALL_PROGRAM_DIR "lib/kestrin")
set(KESTRIN_INSTALL_SHARE_DIR "share/kestrin")
set(KESTRIN_APP_ID "kestrin")
set(KESTRIN_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(KESTRIN_ICON_SVG "${CMAKE_SOURCE_DIR}/src/app/controls/symbols/app.icon.svg")
set(KESTRIN_ICON_DIR "${CMAKE_BINARY_DIR}/share/icons/hicolor")

# Kestrin's places in the shared folders (the tool's link, the desktop entry,
# the icons) are written only while they hold nothing, or Kestrin's own file:
# what the last install listed in its manifest with that digest (or that
# link), the very file this install would write, or the link
# ../lib/kestrin/kestrin. Anything else (another program's, or one the person
# edited or replaced) stops the install before anything is written, as an
# update stops.
set(_guarded "")
foreach(_size IN LISTS KESTRIN_ICON_SIZES)
    string(APPEND _guarded "    \"share/icons/hicolor/${_size}x${_size}/apps/${KESTRIN_APP_ID}.png=${KESTRIN_ICON_DIR}/${_size}x${_size}/apps/${KESTRIN_APP_ID}.png\"\n")
endforeach()
string(APPEND _guarded "    \"share/icons/hicolor/scalable/apps/${KESTRIN_APP_ID}.svg=${KESTRIN_ICON_SVG}\"\n")
install(CODE "
set(_guarded
${_guarded})
set(_entry \"share/applications/${KESTRIN_APP_ID}.desktop\")
set(_entry_source \"${CMAKE_SOURCE_DIR}/resources/kestrin.desktop.in\")
set(_entry_rules \"${CMAKE_SOURCE_DIR}/cmake/KestrinDesktopEntry.cmake\")
set(_entry_scratch \"${CMAKE_BINARY_DIR}/install-guard/${KESTRIN_APP_ID}.desktop\")
set(KESTRIN_APP_ID \"${KESTRIN_APP_ID}\")
set(_program_dir \"${KESTRIN_INSTALL_PROGRAM_DIR}\")
")
install(CODE [[
set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
# What the last install listed.
set(_listed "")
if(EXISTS "${_root}/share/kestrin/manifest.json")
    file(READ "${_root}/share/kestrin/manifest.json" _json)
    string(JSON _count ERROR_VARIABLE _bad LENGTH "${_json}" files)
    if(NOT _bad AND _count GREATER 0)
        math(EXPR _last "${_count} - 1")
        foreach(_i RANGE ${_last})
            string(JSON _path GET "${_json}" files ${_i} path)
            string(JSON _link ERROR_VARIABLE _no_link GET "${_json}" files ${_i} link)
            if(NOT _no_link)
                set("_listed_${_path}" "link:${_link}")
            else()
                string(JSON _sha ERROR_VARIABLE _no_sha GET "${_json}" files ${_i} sha256)
                if(NOT _no_sha)
                    set("_listed_${_path}" "sha256:${_sha}")
                endif()
            endif()
        endforeach()
    endif()
endif()
# The entry this install would write, to compare with.
set(KESTRIN_DESKTOP_PROGRAM "${CMAKE_INSTALL_PREFIX}/${_program_dir}/Kestrin")
include("${_entry_rules}")
configure_file("${_entry_source}" "${_entry_scratch}" @ONLY)
list(APPEND _guarded "${_entry}=${_entry_scratch}")

set(_foreign "")
foreach(_pair IN LISTS _guarded)
    string(FIND "${_pair}" "=" _eq)
    string(SUBSTRING "${_pair}" 0 ${_eq} _path)
    math(EXPR _from "${_eq} + 1")
    string(SUBSTRING "${_pair}" ${_from} -1 _ours)
    set(_file "${_root}/${_path}")
    if(IS_SYMLINK "${_file}")
        file(READ_SYMLINK "${_file}" _target)
        if(NOT "${_listed_${_path}}" STREQUAL "link:${_target}")
            list(APPEND _foreign "${_file}")
        endif()
    elseif(EXISTS "${_file}")
        file(SHA256 "${_file}" _digest)
        set(_same "")
        if(EXISTS "${_ours}")
            file(SHA256 "${_ours}" _ours_digest)
            if(_digest STREQUAL _ours_digest)
                set(_same 1)
            endif()
        endif()
        if(NOT _same AND NOT "${_listed_${_path}}" STREQUAL "sha256:${_digest}")
            list(APPEND _foreign "${_file}")
        endif()
    endif()
endforeach()

# The tool's link: Kestrin's own is ../lib/kestrin/kestrin; a link to this
# prefix's program written another way is Kestrin's too, never one to
# another program's (…/lib/kestrin/kestrin elsewhere included).
set(_tool "${_root}/bin/kestrin")
if(IS_SYMLINK "${_tool}")
    file(READ_SYMLINK "${_tool}" _target)
    if(NOT IS_ABSOLUTE "${_target}")
        set(_target "${_root}/bin/${_target}")
    endif()
    get_filename_component(_target "${_target}" ABSOLUTE)
    get_filename_component(_own "${_root}/${_program_dir}/kestrin" ABSOLUTE)
    if(NOT _target STREQUAL _own)
        list(APPEND _foreign "${_tool}")
    endif()
elseif(EXISTS "${_tool}")
    list(APPEND _foreign "${_tool}")
endif()

if(_foreign)
    list(JOIN _foreign "\n  " _named)
    message(FATAL_ERROR "Kestrin was not installed: these are not Kestrin's files (another program's, or ones "
                        "you changed), and installing would replace them:\n  ${_named}\nMove them away, or "
                        "choose another prefix. Nothing was written.")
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
