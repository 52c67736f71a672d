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

include(CPack)
