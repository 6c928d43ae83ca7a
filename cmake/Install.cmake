# What `cmake --install` puts where: the programs, the DOS programs and their package where they are built,
# the gateway's systemd unit, the manual pages (rendered from their templates in man/ and the tables of
# README.md) and the copyright file (debian/copyright, which holds the license). Included by the top-level
# CMakeLists.txt after every folder and dist/dos/dos_package.cmake, so the targets exist by then. The test
# install_tree checks the result; debian/rules packages it.
include(GNUInstallDirs)

set(QUELDRA_DOS_DIR ${CMAKE_INSTALL_DATADIR}/queldra/dos)
# Below the prefix, so that an install into a scratch prefix stays there: /usr/lib/systemd/system under /usr.
set(QUELDRA_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING "Where the systemd unit goes, below the prefix")
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/queldra)
set(programs queldra queldrap)
set(pages queldra queldrap)
set(features)
if(TARGET queldra-gateway)
  list(APPEND programs queldra-gateway)
  list(APPEND pages queldra-gateway)
  list(APPEND features --with gateway)
endif()
# The DOS programs and their package, where they are built (QUELDRA_DOS).
set(dos_files ${QUELDRA_DOS_PROGRAMS} ${QUELDRA_DOS_ZIP})
if(QUELDRA_DOS_PROGRAMS)
  list(APPEND features --with dos)
endif()
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(installed)
foreach(program ${programs})
  list(APPEND installed ${CMAKE_INSTALL_BINDIR}/${program})
endforeach()
# A stripped install (`cmake --install --strip`) also drops the compilers' notes, as dh_strip does.
foreach(program ${programs})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\" COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endforeach()
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright DESTINATION ${doc_dir})
list(APPEND installed ${doc_dir}/copyright)
if(TARGET queldra-gateway)
  set(QUELDRA_GATEWAY_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/queldra-gateway)
  set(unit ${CMAKE_CURRENT_BINARY_DIR}/dist/systemd/queldra-gateway@.service)
  configure_file(dist/systemd/queldra-gateway@.service.in ${unit} @ONLY)
  install(FILES ${unit} DESTINATION ${QUELDRA_SYSTEMD_UNIT_DIR})
  list(APPEND installed ${QUELDRA_SYSTEMD_UNIT_DIR}/queldra-gateway@.service)
  if(QUELDRA_TESTS)
    add_test(NAME gateway_unit COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/dist/systemd/unit_test.sh
                                       ${CMAKE_CURRENT_SOURCE_DIR}/dist/systemd/queldra-gateway@.service.in
                                       $<TARGET_FILE:queldra-gateway>)
  endif()
endif()
foreach(file ${dos_files})
  install(FILES ${file} DESTINATION ${QUELDRA_DOS_DIR})
  get_filename_component(name ${file} NAME)
  list(APPEND installed ${QUELDRA_DOS_DIR}/${name})
endforeach()

macro(queldra_install_test)
  if(QUELDRA_TESTS)
    add_test(NAME install_tree COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tools/check-install ${CMAKE_BINARY_DIR}
                                       ${installed})
  endif()
endmacro()

find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "Python 3 not found: the manual pages and the changelog are not built")
  queldra_install_test()
  return()
endif()
set(gzip9n ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/gzip9n.py)

# The date on the pages: today, or SOURCE_DATE_EPOCH's day for a reproducible build.
string(TIMESTAMP man_date "%Y-%m-%d" UTC)
set(man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
set(man_files)
foreach(page ${pages})
  set(template ${CMAKE_CURRENT_SOURCE_DIR}/man/${page}.1.in)
  add_custom_command(
    OUTPUT ${man_dir}/${page}.1 ${man_dir}/${page}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/man/render_man.py
            --readme ${CMAKE_CURRENT_SOURCE_DIR}/README.md --template ${template} --output ${man_dir}/${page}.1
            --version ${PROJECT_VERSION} --date ${man_date} --dosdir ${CMAKE_INSTALL_FULL_DATADIR}/queldra/dos
            --unitdir ${CMAKE_INSTALL_PREFIX}/${QUELDRA_SYSTEMD_UNIT_DIR}
            ${features}
    COMMAND ${gzip9n} ${man_dir}/${page}.1 ${man_dir}/${page}.1.gz
    DEPENDS ${template} ${CMAKE_CURRENT_SOURCE_DIR}/man/messages.roff ${CMAKE_CURRENT_SOURCE_DIR}/man/render_man.py
            ${CMAKE_CURRENT_SOURCE_DIR}/README.md
    COMMENT "Manual page ${page}(1)")
  list(APPEND man_files ${man_dir}/${page}.1.gz)
  list(APPEND installed ${CMAKE_INSTALL_MANDIR}/man1/${page}.1.gz)
endforeach()
add_custom_target(man ALL DEPENDS ${man_files})
install(FILES ${man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
queldra_install_test()
