# The arm64 Linux programs (64-bit ARM, a Raspberry Pi 3 or later), cross-built with
# Debian's g++-aarch64-linux-gnu and tested under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PRJ_TRIPLE aarch64-linux-gnu)
set(PRJ_QEMU_ARCH aarch64)
set(PRJ_DEBIAN_ARCH arm64)  # Debian's name of the architecture
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
