# The self-updater's build values and files.
#   KESTRIN_RELEASE_BUILD       ON only for the maker's signed releases; a build
#                               from source or a distribution package leaves it
#                               OFF and says it can't update itself.
#   KESTRIN_UPDATE_PUBLIC_KEY   base64 of the raw Ed25519 public key releases are
#                               signed with; a release build trusts no other.
#   KESTRIN_UPDATE_FEED_URL     the feed the updater reads.
# The installed prefix carries share/kestrin/manifest.json (identifier,
# version, program, and every installed file with its digest, added by the
# last install rule in KestrinInstall.cmake) and the installer script
# lib/kestrin/kestrin-update.sh; the build tree mirrors both (its manifest
# without the list of files).
option(KESTRIN_RELEASE_BUILD "A release build that may replace its own installation" OFF)
set(KESTRIN_UPDATE_PUBLIC_KEY "/OWaNStRtgyOnk0jFFceSevgc9CQtA62azXzcjBYm2U=" CACHE STRING
    "Base64 of the Ed25519 public key that signs releases")
set(KESTRIN_UPDATE_FEED_URL "https://updates.kestrin.app/updates/latest.json" CACHE STRING
    "The update feed")
set(KESTRIN_APP_IDENTIFIER "app.kestrin.Kestrin")

if(KESTRIN_RELEASE_BUILD)
    set(_release 1)
else()
    set(_release 0)
endif()
# Only the two files that read them, so changing one rebuilds little.
set_source_files_properties(
    "${CMAKE_CURRENT_SOURCE_DIR}/update/Updater.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/update/UpdateFeed.cpp"
    PROPERTIES COMPILE_DEFINITIONS
    "KESTRIN_RELEASE_BUILD=${_release};KESTRIN_UPDATE_PUBLIC_KEY=\"${KESTRIN_UPDATE_PUBLIC_KEY}\";KESTRIN_UPDATE_FEED_URL=\"${KESTRIN_UPDATE_FEED_URL}\"")

file(WRITE "${KESTRIN_SHARE_DIR}/manifest.json.tmp"
     "{\n    \"identifier\": \"${KESTRIN_APP_IDENTIFIER}\",\n    \"version\": \"${PROJECT_VERSION}\",\n    \"program\": \"${KESTRIN_INSTALL_PROGRAM_DIR}/Kestrin\"\n}\n")
configure_file("${KESTRIN_SHARE_DIR}/manifest.json.tmp" "${KESTRIN_SHARE_DIR}/manifest.json" COPYONLY)
file(REMOVE "${KESTRIN_SHARE_DIR}/manifest.json.tmp")
install(FILES "${KESTRIN_SHARE_DIR}/manifest.json" DESTINATION "${KESTRIN_INSTALL_SHARE_DIR}")

configure_file("${CMAKE_CURRENT_SOURCE_DIR}/update/install.sh" "${KESTRIN_PROGRAM_DIR}/kestrin-update.sh" COPYONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(PROGRAMS "${CMAKE_CURRENT_SOURCE_DIR}/update/install.sh" DESTINATION "${KESTRIN_INSTALL_PROGRAM_DIR}"
        RENAME kestrin-update.sh)
