# The Debian package: `cpack -G DEB` in a build configured with the install prefix /usr (the `package`
# preset does that): what Install.cmake installs, with dependencies computed from the programs by
# dpkg-shlibdeps. tools/check-package checks it.
set(CPACK_PACKAGE_NAME queldra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUELDRA_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "network time client for DOS and OS/2 workstations")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts a blank before each line; debian/control wants them at most 80 columns wide.
set(CPACK_PACKAGE_DESCRIPTION "The user names a time server; the program asks it for its time of day
and sets the workstation's date and time, reporting each step. queldra is
the DOS program, with its own network client and name canonicalization;
queldrap is the OS/2 program. Both run on Linux on a stand-in DOS and OS/2
of their own, which ask the server by SNTP and set the system clock or a
virtual clock kept in a file.")
if(TARGET dos16_programs)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "
QUELDRA.COM, the DOS program for real DOS (80386, DOS 3.10 and later),
is in /usr/share/queldra/dos.")
endif()
if(TARGET dos16_programs AND TARGET queldra-gateway)
  string(APPEND CPACK_PACKAGE_DESCRIPTION " With it are QREDIR.COM, a resident network
redirector that asks the time server itself over SLIP on a serial line,
or carries its time requests to queldra-gateway, which answers them from
this machine.")
endif()

include(CPack)
