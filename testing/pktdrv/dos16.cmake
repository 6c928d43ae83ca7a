# The test packet driver and its probe, in the DOS sub-build (programs/dos16).
dos16_com(PKTDRV BARE SOURCES ${ROOT}/testing/pktdrv/pktdrv.S)
dos16_com(PKTPROBE SOURCES ${ROOT}/testing/pktdrv/pktprobe.cpp ${ROOT}/testing/pktdrv/pktprobe_receiver.S
          LIBS protocol_dos16)
