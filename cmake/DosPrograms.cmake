# The real-mode DOS programs, built from the same source lists as the Linux programs with
# the machine's own g++ (-m16): each source compiled once with DOS_CXX_FLAGS, each program
# linked with platform/dos/com.ld into a tiny-model .COM (build/dos/PRJDUP.COM, ...).
find_program(DOS_CXX NAMES g++ REQUIRED)
find_program(DOS_LD NAMES ld REQUIRED)
find_program(DOS_OBJCOPY NAMES objcopy REQUIRED)

# The one set of flags for real mode. -march=i386: newer code hangs in DOSBox; -fno-pic:
# Debian builds position-independent code otherwise; -mregparm=3 and -freg-struct-return:
# arguments and small results in registers, which every object must agree on;
# --fatal-warnings: an address past 64 KiB is an error, not a silent truncation (whatever
# PRJ_WERROR says: it is no warning about style but a broken program).
set(DOS_CXX_FLAGS
  -std=c++20 -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -nostdlib
  -fno-pic -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics
  -fno-stack-protector -ffunction-sections -fdata-sections -freg-struct-return -mregparm=3
  -Wa,--fatal-warnings -Wall -Wextra
  -isystem ${CMAKE_SOURCE_DIR}/platform/dos/include -I ${CMAKE_SOURCE_DIR})
if(PRJ_WERROR)
  list(APPEND DOS_CXX_FLAGS -Werror)
endif()
set(DOS_DIR ${CMAKE_BINARY_DIR}/dos)
# Ninja makes the folders of a custom command's outputs; Make and the others do not.
file(MAKE_DIRECTORY ${DOS_DIR}/obj)

# The object file of a source, compiled for real mode: its path in OUT.
function(dos_object SOURCE OUT)
  string(REPLACE "/" "_" name ${SOURCE})
  set(object ${DOS_DIR}/obj/${name}.o)
  if(SOURCE MATCHES "[.]s$")  # assembly includes nothing: no dependency file
    add_custom_command(OUTPUT ${object}
      COMMAND ${DOS_CXX} ${DOS_CXX_FLAGS} ${ARGN} -c ${CMAKE_SOURCE_DIR}/${SOURCE} -o ${object}
      DEPENDS ${CMAKE_SOURCE_DIR}/${SOURCE}
      COMMENT "Assembling ${SOURCE} for real mode"
      VERBATIM)
  else()
    add_custom_command(OUTPUT ${object}
      COMMAND ${DOS_CXX} ${DOS_CXX_FLAGS} ${ARGN} -MD -MF ${object}.d -c ${CMAKE_SOURCE_DIR}/${SOURCE} -o ${object}
      DEPENDS ${CMAKE_SOURCE_DIR}/${SOURCE}
      DEPFILE ${object}.d
      COMMENT "Compiling ${SOURCE} for real mode"
      VERBATIM)
  endif()
  set(${OUT} ${object} PARENT_SCOPE)
endfunction()

# The objects of a list of sources: their paths in OUT.
function(dos_objects OUT)
  set(objects)
  foreach(source ${ARGN})
    dos_object(${source} object)
    list(APPEND objects ${object})
  endforeach()
  set(${OUT} ${objects} PARENT_SCOPE)
endfunction()

# A .COM program from objects, with its size and the room left for its heap.
function(dos_program NAME)
  set(elf ${DOS_DIR}/obj/${NAME}.elf)
  add_custom_command(OUTPUT ${DOS_DIR}/${NAME}.COM
    COMMAND ${DOS_LD} -m elf_i386 -nostdlib --gc-sections -z noexecstack --no-warn-rwx-segments
            -T ${CMAKE_SOURCE_DIR}/platform/dos/com.ld -Map ${DOS_DIR}/obj/${NAME}.map -o ${elf} ${ARGN}
    COMMAND ${DOS_OBJCOPY} -O binary -j .text -j .rodata -j .init_array -j .data ${elf} ${DOS_DIR}/${NAME}.COM
    DEPENDS ${ARGN} ${CMAKE_SOURCE_DIR}/platform/dos/com.ld
    COMMENT "Linking ${NAME}.COM"
    VERBATIM)
endfunction()
