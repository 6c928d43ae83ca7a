# The genuine-DOS rig's DOS programs, in the DOS sub-build (programs/dos16): its tool and its upper-memory
# provider, a device driver linked from offset 0.
dos16_com(QRIG BARE SOURCES ${ROOT}/testing/qemu_dos/qrig.S)
dos16_com(QUMBXMS BARE SCRIPT ${ROOT}/testing/qemu_dos/device.ld SOURCES ${ROOT}/testing/qemu_dos/qumbxms.S)
