# The Debian package of the programs (make package) and what any build needs
# of it: the installer kind the build names, and the Claude Code plugin
# folder beside `vantu` in the build tree, so a development run finds it as
# an installed one does.
#
# Layout of the package: the programs in /usr/lib/vantu with the plugin
# folder beside them (the place the program looks for it), links to them in
# /usr/bin, the desktop entry and the icon in the freedesktop places.

# "deb" only in the package build: a build that names no kind cannot install
# updates itself and says so.
set(VANTU_INSTALLER_KIND "" CACHE STRING "Installer kind the build's updates come as (deb); empty: none")
if(VANTU_INSTALLER_KIND AND NOT VANTU_INSTALLER_KIND MATCHES "^(deb|rpm|appimage|msi|nsis|app)$")
  message(FATAL_ERROR "VANTU_INSTALLER_KIND must be one of deb, rpm, appimage, msi, nsis, app (or empty)")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/app/generated/installer_kind.inc
     CONTENT "\"${VANTU_INSTALLER_KIND}\"\n" @ONLY)

if(VANTU_FUZZ)
  return()
endif()

set(vantu_plugins_source ${CMAKE_CURRENT_LIST_DIR}/claude-plugins)
file(GLOB_RECURSE vantu_plugin_files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${vantu_plugins_source}/*
     ${vantu_plugins_source}/.claude-plugin/* ${vantu_plugins_source}/*/.claude-plugin/*)
list(REMOVE_DUPLICATES vantu_plugin_files)
set(vantu_plugins_stamp ${CMAKE_BINARY_DIR}/claude-plugins.stamp)
add_custom_command(OUTPUT ${vantu_plugins_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf $<TARGET_FILE_DIR:vantu>/claude-plugins
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${vantu_plugins_source} $<TARGET_FILE_DIR:vantu>/claude-plugins
  COMMAND ${CMAKE_COMMAND} -E touch ${vantu_plugins_stamp}
  DEPENDS ${vantu_plugin_files}
  COMMENT "Copying the Claude Code plugin folder beside vantu" VERBATIM)
add_custom_target(vantu_claude_plugins DEPENDS ${vantu_plugins_stamp})
add_dependencies(vantu vantu_claude_plugins)

# cpack installs what the package targets built; it does not build the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
install(TARGETS vantu vantu_mcp vantu_replay RUNTIME DESTINATION lib/vantu)
install(DIRECTORY ${vantu_plugins_source}/ DESTINATION lib/vantu/claude-plugins USE_SOURCE_PERMISSIONS)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  foreach(program vantu vantu_mcp vantu_replay)
    file(CREATE_LINK ../lib/vantu/\${program} \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/\${program}\" SYMBOLIC)
  endforeach()")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/vantu.desktop DESTINATION share/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/vantu.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION share/doc/vantu)
# Debian wants the changelog compressed without a time stamp.
set(vantu_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
execute_process(COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog OUTPUT_FILE ${vantu_changelog})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
install(FILES ${vantu_changelog} DESTINATION share/doc/vantu)

file(STRINGS ${CMAKE_SOURCE_DIR}/app/base/app_context.h vantu_version_line REGEX "kAppVersion = \"")
string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" vantu_version "${vantu_version_line}")
set(VANTU_PACKAGE_MAINTAINER "Pelorin Works <support@pelorinworks.com>" CACHE STRING "The package's Maintainer field")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantu)
set(CPACK_PACKAGE_VERSION ${vantu_version})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "${VANTU_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "voice-driven AI task organizer")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Press a global shortcut and speak: Vantu records the microphone, has the\nrecording transcribed and turns it into projects, tasks and reminders in a\nlocal database. vantu_mcp lets coding assistants work with the tasks of the\nproject they are in; the vantu-tasks Claude Code plugin shows them there.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The update install asks for the user's permission through polkit.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS pkexec)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)

# Every build checks its own install rules: what a staged install of this
# tree holds, its desktop entry and its plugin folder (the package build
# checks the package itself below).
if(BUILD_TESTING)
  add_test(NAME package_install
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-install.sh --stage ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
endif()

if(BUILD_TESTING AND VANTU_INSTALLER_KIND STREQUAL "deb")
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE vantu_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
  add_test(NAME package_contents
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-package.sh
                   ${CMAKE_BINARY_DIR}/vantu_${vantu_version}_${vantu_arch}.deb ${vantu_version})
endif()
