# Build configuration of the application context, and what the shell's
# sources link beyond the core. Included by app/CMakeLists.txt once vantu_lib
# exists. No address or key is written in the source tree: a build names
# them here (cmake -DVANTU_BUILTIN_SYNC_URL=...), and an empty one leaves its
# source out of the policy and the updater feed.
# VANTU_BUILTIN_SYNC_URL (also the update feed's origin) is declared with the
# other deployment values in app/CMakeLists.txt.
set(VANTU_CRASH_REPORT_HOSTS "" CACHE STRING "CSP sources of the crash-report ingest hosts, space-separated")
set(VANTU_UPDATER_PUBKEY "" CACHE STRING "Public key that signs the program's updates")

set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/app_context.cpp PROPERTIES COMPILE_DEFINITIONS
  "VANTU_BUILTIN_SYNC_URL=\"${VANTU_BUILTIN_SYNC_URL}\";VANTU_CRASH_REPORT_HOSTS=\"${VANTU_CRASH_REPORT_HOSTS}\";VANTU_UPDATER_PUBKEY=\"${VANTU_UPDATER_PUBKEY}\"")

pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
target_link_libraries(vantu_lib PRIVATE PkgConfig::BROTLIDEC)
