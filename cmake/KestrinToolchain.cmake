# A quicker edit-build loop where the machine has the tools (scripts/setup
# installs them): the compiler cache, and mold as the linker.
find_program(KESTRIN_CCACHE ccache)
if(KESTRIN_CCACHE)
    # Paths under the source tree are hashed relative to it, so another checkout
    # of the same sources reuses the cached objects.
    set(_launcher "${CMAKE_COMMAND};-E;env;CCACHE_BASEDIR=${CMAKE_SOURCE_DIR};CCACHE_NOHASHDIR=1;${KESTRIN_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER "${_launcher}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${_launcher}")
endif()

find_program(KESTRIN_MOLD mold)
if(KESTRIN_MOLD AND ((CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
                     OR CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    add_link_options(-fuse-ld=mold)
endif()
