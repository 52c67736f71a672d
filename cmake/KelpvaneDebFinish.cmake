# Run by cpack after the DEB generator wrote the package (CPACK_POST_BUILD_SCRIPTS): the package
# is unpacked and built again by dpkg-deb, the way Debian's own tools build one, so that two
# builds of the same sources give the same bytes.
#
# - Installed-Size is counted as dpkg-gencontrol counts it: each file and symbolic link its size
#   in KiB rounded up, each directory (the top one too) 1 KiB. CPack's own figure adds
#   directories by their size on this file system.
# - dpkg-deb writes the entries sorted by name, owned by root, and clamps every time to
#   SOURCE_DATE_EPOCH, which the package's configuration sets to the last commit's time.
# The package holds no hard links; a second link to a file would be counted twice here.
find_program(KV_DPKG_DEB dpkg-deb REQUIRED)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set: the package's times would be today's")
endif()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(root "${deb}.tree")
  file(REMOVE_RECURSE "${root}")
  execute_process(COMMAND "${KV_DPKG_DEB}" --raw-extract "${deb}" "${root}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not unpack ${deb}")
  endif()

  set(kib 1)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
  foreach(entry IN LISTS entries)
    if(entry STREQUAL "DEBIAN" OR entry MATCHES "^DEBIAN/")
      continue()
    endif()
    if(IS_SYMLINK "${root}/${entry}")
      file(READ_SYMLINK "${root}/${entry}" target)
      string(LENGTH "${target}" bytes)
    elseif(IS_DIRECTORY "${root}/${entry}")
      math(EXPR kib "${kib} + 1")
      continue()
    else()
      file(SIZE "${root}/${entry}" bytes)
    endif()
    math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
  endforeach()

  file(READ "${root}/DEBIAN/control" control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control
    "${control}")
  file(WRITE "${root}/DEBIAN/control" "${control}")

  file(REMOVE "${deb}")
  execute_process(COMMAND "${KV_DPKG_DEB}" --root-owner-group -Zxz -z9 --build "${root}" "${deb}"
    RESULT_VARIABLE result OUTPUT_QUIET)
  file(REMOVE_RECURSE "${root}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not build ${deb}")
  endif()
endforeach()
