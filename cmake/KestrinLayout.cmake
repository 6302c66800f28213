# The build tree mirrors the installed layout, so every program runs from the
# build tree exactly as installed:
#   <prefix>/lib/kestrin/    the programs (Kestrin, kestrin, our stand-in programs)
#   <prefix>/share/kestrin/  resources (demo-notes.json, the sentence model)
include(GNUInstallDirs)
set(KESTRIN_PROGRAM_DIR "${CMAKE_BINARY_DIR}/lib/kestrin")
set(KESTRIN_SHARE_DIR "${CMAKE_BINARY_DIR}/share/kestrin")
set(KESTRIN_TEST_DIR "${CMAKE_BINARY_DIR}/tests")
file(MAKE_DIRECTORY "${KESTRIN_PROGRAM_DIR}" "${KESTRIN_SHARE_DIR}")
set(KESTRIN_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_SOURCE_DIR}/cmake/BuildPaths.h.in" "${KESTRIN_GENERATED_DIR}/BuildPaths.h" @ONLY)

# KESTRIN_INSTALL_PROGRAM_DIR (lib/kestrin) and KESTRIN_INSTALL_SHARE_DIR
# (share/kestrin) are set by KestrinInstallGuard.cmake, included first.

# A program that belongs in lib/kestrin (built and installed there).
function(kestrin_program target)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${KESTRIN_PROGRAM_DIR}")
    install(TARGETS ${target} RUNTIME DESTINATION "${KESTRIN_INSTALL_PROGRAM_DIR}")
    set_property(GLOBAL APPEND PROPERTY KESTRIN_INSTALLED_TARGETS ${target})
endfunction()

# A module a program loads from lib/kestrin (built and installed there).
function(kestrin_module target)
    install(TARGETS ${target} LIBRARY DESTINATION "${KESTRIN_INSTALL_PROGRAM_DIR}")
    set_property(GLOBAL APPEND PROPERTY KESTRIN_INSTALLED_TARGETS ${target})
endfunction()

# The sentence model is fetched by scripts/setup into third_party/ (never committed).
set(KESTRIN_MODEL_SOURCE "${CMAKE_SOURCE_DIR}/third_party/sentence-model")
set(KESTRIN_MODEL_DIR "${KESTRIN_SHARE_DIR}/sentence-model")
if(EXISTS "${KESTRIN_MODEL_SOURCE}/model.json")
    file(GLOB _model_files "${KESTRIN_MODEL_SOURCE}/model.json" "${KESTRIN_MODEL_SOURCE}/vocab.json"
         "${KESTRIN_MODEL_SOURCE}/group1-shard*")
    file(MAKE_DIRECTORY "${KESTRIN_MODEL_DIR}")
    # Readable by everyone, as installed: the download may have left them private
    # to whoever fetched them, and the programs also run as other users.
    foreach(f ${_model_files})
        get_filename_component(n "${f}" NAME)
        configure_file("${f}" "${KESTRIN_MODEL_DIR}/${n}" COPYONLY
                       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endforeach()
    install(FILES ${_model_files} DESTINATION "${KESTRIN_INSTALL_SHARE_DIR}/sentence-model")
else()
    message(WARNING "The sentence model is missing: run scripts/setup --model")
endif()
