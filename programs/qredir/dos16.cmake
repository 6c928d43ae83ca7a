# QREDIR.COM inside the DOS sub-build (programs/dos16). Object libraries make the resident part, in the
# order qredir.ld lays them out: the services, the gateway link, the IP link with the protocol library it is
# built from, its packet-driver path; the loader is the last. The link keeps the first copy of an inline
# routine or constant that several objects emit, so the loader's objects come after all of the resident
# part's, whatever order the generator gives the program's own sources: its own source is the interrupt
# entries alone (entry.S, which emits no such copy).
set(QREDIR_DIR ${ROOT}/programs/qredir)
set(PROTOCOL_DIR ${ROOT}/protocol)

add_library(qredir_resident OBJECT ${QREDIR_DIR}/resident.cpp ${ROOT}/redirector/services.cpp
  ${ROOT}/platform/dos16/uart.cpp)
add_library(qredir_gateway OBJECT ${QREDIR_DIR}/gateway_link.cpp ${PROTOCOL_DIR}/serial_frame.cpp)
add_library(qredir_ip OBJECT
  ${QREDIR_DIR}/ip_link.cpp ${ROOT}/platform/dos16/pit_clock.cpp ${ROOT}/platform/dos16/pit_counter.cpp ${ROOT}/machine/records.cpp
  ${PROTOCOL_DIR}/ipv4.cpp ${PROTOCOL_DIR}/slip.cpp ${PROTOCOL_DIR}/dns.cpp ${PROTOCOL_DIR}/sntp.cpp ${PROTOCOL_DIR}/sntp_exchange.cpp
  ${PROTOCOL_DIR}/civil.cpp ${PROTOCOL_DIR}/time_of_day.cpp ${PROTOCOL_DIR}/wide.cpp ${PROTOCOL_DIR}/zone.cpp)
# The packet-driver path, after the rest of the IP link, which keeps it only with /P.
add_library(qredir_packet OBJECT
  ${QREDIR_DIR}/packet_link.cpp ${QREDIR_DIR}/packet_driver.S ${PROTOCOL_DIR}/ethernet.cpp ${PROTOCOL_DIR}/arp.cpp
  ${PROTOCOL_DIR}/route.cpp)
# The zone's parser is the loader's, its reading the IP link's.
add_library(qredir_loader OBJECT ${QREDIR_DIR}/qredir.cpp ${QREDIR_DIR}/options.cpp ${QREDIR_DIR}/packet_setup.cpp
  ${PROTOCOL_DIR}/zone_parse.cpp ${PROTOCOL_DIR}/zone_text.cpp ${PROTOCOL_DIR}/dhcp.cpp)
foreach(part qredir_resident qredir_gateway qredir_ip qredir_packet qredir_loader)
  target_include_directories(${part} PUBLIC ${QREDIR_DIR} ${PROTOCOL_DIR}/include ${ROOT}/machine/include
                                            ${ROOT}/redirector/include ${ROOT}/platform/dos16/include)
  target_link_libraries(${part} PUBLIC dos16_settings)
endforeach()

dos16_com(QREDIR SCRIPT ${QREDIR_DIR}/qredir.ld SOURCES ${QREDIR_DIR}/entry.S
          LIBS qredir_resident qredir_gateway qredir_ip qredir_packet qredir_loader)
# qredir.ld includes the size limits from beside it. The image keeps its relocations for check_resident.py.
target_link_options(QREDIR PRIVATE --emit-relocs)
set_property(TARGET QREDIR APPEND PROPERTY LINK_DEPENDS ${QREDIR_DIR}/size_limits.ld)
find_program(PYTHON3 python3 REQUIRED)
add_custom_command(TARGET QREDIR POST_BUILD
  COMMAND ${PYTHON3} ${QREDIR_DIR}/check_resident.py $<TARGET_FILE:QREDIR> VERBATIM)
