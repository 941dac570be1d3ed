# The Linux programs for another processor, with Debian's cross compiler for PRJ_TRIPLE
# (set by the toolchain file that includes this one), linked statically like the amd64
# build, so that qemu-user runs them with no library of the target machine. The end-to-end
# suites run them through the emulator; a preset names it, else the qemu-user one is found.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${PRJ_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PRJ_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${PRJ_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  # qemu-user-static names its programs qemu-ARCH-static, qemu-user plain qemu-ARCH.
  find_program(PRJ_QEMU NAMES qemu-${PRJ_QEMU_ARCH}-static qemu-${PRJ_QEMU_ARCH})
  if(PRJ_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PRJ_QEMU})
  endif()
endif()
