# The armhf Linux programs (32-bit ARMv7 with hardware floating point, the 32-bit Raspberry
# Pi systems), cross-built with Debian's g++-arm-linux-gnueabihf and tested under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(PRJ_TRIPLE arm-linux-gnueabihf)
set(PRJ_QEMU_ARCH arm)
set(PRJ_DEBIAN_ARCH armhf)  # Debian's name of the architecture
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
