# The installed identity beyond lib/kestrin and share/kestrin (those are laid
# out by kestrin_program and the resources):
#   <prefix>/bin/kestrin                          a link to ../lib/kestrin/kestrin
#   <prefix>/share/applications/<app id>.desktop  the desktop entry
#   <prefix>/share/icons/hicolor/<n>x<n>/apps/<app id>.png and scalable/apps/<app id>.svg
# The app id is the application's desktop file name (QGuiApplication::desktopFileName).
# KESTRIN_APP_ID and the icons' sizes and places are set by
# KestrinInstallGuard.cmake, whose first rules check those places.

if(TARGET kestrin)
    # A relative link, so the prefix can be moved as a whole.
    install(CODE "
        set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
        file(MAKE_DIRECTORY \"\${_bin}\")
        file(REMOVE \"\${_bin}/kestrin\")
        file(CREATE_LINK \"../${KESTRIN_INSTALL_PROGRAM_DIR}/kestrin\" \"\${_bin}/kestrin\" SYMBOLIC)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_bin}/kestrin\")
        message(STATUS \"Installing: \${_bin}/kestrin -> ../${KESTRIN_INSTALL_PROGRAM_DIR}/kestrin\")")
endif()

if(TARGET Kestrin)
    # The entry names the program by its installed path, known only when
    # installing (cmake --install --prefix may differ from the configured one).
    install(CODE "
        set(KESTRIN_APP_ID \"${KESTRIN_APP_ID}\")
        set(KESTRIN_DESKTOP_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${KESTRIN_INSTALL_PROGRAM_DIR}/Kestrin\")
        include(\"${CMAKE_SOURCE_DIR}/cmake/KestrinDesktopEntry.cmake\")
        set(_apps \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications\")
        configure_file(\"${CMAKE_SOURCE_DIR}/resources/kestrin.desktop.in\"
                       \"\${_apps}/${KESTRIN_APP_ID}.desktop\" @ONLY)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_apps}/${KESTRIN_APP_ID}.desktop\")
        message(STATUS \"Installing: \${_apps}/${KESTRIN_APP_ID}.desktop\")")

    set(_pngs "")
    foreach(size ${KESTRIN_ICON_SIZES})
        list(APPEND _pngs "${KESTRIN_ICON_DIR}/${size}x${size}/apps/${KESTRIN_APP_ID}.png")
    endforeach()
    add_custom_command(
        OUTPUT ${_pngs}
        COMMAND render-icon "${KESTRIN_ICON_SVG}" "${KESTRIN_APP_ID}" "${KESTRIN_ICON_DIR}" ${KESTRIN_ICON_SIZES}
        DEPENDS render-icon "${KESTRIN_ICON_SVG}"
        COMMENT "Drawing the application icon in the icon theme's sizes"
        VERBATIM)
    add_custom_target(kestrin_icons ALL DEPENDS ${_pngs})
    foreach(size ${KESTRIN_ICON_SIZES})
        install(FILES "${KESTRIN_ICON_DIR}/${size}x${size}/apps/${KESTRIN_APP_ID}.png"
                DESTINATION "share/icons/hicolor/${size}x${size}/apps")
    endforeach()
    install(FILES "${KESTRIN_ICON_SVG}" DESTINATION "share/icons/hicolor/scalable/apps"
            RENAME "${KESTRIN_APP_ID}.svg")
    set_property(GLOBAL APPEND PROPERTY KESTRIN_INSTALLED_TARGETS kestrin_icons)
endif()

# Everything the install lays out, built by one target (scripts/demo builds
# it), and checked by the first install rule (KestrinInstallGuard.cmake)
# before anything is written: an install never stops half way on a file that
# wasn't built.
get_property(_installed_targets GLOBAL PROPERTY KESTRIN_INSTALLED_TARGETS)
add_custom_target(kestrin_installed)
add_dependencies(kestrin_installed ${_installed_targets})
set(_built "")
foreach(_target IN LISTS _installed_targets)
    if(NOT _target STREQUAL "kestrin_icons")
        string(APPEND _built "    \"$<TARGET_FILE:${_target}>\"\n")
    endif()
endforeach()
if(TARGET kestrin_icons)
    foreach(_png IN LISTS _pngs)
        string(APPEND _built "    \"${_png}\"\n")
    endforeach()
endif()
file(GENERATE OUTPUT "${KESTRIN_INSTALL_CHECK}" CONTENT "set(_built
${_built})
foreach(_file IN LISTS _built)
    if(NOT EXISTS \"\${_file}\")
        message(FATAL_ERROR \"Kestrin was not installed: \${_file} has not been built. Build what the install \"
                            \"lays out first: cmake --build ${CMAKE_BINARY_DIR} --target kestrin_installed\")
    endif()
endforeach()
")

# The last install rule: the manifest lists every file installed before it
# (paths relative to the prefix, SHA-256 and size, or a link's target), so an
# update knows exactly which files are Kestrin's in a prefix it may share with
# other programs and the user's data.
install(CODE [[
set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(_manifest "${_root}/share/kestrin/manifest.json")
file(READ "${_manifest}" _json)
string(JSON _identifier GET "${_json}" identifier)
string(JSON _version GET "${_json}" version)
string(JSON _program GET "${_json}" program)
set(_installed ${CMAKE_INSTALL_MANIFEST_FILES})
list(REMOVE_DUPLICATES _installed)
set(_entries "")
foreach(_file IN LISTS _installed)
    file(RELATIVE_PATH _relative "${_root}" "${_file}")
    if(_relative STREQUAL "share/kestrin/manifest.json" OR _relative MATCHES "^\\.\\./")
        continue()
    endif()
    if(IS_SYMLINK "${_file}")
        file(READ_SYMLINK "${_file}" _target)
        list(APPEND _entries "{\"path\": \"${_relative}\", \"link\": \"${_target}\"}")
    elseif(EXISTS "${_file}" AND NOT IS_DIRECTORY "${_file}")
        file(SHA256 "${_file}" _digest)
        file(SIZE "${_file}" _size)
        list(APPEND _entries "{\"path\": \"${_relative}\", \"sha256\": \"${_digest}\", \"size\": ${_size}}")
    endif()
endforeach()
list(SORT _entries)
# A new install replaces whatever an update cut short left behind: its
# journal and its scratch copies beside Kestrin's files.
file(REMOVE "${_root}/share/kestrin/update.journal" "${_root}/share/kestrin/update.journal.tmp")
file(GLOB_RECURSE _scratch LIST_DIRECTORIES false "${_root}/lib/kestrin/*.kestrin-new" "${_root}/lib/kestrin/*.kestrin-old"
     "${_root}/share/kestrin/*.kestrin-new" "${_root}/share/kestrin/*.kestrin-old")
file(GLOB _scratch_outside LIST_DIRECTORIES false "${_root}/bin/kestrin.kestrin-*"
     "${_root}/share/applications/kestrin.desktop.kestrin-*" "${_root}/share/icons/hicolor/*/apps/kestrin.*.kestrin-*")
foreach(_file IN LISTS _scratch _scratch_outside)
    if(_file MATCHES "\\.kestrin-(new|old)$")
        file(REMOVE "${_file}")
    endif()
endforeach()
list(JOIN _entries ",\n        " _files)
file(WRITE "${_manifest}"
     "{\n    \"identifier\": \"${_identifier}\",\n    \"version\": \"${_version}\",\n"
     "    \"program\": \"${_program}\",\n    \"files\": [\n        ${_files}\n    ]\n}\n")
message(STATUS "Listing: ${_manifest}")
]])
