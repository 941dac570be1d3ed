/* A tiny-model .COM: code, data, heap and stack in one 64 KiB segment, loaded at 100h. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)
SECTIONS
{
  . = 0x100;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __heap_start = .;
  .fini_array : { *(.fini_array .fini_array.*) *(.dtors) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}
/* Destructors of globals would never run: refuse them rather than drop them. */
ASSERT(SIZEOF(.fini_array) == 0, "a global with a destructor at exit: not supported in a .COM")
ASSERT(__heap_start < 0xC000, "the program leaves too little room for its heap and stack")
