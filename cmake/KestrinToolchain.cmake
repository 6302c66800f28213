# A quicker edit-build loop where the machine has the tools (scripts/setup
# installs them): the compiler cache, mold as the linker, and precompiled
# headers for the Qt-heavy targets.
option(KESTRIN_PCH "Precompiled headers for the Qt-heavy targets (the application and the tests)" ON)
if(KESTRIN_FUZZ)
    set(KESTRIN_PCH OFF)
endif()

find_program(KESTRIN_CCACHE ccache)
if(KESTRIN_CCACHE)
    # Paths under the source tree are hashed relative to it, so another checkout
    # of the same sources reuses the cached objects. With precompiled headers
    # the cache hashes the header's text instead of the binary .gch, which
    # needs these sloppinesses and -fpch-preprocess.
    set(_launcher "${CMAKE_COMMAND};-E;env;CCACHE_BASEDIR=${CMAKE_SOURCE_DIR};CCACHE_NOHASHDIR=1")
    if(KESTRIN_PCH)
        list(APPEND _launcher "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime")
        add_compile_options(-fpch-preprocess)
    endif()
    list(APPEND _launcher "${KESTRIN_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER "${_launcher}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${_launcher}")
endif()

find_program(KESTRIN_MOLD mold)
if(KESTRIN_MOLD AND ((CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
                     OR CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    add_link_options(-fuse-ld=mold)
endif()

# The headers nearly every unit of a Qt-heavy target includes, parsed once:
# kestrin_pch(TARGET [more headers...]). A .gch is 150-270 MB, so targets that
# ask for the same headers share the first one's. The compiler checks that a
# shared header suits each target's flags; one that doesn't fails the build
# rather than being quietly parsed again.
set(KESTRIN_PCH_HEADERS
    <QDateTime> <QList> <QObject> <QPointer> <QString> <QStringList> <QTimer> <QUrl> <QVariant>
    <algorithm> <functional> <memory> <optional> <qcoro/qcorotask.h>)
if(KESTRIN_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Werror=invalid-pch)
endif()
function(kestrin_pch target)
    if(NOT KESTRIN_PCH)
        return()
    endif()
    set(headers ${KESTRIN_PCH_HEADERS} ${ARGN})
    string(MD5 key "${headers}")
    get_property(owner GLOBAL PROPERTY KESTRIN_PCH_${key})
    if(owner)
        target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
        target_precompile_headers(${target} PRIVATE ${headers})
        set_property(GLOBAL PROPERTY KESTRIN_PCH_${key} ${target})
    endif()
endfunction()
