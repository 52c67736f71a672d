# The Debian package, made by CPack's DEB generator from what `cmake --install` installs (see
# data/CMakeLists.txt). scripts/package configures a tree for it and runs cpack.
#
# The run-time dependencies are computed from the binaries by dpkg-shlibdeps (the Qt 6 and C++
# libraries). A font with Japanese glyphs is added by hand: the window's labels and the device's
# Shift-JIS text need one, and no binary links it.
#
# The maintainer is the build setting KV_PACKAGE_MAINTAINER (the top CMakeLists.txt), which also
# gives the usage text its contact.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelpvane)
set(CPACK_PACKAGE_VENDOR "Kelpvane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "move files to and from a WonderWitch on a serial line")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Kelpvane moves files between this computer and a WonderWitch, the
development kit of a handheld game console, over a serial line at
38400 bps with XMODEM. One window shows the host's files, the device's
files and a log of everything the device says, converted from
Shift-JIS. The same uploads, downloads and listings run from the
command line, so that a Makefile can put a new build on the device.
.
The package also holds wwsim, a simulator of the device's console on a
pseudo-terminal, for trying Kelpvane and testing scripts without
hardware.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic | fonts-takao-gothic")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The same sources give the same package. Its times are those of the sources: SOURCE_DATE_EPOCH
# when the caller sets it, else the last commit's time, else (a copy of the tree without its
# history) the date of the changelog's entry. The configuration that cpack reads sets it for
# cpack and for the step after it, cmake/KelpvaneDebFinish.cmake, which builds the package again
# with dpkg-deb (sorted entries, Debian's Installed-Size). Build paths are kept out of the
# binaries by the compiler's prefix maps (scripts/package).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(KV_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(KV_SOURCE_DATE_EPOCH "")
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
      OUTPUT_VARIABLE KV_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT KV_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    file(STRINGS "${PROJECT_SOURCE_DIR}/data/debian/changelog.in" trailer REGEX "^ -- " LIMIT_COUNT 1)
    string(REGEX REPLACE "^ -- .*  " "" changed "${trailer}")
    execute_process(COMMAND date -u -d "${changed}" +%s
      OUTPUT_VARIABLE KV_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()
if(NOT KV_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no time for the package's files: '${KV_SOURCE_DATE_EPOCH}'")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/KelpvaneCPackOptions.cmake.in
  ${PROJECT_BINARY_DIR}/KelpvaneCPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/KelpvaneCPackOptions.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/KelpvaneDebFinish.cmake)

include(CPack)
