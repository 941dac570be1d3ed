# The Linux programs for s390x, a big-endian machine, cross-built with Debian's
# g++-s390x-linux-gnu and tested under qemu-s390x: they show any output that depends on
# the byte order of the machine. No package is made of them.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(PRJ_TRIPLE s390x-linux-gnu)
set(PRJ_QEMU_ARCH s390x)
set(PRJ_DEBIAN_ARCH s390x)  # Debian's name of the architecture
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
