# The DOS programs this build makes, and QUELDRA.ZIP, the DOS package that holds them (dos_zip.py). Included
# by the top-level CMakeLists.txt after every folder, so that their targets exist. Sets:
#   QUELDRA_DOS_PROGRAMS   the .COM files to ship, QUELDRA.COM first
#   QUELDRA_DOS_ZIP        the package, when the DOS programs are built
set(QUELDRA_DOS_PROGRAMS)
set(QUELDRA_DOS_ZIP)
if(NOT QUELDRA_DOS)
  return()
endif()

set(QUELDRA_DOS_PROGRAMS ${DOS16_OUTPUT_DIR}/QUELDRA.COM ${DOS16_OUTPUT_DIR}/QREDIR.COM)

find_program(QUELDRA_ZIP_PROGRAM zip)
if(NOT QUELDRA_ZIP_PROGRAM)
  message(FATAL_ERROR "The DOS package needs Info-ZIP's zip (Debian: zip), or configure with -DQUELDRA_DOS=OFF")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(dos_package_dir ${CMAKE_CURRENT_LIST_DIR})
set(QUELDRA_DOS_ZIP ${CMAKE_BINARY_DIR}/dist/dos/QUELDRA.ZIP)
set(dos_zip_command ${Python3_EXECUTABLE} ${dos_package_dir}/dos_zip.py --version ${PROJECT_VERSION}
    --changelog ${CMAKE_SOURCE_DIR}/debian/changelog --source-dir ${dos_package_dir}
    --license ${CMAKE_SOURCE_DIR}/LICENSE --zip ${QUELDRA_ZIP_PROGRAM})
add_custom_command(
  OUTPUT ${QUELDRA_DOS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dist/dos
  COMMAND ${dos_zip_command} --output ${QUELDRA_DOS_ZIP} ${QUELDRA_DOS_PROGRAMS}
  DEPENDS ${QUELDRA_DOS_PROGRAMS} ${dos_package_dir}/dos_zip.py ${dos_package_dir}/README.TXT
          ${dos_package_dir}/QUELDRA.LSM.in ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/debian/changelog
  COMMENT "The DOS package QUELDRA.ZIP"
  VERBATIM)
add_custom_target(dos_package ALL DEPENDS ${QUELDRA_DOS_ZIP})
add_dependencies(dos_package dos16_programs)

if(QUELDRA_TESTS)
  add_test(NAME dos_package
           COMMAND ${Python3_EXECUTABLE} ${dos_package_dir}/dos_zip_test.py --zip ${QUELDRA_DOS_ZIP}
                   --version ${PROJECT_VERSION} --readme ${CMAKE_SOURCE_DIR}/README.md
                   --make "${dos_zip_command}" ${QUELDRA_DOS_PROGRAMS})
endif()
